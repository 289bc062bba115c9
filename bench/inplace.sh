#!/usr/bin/env bash
# Checks that updating a binding in place stays linear in every written form:
# each program in bench/inplace/ (N stands for the size) runs at N and at 8N;
# a form that copied its map or text on every update would take about 64
# times as long at 8N, a linear one about 8. Exits 1 when a ratio passes
# the limit (default 20). With `native` as third argument each program is
# built with `vorn build` and the executables are timed instead; a fourth
# argument picks the programs by a name pattern (text_* for the texts).
#   bench/inplace.sh [N] [path/to/vorn] [native] [PATTERN]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
n=${1:-40000}
vorn=${2:-$root/build/vorn}
native=${3:-}
pattern=${4:-*}
limit=${INPLACE_LIMIT:-20}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }

source "$root/bench/timing.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
printf '%-14s %8s %8s %7s\n' program "N_ms" "8N_ms" ratio
for prog in "$root"/bench/inplace/$pattern.vorn; do
  name=$(basename "$prog" .vorn)
  sed "s/\bN\b/$n/g" "$prog" >"$work/small.vorn"
  sed "s/\bN\b/$((n * 8))/g" "$prog" >"$work/big.vorn"
  run_small=("$vorn" "$work/small.vorn") run_big=("$vorn" "$work/big.vorn")
  if [[ $native == native ]]; then
    "$vorn" build -o "$work/small" "$work/small.vorn"
    "$vorn" build -o "$work/big" "$work/big.vorn"
    run_small=("$work/small") run_big=("$work/big")
  fi
  small=() big=()
  for i in 1 2 3; do
    millis t "$work/out" "${run_small[@]}"
    small+=("$t")
    millis t "$work/out" "${run_big[@]}"
    big+=("$t")
  done
  s=$(median "${small[@]}") b=$(median "${big[@]}")
  ((s > 0)) || s=1
  ratio=$(awk -v b="$b" -v s="$s" 'BEGIN {printf "%.1f", b / s}')
  printf '%-14s %8d %8d %7s\n' "$name" "$s" "$b" "$ratio"
  if awk -v r="$ratio" -v l="$limit" 'BEGIN {exit !(r > l)}'; then
    echo "$name: not linear (8N took $ratio times as long as N)" >&2
    status=1
  fi
done
exit $status
