#!/usr/bin/env bash
# Peak memory (maximum resident set, KiB) of the interpreter against its
# python3 twin on the programs in bench/programs/: each NAME.vorn with
# NAME.py, run RUNS times each (default 3); prints the median peaks and
# vorn/python3 (below 1: vorn holds less). Both must print the same output.
#   bench/memory.sh [RUNS] [path/to/vorn] [NAME...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-3}
vorn=${2:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

source "$root/bench/timing.sh"
python=$(python3_binary)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# peak VAR OUT CMD...: runs CMD with its standard output in OUT and sets VAR
# to its peak resident set in KiB.
peak() {
  /usr/bin/time -f '%M' -o "$out/peak" "${@:3}" >"$2"
  printf -v "$1" '%d' "$(tail -n 1 "$out/peak")"
}

printf '%-12s %10s %10s %8s\n' program vorn_kib python_kib ratio
for prog in "$root"/bench/programs/*.vorn; do
  name=$(basename "$prog" .vorn)
  py=${prog%.vorn}.py
  [[ -f $py ]] || continue
  if (($# > 2)); then [[ " ${*:3} " == *" $name "* ]] || continue; fi
  vm=() pm=()
  for ((i = 0; i < runs; i++)); do
    peak k "$out/v" "$vorn" "$prog"
    vm+=("$k")
    peak k "$out/p" "$python" "$py"
    pm+=("$k")
  done
  cmp -s "$out/v" "$out/p" || { echo "$name: outputs differ" >&2; exit 1; }
  v=$(median "${vm[@]}") p=$(median "${pm[@]}")
  printf '%-12s %10d %10d %8s\n' "$name" "$v" "$p" "$(awk -v v="$v" -v p="$p" 'BEGIN {printf "%.2f", (p ? v / p : 0)}')"
done
