# Entry points: make deps | build | run | test | bench | install
#   run   installs what building and running need, builds the programs and starts Quillmar
#   test  installs the test packages too, builds everything and runs the whole suite
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
PROGRAMS = quillmar quillmar-launcher

.PHONY: all deps run-deps configure configure-programs build run test bench install clean

all: build

deps:
	@scripts/install-deps

run-deps:
	@scripts/install-deps --run

# A build folder made for `make run` leaves the tests out; `make configure` turns them on in it.
configure-programs: run-deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja -DQM_BUILD_TESTS=OFF $(CMAKE_ARGS); fi

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || ! grep -q '^QM_BUILD_TESTS:BOOL=ON$$' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DQM_BUILD_TESTS=ON $(CMAKE_ARGS); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure-programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)
	@scripts/install-desktop-entry $(BUILD_DIR)/Quillmar/quillmar || true
	$(BUILD_DIR)/Quillmar/quillmar

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; \
	  scripts/with-desktop "$$b" || echo "(benchmark $$b failed)"; done

install: build
	cmake --install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
