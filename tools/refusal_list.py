#!/usr/bin/env python3
"""Writes the README's list of what `vorn build` refuses from the table of
refusal rules, src/codegen/refusals.def, or checks that the two agree.

  tools/refusal_list.py          rewrite the list in README.md
  tools/refusal_list.py --check  exit 1, with a diff, if the list differs

The list is the block of "  - " items after the README line that ends with
"what to change:"; each listed row of the table is one item, in table order.
"""
import difflib
import pathlib
import re
import sys
import textwrap

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "src" / "codegen" / "refusals.def"
README = ROOT / "README.md"
LEAD = "what to change:"
WIDTH = 78

ROW = re.compile(r'^REFUSAL\(\s*(\w+)\s*,((?:\s*"(?:[^"\\]|\\.)*")+)\s*\)', re.M)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def rows():
    text = TABLE.read_text(encoding="utf-8")
    for m in ROW.finditer(text):
        phrase = "".join(LITERAL.findall(m.group(2)))
        phrase = re.sub(r"\\(.)", r"\1", phrase)
        yield m.group(1), phrase


def render():
    listed = [phrase for _, phrase in rows() if phrase]
    out = []
    for i, phrase in enumerate(listed):
        end = "." if i == len(listed) - 1 else ";"
        # Backticked code is never split across lines.
        held = re.sub(r"`[^`]*`", lambda m: m.group(0).replace(" ", "\0"), phrase + end)
        wrapped = textwrap.wrap(held, WIDTH, initial_indent="  - ", subsequent_indent="    ",
                                break_long_words=False, break_on_hyphens=False)
        out += [line.replace("\0", " ") for line in wrapped]
    return out


def split(lines):
    """The README's lines before the list, the list, and the lines after."""
    start = next(i for i, line in enumerate(lines) if line.rstrip().endswith(LEAD)) + 1
    end = start
    while end < len(lines) and lines[end].startswith("  "):
        end += 1
    return lines[:start], lines[start:end], lines[end:]


def main():
    lines = README.read_text(encoding="utf-8").split("\n")
    before, current, after = split(lines)
    wanted = render()
    if "--check" in sys.argv[1:]:
        if current == wanted:
            return 0
        sys.stdout.writelines(difflib.unified_diff([l + "\n" for l in current], [l + "\n" for l in wanted],
                                                   "README.md", "from refusals.def"))
        print("the README's list of refusals differs from src/codegen/refusals.def; run tools/refusal_list.py")
        return 1
    README.write_text("\n".join(before + wanted + after), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
