#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh VORN CASE.vorn MODE
#   MODE run:     vorn CASE.vorn (or the arguments of CASE.args)
#   MODE native:  vorn build -o EXE CASE.vorn, then EXE under LC_ALL=C.UTF-8
#   MODE native-sanitize: the same with VORN_GATE_SANITIZE=1, so the program
#                 runs under the address and undefined-behaviour sanitizers
# and compares standard output, standard error and the exit status with the
# files beside the case. In the expected texts "{dir}" stands for the absolute
# directory of the case, so messages that name absolute paths can be checked.
# The native modes compare standard output and status with the same .out and
# .code as the interpreter, and standard error with CASE.native (the panic
# text of a built program carries no position, and any sanitizer report makes
# the standard error differ); the build itself must succeed silently.
set -uo pipefail

vorn=$1 case=$2 mode=$3
base=${case%.vorn}
dir=$(cd "$(dirname "$case")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-case-XXXXXX")
trap 'rm -rf "$work"' EXIT

args=("$case")
if [[ -f $base.args ]]; then
  args=()
  while IFS= read -r line || [[ -n $line ]]; do
    args+=("${line//\{\}/$case}")
  done <"$base.args"
fi
stdin=/dev/null
[[ -f $base.in ]] && stdin=$base.in
if [[ -f $base.in.sh ]]; then  # a script whose output is the standard input
  bash "$base.in.sh" >"$work/in" || { echo "$base.in.sh failed"; exit 1; }
  stdin=$work/in
fi

errfile=$base.err
case $mode in
  run) (cd "$dir" && "$vorn" "${args[@]}") <"$stdin" >"$work/out" 2>"$work/err"; status=$? ;;
  native | native-sanitize)
    gate=""
    [[ $mode == native-sanitize ]] && gate=1
    if ! (cd "$dir" && VORN_GATE_SANITIZE=$gate "$vorn" build -o "$work/exe" "$case") >"$work/build.out" 2>&1; then
      echo "--- vorn build failed:"
      cat "$work/build.out"
      exit 1
    fi
    if [[ -s $work/build.out ]]; then
      echo "--- vorn build wrote:"
      cat "$work/build.out"
      exit 1
    fi
    # Leaks the runtime keeps by design are listed, with reasons, in
    # native_leaks.supp; any other leak fails the case.
    supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/native_leaks.supp"
    (cd "$dir" && LC_ALL=C.UTF-8 LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$work/exe") \
      <"$stdin" >"$work/out" 2>"$work/err"; status=$?
    errfile=$base.native
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

expect() {  # expect FILE-OR-EMPTY → expected text with {dir} filled in
  if [[ -f $1 ]]; then
    local text
    text=$(cat "$1"; printf x)
    text=${text%x}
    printf '%s' "${text//\{dir\}/$dir}"
  fi
}

fail=0
expect "$base.out" >"$work/want.out"
expect "$errfile" >"$work/want.err"
for stream in out err; do
  if ! cmp -s "$work/want.$stream" "$work/$stream"; then
    echo "--- standard ${stream/err/error} differs (want, got):"
    diff -u "$work/want.$stream" "$work/$stream" | tail -n +3
    fail=1
  fi
done
want_status=0
[[ -f $base.code ]] && want_status=$(tr -d '[:space:]' <"$base.code")
if [[ $status != "$want_status" ]]; then
  echo "--- exit status: want $want_status, got $status"
  fail=1
fi
exit $fail
