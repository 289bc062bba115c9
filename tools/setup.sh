#!/usr/bin/env bash
# Shared set-up of ./vorn and ./test.sh.
#   tools/setup.sh vorn     what running programs needs: the compiler, CMake,
#                           Ninja and RE2 (the type checker links it); builds
#                           only the vorn executable
#   tools/setup.sh tests    adds what the tests, benchmarks and fuzz targets
#                           need (GoogleTest, Google Benchmark, PCRE2, clang,
#                           python3, the Unicode data, the locale sources) and
#                           builds everything
# Missing Debian packages are installed (as root, or through sudo). build/ is
# configured as a Release build the first time, with Ninja, and only for the
# vorn executable; `tests` turns the tests, benchmarks and the clang tree of
# the fuzz targets (build/fuzz) on in the same build/. Build output goes to
# build/build.log and is shown only on failure; `tests` shows its progress.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
source "$root/tools/progress.sh"

what=${1:?usage: tools/setup.sh vorn|tests}
packages=(cmake ninja-build g++ gcc pkg-config libre2-dev)
if [[ $what == tests ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev
    clang-19 libclang-rt-19-dev python3 unicode-data locales)
fi

# One dpkg-query for all of them: ./vorn asks on every build check.
installed=" $(dpkg-query -W -f='${db:Status-Status}:${Package} ' "${packages[@]}" 2>/dev/null || true) "
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" installed:$p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  progress_say "installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    sudo=()
  elif command -v sudo >/dev/null; then
    sudo=(sudo)
  else
    echo "vorn setup: missing packages ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

configure() {  # configure CMAKE-ARGS...: (re)configures build/, quietly
  mkdir -p "$build"
  if ! cmake -S "$root" -B "$build" "$@" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 1
  fi
}

options=(-DVORN_TESTS=OFF -DVORN_BENCH=OFF)
[[ $what == tests ]] && options=(-DVORN_TESTS=ON -DVORN_BENCH=ON -DVORN_FUZZ_TREE=ON)
if [[ ! -f $build/CMakeCache.txt ]]; then
  # A tree made by an earlier set-up keeps its generator; a new one uses
  # Ninja, which starts compiling a library before those it links are done.
  progress_say "configuring build/"
  configure -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
fi
on() { grep -qx "$1:BOOL=ON" "$build/CMakeCache.txt"; }
if [[ $what == tests ]] && ! { on VORN_TESTS && on VORN_BENCH && on VORN_FUZZ_TREE; }; then
  progress_say "configuring build/ for the tests, benchmarks and fuzz targets"
  configure "${options[@]}"
fi

args=()
[[ $what == vorn ]] && args=(--target vorn)
# Ninja picks its own number of jobs; Make needs one.
[[ -f $build/build.ninja ]] || args+=(-j "$(nproc 2>/dev/null || echo 2)")
# Ninja writes "[done/total] step" and Make "[ nn%]" per step; either feeds
# the progress line.
label="building vorn"
[[ $what == tests ]] && label="building"
if ! NINJA_STATUS='[%f/%t] ' cmake --build "$build" "${args[@]}" 2>&1 |
  tee "$build/build.log" | progress_steps "$label"; then
  progress_done
  cat "$build/build.log" >&2
  echo "vorn setup: build failed" >&2
  exit 1
fi
progress_done
