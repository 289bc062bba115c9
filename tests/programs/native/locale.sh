#!/usr/bin/env bash
# A built program writes Floats as the interpreter does under every locale:
# under a German one, whose decimal point is a comma, its output is the
# interpreter's, point and all. The locale is generated into a temporary
# directory; where that cannot be done the test is skipped (status 77).
#   locale.sh VORN
set -uo pipefail
vorn=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-native-locale-XXXXXX")
trap 'rm -rf "$work"' EXIT
export LOCPATH=$work
if ! localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" >/dev/null 2>&1 ||
  [[ $(LC_ALL=de_DE.UTF-8 locale decimal_point 2>/dev/null) != "," ]]; then
  echo "no de_DE.UTF-8 locale could be made here (localedef and its sources); skipped"
  exit 77
fi
cat >"$work/prog.vorn" <<'VORN'
class Reading {
  has $.at: Float
  has $.label: Str
}
sub main() {
  print(1.5)
  print(-0.25)
  print(1.0 / 3.0)
  print(1e-7)
  print(2.5e21)
  print("x{2.25}y")
  $f = 0.125
  print("f=$f")
  print([0.5, 1e-7, 3.0])
  print(Reading(at: 12.75, label: "t"))
  $o: Option[Float] = Some(6.5)
  print($o)
  print([1.5, 2.25].sum())
  %m = {"k": 9.5}
  print(%m)
}
VORN
if ! "$vorn" build -o "$work/exe" "$work/prog.vorn" 2>"$work/build.err"; then
  echo "vorn build failed: $(cat "$work/build.err")"
  exit 1
fi
LC_ALL=de_DE.UTF-8 "$vorn" "$work/prog.vorn" >"$work/want" 2>&1
LC_ALL=de_DE.UTF-8 "$work/exe" >"$work/got" 2>&1
LC_ALL= LC_NUMERIC=de_DE.UTF-8 LANG=C.UTF-8 "$work/exe" >"$work/got_numeric" 2>&1
fail=0
for got in got got_numeric; do
  if ! cmp -s "$work/want" "$work/$got"; then
    echo "--- built output under de_DE.UTF-8 ($got) differs from the interpreter's (want, got):"
    diff -u "$work/want" "$work/$got" | tail -n +3
    fail=1
  fi
done
exit $fail
