#!/usr/bin/env bash
# Regenerates the Unicode tables into a temporary directory and compares them
# byte for byte with the committed src/text/unicode_tables.inc,
# src/regex/c/vorn_unicode_tables.c and src/codegen/c/vorn_prelude.c (whose
# generated block must be current). Exits 77 (skipped under CTest) when the
# Unicode 15.0.0 data of Debian's unicode-data package or python3 is missing.
#   tools/check_unicode_tables.sh [DATA_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${1:-/usr/share/unicode}"

skip() {
  echo "skipped: $*"
  exit 77
}
[[ -f $data/UnicodeData.txt ]] ||
  skip "no Unicode data in $data (install the Debian package unicode-data)"
grep -q 'PropList-15.0.0.txt' "$data/PropList.txt" 2>/dev/null ||
  skip "the Unicode data in $data is not version 15.0.0"
command -v python3 >/dev/null || skip "python3 is not installed"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-unicode-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
python3 "$root/tools/gen_unicode.py" --data "$data" "$tmp"

status=0
for committed in src/text/unicode_tables.inc src/regex/c/vorn_unicode_tables.c src/codegen/c/vorn_prelude.c; do
  if ! cmp "$tmp/$(basename "$committed")" "$root/$committed"; then
    echo "$committed differs from a fresh generation: run tools/gen_unicode.py" >&2
    status=1
  fi
done
((status == 0)) && echo "unicode tables: every generated file matches the committed one"
exit $status
