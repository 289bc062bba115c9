#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh VORN CASE.vorn MODE
#   MODE run:     vorn CASE.vorn (or the arguments of CASE.args)
#   MODE native:  vorn build -o EXE CASE.vorn, then EXE under LC_ALL=C.UTF-8
#   MODE native-sanitize: the same with VORN_GATE_SANITIZE=1, so the program
#                 runs under the address and undefined-behaviour sanitizers
# and compares standard output, standard error and the exit status with the
# files beside the case. In the expected texts "{dir}" stands for the absolute
# directory of the case, so messages that name absolute paths can be checked.
#
# The native modes hold the built executable to what the interpreter gives:
# the same .out and .code, and on standard error CASE.native when it exists
# (the panic text of a built program carries no position), else the .err of
# the interpreter; any sanitizer report makes the standard error differ. The
# build itself must succeed silently, with two exceptions:
#   - a program that fails to load or type-check fails the same way under
#     `vorn build`, so a build that fails with exactly the case's expected
#     standard error and exit status agrees with the interpreter;
#   - a program the back end refuses carries a line in native_records.txt
#     ("CASE: refused: message"); its native run then only checks that the
#     build still refuses it with that message, and asks for the record to
#     go once it builds.
#     A line "CASE: differs: reason" records a program whose built output
#     differs from the interpreter's by design; its native run is skipped
#     (exit status 77).
# tools/native_survey.sh re-surveys every case and regenerates the records.
set -uo pipefail

vorn=$1 case=$2 mode=$3
base=${case%.vorn}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir=$(cd "$(dirname "$case")" && pwd)
rel=${base#"$here"/}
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

expect() {  # expect FILE-OR-EMPTY → expected text with {dir} filled in
  if [[ -f $1 ]]; then
    local text
    text=$(cat "$1"; printf x)
    text=${text%x}
    printf '%s' "${text//\{dir\}/$dir}"
  fi
}
want_status=0
[[ -f $base.code ]] && want_status=$(tr -d '[:space:]' <"$base.code")

# The record of this case in native_records.txt: "refused", "differs" or "".
record="" reason=""
if [[ $mode != run && -f $here/native_records.txt ]]; then
  line=$(grep -m1 -E "^$rel: (refused|differs): " "$here/native_records.txt" || true)
  if [[ -n $line ]]; then
    rest=${line#"$rel: "}
    record=${rest%%: *}
    reason=${rest#*: }
  fi
fi

who=interpreter
errfile=$base.err
case $mode in
  run) (cd "$dir" && "$vorn" "${args[@]}") <"$stdin" >"$work/out" 2>"$work/err"; status=$? ;;
  native | native-sanitize)
    who="built executable"
    if [[ $record == differs ]]; then
      echo "recorded in native_records.txt as differing natively: $reason"
      exit 77
    fi
    gate=""
    [[ $mode == native-sanitize ]] && gate=1
    # cc's executables are kept beside vorn (tests/cc_cache): a later run
    # compiles only what changed.
    (cd "$dir" && VORN_GATE_SANITIZE=$gate "$here/../cc_cache/with_cache.sh" "$(dirname "$vorn")/cc-cache" \
      "$vorn" build -o "$work/exe" "$case") >"$work/build.out" 2>"$work/build.err"
    build_status=$?
    if [[ $record == refused ]]; then
      if ((build_status == 0)); then
        echo "--- vorn build now accepts this case, recorded in native_records.txt as refused ($reason):"
        echo "    drop its line (tools/native_survey.sh --write regenerates the records) so its output is checked"
        exit 1
      fi
      printf 'vorn build: %s\n' "$reason" >"$work/want.err"
      if ((build_status == 1)) && cmp -s "$work/want.err" "$work/build.err" && [[ ! -s $work/build.out ]]; then
        exit 0
      fi
      echo "--- vorn build refuses this case otherwise than native_records.txt says (status $build_status):"
      diff -u "$work/want.err" "$work/build.err" | tail -n +3
      exit 1
    fi
    if ((build_status != 0)); then
      # A load or type-check failure: the same text and status as the run.
      expect "$errfile" >"$work/want.err"
      expect "$base.out" >"$work/want.out"
      if [[ $build_status == "$want_status" ]] && cmp -s "$work/want.err" "$work/build.err" &&
        cmp -s "$work/want.out" "$work/build.out"; then
        exit 0
      fi
      echo "--- vorn build failed (status $build_status) where the interpreter runs the case:"
      cat "$work/build.out" "$work/build.err"
      echo "--- a program the back end refuses needs a line in native_records.txt (tools/native_survey.sh --write)"
      exit 1
    fi
    if [[ -s $work/build.out || -s $work/build.err ]]; then
      echo "--- vorn build wrote:"
      cat "$work/build.out" "$work/build.err"
      exit 1
    fi
    # Leaks the runtime keeps by design are listed, with reasons, in
    # native_leaks.supp; any other leak fails the case.
    (cd "$dir" && LC_ALL=C.UTF-8 LSAN_OPTIONS="suppressions=$here/native_leaks.supp:print_suppressions=0" "$work/exe") \
      <"$stdin" >"$work/out" 2>"$work/err"; status=$?
    [[ -f $base.native ]] && errfile=$base.native
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

fail=0
expect "$base.out" >"$work/want.out"
expect "$errfile" >"$work/want.err"
for stream in out err; do
  if ! cmp -s "$work/want.$stream" "$work/$stream"; then
    name="standard output" from=$base.out
    [[ $stream == err ]] && name="standard error" from=$errfile
    echo "--- $who: $name differs from ${from##*/} (want, got):"
    diff -u "$work/want.$stream" "$work/$stream" | tail -n +3
    if [[ $stream == err && $mode != run && ! -f $base.native ]]; then
      echo "    (a built program's text that differs by design, such as a panic without position, goes in ${base##*/}.native)"
    fi
    fail=1
  fi
done
if [[ $status != "$want_status" ]]; then
  echo "--- $who: exit status: want $want_status, got $status"
  fail=1
fi
exit $fail
