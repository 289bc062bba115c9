#!/usr/bin/env bash
# A run whose printed output cannot be written fails, also when the output
# is small enough to sit in a buffer until the program ends:
#   full_output.sh VORN
set -uo pipefail
vorn=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-full-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
# check PROGRAM: runs it with standard output on /dev/full.
check() {
  printf '%s\n' "$1" >"$work/prog.vorn"
  "$vorn" "$work/prog.vorn" >/dev/full 2>"$work/err"
  local status=$?
  local want="runtime error: print failed: No space left on device"
  [[ $status == 1 ]] || { echo "$1: exit status: want 1, got $status"; fail=1; }
  [[ $(cat "$work/err") == "$want" ]] || { echo "$1: standard error: want '$want', got '$(cat "$work/err")'"; fail=1; }
}
check 'sub main() { print("one line") }'
check 'sub main(): Int { print("one line"); 3 }'
check 'sub main() { for $i in 0..<100000 { print("many lines") } }'
exit $fail
