#!/usr/bin/env bash
# One table of every bench program that has a twin: the interpreter against
# its python3 twin (bench/programs/NAME.py) and its lua twin (NAME.lua, when
# lua is installed), the executable `vorn build`
# makes against a hand-written C twin (bench/native/NAME.c, or
# bench/programs/NAME.c), and the build time of `vorn build` against that of
# cc alone on the C file vorn emitted. C twins are compiled the way
# `vorn build` runs cc (`cc FILE -o OUT -lm`, no optimisation flag), so the
# native ratio compares the emitted C with plain C under the same compiler
# settings. Wall times are medians of RUNS runs (default 5); every variant
# must print what the interpreter prints.
#   [NATIVE_LIMIT=SECONDS] bench/report.sh [RUNS] [path/to/vorn] [NAME...]
# With NAMEs, only those programs are run.
# BENCH_CLOCK=cpu and BENCH_PIN=N (bench/timing.sh) measure CPU time on one
# core in place of wall time.
# Columns: interp_ms, py_ms, interp/py, lua_ms, interp/lua ("-" without lua
# or a lua twin); native_ms, c_ms, native/C ("refused"
# when the back end does not take the program yet, "-" without a twin);
# build_ms (vorn build) and cc_ms (cc alone on the emitted C).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-5}
limit=${NATIVE_LIMIT:-60}  # seconds a native run may take before it counts as too slow
vorn=${2:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
vorn=$(cd "$(dirname "$vorn")" && pwd)/$(basename "$vorn")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/bench/timing.sh"
python=$(python3_binary)
lua=$(lua_binary)

# The C file each build hands cc, kept for timing cc alone.
real_cc=$(command -v cc)
cc_keeper "$work" "$work/emitted.c"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b ? a / b : 0)}'; }

# same NAME FILE...: every file holds what the interpreter printed.
same() {
  local name=$1 f
  for f in "${@:3}"; do
    cmp -s "$2" "$f" || { echo "$name: $(basename "$f") differs from the interpreter" >&2; exit 1; }
  done
}

fmt='%-12s %9s %8s %8s %8s %9s  %9s %8s %9s  %9s %7s\n'
printf "$fmt" program interp_ms py_ms interp/py lua_ms interp/lua native_ms c_ms native/C build_ms cc_ms
for prog in "$root"/bench/programs/*.vorn "$root"/bench/native/*.vorn; do
  name=$(basename "$prog" .vorn)
  dir=$(dirname "$prog")
  py=$dir/$name.py c=$dir/$name.c twin=$dir/$name.lua
  [[ -n $lua && -f $twin ]] || twin=
  [[ -f $py || -f $c || -n $twin ]] || continue
  if (($# > 2)); then [[ " ${*:3} " == *" $name "* ]] || continue; fi

  native=refused build_ms=- cc_ms=-
  rm -f "$work/emitted.c"
  # millis does not pass a failure on, so the build is timed here.
  start=$(date +%s%N)
  if env PATH="$work/bin:$PATH" "$vorn" build -o "$work/native" "$prog" 2>"$work/build.err"; then
    build_ms=$((($(date +%s%N) - start) / 1000000))
    native=yes
    millis cc_ms "$work/cc.out" "$real_cc" "$work/emitted.c" -o "$work/native-again" -lm
  fi
  [[ -f $c ]] && "$real_cc" "$c" -o "$work/twin" -lm

  it=() pt=() lt=() nt=() ct=()
  for ((i = 0; i < runs; i++)); do
    millis t "$work/i" "$vorn" "$prog"; it+=("$t")
    if [[ -f $py ]]; then millis t "$work/p" "$python" "$py"; pt+=("$t"); fi
    if [[ -n $twin ]]; then millis t "$work/l" "$lua" "$twin"; lt+=("$t"); fi
    if [[ $native == yes ]]; then
      millis t "$work/n" timeout "$limit" "$work/native" || true
      nt+=("$t")
      ((t < limit * 1000)) || native=">${limit}s"
    fi
    if [[ -f $c ]]; then millis t "$work/c" "$work/twin"; ct+=("$t"); fi
  done
  i_ms=$(median "${it[@]}")
  p_ms=- ip=- l_ms=- il=- n_ms=$native c_ms=- nc=-
  if [[ -f $py ]]; then
    same "$name" "$work/i" "$work/p"
    p_ms=$(median "${pt[@]}") ip=$(ratio "$i_ms" "$p_ms")
  fi
  if [[ -n $twin ]]; then
    same "$name" "$work/i" "$work/l"
    l_ms=$(median "${lt[@]}") il=$(ratio "$i_ms" "$l_ms")
  fi
  if [[ $native == yes ]]; then
    same "$name" "$work/i" "$work/n"
    n_ms=$(median "${nt[@]}")
  fi
  if [[ -f $c ]]; then
    same "$name" "$work/i" "$work/c"
    c_ms=$(median "${ct[@]}")
    [[ $native == yes ]] && nc=$(ratio "$n_ms" "$c_ms")
  fi
  [[ $native == refused || $native == ">"* ]] && nc=$native
  printf "$fmt" "$name" "$i_ms" "$p_ms" "$ip" "$l_ms" "$il" "$n_ms" "$c_ms" "$nc" "$build_ms" "$cc_ms"
done
