# The two commands of the README: `make run` and `make test`. `make` alone builds.
BUILD_DIR ?= build
PRESET    ?= default
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_TIME ?= 60

.PHONY: all build run test test-asan asan-build test-fuzz fuzz fuzz-build bootstrap configure clean format

all: build

bootstrap:
	@tools/bootstrap.sh

configure: bootstrap
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/zqhost

# Every test, in the release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build test-asan test-fuzz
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

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
