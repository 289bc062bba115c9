#!/usr/bin/env bash
# The interactive loop whose output cannot be written ends with status 1 and
# the message a program gives, on standard error, instead of going on with
# its output lost:
#   failed_output.sh VORN
# - standard output on /dev/full, or closed;
# - a reader that went away while the input never ends, with SIGPIPE
#   ignored (so only the failed write can end the loop).
set -uo pipefail
vorn=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-loopout-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }

# expect WHAT STATUS WANT-ERROR: the loop ended with status 1 and that message.
expect() {
  [[ $2 == 1 ]] || say "$1: exit status: want 1, got $2"
  local got
  got=$(cat "$work/err")
  [[ $got == "runtime error: print failed: $3" ]] || say "$1: standard error: want 'runtime error: print failed: $3', got '$got'"
}

# Input that writes by print, by the echo of a value, and by an error text.
for input in 'print(1)' '2' 'nosuch()' '$x = 5'; do
  printf '%s\n' "$input" | "$vorn" >/dev/full 2>"$work/err"
  expect "/dev/full, $input" $? "No space left on device"
  printf '%s\n' "$input" | "$vorn" >&- 2>"$work/err"
  expect "closed, $input" $? "Bad file descriptor"
done

# Prints of more than the stream's buffer fail at a print itself, within the line.
printf 'for $i in 0..<10000 { print("many lines") }\n' | "$vorn" >/dev/full 2>"$work/err"
expect "/dev/full, many prints" $? "No space left on device"

# The reader takes one line and goes; the input never ends. Bounded by
# timeout: a loop that ignored its failed writes would run on.
for input in 'print(1)' '2'; do
  (trap '' PIPE; yes "$input" 2>/dev/null | timeout 60 "$vorn" 2>"$work/err" | head -n 1 >/dev/null
   echo "${PIPESTATUS[1]}" >"$work/status")
  expect "reader gone, $input" "$(cat "$work/status")" "Broken pipe"
done

# Output that can be written still ends with 0.
[[ $(printf '2\n' | "$vorn" 2>&1) == $'vorn REPL (v0) \u2014 type :quit to exit\n> 2\n> ' ]] || say "a plain session changed"
exit $fail
