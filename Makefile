# Entry points. Every target runs the set-up first; it skips what is already in place.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all setup setup-ports configure build test demo bench install package clean check-hard check-ports soak

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR) --component user

# The Debian package orlenza_<version>_<arch>.deb in $(BUILD_DIR) (CPack, cmake/Packaging.cmake).
package: build
	@cmake --build $(BUILD_DIR) --target package

check-hard: setup
	@bash scripts/check-hard.sh

# A host session of SOAK_SECONDS (default 600) in real time, in the AddressSanitizer build.
soak: setup
	@bash scripts/soak.sh

# The aarch64 cross compiler, qemu-user and the arm64 libraries: only for check-ports.
setup-ports: setup
	@bash scripts/setup-ports.sh

check-ports: setup-ports
	@bash scripts/check-ports.sh

clean:
	@rm -rf build
