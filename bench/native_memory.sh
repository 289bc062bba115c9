#!/usr/bin/env bash
# Peak memory of a built executable that builds and drops strings, lists and
# maps in a loop (bench/native/churn.vorn.in), at 10^5 and 10^6 passes. The
# two peaks must be about equal: storage made by one pass is released by the
# next, whatever the count. Then parse trees, built against interpreted.
#   bench/native_memory.sh [path/to/vorn]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vorn=${1:-$root/build/vorn}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %12s %10s\n' passes peak_kib ms
for count in 100000 1000000; do
  sed "s/@COUNT@/$count/" "$root/bench/native/churn.vorn.in" >"$work/churn.vorn"
  "$vorn" build -o "$work/churn" "$work/churn.vorn"
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$work/churn" >/dev/null
  end=$(date +%s%N)
  printf '%-10s %12s %10d\n' "$count" "$(cat "$work/peak")" $(((end - start) / 1000000))
done

# Peak memory of parse trees made, walked and dropped in a loop
# (bench/native/trees.vorn.in), built and interpreted: a tree goes with its
# last holder, so the built peak must stay within twice the interpreter's
# whatever the count.
trees_row() {
  local count=$1
  sed "s/@COUNT@/$count/" "$root/bench/native/trees.vorn.in" >"$work/trees.vorn"
  "$vorn" build -o "$work/trees" "$work/trees.vorn"
  /usr/bin/time -f '%M' -o "$work/peak_built" "$work/trees" >/dev/null
  /usr/bin/time -f '%M' -o "$work/peak_interp" "$vorn" "$work/trees.vorn" >/dev/null
  printf '%-10s %12s %12s\n' "$count" "$(cat "$work/peak_built")" "$(cat "$work/peak_interp")"
}
printf '\n%-10s %12s %12s\n' trees built_kib interp_kib
for count in 20000 200000; do
  trees_row "$count"
done
