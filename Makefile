# SPDX-License-Identifier: GPL-2.0-or-later
# Thin wrappers around CMake: `make demo` builds the program alone and runs it on
# the sample stream, `make test` builds it with its tests and runs them. Each
# target first installs what it needs (.ci/install-deps GROUP).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Configures a build directory ($(1)) with more options ($(2)). A new directory
# is set up for Ninja; one configured before keeps its generator.
configure = cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja) \
	-DNIGHTJAR_WERROR=ON $(2) $(CMAKE_FLAGS)
# The same, only when the directory has no build files yet: a directory that
# the tests have been built in keeps them.
configured = $(if $(wildcard $(1)/build.ninja $(1)/Makefile),true,$(call configure,$(1)))

.PHONY: all deps build demo test test-sanitize sample bench fuzz-smoke deb install clean

all: build

# Everything that any target below needs.
deps:
	@.ci/install-deps all

build:
	@.ci/install-deps build
	@$(call configured,$(BUILD))
	cmake --build $(BUILD) --target nightjar -j $(JOBS)

demo: build
	cd examples && ../$(BUILD)/nightjar -d -i sample.eit

test:
	@.ci/install-deps build test
	$(call configure,$(BUILD),-DNIGHTJAR_TESTS=ON)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-sanitize:
	@.ci/install-deps build test
	$(call configure,$(SANITIZE_BUILD),-DNIGHTJAR_TESTS=ON -DNIGHTJAR_SANITIZE=ON)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure

# Regenerates the demo's sample stream from its generator.
sample:
	@.ci/install-deps build
	@$(call configured,$(BUILD))
	cmake --build $(BUILD) --target make_sample -j $(JOBS)
	$(BUILD)/make_sample examples/sample.eit

bench:
	@.ci/install-deps build bench
	bench/run

fuzz-smoke:
	sh fuzz/smoke

# The Debian package, $(BUILD)/nightjar_VERSION_ARCH.deb.
deb: build
	@.ci/install-deps deb
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
