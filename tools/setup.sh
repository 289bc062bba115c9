#!/usr/bin/env bash
# Shared set-up of ./vorn and ./test.sh.
#   tools/setup.sh [--for-tests] [target...]
# Installs the Debian packages the build needs (as root, or through sudo;
# --for-tests adds what the test suite needs: clang for the fuzz targets,
# python3 and the Unicode data for the table check, the locale sources the
# built programs' locale test makes a locale from), configures a Release
# build in build/ the first time, and builds the given targets (all when none
# are given). Build output goes to build/build.log and is shown only on failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

packages=(cmake make g++ gcc pkg-config libgtest-dev libgmock-dev libbenchmark-dev libre2-dev libpcre2-dev)
if [[ ${1-} == --for-tests ]]; then
  shift
  packages+=(clang-19 libclang-rt-19-dev python3 unicode-data locales)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "vorn setup: installing ${missing[*]}" >&2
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

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 1
  fi
fi

targets=()
for t in "$@"; do targets+=(--target "$t"); done
if ! cmake --build "$build" -j "$jobs" "${targets[@]}" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "vorn setup: build failed" >&2
  exit 1
fi
