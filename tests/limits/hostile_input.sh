#!/usr/bin/env bash
# Huge and hostile inputs to the driver and the front end:
#   hostile_input.sh VORN CASE [--no-memory-limit]
# Each case makes its input in a temporary directory (big files sparse or
# generated, never committed), runs VORN under `timeout` and `ulimit -v`, and
# checks standard error and the exit status. A run that is killed by the time
# limit, or that aborts, fails with a message saying so. --no-memory-limit
# (sanitizer builds, whose shadow memory no address-space limit admits) runs
# without `ulimit -v`.
set -uo pipefail

vorn=$(realpath "$1") case=$2
memory_limit=1
[[ ${3-} == --no-memory-limit ]] && memory_limit=0
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-limits-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail=0
problem() { echo "$case: $*"; fail=1; }

# run SECONDS MIB ARGS...: runs vorn with the limits; sets status, and leaves
# standard output and error in $work/out and $work/err. The limit on address
# space leaves room for the command thread's 512 MiB stack.
run() {
  local seconds=$1 mib=$2
  shift 2
  (
    ((memory_limit)) && ulimit -v $((mib * 1024))
    exec timeout -s KILL "$seconds" "$vorn" "$@"
  ) </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if ((status == 137)); then
    problem "killed after the time limit of $seconds s"
  elif ((status > 128)); then
    problem "ended by signal $((status - 128)) (limits: $seconds s, $mib MiB)"
  fi
}

expect_status() {
  [[ $status == "$1" ]] || problem "exit status: want $1, got $status"
}

# expect_err TEXT: standard error is exactly TEXT and a line feed.
expect_err() {
  printf '%s\n' "$1" >"$work/want"
  if ! cmp -s "$work/want" "$work/err"; then
    problem "standard error differs (want, got):"
    diff -u "$work/want" "$work/err" | tail -n +3 | head -20
  fi
}

# expect_err_line N TEXT: line N of standard error (negative: from the end).
expect_err_line() {
  local got
  if (($1 < 0)); then got=$(tail -n $((-$1)) "$work/err" | head -n 1)
  else got=$(sed -n "$1p" "$work/err"); fi
  [[ $got == "$2" ]] || problem "standard error line $1: want '$2', got '${got:0:200}'"
}

expect_err_lines() {
  local n
  n=$(wc -l <"$work/err")
  ((n == $1)) || problem "standard error: want $1 lines, got $n"
}

# chain N: main.vorn imports m1, m1 imports m2, ... mN imports nothing.
chain() {
  local n=$1 i
  for ((i = 1; i < n; i++)); do
    printf 'import m%d\npub sub f%d(): Int { %d }\n' $((i + 1)) "$i" "$i" >"m$i.vorn"
  done
  printf 'pub sub f%d(): Int { 0 }\n' "$n" >"m$n.vorn"
}

# op_chain N OPS...: "print(" then N operands joined by the operators OPS,
# taken in turn, then ")" (one line of a main).
op_chain() {
  local n=$1 i
  shift
  local ops=("$@")
  printf '  print($a'
  for ((i = 1; i < n; i++)); do printf ' %s $a' "${ops[$((i % ${#ops[@]}))]}"; done
  printf ')\n'
}

# main_of TYPE VALUE LINE: a main binding $a to VALUE, then LINE.
main_of() { printf 'sub main() {\n  $a = %s\n%s}\n' "$1" "$2"; }

# agree SECONDS MIB FILE: the interpreter's output of FILE, then the built
# program's, under the limits (vorn build runs cc under them too); both
# must succeed and print the same.
agree() {
  run "$1" "$2" "$3"
  expect_status 0
  cp "$work/out" "$work/want.out"
  run "$1" "$2" build -o "$work/prog" "$3"
  expect_status 0
  [[ -s $work/err ]] && problem "$3: vorn build wrote: $(head -c 300 "$work/err")"
  if [[ -x $work/prog ]]; then
    "$work/prog" >"$work/got.out" 2>&1 || problem "$3: the built program failed"
    cmp -s "$work/want.out" "$work/got.out" || problem "$3: the built program's output differs"
    rm -f "$work/prog"
  fi
}

# A cc stand-in first on PATH that notes the size of the C file it is given
# in $work/c_size, then runs the real cc.
cc_size_keeper() {
  mkdir -p "$work/bin"
  cat >"$work/bin/cc" <<KEEPER
#!/usr/bin/env bash
for a in "\$@"; do [[ \$a == *.c ]] && stat -c %s "\$a" >"$work/c_size"; done
exec "$(command -v cc)" "\$@"
KEEPER
  chmod +x "$work/bin/cc"
  PATH="$work/bin:$PATH"
}

# The main module's type error is found only after every import is checked.
main_with_type_error() {
  printf 'import m1\nsub main(): Int {\n  $x: Int = "s"\n  0\n}\n' >main.vorn
}

case $case in
  not_regular)  # a device of endless zeros and a FIFO nobody writes to
    run 10 1024 /dev/zero
    expect_status 1
    expect_err "vorn: open /dev/zero: Not a regular file"
    mkfifo fifo.vorn
    run 10 1024 fifo.vorn
    expect_status 1
    expect_err "vorn: open $work/fifo.vorn: Not a regular file"
    run 10 1024 build -o out /dev/zero
    expect_status 1
    expect_err "vorn: open /dev/zero: Not a regular file"
    ;;
  too_large)  # one byte over the limit, sparse: nothing is read
    truncate -s $((256 * 1024 * 1024 + 1)) big.vorn
    run 10 1024 big.vorn
    expect_status 1
    expect_err "vorn: read $work/big.vorn: File too large (over 256 MiB)"
    # in an imported module too
    printf 'import big\nsub main() {}\n' >main.vorn
    run 10 1024 main.vorn
    expect_status 1
    expect_err "vorn: read $work/big.vorn: File too large (over 256 MiB)"
    ;;
  nul_bytes)  # 10 MB of NUL bytes: ten million lexical errors, a hundred shown
    head -c 10000000 /dev/zero >nul.vorn
    run 60 2560 nul.vorn
    expect_status 1
    expect_err_lines 101
    expect_err_line 1 "vorn: 1:1: unexpected character '\\x00' (U+0000)"
    expect_err_line 100 "1:100: unexpected character '\\x00' (U+0000)"
    # ten million lexical errors and the parser's syntax error
    expect_err_line -1 "... and 9999901 more errors"
    [[ -s $work/out ]] && problem "standard output is not empty"
    ;;
  type_errors)  # a type checker's list is capped alike
    {
      printf 'sub main() {\n'
      for ((i = 1; i <= 150; i++)); do printf '  $v%d: Int = "s"\n' "$i"; done
      printf '}\n'
    } >many.vorn
    run 30 1024 many.vorn
    expect_status 1
    expect_err_lines 101
    expect_err_line 1 'vorn: 2:3: binding $v1 has type Str, expected Int'
    expect_err_line 100 '101:3: binding $v100 has type Str, expected Int'
    expect_err_line -1 "... and 50 more errors"
    ;;
  error_count_boundary)  # 100 errors are all listed, 101 are 100 and a line
    for n in 100 101; do
      head -c $((n - 1)) /dev/zero >"e$n.vorn"  # n-1 lexical errors, 1 syntax error
      run 10 1024 "e$n.vorn"
      expect_status 1
      if ((n == 100)); then
        expect_err_lines 100
        expect_err_line -1 '1:1: expected top-level declaration, found ILLEGAL "\x00"'
      else
        expect_err_lines 101
        expect_err_line -1 "... and 1 more error"
      fi
    done
    ;;
  import_chain)  # 10,000 modules, each importing the next
    chain 10000
    main_with_type_error
    run 60 1536 main.vorn
    expect_status 1
    expect_err 'vorn: 3:3: binding $x has type Str, expected Int'
    ;;
  import_chain_cycle)  # the same chain closed into a cycle by its last module
    chain 10000
    printf 'import m1\npub sub f10000(): Int { 0 }\n' >m10000.vorn
    main_with_type_error
    run 60 1536 main.vorn
    expect_status 1
    expect_err_lines 1
    got=$(cat "$work/err")
    want_start="vorn: import cycle detected: $work/m1.vorn -> $work/m2.vorn -> "
    want_end=" -> $work/m10000.vorn -> $work/m1.vorn"
    [[ $got == "$want_start"* && $got == *"$want_end" ]] || problem "unexpected cycle text: ${got:0:200}"
    arrows=$(grep -o ' -> ' "$work/err" | wc -l)
    ((arrows == 10000)) || problem "cycle of $arrows steps, want 10000"
    ;;
  long_comment)  # 64 MB of comment: the token list must not grow with the text
    { printf '# '; head -c 64000000 /dev/zero | tr '\0' c; printf '\nsub main(): Int { "s" }\n'; } >comment.vorn
    run 60 1024 comment.vorn
    expect_status 1
    expect_err 'vorn: 2:1: sub main body returns Str, expected Int'
    ;;
  out_of_memory)  # 32 million tokens need more than 1 GiB: a message, no abort
    head -c 32000000 /dev/zero | tr '\0' '(' >parens.vorn
    run 60 1024 parens.vorn
    expect_status 1
    expect_err "vorn: out of memory"
    run 60 1024 build -o out parens.vorn
    expect_status 1
    expect_err "vorn: out of memory"
    ;;
  deep_tree)  # operator chains deeper than the tree may be, on both paths
    { printf 'sub main() {\n'; op_chain 200002 +; printf '}\n'; } >deep.vorn
    sed -i 's/\$a/1/g' deep.vorn
    for cmd in "" build; do
      run 60 1536 $cmd ${cmd:+-o out} deep.vorn
      expect_status 1
      expect_err "vorn: 2:9: expression nested too deeply: more than 200000 levels"
    done
    # just under the bound: the interpreter runs it
    main_of 1 "$(op_chain 199990 +)" >under.vorn
    run 60 1536 under.vorn
    expect_status 0
    [[ $(cat "$work/out") == 199990 ]] || problem "a chain of 199990 terms printed $(head -c 100 "$work/out")"
    ;;
  long_chains)  # chains past where one C expression of them crashed cc
    cc_size_keeper
    {
      printf 'sub main() {\n  $a = 0.5\n  $i = 1000000\n  $b = true\n  $s = "ab"\n'
      op_chain 18000 + - '*'
      op_chain 18000 / % / | sed 's/ \([/%]\) \$a/ \1 7/g; s/print(\$a/print($i/'
      op_chain 18000 == != | sed 's/\$a/$b/g'
      op_chain 5000 '~' | sed 's/\$a/$s/g'
      printf '}\n'
    } >ops.vorn
    agree 200 2048 ops.vorn
    # an else-if chain and a match of 20000 branches in one program: the C
    # grows with the branches, not with their square
    {
      printf 'sub f($x: Int): Str {\n  match $x {\n'
      for ((i = 0; i < 20000; i++)); do printf '    %d { "m%d" }\n' $i $i; done
      printf '    _ { "none" }\n  }\n}\n'
      printf 'sub main() {\n  print(f(7) ~ f(19999) ~ f(20000))\n'
      printf '  for $x in 19997..20001 {\n    if $x == 0 { print(0) }'
      for ((i = 1; i < 20000; i++)); do printf ' else if $x == %d { print(%d) }' $i $i; done
      printf ' else { print(-1) }\n  }\n}\n'
    } >branches.vorn
    rm -f "$work/c_size"
    agree 200 2048 branches.vorn
    size=$(cat "$work/c_size" 2>/dev/null || echo 0)
    ((size > 0 && size < 40000 * 200 + 2000000)) || problem "branches.vorn: $size bytes of C for 40000 branches"
    ;;
  nested_lambdas)  # lambdas inlined into each other's bodies, 200 deep
    {
      printf 'sub main() {\n  print('
      for ((i = 0; i < 200; i++)); do printf '[1].map({ $_ + '; done
      printf '1'
      for ((i = 0; i < 200; i++)); do printf ' }).sum()'; done
      printf ')\n}\n'
    } >nested.vorn
    agree 60 1024 nested.vorn
    [[ $(cat "$work/got.out" 2>/dev/null) == 201 ]] || problem "nested lambdas printed $(cat "$work/got.out" 2>/dev/null)"
    ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
exit $fail
