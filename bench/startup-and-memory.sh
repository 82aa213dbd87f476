#!/usr/bin/env bash
# Start-up and memory of a real quillmar process on histories of 1 000 and 100 000 items: start
# to the tray icon, start to the first copy stored, copy to stored, the first panel open and
# the resident memory, on a private desktop with settings and stores in a private temporary
# folder.
#
#   bench/startup-and-memory.sh                      # the program of the build
#   bench/startup-and-memory.sh path/to/quillmar     # another build of it, to compare
#   bench/startup-and-memory.sh "" --benchmark_filter=/100000/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
program=${1:-}
[ $# -gt 0 ] && shift
[ -n "$program" ] || program=$build/Quillmar/quillmar
cmake --build "$build" --target bench_startup >/dev/null
QM_QUILLMAR=$(realpath "$program") exec "$root/scripts/with-desktop" "$build/bench/bench_startup" "$@"
