#!/usr/bin/env bash
# Sets up and builds everything (tools/setup.sh tests: the tests, benchmarks
# and, in build/fuzz with clang, the fuzz targets), then runs every test
# through CTest: unit tests, end-to-end programs, limits, the parity slice
# and each fuzz target for a few seconds. Arguments go to ctest (-R, -L, -V).
# A line shows which stage runs and how far it is; a test that fails is
# written out with its output, and the whole CTest output is in
# build/test.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PROGRESS_NAME=test.sh
"$root/tools/setup.sh" tests
source "$root/tools/progress.sh"

build=$root/build
cache=$build/cc-cache  # the executables of the tests' `vorn build` (tests/cc_cache)
mkdir -p "$cache"
touch "$cache/run-start"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@" 2>&1 |
  tee "$build/test.log" | progress_ctest || status=1
# After a whole run the cache keeps only what that run used.
if (($# == 0)); then
  find "$cache" -type f ! -name run-start ! -newer "$cache/run-start" -delete
fi
exit $status
