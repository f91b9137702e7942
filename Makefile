# The two commands of the README: `make run` and `make test`. `make` alone builds.
# The build tree follows from the preset (CMakePresets.json: default -> build/, asan ->
# build-asan/), so the two cannot disagree.
PRESET    ?= default
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

preset_dir = $(if $(filter default,$(1)),build,build-$(1))
BUILD_DIR := $(call preset_dir,$(PRESET))
ASAN_DIR  := $(call preset_dir,asan)
FUZZ_DIR  := $(call preset_dir,fuzz)
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_TIME ?= 60

.PHONY: all build run run-pc run-pc-gdb test test-asan asan-build test-fuzz fuzz fuzz-build bootstrap configure clean format format-check package

all: build

bootstrap:
	@tools/bootstrap.sh

configure: bootstrap
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what it runs: zqhost, the two plug-ins and the machine.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zqhost
	@$(BUILD_DIR)/bin/zqhost

# The test guest booted in qemu-system-i386, with zqhost on its gdb stub: only zqhost, the two
# plug-ins, the machine and the guest are built. QEMU's messages go to
# $(BUILD_DIR)/run-pc-qemu.log; the exit status is zqhost's. ARGS are further arguments of
# zqhost's, split into words as a shell splits them: make run-pc ARGS='--build 16'.
ARGS  ?=
CMAKE ?= cmake
run-pc: configure
	@$(CMAKE) --build $(BUILD_DIR) -j $(JOBS) --target zqhost zqpcguest
	@tools/run-pc.sh $(BUILD_DIR) $(ARGS)

# The same guest with gdb beside zqhost: a tmux session with zqhost on the guest's QMP monitor
# and RAM file (--qmp, --ram) above and gdb on its stub below; zqhost's end ends it.
run-pc-gdb: configure
	@$(CMAKE) --build $(BUILD_DIR) -j $(JOBS) --target zqhost zqpcguest
	@tools/run-pc-gdb.sh $(BUILD_DIR) $(ARGS)

# Every test, in the release build (g++) and again under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang): two compilers for the price of the sanitizer run, and
# clang-tidy (.clang-tidy) over the product's sources as the sanitizer tree compiles them.
test: format-check build test-asan test-fuzz
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan: asan-build
	@ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

asan-build: bootstrap
	@test -f $(ASAN_DIR)/build.ninja || cmake --preset asan
	@cmake --build $(ASAN_DIR) -j $(JOBS)

# The libFuzzer targets, built with clang in their own tree.
fuzz-build: bootstrap
	@test -f $(FUZZ_DIR)/build.ninja || cmake --preset fuzz
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

# Each fuzz target once over its seeds and every kept crash input.
test-fuzz: fuzz-build
	@ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_TIME seconds, then the long random key and mouse runs of both
# plug-ins under the sanitizers.
fuzz: fuzz-build asan-build
	@FUZZ_TIME=$(FUZZ_TIME) tools/fuzz.sh $(FUZZ_DIR) $(CURDIR)
	@ZQ_RANDOM_RUNS=long ctest --test-dir $(ASAN_DIR) --output-on-failure -R RandomRuns

# The Debian package, $(BUILD_DIR)/zquser_VERSION_ARCH.deb: only what it holds is built.
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target deb

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming the places, on any file clang-format would change.
format-check: bootstrap
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
