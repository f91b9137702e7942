# The two commands of the README: `make run` and `make test`. `make` alone builds.
BUILD_DIR ?= build
PRESET    ?= default
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

ASAN_DIR  ?= build-asan

.PHONY: all build run run-pc test test-asan bootstrap configure clean format

all: build

bootstrap:
	@tools/bootstrap.sh

configure: bootstrap
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/zqhost

# The test guest booted in qemu-system-i386, with zqhost on its gdb stub.
run-pc: build
	@tools/run-pc.sh $(BUILD_DIR)

# Every test, in the release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build test-asan
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan: bootstrap
	@test -f $(ASAN_DIR)/build.ninja || cmake --preset asan
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR)
