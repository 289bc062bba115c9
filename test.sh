#!/usr/bin/env bash
# Sets up and builds everything, runs every test through CTest, then builds the
# fuzz targets with clang and runs each of them briefly.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/tools/setup.sh" --for-tests
jobs=$(nproc 2>/dev/null || echo 2)

status=0
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" "$@" || status=1

if compgen -G "$root/fuzz/*.cmake" >/dev/null; then
  fuzz="$root/build/fuzz"
  if [[ ! -f "$fuzz/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$fuzz" -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
      -DCMAKE_CXX_COMPILER=clang++-19 >"$fuzz.configure.log" 2>&1 \
      || { cat "$fuzz.configure.log" >&2; exit 1; }
  fi
  cmake --build "$fuzz" -j "$jobs" --target fuzzers >"$fuzz.build.log" 2>&1 \
    || { cat "$fuzz.build.log" >&2; exit 1; }
  ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" || status=1
fi
exit $status
