#!/usr/bin/env bash
# A built program whose printed output cannot be written fails as the
# interpreter's run of it fails (see eval/full_output.sh): with standard
# output on /dev/full or closed, also when the output is small enough to sit
# in a buffer until the program ends, the executable exits with status 1 and
# says why on standard error, in the interpreter's words.
#   full_output.sh VORN
set -uo pipefail
vorn=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-native-full-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
# check PROGRAM: builds it and runs it both ways beside the interpreter.
check() {
  printf '%s\n' "$1" >"$work/prog.vorn"
  if ! "$vorn" build -o "$work/exe" "$work/prog.vorn" 2>"$work/build.err"; then
    echo "$1: vorn build failed: $(cat "$work/build.err")"
    fail=1
    return
  fi
  local how status want_status
  for how in full closed; do
    if [[ $how == full ]]; then
      "$work/exe" >/dev/full 2>"$work/err"
      status=$?
      "$vorn" "$work/prog.vorn" >/dev/full 2>"$work/want"
      want_status=$?
    else
      "$work/exe" >&- 2>"$work/err"
      status=$?
      "$vorn" "$work/prog.vorn" >&- 2>"$work/want"
      want_status=$?
    fi
    [[ $status == 1 && $want_status == 1 ]] ||
      { echo "$1 ($how): exit status: want 1 from both, got $status built, $want_status interpreted"; fail=1; }
    [[ -s $work/want ]] && cmp -s "$work/want" "$work/err" ||
      { echo "$1 ($how): standard error: interpreter '$(cat "$work/want")', built '$(cat "$work/err")'"; fail=1; }
  done
}
check 'sub main() { print("one line") }'
check 'sub main(): Int { print("one line"); 3 }'
check 'sub main() { for $i in 0..<100000 { print("many lines") } }'
exit $fail
