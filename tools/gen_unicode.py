#!/usr/bin/env python3
"""Generates vorn's Unicode 15.0.0 tables from the Unicode Character Database.

Reads the data files of Debian's unicode-data package (default
/usr/share/unicode) and writes three files that are committed, so that the
build never needs the data:

  src/text/unicode_tables.inc        C++ constant tables behind text/unicode.h
  src/regex/c/vorn_unicode_tables.c  the C text "Unicode tables" that every
                                     generated program carries
  src/codegen/c/vorn_prelude.c       only its marked block: White_Space and the
                                     simple case mappings for trim, upper and
                                     lower of generated programs

Every set is turned into sorted, disjoint, maximal ranges. The generator checks
the counts this data is known to yield (properties, categories, scripts, word
class, folding orbits, grapheme classes, emoji sets, RGI sequences) and stops
with an error naming the first count that is off.

  tools/gen_unicode.py [--data DIR] [OUTDIR]

With OUTDIR the files are written flat into it (the byte-for-byte check of
tools/check_unicode_tables.sh uses that); without it they go to their places in
the repository. Standard library only.
"""

import argparse
import os
import sys
from collections import defaultdict

VERSION = "15.0.0"
MAX_RUNE = 0x10FFFF

# Grapheme_Cluster_Break value names by class number; 0 is Other.
GCB_CLASSES = ["Other", "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator",
               "Prepend", "SpacingMark", "L", "V", "T", "LV", "LVT"]

RGI_SEQUENCE_TYPES = {"Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Flag_Sequence",
                      "RGI_Emoji_Tag_Sequence", "RGI_Emoji_Modifier_Sequence"}

# Counts the 15.0.0 data yields; a different result means a misread file.
EXPECTED = {
    "properties": 205,
    "categories": 36,
    "scripts": 163,
    "White_Space code points": 25,
    "word ranges": 770,
    "word code points": 139610,
    "Alphabetic ranges": 732,
    "orbits with more than one member": 1424,
    "orbits of two": 1397,
    "orbits of three": 24,
    "orbits of four": 3,
    "fold pairs": 2878,
    "GCB ranges": 1371,
    "GCB code points": 18003,
    "Emoji code points": 1424,
    "Extended_Pictographic code points": 3537,
    "RGI sequences": 3664,
    "RGI sequences by code-point count": {10: 95, 8: 98, 7: 97, 6: 3, 5: 558, 4: 429,
                                          3: 85, 2: 1120, 1: 1179},
    "byte lengths of the ten-code-point RGI sequences": [35],
    "first RGI sequence": (0x1F468, 0x1F3FB, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F48B,
                           0x200D, 0x1F468, 0x1F3FB),
    "upper-case runs": 200,
    "lower-case runs": 182,
    "first fold pair": (0x41, 0x61),
    "last fold pair": (0x1E943, 0x1E921),
}


class CountError(Exception):
    pass


def expect(what, got):
    want = EXPECTED[what]
    if got != want:
        raise CountError(f"{what}: expected {want}, got {got}")


# ---------------------------------------------------------------- reading

def data_lines(path):
    """Yields the ';'-separated fields of each data line, comments removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    lo, _, hi = text.partition("..")
    return int(lo, 16), int(hi or lo, 16)


def property_file(path):
    """Maps each value of a 'range ; value' file to its set of code points."""
    sets = defaultdict(set)
    for fields in data_lines(path):
        lo, hi = code_range(fields[0])
        sets[fields[1]].update(range(lo, hi + 1))
    return sets


def check_version(path, marker):
    with open(path, encoding="utf-8") as f:
        head = f.read(400)
    if marker not in head:
        raise CountError(f"{path}: not Unicode {VERSION} data (no '{marker}' in its header)")


def read_unicode_data(path):
    """Two-letter categories (Cn left out) and the simple case mappings."""
    categories = defaultdict(set)
    lower, upper = {}, {}
    first = None
    for fields in data_lines(path):
        cp, name, cat = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            categories[cat].update(range(first, cp + 1))
            first = None
            continue
        categories[cat].add(cp)
        if fields[12]:
            upper[cp] = int(fields[12], 16)
        if fields[13]:
            lower[cp] = int(fields[13], 16)
    categories.pop("Cn", None)
    return categories, lower, upper


def read_fold_orbits(path):
    """Orbits of the simple case folding (statuses C and S), each sorted."""
    members = defaultdict(set)
    for fields in data_lines(path):
        if fields[1] in ("C", "S"):
            code, target = int(fields[0], 16), int(fields[2], 16)
            members[target].update((code, target))
    return sorted(sorted(m) for m in members.values())


def read_sequences(path, types):
    """Code-point tuples of the listed sequence types; ranges give singles."""
    seqs = set()
    for fields in data_lines(path):
        if fields[1] not in types:
            continue
        if ".." in fields[0]:
            lo, hi = code_range(fields[0])
            seqs.update((cp,) for cp in range(lo, hi + 1))
        else:
            seqs.add(tuple(int(x, 16) for x in fields[0].split()))
    return seqs


# ---------------------------------------------------------------- deriving

def to_ranges(points):
    """Sorted, disjoint, maximal ranges of a set of code points."""
    ranges = []
    for cp in sorted(points):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return [tuple(r) for r in ranges]


def utf8(seq):
    return "".join(map(chr, seq)).encode("utf-8")


# Files whose header names their version, with the words that say 15.0.0.
VERSION_MARKERS = [
    ("PropList.txt", "PropList-15.0.0.txt"),
    ("Scripts.txt", "Scripts-15.0.0.txt"),
    ("CaseFolding.txt", "CaseFolding-15.0.0.txt"),
    ("auxiliary/GraphemeBreakProperty.txt", "GraphemeBreakProperty-15.0.0.txt"),
    ("emoji/emoji-data.txt", "Emoji Version 15.0"),
    ("emoji/emoji-sequences.txt", "Version: 15.0"),
    ("emoji/emoji-zwj-sequences.txt", "Version: 15.0"),
]


class Tables:
    """Every table both outputs need, as ranges, pairs or byte strings."""

    def __init__(self, data):
        u = lambda *parts: os.path.join(data, *parts)
        for name, marker in VERSION_MARKERS:
            check_version(u(name), marker)
        two_letter, lower, upper = read_unicode_data(u("UnicodeData.txt"))
        self.lower_pairs = sorted((k, v) for k, v in lower.items() if k != v)
        self.upper_pairs = sorted((k, v) for k, v in upper.items() if k != v)
        self.derive_properties(two_letter, property_file(u("Scripts.txt")),
                               property_file(u("PropList.txt")),
                               property_file(u("emoji/emoji-data.txt")))
        self.fold_pairs = self.derive_fold_pairs(read_fold_orbits(u("CaseFolding.txt")))
        self.gcb = self.derive_gcb(property_file(u("auxiliary/GraphemeBreakProperty.txt")))
        self.rgi = self.derive_rgi(
            read_sequences(u("emoji/emoji-sequences.txt"), RGI_SEQUENCE_TYPES)
            | read_sequences(u("emoji/emoji-zwj-sequences.txt"), {"RGI_Emoji_ZWJ_Sequence"}))

    def derive_properties(self, two_letter, scripts, props, emoji):
        """The 205 named properties, the word class and the printable set."""
        categories = dict(two_letter)
        for letter in {c[0] for c in two_letter}:
            categories[letter] = set().union(*(s for c, s in two_letter.items() if c[0] == letter))
        expect("categories", len(categories))
        expect("scripts", len(scripts))
        expect("White_Space code points", len(props["White_Space"]))
        expect("Emoji code points", len(emoji["Emoji"]))
        expect("Extended_Pictographic code points", len(emoji["Extended_Pictographic"]))
        alphabetic = categories["L"] | categories["Nl"] | props["Other_Alphabetic"]
        binary = {
            "Alphabetic": alphabetic,
            "White_Space": props["White_Space"],
            "Uppercase": categories["Lu"] | props["Other_Uppercase"],
            "Lowercase": categories["Ll"] | props["Other_Lowercase"],
            "Emoji": emoji["Emoji"],
            "Extended_Pictographic": emoji["Extended_Pictographic"],
        }
        self.category_names = sorted(categories)
        self.script_names = sorted(scripts)
        self.binary_names = sorted(binary)
        everything = {**categories, **scripts, **binary}
        expect("properties", len(everything))
        self.properties = {name: to_ranges(everything[name]) for name in sorted(everything)}
        expect("Alphabetic ranges", len(self.properties["Alphabetic"]))
        empty = [name for name, ranges in self.properties.items() if not ranges]
        if empty:
            raise CountError(f"properties without code points: {empty}")

        word = alphabetic | categories["M"] | categories["Nd"] | categories["Pc"]
        expect("word code points", len(word))
        self.word = to_ranges(word)
        expect("word ranges", len(self.word))
        self.printable = to_ranges(set().union(*(categories[c] for c in "LMNPS")) | {0x20})

    @staticmethod
    def derive_fold_pairs(orbits):
        orbits = [o for o in orbits if len(o) > 1]
        expect("orbits with more than one member", len(orbits))
        for size, what in [(2, "orbits of two"), (3, "orbits of three"), (4, "orbits of four")]:
            expect(what, sum(1 for o in orbits if len(o) == size))
        pairs = sorted((o[i], o[(i + 1) % len(o)]) for o in orbits for i in range(len(o)))
        expect("fold pairs", len(pairs))
        if len({f for f, _ in pairs}) != len(pairs):
            raise CountError("a code point belongs to two folding orbits")
        expect("first fold pair", pairs[0])
        expect("last fold pair", pairs[-1])
        return pairs

    @staticmethod
    def derive_gcb(values):
        unknown = set(values) - set(GCB_CLASSES[1:])
        if unknown or len(values) != 13:
            raise CountError(f"Grapheme_Cluster_Break values: {sorted(values)}")
        ranges = sorted((lo, hi, GCB_CLASSES.index(name))
                        for name, points in values.items() for lo, hi in to_ranges(points))
        expect("GCB ranges", len(ranges))
        expect("GCB code points", sum(hi - lo + 1 for lo, hi, _ in ranges))
        if any(a[1] >= b[0] for a, b in zip(ranges, ranges[1:])):
            raise CountError("Grapheme_Cluster_Break classes overlap")
        return ranges

    @staticmethod
    def derive_rgi(seqs):
        ordered = sorted(seqs, key=lambda s: (-len(s), utf8(s)))
        expect("RGI sequences", len(ordered))
        by_len = defaultdict(int)
        for s in ordered:
            by_len[len(s)] += 1
        expect("RGI sequences by code-point count", dict(by_len))
        expect("byte lengths of the ten-code-point RGI sequences",
               sorted({len(utf8(s)) for s in ordered if len(s) == 10}))
        expect("first RGI sequence", ordered[0])
        return [utf8(s) for s in ordered]


# ---------------------------------------------------------------- writing

def rows(items, per_line, indent="    "):
    """Lines of entries, each entry followed by ', '."""
    return [indent + "".join(f"{item}, " for item in items[i:i + per_line])
            for i in range(0, len(items), per_line)]


def hex_cp(cp):
    return f"0x{cp:04X}"


def range_entries(ranges):
    return [f"{{{hex_cp(lo)}, {hex_cp(hi)}}}" for lo, hi in ranges]


def pair_entries(pairs):
    return [f"{{{hex_cp(a)}, {hex_cp(b)}}}" for a, b in pairs]


def gcb_entries(ranges):
    return [f"{{{hex_cp(lo)}, {hex_cp(hi)}, {cls}}}" for lo, hi, cls in ranges]


def octal_literal(data):
    return '"' + "".join(f"\\{b:03o}" for b in data) + '"'


def array(decl, entries, per_line):
    return [decl + " = {", *rows(entries, per_line), "};", ""]


def c_text(t):
    out = [
        "/* vorn_unicode_tables.c: Unicode tables of the regex engine's C twin.",
        " * Generated by tools/gen_unicode.py from the Unicode Character Database;",
        " * do not edit by hand. Unicode data version " + VERSION + ". */",
        "#include <stddef.h>",
        "#include <stdint.h>",
        "#include <string.h>",
        "",
        f'#define VORN_UNICODE_VERSION "{VERSION}"',
        f"#define VORN_MAX_RUNE 0x{MAX_RUNE:X}",
        "",
        "/* A code-point range, both ends included. */",
        "typedef struct {",
        "    int32_t lo;",
        "    int32_t hi;",
        "} vorn_rune_range_t;",
        "",
        "/* A named property: its ranges, sorted, disjoint and maximal. */",
        "typedef struct {",
        "    const char *name;",
        "    const vorn_rune_range_t *ranges;",
        "    int32_t count;",
        "} vorn_unicode_table_t;",
        "",
        "/* One step along a simple case-folding orbit. */",
        "typedef struct {",
        "    int32_t from;",
        "    int32_t to;",
        "} vorn_fold_pair_t;",
        "",
        "/* A range of one Grapheme_Cluster_Break class. */",
        "typedef struct {",
        "    int32_t lo;",
        "    int32_t hi;",
        "    uint8_t cls;",
        "} vorn_gcb_range_t;",
        "",
        "enum {",
    ]
    out += [f"    VORN_GCB_{name.upper()} = {i}," for i, name in enumerate(GCB_CLASSES)]
    out += ["};", ""]

    for name, ranges in t.properties.items():
        out += array(f"static const vorn_rune_range_t vorn_prop_{name}[]", range_entries(ranges), 4)

    index = [f'{{"{name}", vorn_prop_{name}, {len(r)}}}' for name, r in t.properties.items()]
    out += array("static const vorn_unicode_table_t vorn_unicode_properties[]", index, 1)
    out += [f"static const int32_t vorn_unicode_property_count = {len(index)};", ""]

    out += ["/* The scripts-only list: the names \\p{Script=Name} and \\p{sc=Name} accept. */"]
    out += array("const char *const vorn_unicode_script_names[]",
                 [f'"{n}"' for n in t.script_names], 6)
    out += [f"const int32_t vorn_unicode_script_name_count = {len(t.script_names)};", ""]

    out += array("const vorn_rune_range_t vorn_word_ranges[]", range_entries(t.word), 4)
    out += [f"const int32_t vorn_word_range_count = {len(t.word)};", ""]

    out += array("static const vorn_fold_pair_t vorn_fold_pairs[]", pair_entries(t.fold_pairs), 4)
    out += [f"static const int32_t vorn_fold_pair_count = {len(t.fold_pairs)};", ""]

    out += array("static const vorn_gcb_range_t vorn_gcb_ranges[]", gcb_entries(t.gcb), 4)
    out += [f"static const int32_t vorn_gcb_range_count = {len(t.gcb)};", ""]

    out += array("const char *const vorn_rgi_emoji_sequences[]",
                 [octal_literal(s) for s in t.rgi], 1)
    out += array("const int32_t vorn_rgi_emoji_lengths[]", [str(len(s)) for s in t.rgi], 16)
    out += [f"const int32_t vorn_rgi_emoji_count = {len(t.rgi)};", ""]
    out.append(C_FUNCTIONS)
    return "\n".join(out)


C_FUNCTIONS = """\
int vorn_rune_in_ranges(int32_t r, const vorn_rune_range_t *ranges, int32_t count) {
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (r < ranges[mid].lo) {
            hi = mid - 1;
        } else if (r > ranges[mid].hi) {
            lo = mid + 1;
        } else {
            return 1;
        }
    }
    return 0;
}

const vorn_unicode_table_t *vorn_unicode_property(const char *name) {
    int32_t lo = 0;
    int32_t hi = vorn_unicode_property_count - 1;
    if (name == NULL) {
        return NULL;
    }
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int cmp = strcmp(name, vorn_unicode_properties[mid].name);
        if (cmp < 0) {
            hi = mid - 1;
        } else if (cmp > 0) {
            lo = mid + 1;
        } else {
            return &vorn_unicode_properties[mid];
        }
    }
    return NULL;
}

int vorn_is_word_rune(int32_t r) {
    return vorn_rune_in_ranges(r, vorn_word_ranges, vorn_word_range_count);
}

int32_t vorn_simple_fold(int32_t r) {
    int32_t lo = 0;
    int32_t hi = vorn_fold_pair_count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (r < vorn_fold_pairs[mid].from) {
            hi = mid - 1;
        } else if (r > vorn_fold_pairs[mid].from) {
            lo = mid + 1;
        } else {
            return vorn_fold_pairs[mid].to;
        }
    }
    return r;
}

int vorn_grapheme_cbreak(int32_t r) {
    int32_t lo = 0;
    int32_t hi = vorn_gcb_range_count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (r < vorn_gcb_ranges[mid].lo) {
            hi = mid - 1;
        } else if (r > vorn_gcb_ranges[mid].hi) {
            lo = mid + 1;
        } else {
            return vorn_gcb_ranges[mid].cls;
        }
    }
    return VORN_GCB_OTHER;
}
"""


def case_runs(pairs):
    """Mapping pairs (sorted by source) as runs [lo, hi, stride, delta]: the
    code points lo, lo + stride, ..., hi each map to themselves plus delta.
    Runs only grow by the next pair in order, so they stay disjoint."""
    runs = []
    for cp, to in pairs:
        delta = to - cp
        run = runs[-1] if runs else None
        if run and run[3] == delta and (
                (run[0] == run[1] and cp - run[1] in (1, 2)) or cp - run[1] == run[2]):
            run[2] = cp - run[0] if run[0] == run[1] else run[2]
            run[1] = cp
        else:
            runs.append([cp, cp, 1, delta])
    mapping = dict(pairs)
    covered = 0
    for lo, hi, stride, delta in runs:
        for cp in range(lo, hi + 1):
            on_run = (cp - lo) % stride == 0
            if mapping.get(cp) != (cp + delta if on_run else None):
                raise CountError(f"case run {lo:X}..{hi:X} misstates U+{cp:04X}")
            covered += on_run
    if covered != len(pairs):
        raise CountError(f"case runs cover {covered} of {len(pairs)} mappings")
    return runs


PRELUDE_BEGIN = "/* VORN-GENERATED-BEGIN unicode: written by tools/gen_unicode.py, do not edit */"
PRELUDE_END = "/* VORN-GENERATED-END unicode */"


def prelude_block(t):
    """The marked block of the C prelude: White_Space ranges and the simple
    upper- and lower-case mappings as runs."""
    space = t.properties["White_Space"]
    out = [PRELUDE_BEGIN,
           f"/* Unicode {VERSION}: White_Space as ranges; the simple case mappings of",
           " * UnicodeData.txt as runs {lo, hi, stride, delta}: lo, lo + stride, ..., hi",
           " * map to themselves plus delta. */"]
    out += array("static const int32_t vorn_uni_space[][2]", range_entries(space), 4)
    out += [f"static const int32_t vorn_uni_space_count = {len(space)};", ""]
    for name, pairs in [("upper", t.upper_pairs), ("lower", t.lower_pairs)]:
        runs = case_runs(pairs)
        expect(f"{name}-case runs", len(runs))
        entries = [f"{{{hex_cp(lo)}, {hex_cp(hi)}, {stride}, {delta}}}" for lo, hi, stride, delta in runs]
        out += array(f"static const int32_t vorn_uni_{name}_runs[][4]", entries, 3)
        out += [f"static const int32_t vorn_uni_{name}_run_count = {len(runs)};", ""]
    out[-1] = PRELUDE_END
    return "\n".join(out)


def prelude_text(t, template):
    """The prelude template with its marked block replaced."""
    begin, end = template.find(PRELUDE_BEGIN), template.find(PRELUDE_END)
    if begin < 0 or end < begin:
        raise CountError("vorn_prelude.c has no generated block markers")
    return template[:begin] + prelude_block(t) + template[end + len(PRELUDE_END):]


def cpp_text(t):
    out = [
        "// Unicode 15.0.0 tables behind text/unicode.h, included by unicode.cpp, which",
        "// defines RuneRange, FoldPair, GcbRange and PropertyEntry first. Generated by",
        "// tools/gen_unicode.py from the Unicode Character Database; do not edit by hand.",
        "// Ranges are sorted, disjoint and maximal; pairs are sorted by their first member.",
        "",
    ]
    for name, ranges in t.properties.items():
        out += array(f"constexpr RuneRange kProp_{name}[]", range_entries(ranges), 4)
    out += ["// Every property by name, in byte order of the names."]
    out += array("constexpr PropertyEntry kProperties[]",
                 [f'{{"{name}", kProp_{name}}}' for name in t.properties], 1)
    for decl, names in [("kCategoryNames", t.category_names), ("kScriptNames", t.script_names),
                        ("kBinaryPropertyNames", t.binary_names)]:
        out += array(f"constexpr std::string_view {decl}[]", [f'"{n}"' for n in names], 6)
    out += ["// Alphabetic, M, Nd and Pc."]
    out += array("constexpr RuneRange kWordRanges[]", range_entries(t.word), 4)
    out += ["// Categories L, M, N, P and S, and U+0020."]
    out += array("constexpr RuneRange kPrintableRanges[]", range_entries(t.printable), 4)
    out += ["// Each code point of a simple case-folding orbit to the next member."]
    out += array("constexpr FoldPair kFoldPairs[]", pair_entries(t.fold_pairs), 4)
    out += ["// Simple lower-case and upper-case mappings that change the code point."]
    out += array("constexpr FoldPair kLowerPairs[]", pair_entries(t.lower_pairs), 4)
    out += array("constexpr FoldPair kUpperPairs[]", pair_entries(t.upper_pairs), 4)
    out += ["// Grapheme_Cluster_Break ranges with their class; Other is not listed."]
    out += array("constexpr GcbRange kGcbRanges[]", gcb_entries(t.gcb), 4)
    out += ["// RGI emoji sequences: most code points first, then in byte order."]
    out += array("constexpr std::string_view kRgiSequences[]",
                 [f"{{{octal_literal(s)}, {len(s)}}}" for s in t.rgi], 1)
    return "\n".join(out)


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Generate vorn's Unicode 15.0.0 tables.")
    ap.add_argument("--data", default="/usr/share/unicode", help="Unicode data directory")
    ap.add_argument("outdir", nargs="?", help="write both files flat into this directory")
    args = ap.parse_args()
    try:
        tables = Tables(args.data)
    except (CountError, OSError) as e:
        print(f"gen_unicode: {e}", file=sys.stderr)
        return 1
    prelude = os.path.join(repo, "src", "codegen", "c", "vorn_prelude.c")
    with open(prelude, encoding="ascii") as f:
        template = f.read()
    try:
        prelude_out = prelude_text(tables, template)
    except CountError as e:
        print(f"gen_unicode: {e}", file=sys.stderr)
        return 1
    if args.outdir:
        inc = os.path.join(args.outdir, "unicode_tables.inc")
        c = os.path.join(args.outdir, "vorn_unicode_tables.c")
        prelude = os.path.join(args.outdir, "vorn_prelude.c")
    else:
        inc = os.path.join(repo, "src", "text", "unicode_tables.inc")
        c = os.path.join(repo, "src", "regex", "c", "vorn_unicode_tables.c")
    write(inc, cpp_text(tables))
    write(c, c_text(tables))
    write(prelude, prelude_out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
