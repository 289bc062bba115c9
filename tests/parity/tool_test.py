#!/usr/bin/env python3
"""Checks of tools/native_diff.py and tools/native_gen.py that need no vorn:
programs of several modules survive the trip to a folder and back, the
shrinker and the cutter keep every file in place, and --without keeps a
kind out of every program."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import native_diff  # noqa: E402
import native_gen  # noqa: E402

PROG = """import x
import b::util

sub main(): Int {
  print(x::g())
  print(util::f())
  if true {
    print(1)
  }
  0
}
#### module x
import a::util
pub sub g(): Int = util::f()
#### module a/util
pub sub f(): Int {
  print("a")
  2
}
#### module b/util
pub sub f(): Int = 101
"""


class Folders(unittest.TestCase):
    def test_split_and_join(self):
        parts = native_diff.split_modules(PROG)
        self.assertEqual([p[0] for p in parts], ["prog.vorn", "x.vorn", "a/util.vorn", "b/util.vorn"])
        self.assertEqual(native_diff.join_modules(parts), PROG)

    def test_folder_round_trip(self):
        with tempfile.TemporaryDirectory() as d:
            main = native_diff.write_program(PROG, d)
            self.assertTrue(os.path.isfile(os.path.join(d, "a", "util.vorn")))
            self.assertTrue(os.path.isfile(os.path.join(d, "b", "util.vorn")))
            back = native_diff.split_modules(native_diff.load_program(main))
            self.assertEqual(sorted(back), sorted(native_diff.split_modules(PROG)))

    def test_load_skips_missing_and_repeated_imports(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "m.vorn"), "w") as f:
                f.write("import gone\nimport util\nimport util\nsub main() {}\n")
            with open(os.path.join(d, "util.vorn"), "w") as f:
                f.write("pub sub f(): Int = 1\n")
            names = [p[0] for p in native_diff.split_modules(native_diff.load_program(os.path.join(d, "m.vorn")))]
            self.assertEqual(names, ["prog.vorn", "util.vorn"])


class Shrinking(unittest.TestCase):
    def test_minimise_keeps_every_file(self):
        def interesting(src):
            parts = dict(native_diff.split_modules(src))
            return len(parts) == 4 and "util::f()" in parts["prog.vorn"] and "print(\"a\")" in parts["a/util.vorn"]
        small, _ = native_diff.minimise(PROG, interesting, budget=200)
        parts = dict(native_diff.split_modules(small))
        self.assertIn("print(util::f())", parts["prog.vorn"])
        self.assertNotIn("x::g()", parts["prog.vorn"])
        self.assertNotIn("print(1)", parts["prog.vorn"])
        self.assertIn('print("a")', parts["a/util.vorn"])
        self.assertNotIn("2", parts["a/util.vorn"].split("{")[1])

    def test_cuts_reach_the_file_of_the_line(self):
        # line 2 of a/util.vorn is a statement of a pub sub; of the main file, an import
        cands = native_diff.cuts_in_files(PROG, 2)
        self.assertTrue(cands)
        for c in cands:
            parts = dict(native_diff.split_modules(c))
            self.assertEqual(parts["prog.vorn"], dict(native_diff.split_modules(PROG))["prog.vorn"])
        self.assertTrue(any('print("a")' not in dict(native_diff.split_modules(c))["a/util.vorn"] for c in cands))


class Kinds(unittest.TestCase):
    MARKS = {"modules": "#### module", "chain": "sub stress_chain", "nest": "sub stress_nest",
             "mapflow": "sub stress_mapflow", "regexeq": "sub stress_regexeq", "regexcost": "sub stress_regexcost"}

    def test_each_kind_appears_and_without_keeps_it_out(self):
        seen = {k: False for k in self.MARKS}
        for seed in range(1, 400):
            full = native_gen.generate(seed)
            for k, mark in self.MARKS.items():
                seen[k] |= mark in full
            without = native_gen.generate(seed, list(self.MARKS))
            for k, mark in self.MARKS.items():
                self.assertNotIn(mark, without, f"seed {seed}, kind {k}")
        self.assertEqual([k for k, s in seen.items() if not s], [])

    def test_same_seed_same_program(self):
        for seed in (3, 49, 2024):
            self.assertEqual(native_gen.generate(seed, ["nan"]), native_gen.generate(seed, ["nan"]))

    def test_modules_import_only_what_exists(self):
        for seed in range(1, 400):
            parts = dict(native_diff.split_modules(native_gen.generate(seed)))
            for text in parts.values():
                for imp in native_diff.re.findall(r"^import\s+([\w:]+)", text, native_diff.re.M):
                    self.assertIn(imp.replace("::", "/") + ".vorn", parts, f"seed {seed}")


class Scalar(unittest.TestCase):
    def test_programs_keep_to_scalars_and_the_layout(self):
        """--scalar programs use no Str, collection, class, lambda or
        match, so the typed lowering builds them; a `[` opens only a generic
        sub's type parameters; each module imported is one the program
        carries; and they keep the statement layout the cutter and the
        shrinker read."""
        seen = {"module": False, "generic": False}
        for seed in range(1, 200):
            src = native_gen.generate_scalar(seed)
            for banned in ('"', "class ", "enum ", "sub(", "match "):
                self.assertNotIn(banned, src, f"seed {seed}")
            self.assertEqual(native_diff.re.findall(r"\[(?!T\]|T, U\])", src), [], f"seed {seed}")
            parts = dict(native_diff.split_modules(src))
            for text in parts.values():
                for imp in native_diff.re.findall(r"^import\s+([\w:]+)", text, native_diff.re.M):
                    self.assertIn(imp.replace("::", "/") + ".vorn", parts, f"seed {seed}")
            seen["module"] |= len(parts) > 1
            seen["generic"] |= "[T" in src
            self.assertIn("sub main()", src)
            for line in src.splitlines():
                self.assertEqual((len(line) - len(line.lstrip(" "))) % 2, 0, f"seed {seed}: {line!r}")
            self.assertEqual(src, native_gen.generate_scalar(seed))
        self.assertEqual(seen, {"module": True, "generic": True})

    def test_string_programs_keep_to_scalars_and_texts(self):
        """--strings programs add Str values and nothing else the
        lowering does not build yet: no collection, class, lambda or match (a `[`
        opens only a generic sub's type parameters, and modules come as in
        --scalar programs), no sigil name run into the text after it, and
        every kind of Str form shows up across a few seeds."""
        seen = set()
        for seed in range(1, 200):
            src = native_gen.generate_strings(seed)
            for banned in ("@", "%{", "class ", "enum ", "sub(", "match ", ".parse_int"):
                self.assertNotIn(banned, src, f"seed {seed}")
            self.assertEqual(native_diff.re.findall(r"\[(?!T\]|T, U\])", src), [], f"seed {seed}")
            self.assertIn("sub main()", src)
            for form in (" ~ ", ".upper()", "trim(", "{", "|"):
                if form in src:
                    seen.add(form)
            self.assertEqual(src, native_gen.generate_strings(seed))
        self.assertEqual(seen, {" ~ ", ".upper()", "trim(", "{", "|"})

    def test_map_programs_keep_to_maps_of_values(self):
        """--maps programs add maps of Str keys to scalars and texts and
        nothing else the lowering does not build yet (no list, class, lambda or
        match, and no keys, values or get), and every map form shows up
        across a few seeds."""
        forms = (".set(", " set(", "remove(", ".has_key(", "for $k", "mut %", "= {}", "} else {", "print(%")
        seen = set()
        for seed in range(1, 120):
            src = native_gen.generate_maps(seed)
            for banned in ("@", "class ", "enum ", "sub(", "match ", ".keys(", ".values(", ".get(", "Map[Str, Map"):
                self.assertNotIn(banned, src, f"seed {seed}")
            self.assertIn("sub main()", src)
            seen.update(f for f in forms if f in src)
            self.assertEqual(src, native_gen.generate_maps(seed))
        self.assertEqual(seen, set(forms))


    def test_class_programs_keep_to_classes_the_back_end_builds(self):
        """--classes programs add classes to --strings programs and nothing
        else the lowering does not build yet: no collection, enum, lambda or
        match, no class in a module (whose bodies hold none), and every
        class form shows up across a few seeds."""
        seen = set()
        for seed in range(1, 120):
            src = native_gen.generate_classes(seed)
            for banned in ("@", "%{", "enum ", "sub(", "match ", "class C0[", "Some(", "Ok("):
                self.assertNotIn(banned, src, f"seed {seed}")
            parts = native_diff.split_modules(src)
            for name, text in parts[1:]:
                self.assertNotIn("class ", text, f"seed {seed}: {name}")
                self.assertNotIn("C0", text, f"seed {seed}: {name}")
            self.assertIn("sub main()", src)
            for form in ("has $!", "$!f", ".again(", ".with_", "print(C", ": C", ".text()", "{$c"):
                if form in src:
                    seen.add(form)
            self.assertEqual(src, native_gen.generate_classes(seed))
        self.assertEqual(seen, {"has $!", "$!f", ".again(", ".with_", "print(C", ": C", ".text()", "{$c"})


    def test_list_programs_keep_to_lists_of_values(self):
        """--lists programs add lists of scalars and texts and nothing else
        the lowering does not build yet: no map, class, lambda or match; and every
        list form shows up across a few seeds."""
        forms = ("for @", ".count()", "sum(", "contains(", ".join(", "sort(", "take(", "drop(", "split(",
                 ": List[", " = []", "[[")
        seen = set()
        for seed in range(1, 200):
            src = native_gen.generate_lists(seed)
            for banned in ("%{", "class ", "enum ", "sub(", "match ", "{ $_", ".map(", ".get("):
                self.assertNotIn(banned, src, f"seed {seed}")
            self.assertEqual(native_diff.re.findall(r"%\w", src), [], f"seed {seed}")
            self.assertIn("sub main()", src)
            seen.update(f for f in forms if f in src)
            self.assertEqual(src, native_gen.generate_lists(seed))
        self.assertEqual(seen, set(forms))

    def test_enum_programs_keep_to_what_the_family_holds(self):
        """--enums programs add enums and match to --strings programs and
        nothing else the lowering does not build yet; the enums come before every
        sub, and across a few seeds each kind of payload and pattern shows
        up: an enum held by another, the enum's own type (boxed), a nested
        variant pattern, a guard."""
        seen = set()
        for seed in range(1, 200):
            src = native_gen.generate_enums(seed)
            for banned in ("@", "%{", "class ", "sub(", ".parse_int", "Some(", "None"):
                self.assertNotIn(banned, src, f"seed {seed}")
            parts = dict(native_diff.split_modules(src))
            for text in parts.values():
                for imp in native_diff.re.findall(r"^import\s+([\w:]+)", text, native_diff.re.M):
                    self.assertIn(imp.replace("::", "/") + ".vorn", parts, f"seed {seed}")
            root = src.split("#### module")[0]
            self.assertLess(root.index("enum "), root.index("sub "), f"seed {seed}")
            for name, body in native_diff.re.findall(r"^enum (\w+) \{\n(.*?)^\}", root, native_diff.re.M | native_diff.re.S):
                held = set(native_diff.re.findall(r": (E[abc])\b", body))
                if name in held:
                    seen.add("own type")
                if held - {name}:
                    seen.add("other enum")
            if native_diff.re.search(r"\{ \w+\([^(){}]*\w+\(", src):
                seen.add("nested")
            if native_diff.re.search(r"(?:\)|_|\$m\d+|\w) if ", src):
                seen.add("guard")
            self.assertEqual(src, native_gen.generate_enums(seed))
        self.assertEqual(seen, {"own type", "other enum", "nested", "guard"})


if __name__ == "__main__":
    unittest.main()
