# Thin wrappers around CMake: `make demo` runs nightjar on the sample stream,
# `make test` builds and runs every test.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test test-sanitize sample bench fuzz-smoke install clean

all: build

deps:
	@.ci/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DNIGHTJAR_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cd examples && ../$(BUILD)/nightjar -d -i sample.eit

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DNIGHTJAR_WERROR=ON -DNIGHTJAR_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure

# Regenerates the demo's sample stream from its generator.
sample: build
	cmake --build $(BUILD) --target make_sample
	$(BUILD)/make_sample examples/sample.eit

bench:
	bench/run

fuzz-smoke:
	sh fuzz/smoke

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
