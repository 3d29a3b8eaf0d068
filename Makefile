# Entry points. Every target runs the set-up first; it skips what is already in place. Each target
# installs only what it uses (scripts/setup.sh groups) and builds only what it runs: `make demo`
# the plug-ins, the renderer and the presets; `make test` everything.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
# The tests and benchmarks are configured when their libraries are installed (AUTO); the targets
# that run them ask for them (ON), so a missing library is an error there.
CONFIGURE = cmake --preset $(PRESET) >/dev/null

.PHONY: all setup setup-test setup-bench setup-package setup-hard setup-ports configure build test demo bench install package clean check-hard check-ports soak fuzz-long

all: build

setup:
	@bash scripts/setup.sh

setup-test:
	@bash scripts/setup.sh test

setup-bench:
	@bash scripts/setup.sh bench

setup-package:
	@bash scripts/setup.sh package

setup-hard:
	@bash scripts/setup.sh hard

configure: setup
	@$(CONFIGURE)

# Everything configured: with only `make demo`'s packages installed, that is the plug-ins, the
# renderer and the presets.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: setup-test
	@$(CONFIGURE) -DORLENZA_BUILD_TESTS=ON -DORLENZA_BUILD_BENCHMARKS=ON
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@bash scripts/run-tests.sh $(BUILD_DIR)

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orlenza_demo
	@bash scripts/demo.sh $(BUILD_DIR)

bench: setup-bench
	@$(CONFIGURE) -DORLENZA_BUILD_BENCHMARKS=ON
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@bash scripts/bench.sh $(BUILD_DIR)

# Into the home folder of whoever runs it ($HOME/.vst3, $HOME/.lv2), or PREFIX; DESTDIR is honoured.
install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orlenza_demo
	@cmake --install $(BUILD_DIR) --component user $(if $(PREFIX),--prefix "$(PREFIX)")

# The Debian package orlenza_<version>_<arch>.deb in $(BUILD_DIR) (CPack, cmake/Packaging.cmake).
package: setup-package
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) --target package

check-hard: setup-hard
	@bash scripts/check-hard.sh

# A host session of SOAK_SECONDS (default 600) in real time, in the AddressSanitizer build.
soak: setup-hard
	@bash scripts/soak.sh

# Each fuzz target for FUZZ_RUNS executions (state target; default 10 000 000) in the sanitizer build.
fuzz-long: setup-hard
	@cmake --preset asan >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build build/hard-asan -j $(JOBS) --target orlenza_state_fuzzer orlenza_state_seeds orlenza_input_file_fuzzer orlenza_lv2_atom_fuzzer
	@bash scripts/fuzz.sh long

# The aarch64 and MinGW-w64 cross compilers, qemu-user, Wine and the arm64 libraries: only for
# check-ports. The native plain build runs the engine tests too, so GoogleTest comes first.
setup-ports:
	@bash scripts/setup.sh unit
	@bash scripts/setup-ports.sh

check-ports: setup-ports
	@bash scripts/check-ports.sh

clean:
	@rm -rf build
