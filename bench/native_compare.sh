#!/usr/bin/env bash
# Times the programs of bench/native/ that have a hand-written C twin
# (NAME.vorn and NAME.c): the interpreter, the executable `vorn build` makes,
# and the twin built with cc -O2; median of RUNS runs (default 5). All three
# must print the same.
#   bench/native_compare.sh [RUNS] [path/to/vorn]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-5}
vorn=${2:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/bench/timing.sh"

printf '%-8s %10s %10s %10s\n' program interp_ms native_ms c_ms
for prog in "$root"/bench/native/*.vorn; do
  name=$(basename "$prog" .vorn)
  twin=${prog%.vorn}.c
  [[ -f $twin ]] || continue
  "$vorn" build -o "$work/$name" "$prog"
  cc -O2 -o "$work/$name-c" "$twin"
  it=() nt=() ct=()
  for ((i = 0; i < runs; i++)); do
    millis t "$work/i" "$vorn" "$prog"; it+=("$t")
    millis t "$work/n" "$work/$name"; nt+=("$t")
    millis t "$work/c" "$work/$name-c"; ct+=("$t")
  done
  cmp -s "$work/i" "$work/n" && cmp -s "$work/i" "$work/c" || { echo "$name: outputs differ" >&2; exit 1; }
  printf '%-8s %10d %10d %10d\n' "$name" "$(median "${it[@]}")" "$(median "${nt[@]}")" "$(median "${ct[@]}")"
done
