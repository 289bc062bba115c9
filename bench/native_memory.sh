#!/usr/bin/env bash
# Peak memory of built executables that build and drop values in a loop:
#  - churn: strings, lists and maps (bench/native/churn.vorn.in), at 10^5 and
#    10^6 passes; the two peaks must be about equal, since storage made by
#    one pass is released by the next, whatever the count;
#  - match: a Match bound and read per pass (bench/native/match_loop.vorn.in)
#    at 2*10^6 passes, set beside the interpreter's peak on the same program;
#    the built peak should stay within 2x of it.
#   bench/native_memory.sh [path/to/vorn]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vorn=${1:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# peak_and_ms OUT CMD...: runs CMD with stdout dropped; OUT gets "KiB ms".
peak_and_ms() {
  local out=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null
  end=$(date +%s%N)
  printf '%s %d\n' "$(cat "$work/peak")" $(((end - start) / 1000000)) >"$out"
}

printf '%-8s %-10s %12s %10s %14s %10s\n' program passes peak_kib ms interp_kib ratio
for count in 100000 1000000; do
  sed "s/@COUNT@/$count/" "$root/bench/native/churn.vorn.in" >"$work/churn.vorn"
  "$vorn" build -o "$work/churn" "$work/churn.vorn"
  peak_and_ms "$work/built" "$work/churn"
  read -r kib ms <"$work/built"
  printf '%-8s %-10s %12s %10d %14s %10s\n' churn "$count" "$kib" "$ms" - -
done
count=2000000
sed "s/@COUNT@/$count/" "$root/bench/native/match_loop.vorn.in" >"$work/match.vorn"
"$vorn" build -o "$work/match" "$work/match.vorn"
peak_and_ms "$work/built" "$work/match"
peak_and_ms "$work/interp" "$vorn" "$work/match.vorn"
read -r kib ms <"$work/built"
read -r ikib _ <"$work/interp"
printf '%-8s %-10s %12s %10d %14s %10s\n' match "$count" "$kib" "$ms" "$ikib" \
  "$(awk -v b="$kib" -v i="$ikib" 'BEGIN { printf "%.2f", b / i }')"
