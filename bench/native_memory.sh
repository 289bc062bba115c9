#!/usr/bin/env bash
# Peak memory of a built executable that builds and drops strings, lists and
# maps in a loop (bench/native/churn.vorn.in), at 10^5 and 10^6 passes. The
# two peaks must be about equal: storage made by one pass is released by the
# next, whatever the count.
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
