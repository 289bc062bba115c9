#!/usr/bin/env python3
"""Differential check of the C back end against the interpreter.

Generates random scalar programs (Int, Float, Bool and Str arithmetic,
comparisons, interpolation, if-expressions, nested loops, shadowing and
mutable bindings, calls of small subs), runs each with `vorn file.vorn` and
as an executable built by `vorn build`, and reports every program whose
standard output or exit status differs, or whose build fails. With
--sanitize the executables are built with VORN_GATE_SANITIZE=1 and any
sanitizer report counts as a failure.

    tools/native_diff.py [--vorn build/vorn] [--seeds 1-200] [--sanitize] [--keep DIR]

Programs the type checker refuses are skipped. No Str variable is named in
an argument of a user sub: the back end never releases the old value of such
a name when it is bound again (its value may be held elsewhere), which the
leak checker of --sanitize would report.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def lit(self):
        return '"' + self.r.choice(["x", "yz", "", "é", "q q"]) + '"'

    def plain(self, d=0):
        c = self.r.randrange(4 if d < 4 else 2)
        if c == 0:
            return str(self.r.randrange(0, 30))
        if c == 1:
            return self.r.choice(["$a", "$b"])
        if c == 2:
            return f"({self.plain(d + 1)} {self.r.choice(['+', '-', '*'])} {self.plain(d + 1)})"
        return f"f1({self.plain(d + 1)})"

    def iexpr(self, d=0):
        c = self.r.randrange(8 if d < 3 else 2)
        if c == 0:
            return str(self.r.randrange(-20, 50))
        if c == 1:
            return self.r.choice(["$a", "$b"])
        if c == 2:
            return f"({self.iexpr(d + 1)} {self.r.choice(['+', '-', '*'])} {self.iexpr(d + 1)})"
        if c == 3:
            return f"({self.iexpr(d + 1)} {self.r.choice(['/', '%'])} {self.r.randrange(1, 9)})"
        if c == 4:
            return f"(if {self.bexpr(d + 1)} {{ {self.iexpr(d + 1)} }} else {{ {self.iexpr(d + 1)} }})"
        if c == 5:
            return f"-{self.iexpr(d + 1)}"
        if c == 6:
            return f"f1({self.iexpr(d + 1)})"
        return f"g1({self.lit()}, {self.plain(d + 1)})"

    def fexpr(self, d=0):
        c = self.r.randrange(6 if d < 3 else 2)
        if c == 0:
            return self.r.choice(["0.5", "3.0", "1e-7", "123456.789", "2.5e8", "0.1", "7.25"])
        if c == 1:
            return "$f"
        if c == 2:
            return f"({self.fexpr(d + 1)} {self.r.choice(['+', '-', '*', '/'])} {self.fexpr(d + 1)})"
        if c == 3:
            return f"({self.fexpr(d + 1)} % {self.fexpr(d + 1)})"
        if c == 4:
            return f"({self.fexpr(d + 1)} ** {self.r.choice(['2.0', '0.5', '-1.0'])})"
        return f"-{self.fexpr(d + 1)}"

    def bexpr(self, d=0):
        c = self.r.randrange(5 if d < 3 else 2)
        if c == 0:
            op = self.r.choice(["<", "<=", ">", ">=", "==", "!="])
            return f"{self.iexpr(d + 1)} {op} {self.iexpr(d + 1)}"
        if c == 1:
            return self.r.choice(["true", "false"])
        if c == 2:
            return f"({self.bexpr(d + 1)} {self.r.choice(['&&', '||'])} {self.bexpr(d + 1)})"
        if c == 3:
            return f"!({self.bexpr(d + 1)})"
        return f"{self.sexpr(d + 1)} {self.r.choice(['<', '==', '!=', '>='])} {self.sexpr(d + 1)}"

    def sexpr(self, d=0):
        c = self.r.randrange(7 if d < 3 else 2)
        if c == 0:
            return self.lit()
        if c == 1:
            return self.r.choice(["$s", "$t"])
        if c == 2:
            return f"{self.sexpr(d + 1)} ~ {self.sexpr(d + 1)}"
        if c == 3:
            return ('"' + self.r.choice(["<", "a", ""]) + "{" + self.plain(d + 1) + "}" +
                    self.r.choice([">", "-", ""]) + '$s"')
        if c == 4:
            return f"(if {self.bexpr(d + 1)} {{ {self.sexpr(d + 1)} }} else {{ {self.sexpr(d + 1)} }})"
        if c == 5:
            return f"h1({self.lit()})"
        return '"{' + self.plain(d + 1) + " > 2}/{" + str(self.r.randrange(5)) + '.5}/$a"'

    def stmts(self, depth, n):
        out = []
        ind = "  " * (depth + 1)
        for _ in range(n):
            c = self.r.randrange(8 if depth < 2 else 5)
            if c == 0:
                out.append(f"{ind}print({self.iexpr()})")
            elif c == 1:
                out.append(f"{ind}print({self.sexpr()})")
            elif c == 2:
                out.append(f"{ind}{self.r.choice(['$a', '$b'])} = {self.iexpr()}")
            elif c == 3:
                out.append(f"{ind}{self.r.choice(['$s', '$t'])} = {self.sexpr()}")
            elif c == 4:
                out.append(f"{ind}$f = {self.fexpr()}")
                out.append(f'{ind}print("f=$f {{{self.fexpr()} < $f}}")')
            elif c == 5:
                out.append(f"{ind}if {self.bexpr()} {{")
                out += self.stmts(depth + 1, self.r.randrange(1, 4))
                out.append(f"{ind}  0")
                out.append(f"{ind}}} else {{")
                out += self.stmts(depth + 1, self.r.randrange(1, 3))
                out.append(f"{ind}  0")
                out.append(f"{ind}}}")
            elif c == 6:
                v = f"$i{depth}"
                out.append(f"{ind}for {v} in {self.r.randrange(-1, 2)}..{self.r.randrange(0, 4)} {{")
                out.append(f"{ind}  $a = $a + {v}")
                if self.r.random() < 0.3:
                    out.append(f"{ind}  $b = {v} * 3")  # shadows nothing: $b is mutable
                    out.append(f'{ind}  $s = "loop {{{v}}}"')
                out += self.stmts(depth + 1, self.r.randrange(1, 3))
                out.append(f"{ind}}}")
            else:
                w = f"$w{depth}"
                out.append(f"{ind}mut {w} = 0")
                out.append(f"{ind}while {w} < {self.r.randrange(0, 4)} {{")
                out.append(f"{ind}  {w} = {w} + 1")
                out += self.stmts(depth + 1, self.r.randrange(1, 3))
                out.append(f"{ind}}}")
        return out

    def program(self):
        lines = [
            "sub f1($n: Int): Int = $n * 2 - 1",
            'sub g1($s: Str, $n: Int): Int = if $s == "" { $n } else { $n + 1 }',
            'sub h1($s: Str): Str = "[$s]"',
            "sub main(): Int {",
            "  mut $a = 3",
            "  mut $b = -4",
            '  mut $s = "s"',
            '  mut $t = "t"',
            "  mut $f = 1.5",
        ]
        lines += self.stmts(0, self.r.randrange(4, 12))
        lines += ['  print("$a $b $s $t $f")', "  $a % 50", "}"]
        return "\n".join(lines) + "\n"


def run(cmd, cwd, env=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, timeout=60)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b"timeout"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(os.path.dirname(__file__), "..", "build", "vorn"))
    ap.add_argument("--seeds", default="1-100")
    ap.add_argument("--sanitize", action="store_true")
    ap.add_argument("--keep", help="write every failing program into this directory")
    a = ap.parse_args()
    lo, hi = (int(x) for x in a.seeds.split("-"))
    vorn = os.path.abspath(a.vorn)
    env = dict(os.environ, VORN_GATE_SANITIZE="1" if a.sanitize else "", LC_ALL="C.UTF-8")
    same = skipped = 0
    failed = []
    with tempfile.TemporaryDirectory(prefix="vorn-native-diff-") as tmp:
        for seed in range(lo, hi + 1):
            src = os.path.join(tmp, f"p{seed}.vorn")
            with open(src, "w") as f:
                f.write(Gen(seed).program())
            irc, iout, ierr = run([vorn, src], tmp)
            if ierr.startswith(b"vorn: "):  # refused by the checker
                skipped += 1
                continue
            exe = os.path.join(tmp, "exe")
            brc, _, berr = run([vorn, "build", "-o", exe, src], tmp, env)
            if brc != 0:
                failed.append((seed, "build: " + berr.decode(errors="replace").strip()[:300]))
            else:
                nrc, nout, nerr = run([exe], tmp, env)
                if a.sanitize and (b"Sanitizer" in nerr or b"runtime error" in nerr):
                    failed.append((seed, "sanitizer: " + nerr.decode(errors="replace")[:300]))
                elif nout != iout or nrc != irc:
                    failed.append((seed, f"differs: status {irc} vs {nrc}"))
                else:
                    same += 1
                    continue
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, f"p{seed}.vorn"), "w") as f:
                    f.write(Gen(seed).program())
    for seed, why in failed:
        print(f"seed {seed}: {why}")
    print(f"{same} agree, {len(failed)} fail, {skipped} refused by the checker")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
