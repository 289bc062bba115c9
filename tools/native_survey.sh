#!/usr/bin/env bash
# Surveys the parity of the two paths over every end-to-end case under
# tests/programs: for each case, whether `vorn build` accepts it and whether
# the built executable gives what the interpreter gives.
#
#   tools/native_survey.sh [--write] [--sanitize] [-j N] [--vorn PATH]
#
# One line per case, then a tally:
#   agrees        built; standard output, exit status and standard error agree
#                 (standard error against CASE.native when it exists, else .err)
#   agrees-check  the program fails to load or type-check, and `vorn build`
#                 fails with the same text and status as the run
#   refused       the back end refuses it (the reason is its message)
#   stderr        built; output and status agree, standard error differs: a
#                 CASE.native file with the built program's text is needed
#                 when the difference is by design (a panic without position)
#   DIFFERS       built, and output or status differ: a fault of the back end
#   differs       DIFFERS or stderr, recorded as such in native_records.txt
#   driver        a .args case (command line, interactive loop): interpreter only
# With --write, tests/programs/native_records.txt is regenerated: a
# "refused" line per refused case, and the "differs" lines kept, reasons
# included, for the cases that still do not agree. Re-run cmake (or the
# build) afterwards so the test list follows the records.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
programs=$root/tests/programs
records=$programs/native_records.txt
vorn=$root/build/vorn
jobs=$(nproc 2>/dev/null || echo 2)
write=0 sanitize=""
while (($#)); do
  case $1 in
    --write) write=1 ;;
    --sanitize) sanitize=1 ;;
    -j) jobs=$2; shift ;;
    --vorn) vorn=$2; shift ;;
    *) echo "usage: tools/native_survey.sh [--write] [--sanitize] [-j N] [--vorn PATH]" >&2; exit 2 ;;
  esac
  shift
done
vorn=$(cd "$(dirname "$vorn")" && pwd)/$(basename "$vorn")
[[ -x $vorn ]] || { echo "native_survey: no vorn at $vorn (build it first)" >&2; exit 2; }

# survey_one CASE.vorn → one line "rel<TAB>status<TAB>detail"
survey_one() {
  local case=$1 base=${1%.vorn} dir rel work status detail
  dir=$(cd "$(dirname "$case")" && pwd)
  rel=${base#"$programs"/}
  if [[ -f $base.args ]]; then
    printf '%s\tdriver\t\n' "$rel"
    return
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-survey-XXXXXX")
  expect() {
    if [[ -f $1 ]]; then
      local text
      text=$(cat "$1"; printf x)
      text=${text%x}
      printf '%s' "${text//\{dir\}/$dir}"
    fi
  }
  local want_status=0 stdin=/dev/null errfile=$base.err
  [[ -f $base.code ]] && want_status=$(tr -d '[:space:]' <"$base.code")
  [[ -f $base.in ]] && stdin=$base.in
  if [[ -f $base.in.sh ]]; then
    bash "$base.in.sh" >"$work/in"
    stdin=$work/in
  fi
  expect "$base.out" >"$work/want.out"
  (cd "$dir" && VORN_GATE_SANITIZE=$sanitize "$vorn" build -o "$work/exe" "$case") >"$work/build.out" 2>"$work/build.err"
  local bs=$?
  if ((bs != 0)); then
    expect "$errfile" >"$work/want.err"
    if [[ $bs == "$want_status" ]] && cmp -s "$work/want.err" "$work/build.err" && cmp -s "$work/want.out" "$work/build.out"; then
      status=agrees-check detail=""
    else
      status=refused
      detail=$(head -n 1 "$work/build.err")
      detail=${detail#vorn build: }
      detail=${detail#"$case": }
      detail=${detail#"$dir/"}
    fi
  else
    # The shell's own report of a crash is kept out of the survey.
    { (cd "$dir" && LC_ALL=C.UTF-8 LSAN_OPTIONS="suppressions=$programs/native_leaks.supp:print_suppressions=0" \
      timeout 60 "$work/exe") <"$stdin" >"$work/out" 2>"$work/err"; } 2>/dev/null
    local rs=$?
    [[ -f $base.native ]] && errfile=$base.native
    expect "$errfile" >"$work/want.err"
    if ! cmp -s "$work/want.out" "$work/out" || [[ $rs != "$want_status" ]]; then
      status=DIFFERS
      detail="status $rs (want $want_status); first differing output line: $(diff "$work/want.out" "$work/out" | grep -m1 '^[<>]')"
    elif ! cmp -s "$work/want.err" "$work/err"; then
      status=stderr
      detail="built program's standard error: $(head -c 200 "$work/err" | head -n 1)"
    else
      status=agrees detail=""
    fi
  fi
  rm -rf "$work"
  if [[ $status == DIFFERS || $status == stderr ]] && grep -qE "^$rel: differs: " "$records" 2>/dev/null; then
    status=differs  # recorded, with its reason, in native_records.txt
  fi
  printf '%s\t%s\t%s\n' "$rel" "$status" "$detail"
}
export -f survey_one
export programs records vorn sanitize

cases=()
while IFS= read -r f; do
  b=${f%.vorn}
  [[ -f $b.out || -f $b.err || -f $b.code ]] && cases+=("$f")
done < <(find "$programs" -name '*.vorn' | sort)

start=$SECONDS
result=$(printf '%s\0' "${cases[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'survey_one "$1"' _ | sort)
printf '%s\n' "$result" | awk -F'\t' '{ printf "%-34s %-13s %s\n", $1, $2, $3 }'
echo
printf '%s\n' "$result" | awk -F'\t' '{ n[$2]++ } END { for (k in n) printf "%s %d\n", k, n[k] }' | sort
echo "total ${#cases[@]} cases in $((SECONDS - start)) s"

if ((write)); then
  old=$(cat "$records" 2>/dev/null || true)
  {
    printf '%s\n' "$old" | grep '^#' || cat <<'EOF'
# Cases whose native run differs from the interpreter's, one line each:
#   CASE: refused: REASON   `vorn build` refuses the program
#   CASE: differs: REASON   the built program's output differs by design
# CASE is the path under tests/programs without .vorn. Regenerate the refused
# lines with tools/native_survey.sh --write; write a differs line by hand.
EOF
    printf '%s\n' "$result" | awk -F'\t' '$2 == "refused" { printf "%s: refused: %s\n", $1, $3 }'
    printf '%s\n' "$old" | grep -E '^[^#].*: differs: ' | while IFS= read -r line; do
      c=${line%%: *}
      printf '%s\n' "$result" | grep -qE "^$c	differs	" && printf '%s\n' "$line"
    done
  } >"$records.new"
  mv "$records.new" "$records"
  echo "wrote $records"
fi
