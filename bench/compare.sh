#!/usr/bin/env bash
# Times the interpreter against python3 on the programs in bench/programs/:
# each NAME.vorn with its twin NAME.py, run RUNS times each (default 5),
# alternating; prints the median wall times and vorn/python3 (below 1: vorn
# is faster). Both must print the same output.
#   bench/compare.sh [RUNS] [path/to/vorn]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-5}
vorn=${2:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }

source "$root/bench/timing.sh"
python=$(python3_binary)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %10s %10s %8s\n' program vorn_ms python_ms ratio
for prog in "$root"/bench/programs/*.vorn; do
  name=$(basename "$prog" .vorn)
  py=${prog%.vorn}.py
  [[ -f $py ]] || continue
  vt=() pt=()
  for ((i = 0; i < runs; i++)); do
    millis t "$out/v" "$vorn" "$prog"
    vt+=("$t")
    millis t "$out/p" "$python" "$py"
    pt+=("$t")
  done
  cmp -s "$out/v" "$out/p" || { echo "$name: outputs differ" >&2; exit 1; }
  v=$(median "${vt[@]}") p=$(median "${pt[@]}")
  printf '%-10s %10d %10d %8s\n' "$name" "$v" "$p" "$(awk -v v="$v" -v p="$p" 'BEGIN {printf "%.2f", (p ? v / p : 0)}')"
done
