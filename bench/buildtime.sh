#!/usr/bin/env bash
# Build time of long expressions: for each shape below, programs of 10, 100
# and 1000 terms (or the TERMS given) are generated and built with
# `vorn build`; the table sets each build beside cc on the runtime alone
# (the C a program with an empty main emits), both a full compile as
# `vorn build` runs it and `cc -fsyntax-only`. Build time should grow with
# the number of terms, not with the depth of the expression; a build that
# takes longer than LIMIT seconds (default 120) is cut off and shown as
# ">LIMITs". Wall times are medians of RUNS builds (default 3).
#   [LIMIT=SECONDS] bench/buildtime.sh [RUNS] [path/to/vorn] [TERMS...]
# Shapes: int_sum (a + b + ...), int_mixed (+ - * / % in turn), int_neg
# (unary minus around every term), int_div (/ and % by literals), cmp_and
# (comparisons joined by &&), eq_chain (== and != in turn), float_sum,
# str_concat (~), while_cond (a sum as a loop condition), lambda (a sum in a
# lambda's body), if_expr (a sum in each branch of an if-expression),
# else_if (an if with TERMS branches), match_arms (a match of TERMS Int
# arms), nested_map (TERMS lambdas inlined into each other's bodies, up to
# 300). The peak_mb column is the largest resident size of vorn or of the
# cc it ran (GNU time's %M), of the last run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-3}
vorn=${2:-$root/build/vorn}
terms=("${@:3}")
((${#terms[@]})) || terms=(10 100 1000)
limit=${LIMIT:-120}
[[ -x $vorn ]] || { echo "no vorn at $vorn (build first)" >&2; exit 1; }
vorn=$(cd "$(dirname "$vorn")" && pwd)/$(basename "$vorn")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/bench/timing.sh"

# The runtime alone: `vorn build` of an empty main, its C file kept by a cc
# stand-in found first on PATH.
real_cc=$(command -v cc)
cc_keeper "$work" "$work/runtime.c"
printf 'sub main() {\n}\n' >"$work/empty.vorn"
PATH="$work/bin:$PATH" "$vorn" build -o "$work/empty" "$work/empty.vorn"
cc_full=() cc_syntax=()
for ((i = 0; i < runs; i++)); do
  millis t "$work/cc.out" "$real_cc" -pthread "$work/runtime.c" -o "$work/runtime" -lm; cc_full+=("$t")
  millis t "$work/cc.out" "$real_cc" -fsyntax-only "$work/runtime.c"; cc_syntax+=("$t")
done
full_ms=$(median "${cc_full[@]}")
syntax_ms=$(median "${cc_syntax[@]}")
echo "runtime alone: cc ${full_ms} ms, cc -fsyntax-only ${syntax_ms} ms"

# joined N SEP FMT: N terms made by printf FMT from the term's index, SEP
# between them (SEP may be a list of separators taken in turn, split on |).
joined() {
  local n=$1 fmt=$3 i out="" piece
  IFS='|' read -ra seps <<<"$2"
  for ((i = 0; i < n; i++)); do
    ((i)) && out+=" ${seps[$(((i - 1) % ${#seps[@]}))]} "
    # shellcheck disable=SC2059
    printf -v piece -- "$fmt" $((i % 3))
    out+=$piece
  done
  printf '%s' "$out"
}

# program SHAPE N: the vorn source of one shape at N terms. The operands are
# bindings, so no term is a constant cc could fold away.
program() {
  local n=$2 i
  printf 'sub main() {\n  $v0 = 1\n  $v1 = 2\n  $v2 = 3\n'
  printf '  $f0 = 0.5\n  $f1 = 1.5\n  $f2 = 2.5\n  $s0 = "a"\n  $s1 = "b"\n  $s2 = "c"\n'
  case $1 in
    int_sum) printf '  print(%s)\n' "$(joined "$n" '+' '$v%d')" ;;
    int_mixed) printf '  print(%s)\n' "$(joined "$n" '+|*|-|/|%|+' '$v%d')" ;;
    int_neg) printf '  print(%s)\n' "$(joined "$n" '+' '-$v%d')" ;;
    int_div) printf '  print(1000000 / %s)\n' "$(joined "$n" '/|%' '7')" ;;
    eq_chain) printf '  print(%s)\n' "$(joined "$n" '==|!=' 'true')" ;;
    else_if)
      printf '  mut $r = 0\n  if $v0 == 0 { $r = 0 }'
      for ((i = 1; i < n; i++)); do printf ' else if $v0 == %d { $r = %d }' "$i" "$i"; done
      printf ' else { $r = -1 }\n  print($r)\n'
      ;;
    match_arms)
      printf '  $r = match $v1 {\n'
      for ((i = 0; i < n; i++)); do printf '    %d { %d }\n' "$i" "$i"; done
      printf '    _ { -1 }\n  }\n  print($r)\n'
      ;;
    nested_map)
      printf '  print('
      for ((i = 0; i < n; i++)); do printf '[1].map({ $_ + '; done
      printf '1'
      for ((i = 0; i < n; i++)); do printf ' }).sum()'; done
      printf ')\n'
      ;;
    cmp_and) printf '  print(%s)\n' "$(joined "$n" '&&' '$v%d + 1 > 0')" ;;
    float_sum) printf '  print(%s)\n' "$(joined "$n" '+' '$f%d')" ;;
    str_concat) printf '  print(%s)\n' "$(joined "$n" '~' '$s%d')" ;;
    while_cond)
      printf '  mut $i = 0\n  while $i + %s < 3 * %d + 2 {\n    $i = $i + 1\n  }\n  print($i)\n' \
        "$(joined "$n" '+' '$v%d * 0')" "$n"
      ;;
    lambda) printf '  $f = sub ($x: Int): Int { $x + %s }\n  print($f(1))\n' "$(joined "$n" '+' '$v%d')" ;;
    if_expr)
      printf '  $r = if $v0 > 0 { %s } else { %s }\n  print($r)\n' "$(joined "$n" '+' '$v%d')" \
        "$(joined "$n" '-' '$v%d')"
      ;;
  esac
  printf '}\n'
}

# GNU time, for the peak resident size; without it the column shows "-".
gnu_time=$(command -v /usr/bin/time || true)

fmt='%-11s %6s %10s %8s %10s %8s\n'
printf "$fmt" shape terms build_ms /cc /syntax peak_mb
for shape in int_sum int_mixed int_neg int_div cmp_and eq_chain float_sum str_concat while_cond lambda if_expr \
  else_if match_arms nested_map; do
  for n in "${terms[@]}"; do
    if [[ $shape == nested_map ]] && ((n > 300)); then
      printf "$fmt" "$shape" "$n" - - - -  # past the parser's nesting bound
      continue
    fi
    prog=$work/$shape-$n.vorn
    program "$shape" "$n" >"$prog"
    "$vorn" "$prog" >"$work/expected" || { echo "$shape $n: the interpreter failed" >&2; exit 1; }
    bt=() slow=""
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      timed=(timeout "$limit")
      [[ -n $gnu_time ]] && timed=("$gnu_time" -f %M -o "$work/peak" timeout "$limit")
      if ! "${timed[@]}" "$vorn" build -o "$work/prog" "$prog" 2>"$work/build.err"; then
        [[ -s $work/build.err ]] && { cat "$work/build.err" >&2; exit 1; }
        slow=">${limit}s"
        break
      fi
      bt+=($((($(date +%s%N) - start) / 1000000)))
    done
    if [[ -n $slow ]]; then
      printf "$fmt" "$shape" "$n" "$slow" - - -
      continue
    fi
    "$work/prog" >"$work/got"
    cmp -s "$work/expected" "$work/got" || { echo "$shape $n: built program differs from the interpreter" >&2; exit 1; }
    ms=$(median "${bt[@]}")
    printf "$fmt" "$shape" "$n" "$ms" "$(awk -v a="$ms" -v b="$full_ms" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="$ms" -v b="$syntax_ms" 'BEGIN {printf "%.2f", a / b}')" \
      "$( [[ -s $work/peak ]] && awk '{printf "%d", $1 / 1024}' "$work/peak" || echo -)"
  done
done
