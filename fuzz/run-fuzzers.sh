#!/bin/sh
# Builds the fuzz programs with clang in build-fuzz/ and runs each for a bounded time.
#   fuzz/run-fuzzers.sh [seconds-per-target]      (default 25)
# New corpus entries stay in the build folder; an input that crashes a target is written to
# fuzz/regressions/<target>/, where the ordinary FuzzReplayTests unit test picks it up.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-25}
build=${QM_FUZZ_BUILD:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQM_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" -j4 --target fuzz_rtf_reader fuzz_image_decoding fuzz_cloud_request
cd "$build" && ctest -L fuzz --output-on-failure
