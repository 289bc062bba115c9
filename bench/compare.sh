#!/usr/bin/env bash
# Times the interpreter against python3 and lua on the programs in
# bench/programs/: each NAME.vorn with its twins NAME.py and NAME.lua, run
# RUNS times each (default 5), alternating; prints the median times and
# vorn/python3, vorn/lua (below 1: vorn is faster). Every twin must print
# what the interpreter prints. Without lua installed, or without a lua twin,
# the lua columns show "-". BENCH_CLOCK=cpu and BENCH_PIN=N (bench/timing.sh)
# measure CPU time on one core.
#   bench/compare.sh [RUNS] [path/to/vorn]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-5}
vorn=${2:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }

source "$root/bench/timing.sh"
python=$(python3_binary)
lua=$(lua_binary)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b ? a / b : 0)}'; }
fmt='%-12s %9s %9s %9s %9s %9s\n'
printf "$fmt" program vorn_ms python_ms lua_ms vorn/py vorn/lua
for prog in "$root"/bench/programs/*.vorn; do
  name=$(basename "$prog" .vorn)
  py=${prog%.vorn}.py
  [[ -f $py ]] || continue
  twin=${prog%.vorn}.lua
  [[ -n $lua && -f $twin ]] || twin=
  vt=() pt=() lt=()
  for ((i = 0; i < runs; i++)); do
    millis t "$out/v" "$vorn" "$prog"
    vt+=("$t")
    millis t "$out/p" "$python" "$py"
    pt+=("$t")
    if [[ -n $twin ]]; then millis t "$out/l" "$lua" "$twin"; lt+=("$t"); fi
  done
  cmp -s "$out/v" "$out/p" || { echo "$name: outputs differ" >&2; exit 1; }
  v=$(median "${vt[@]}") p=$(median "${pt[@]}") l=- vl=-
  if [[ -n $twin ]]; then
    cmp -s "$out/v" "$out/l" || { echo "$name: the lua twin's output differs" >&2; exit 1; }
    l=$(median "${lt[@]}") vl=$(ratio "$v" "$l")
  fi
  printf "$fmt" "$name" "$v" "$p" "$l" "$(ratio "$v" "$p")" "$vl"
done
