# Entry points. Every target runs the set-up first; it skips what is already in place.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all setup setup-ports configure build test demo bench install package clean check-hard check-ports soak fuzz-long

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

# Each fuzz target for FUZZ_RUNS executions (state target; default 10 000 000) in the sanitizer build.
fuzz-long: setup
	@cmake --preset asan >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build build/hard-asan -j $(JOBS) --target orlenza_state_fuzzer orlenza_state_seeds orlenza_input_file_fuzzer orlenza_lv2_atom_fuzzer
	@bash scripts/fuzz.sh long

# The aarch64 cross compiler, qemu-user and the arm64 libraries: only for check-ports.
setup-ports: setup
	@bash scripts/setup-ports.sh

check-ports: setup-ports
	@bash scripts/check-ports.sh

clean:
	@rm -rf build
