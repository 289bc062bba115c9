#!/usr/bin/env bash
# Peak memory of built executables that build and drop values in a loop:
#  - churn: strings, lists and maps (bench/native/churn.vorn.in), at 10^5 and
#    10^6 passes; the two peaks must be about equal, since storage made by
#    one pass is released by the next, whatever the count;
#  - match: a Match bound and read per pass (bench/native/match_loop.vorn.in)
#    at 2*10^6 passes, set beside the interpreter's peak on the same program;
#    the built peak should stay within 2x of it;
#  - option: the same search kept as an Option and read through it
#    (bench/native/match_option.vorn.in) at 10^6 passes, within 2x of the
#    interpreter's peak;
#  - trees: parse trees of a 7-rule grammar made, walked and dropped
#    (bench/native/trees.vorn.in) at 2*10^4 and 2*10^5 passes, beside the
#    interpreter's peak, within 2x of it whatever the count.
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
# beside NAME TEMPLATE COUNT: the built and the interpreted peak of one loop.
beside() {
  local name=$1 count=$3 kib ms ikib
  sed "s/@COUNT@/$count/" "$root/bench/native/$2" >"$work/$name.vorn"
  "$vorn" build -o "$work/$name" "$work/$name.vorn"
  peak_and_ms "$work/built" "$work/$name"
  peak_and_ms "$work/interp" "$vorn" "$work/$name.vorn"
  read -r kib ms <"$work/built"
  read -r ikib _ <"$work/interp"
  printf '%-8s %-10s %12s %10d %14s %10s\n' "$name" "$count" "$kib" "$ms" "$ikib" \
    "$(awk -v b="$kib" -v i="$ikib" 'BEGIN { printf "%.2f", b / i }')"
}
beside match match_loop.vorn.in 2000000
beside option match_option.vorn.in 1000000
beside trees trees.vorn.in 20000
beside trees trees.vorn.in 200000
