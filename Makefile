# Newcomer's entry points: `make run` and `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: all setup setup-run build test run asan-test bench package soak fuzz fuzz-ci format clean

all: build

setup:
	@scripts/setup.sh test

setup-run:
	@scripts/setup.sh run

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

asan-test:
	@$(MAKE) --no-print-directory test PRESET=asan

# Only what the program and the simulator need: no test tools, no test build.
run: setup-run
	@cmake --preset run >/dev/null
	@out=$$(cmake --build --preset run 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }
	@scripts/run-demo.sh build/default/bin

# BENCH_ARGS passes options on, e.g. BENCH_ARGS=--benchmark_filter=57600
bench: build
	@$(BUILD_DIR)/bin/tavix_bench $(BENCH_ARGS)

# A Release build packed as a .deb in build/package/.
package: setup
	@cmake --preset package >/dev/null
	@cmake --build --preset package

# The whole fault campaign: 100 seeds of every fault class of the simulator and of the fault
# relay, each without and with the defence (SOAK_ARGS adds options).
soak: build
	@python3 scripts/soak.py --bin $(BUILD_DIR)/bin --runs 100 $(SOAK_ARGS)

# The libFuzzer harnesses (a clang build of its own in build/fuzz), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/setup.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz.sh --seconds $(FUZZ_SECONDS)

# The same for CI: a fixed number of inputs each.
fuzz-ci:
	@scripts/setup.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz.sh --runs 20000

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
