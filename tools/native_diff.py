#!/usr/bin/env python3
"""Differential check of the C back end against the interpreter.

Writes random, type-correct programs (tools/native_gen.py), keeps those the
checker accepts, runs each with `vorn file.vorn` and as an executable built
by `vorn build` (under LC_ALL=C.UTF-8; a share of them built with
VORN_GATE_SANITIZE=1, where any sanitizer report is a failure), and compares
standard output and exit status. A build the back end refuses ("L:C:
codegen ...") is counted by construct, not failed; a cc error, a crash of
`vorn build` or a build that prints anything is a failure.

    tools/native_diff.py [--vorn PATH] [--count N] [--seed S] [--sanitize-share F]
                         [--jobs J] [--keep DIR] [--minimize] [--without KINDS]
                         [--file F.vorn ...]

    --count 20000 --sanitize-share 0.1   the long run
    --seeds 1-200 --sanitize              those seeds, all sanitized
    --file a.vorn b.vorn                  check these programs instead of generated ones
    --minimize                            shrink each failing program (into DIR/.../min/)
    --without unit,nan                    leave out kinds of construct (a known fault
                                          then hides no other; see --help for the kinds)
    --scalar                              programs of scalars and control flow alone
    --strings                             the same with Str values as well
    --lists                               the same with List values as well
    --maps                                the same with maps of Str keys as well
    --classes                             the same with classes as well
    --carriers                            the same with Option and Result values as well
    --enums                               the same with enums and match as well
    --grammars                            the same with grammars and parse trees as well

Program i of a run has the seed S + i; whether it is sanitized follows from
its seed, so `--seed N --count 1` repeats one program exactly (with the same
--without). A program the back end refuses loses the statement the refusal
points at and is built again (--cut builds at most), so one unsupported
construct does not hide the rest of the program; the refusals are counted
by construct. With --keep, each failing program is written to DIR/KIND-SEED/
with the interpreter's and the executable's outputs, and --minimize shrinks
it into DIR/KIND-SEED/min/ while it fails the same way. A program of several
modules is one text to the generator and the shrinker (each module after a
line "#### module a/util"), and a folder of files on disk: prog.vorn and
each module at its import path (a/util.vorn); --file reads such a folder
back from its prog.vorn. A refusal of a form the back end does not build
yet ("codegen does not build ... yet") is counted apart, by form, and
--keep-declined writes each such program out. The exit status is 1 when
any program failed.
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import native_gen  # noqa: E402

# The generator's narrower kinds of programs, one family of values added to
# the next: the option that asks for each, and what its programs hold. The
# first one asked wins.
FAMILIES = {
    "lists": "the --strings kind with List values as well",
    "maps": "the --strings kind with maps of Str keys as well",
    "nested": "the --maps kind with maps of lists and of maps and lists of maps as well",
    "classes": "the --strings kind with classes as well",
    "regex": "the --strings kind with Regex values and replace as well",
    "carriers": "the --strings kind with Option and Result values as well",
    "closures": "the --strings kind with lambdas, function values and the list rows that take a lambda",
    "enums": "the --strings kind with enums and match as well",
    "grammars": "the --strings kind with grammars, parses and parse-tree nodes as well",
    "strings": "the --scalar kind with Str values as well",
    "scalar": "Int, Float and Bool values and control flow alone",
}

SUPP = os.path.join(HERE, "..", "tests", "programs", "native_leaks.supp")
INTERP_TIMEOUT = 30
BUILD_TIMEOUT = 300
RUN_TIMEOUT = 30
BUILD_MEMORY = 4 << 30
BUILD_SLOW = 60.0
PRLIMIT = shutil.which("prlimit")
# A built program that takes longer than both of these (seconds, and times
# the interpreter's time) fails as slow: the executable is expected to be
# faster than the interpreter, not slower by orders of magnitude.
SLOW_SECONDS = 5.0
SLOW_FACTOR = 20.0


MODULE_MARK = re.compile(r"^#### module ([\w/]+)\n", re.M)


def split_modules(src):
    """(file name, text) of the program and of the modules it carries, each
    after a line "#### module PATH" (a comment to vorn), PATH being the
    import path with "/" for "::" (`#### module a/util` is a/util.vorn)."""
    parts = MODULE_MARK.split(src)
    out = [("prog.vorn", parts[0])]
    for name, text in zip(parts[1::2], parts[2::2]):
        out.append((name + ".vorn", text))
    return out


def join_modules(parts):
    """The inverse of split_modules."""
    out = parts[0][1]
    for name, text in parts[1:]:
        if not out.endswith("\n"):
            out += "\n"
        out += f"#### module {name[:-len('.vorn')]}\n" + text
    return out


def load_program(path):
    """A program on disk as one text: the file and, after their markers,
    the modules it imports, found as vorn finds them (under the main
    file's directory, whichever module imports)."""
    root = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        main_text = f.read()
    if MODULE_MARK.search(main_text):
        return main_text
    parts = [("prog.vorn", main_text)]
    seen = set()
    todo = [main_text]
    while todo:
        text = todo.pop(0)
        for imp in re.findall(r"^import\s+([\w:]+)", text, re.M):
            rel = imp.replace("::", "/") + ".vorn"
            full = os.path.join(root, rel)
            if rel in seen or not os.path.isfile(full):
                continue
            seen.add(rel)
            with open(full, encoding="utf-8") as f:
                mod = f.read()
            parts.append((rel, mod))
            todo.append(mod)
    return join_modules(parts)


def write_program(src, d):
    """Writes the program's files into directory d; gives the main file."""
    for name, text in split_modules(src):
        p = os.path.join(d, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w", encoding="utf-8") as f:
            f.write(text)
    return os.path.join(d, "prog.vorn")


def run(cmd, cwd, env, timeout, mem=None):
    """(status, stdout, stderr, seconds); status None on a timeout, negative
    for a signal. The command runs in a process group of its own, which a
    timeout kills whole (`vorn build` leaves cc running otherwise). With
    mem, the address space of the command and its children is limited to
    that many bytes (a build that would take the machine's memory fails)."""
    if mem and PRLIMIT:
        cmd = [PRLIMIT, f"--as={mem}", "--"] + cmd
    start = time.time()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
        return p.returncode, out, err, time.time() - start
    except subprocess.TimeoutExpired:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except OSError:
            pass
        out, err = p.communicate()
        return None, out or b"", err or b"", time.time() - start


def sanitized(seed, share):
    if share <= 0:
        return False
    if share >= 1:
        return True
    return random.Random(seed * 7919 + 17).random() < share


def declared_names(src):
    names = set()
    for pat in (r"^\s*sub\s+(\w+)", r"^\s*(?:class|enum|grammar)\s+(\w+)", r"has\s+[$@%][.!](\w+)",
                r"^\s*(?:rule|token|regex)\s+(\w+)", r"^\s+([A-Z]\w*)\s*(?:\(|$)"):
        names.update(re.findall(pat, src, re.M))
    return names


BUILTIN_TYPES = {"Int", "Float", "Str", "Bool", "Unit", "Never", "List", "Map", "Option", "Result", "Regex",
                 "Match", "Bush", "Range", "Grammar", "Some", "None", "Ok", "Err", "Func", "T"}


def normalise_refusal(msg, src):
    """The construct a refusal names, without positions and program names."""
    msg = msg.strip().splitlines()[0] if msg.strip() else ""
    if msg.startswith("vorn build: "):
        msg = msg[len("vorn build: "):]
    msg = re.sub(r"\b\d+:\d+: ", "", msg)
    msg = re.sub(r"\"[^\"]*\"", '"…"', msg)
    msg = re.sub(r"[$@%][!.]?[^\s,:;()\[\]{}<>]+", "$x", msg)
    # program names, but not plain lower-case words that messages use too
    # ("name", "value"), and specialisations named after them
    names = {n for n in declared_names(src) - BUILTIN_TYPES if not re.fullmatch(r"[a-z]+", n)}
    if names:
        msg = re.sub(r"(?<![\w$@%])(" + "|".join(sorted(map(re.escape, names), key=len, reverse=True)) + r")(?:(?=__)|(?!\w))",
                     "<name>", msg)
    msg = re.sub(r"<name>__\w+", "<name>__T", msg)
    msg = re.sub(r"(<name>(?:__T)?)\.\w+", r"\1.<method>", msg)
    msg = re.sub(r"\blambda_\d+\b", "lambda_N", msg)
    return msg


SANITIZER_RE = re.compile(rb"ERROR: (AddressSanitizer|LeakSanitizer): ([\w-]+)|:\d+:\d+: runtime error: ([^\n]{0,60})")


class Outcome:
    def __init__(self, status, kind="", detail=""):
        self.status = status  # rejected, interp-timeout, refused, agree, fail
        self.kind = kind      # for fail: stdout, status, crash, sanitizer, cc-error, ...
        self.detail = detail
        self.interp = None
        self.build = None
        self.native = None
        self.refusal = ""      # the refusal, normalised
        self.refusal_line = None
        self.src = None        # the program as finally run
        self.refusals = []     # every refusal met on the way, when cutting: (text, line)
        self.path = None       # the program's main file
        self.not_yet = ""      # the first form met that the back end does not build yet

    def signature(self):
        return (self.status, self.kind, self.detail if self.kind in ("crash", "sanitizer") else "")


# A refusal of a form the back end does not build yet, as opposed to one of
# its listed limits.
NOT_YET_RE = re.compile(r"codegen does not build (.*) yet$")


class Runner:
    def __init__(self, vorn, supp=SUPP):
        self.vorn = vorn
        self.supp = os.path.abspath(supp)

    def check(self, src, sanitize, tmp_root, cut=0):
        """Runs one program both ways in a fresh directory under tmp_root.

        With cut > 0, a program the back end refuses loses the statement the
        refusal points at (the innermost one whose removal the checker still
        accepts) and is built again, up to `cut` times: each refusal is
        counted, and the rest of the program is still compared."""
        work = tempfile.mkdtemp(prefix="p", dir=tmp_root)
        try:
            o = self._check(src, sanitize, work)
            not_yet = ""
            refusals = []
            tries = 0
            while o.status == "refused" and tries < cut:
                not_yet = not_yet or o.not_yet
                refusals.append((o.refusal, line_at(src, o.refusal_line)))
                if o.refusal_line is None:
                    break
                got = None
                for cand in cuts_in_files(src, o.refusal_line):
                    tries += 1
                    o2 = self._check(cand, sanitize, work)
                    if o2.status != "rejected":
                        got = (cand, o2)
                        break
                    if tries >= cut:
                        break
                if got is None:
                    break
                src, o = got
            if o.status == "refused" and (not refusals or refusals[-1][0] != o.refusal):
                refusals.append((o.refusal, line_at(src, o.refusal_line)))
            o.src = src
            o.refusals = refusals
            o.not_yet = not_yet or o.not_yet
            return o
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def run_exe(self, exe, work, base_env, sanitize):
        """Runs a built program, under the leak suppressions when sanitized:
        its status, output, errors, time and any sanitizer report in them."""
        renv = dict(base_env)
        if sanitize:
            renv["LSAN_OPTIONS"] = f"suppressions={self.supp}:print_suppressions=0"
        nrc, nout, nerr, ntime = run([exe], work, renv, RUN_TIMEOUT)
        return nrc, nout, nerr, ntime, (SANITIZER_RE.search(nerr) if sanitize else None)

    def _check(self, src, sanitize, work):
        path = write_program(src, work)
        o = self._check_paths(path, src, sanitize, work)
        o.path = path
        return o

    def _check_paths(self, path, src, sanitize, work):
        base_env = dict(os.environ, LC_ALL="C.UTF-8", TMPDIR=work)
        base_env.pop("VORN_GATE_SANITIZE", None)
        irc, iout, ierr, itime = run([self.vorn, path], work, base_env, INTERP_TIMEOUT)
        if irc is None:
            o = Outcome("interp-timeout")
            o.interp = (irc, iout, ierr)
            return o
        if irc < 0:
            o = Outcome("fail", "interp-crash", f"signal {-irc}")
            o.interp = (irc, iout, ierr)
            return o
        if irc == 1 and ierr.startswith(b"vorn: ") and not ierr.startswith(b"vorn: main returned"):
            o = Outcome("rejected", detail=ierr.decode(errors="replace").strip().splitlines()[0])
            o.interp = (irc, iout, ierr)
            return o
        exe = os.path.join(work, "exe")
        benv = dict(base_env)
        if sanitize:
            benv["VORN_GATE_SANITIZE"] = "1"
        brc, bout, berr, btime = run([self.vorn, "build", "-o", exe, path], work, benv, BUILD_TIMEOUT,
                                     BUILD_MEMORY)
        btext = (bout + berr).decode(errors="replace")
        if brc is None:
            o = Outcome("fail", "build-timeout")
        elif brc < 0:
            o = Outcome("fail", "build-crash", f"signal {-brc}")
        elif brc != 0:
            if "cc failed" in btext:
                # the first thing cc calls an error, without the temporary path
                m = re.search(r"(?:error|internal compiler error): [^\n]*", btext)
                o = Outcome("fail", "cc-error", (m.group(0) if m else btext.strip().splitlines()[0])[:200])
            elif brc == 1 and re.match(r"vorn build: (\d+:\d+: )?[^\n]*\n?$", btext) and not bout:
                # A refusal. One that does not name the back end is grouped
                # apart: the rule is that a refusal says "codegen".
                o = Outcome("refused")
                o.refusal = normalise_refusal(btext, src)
                if "codegen" not in btext:
                    o.refusal = "(no codegen word) " + o.refusal
                m = re.match(r"vorn build: (\d+):\d+: ", btext)
                o.refusal_line = int(m.group(1)) if m else None
                m = NOT_YET_RE.search(btext.strip())
                o.not_yet = m.group(1) if m else ""
            else:
                o = Outcome("fail", "build-error", f"status {brc}: " + btext.strip()[:200])
        elif bout or berr:
            o = Outcome("fail", "build-noisy", btext.strip()[:200])
        else:
            o = None
        if o is not None:
            o.interp = (irc, iout, ierr)
            o.build = (brc, bout, berr)
            return o
        nrc, nout, nerr, ntime, m = self.run_exe(exe, work, base_env, sanitize)
        if nrc is None:
            o = Outcome("fail", "native-timeout")
        elif m:
            what = (m.group(2) or b"").decode() if m.group(1) else "ub: " + m.group(3).decode(errors="replace")
            if m.group(1) == b"LeakSanitizer":
                what = "leak"
            o = Outcome("fail", "sanitizer", what)
        elif nrc < 0:
            o = Outcome("fail", "crash", f"signal {-nrc}")
        elif nout != iout:
            o = Outcome("fail", "stdout", f"status {irc} vs {nrc}")
        elif nrc != irc:
            o = Outcome("fail", "status", f"{irc} vs {nrc}")
        elif ntime > SLOW_SECONDS and ntime > SLOW_FACTOR * itime and not sanitize:
            o = Outcome("fail", "native-slow", f"{ntime:.1f}s against {itime:.1f}s interpreted")
        elif btime > BUILD_SLOW:
            o = Outcome("fail", "build-slow", f"{btime:.0f}s")
        else:
            o = Outcome("agree")
        o.interp = (irc, iout, ierr)
        o.build = (brc, bout, berr)
        o.native = (nrc, nout, nerr)
        return o


# ---- cutting and minimising --------------------------------------------------
def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def parse_units(lines, lo, hi):
    """Statement and declaration units of lines[lo:hi]: (start, end, children)."""
    out = []
    i = lo
    while i < hi:
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        k = indent_of(line)
        st = line.strip()
        if st.endswith("{") and not st.startswith("}"):
            j = i + 1
            seps = []
            while j < hi:
                lj = lines[j]
                if lj.strip() and indent_of(lj) == k and lj.strip().startswith("}"):
                    if lj.strip().endswith("{"):
                        seps.append(j)
                    else:
                        break
                j += 1
            if j >= hi:  # unbalanced: treat as one line
                out.append((i, i + 1, []))
                i += 1
                continue
            children = []
            bounds = [i] + seps + [j]
            for a, b in zip(bounds, bounds[1:]):
                children += parse_units(lines, a + 1, b)
            out.append((i, j + 1, children))
            i = j + 1
        else:
            out.append((i, i + 1, []))
            i += 1
    return out


def line_at(src, line):
    if line is None:
        return ""
    lines = src.split("\n")
    return lines[line - 1].strip()[:160] if 0 < line <= len(lines) else ""


def cuts(src, line):
    """Versions of src without a statement that holds the 1-based line,
    innermost first; top-level declarations and the declarations of class
    and enum bodies are never cut."""
    lines = src.split("\n")
    chain = []
    units = parse_units(lines, 0, len(lines))
    while True:
        inner = [u for u in units if u[0] <= line - 1 < u[1]]
        if not inner:
            break
        chain.append(inner[0])
        units = inner[0][2]
    out = []
    for n, u in reversed(list(enumerate(chain))):
        if n == 0 or n == 1 and not lines[chain[0][0]].startswith(("sub ", "pub sub ")):
            continue
        out.append("\n".join(lines[:u[0]] + lines[u[1]:]))
        if len(out) == 3:
            break
    return out


def cuts_in_files(src, line):
    """cuts() in each file of the program that has the line, the main one
    first: a refusal names a line but not its file."""
    parts = split_modules(src)
    out = []
    for i, (name, text) in enumerate(parts):
        if line <= text.count("\n") + 1:
            for cand in cuts(text, line):
                out.append(join_modules(parts[:i] + [(name, cand)] + parts[i + 1:]))
    return out


def all_units(units):
    out = []
    for u in units:
        out.append(u)
        out += all_units(u[2])
    return out


def minimise_text(src, interesting, budget, deadline):
    """Deletes statements and declarations of src while `interesting`
    holds: in passes, each trying every unit once, the largest first."""
    lines = src.split("\n")
    tried = set()
    tests = 0

    def over():
        return tests >= budget or deadline is not None and time.time() > deadline

    while not over():
        units = sorted(all_units(parse_units(lines, 0, len(lines))), key=lambda u: u[0] - u[1])
        drop = set()
        for u in units:
            if over():
                break
            span = set(range(u[0], u[1]))
            if span <= drop:
                continue
            cand = [l for n, l in enumerate(lines) if n not in drop and n not in span]
            text = "\n".join(cand)
            h = hashlib.sha1(text.encode()).hexdigest()
            if h in tried:
                continue
            tried.add(h)
            tests += 1
            if interesting(text):
                drop |= span
        if not drop:
            break
        lines = [l for n, l in enumerate(lines) if n not in drop]
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(lines))
    return text, tests


def minimise(src, interesting, budget=400, deadline=None):
    """Shrinks each file of the program in turn, the main one first, the
    others held as they are; a module is never dropped whole, since its
    import would then fail."""
    parts = split_modules(src)
    tests = 0
    for i in range(len(parts)):
        if tests >= budget:
            break

        def with_part(text, i=i):
            return join_modules(parts[:i] + [(parts[i][0], text)] + parts[i + 1:])
        small, n = minimise_text(parts[i][1], lambda text: interesting(with_part(text)), budget - tests, deadline)
        tests += n
        parts[i] = (parts[i][0], small)
    return join_modules(parts), tests


# ---- the run ----------------------------------------------------------------
def keep_failure(keep, name, src, o, extra=""):
    d = os.path.join(keep, name)
    os.makedirs(d, exist_ok=True)
    write_program(src, d)
    for what, trio in (("interp", o.interp), ("build", o.build), ("native", o.native)):
        if trio is None:
            continue
        with open(os.path.join(d, what + ".out"), "wb") as f:
            f.write(trio[1])
        with open(os.path.join(d, what + ".err"), "wb") as f:
            f.write(trio[2])
    with open(os.path.join(d, "info.txt"), "w") as f:
        f.write(f"kind: {o.kind}\ndetail: {o.detail}\n")
        for what, trio in (("interp", o.interp), ("build", o.build), ("native", o.native)):
            if trio is not None:
                f.write(f"{what} status: {trio[0]}\n")
        f.write(extra)
    return d


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--vorn", default=os.path.join(HERE, "..", "build", "vorn"))
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1, help="seed of the first program")
    ap.add_argument("--seeds", help="A-B: the seeds A to B (instead of --seed and --count)")
    ap.add_argument("--sanitize-share", type=float, default=0.0)
    ap.add_argument("--sanitize", action="store_true", help="sanitize every program")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--keep", help="write every failing program into this directory")
    ap.add_argument("--keep-declined", help="write every program that met a form the back end does not build "
                    "yet into this directory (declined-SEED, with the form in info.txt)")
    ap.add_argument("--minimize", action="store_true", help="shrink failing programs (needs --keep)")
    ap.add_argument("--minimize-budget", type=int, default=300, help="builds per program at most")
    ap.add_argument("--minimize-max", type=int, default=40,
                    help="programs to shrink at most, one of each kind and detail first")
    ap.add_argument("--file", nargs="+", help="check these programs instead of generated ones")
    ap.add_argument("--cut", type=int, default=None,
                    help="builds spent cutting refused statements out of a program (0: none; "
                         "default 6, and 0 with --file)")
    ap.add_argument("--examples", action="store_true", help="show a refused line of each construct")
    ap.add_argument("--without", default="",
                    help="comma-separated kinds of construct not to generate: " + ", ".join(native_gen.FEATURES))
    for kind, what in FAMILIES.items():
        ap.add_argument(f"--{kind}", action="store_true", help=f"generate programs of {what}")
    ap.add_argument("--quiet", action="store_true")
    a = ap.parse_args()
    if a.seeds:
        lo, hi = (int(x) for x in a.seeds.split("-"))
        a.seed, a.count = lo, hi - lo + 1
    if a.sanitize:
        a.sanitize_share = 1.0
    if a.cut is None:
        a.cut = 0 if a.file else 6
    without = [w for w in a.without.split(",") if w]
    for w in without:
        if w not in native_gen.FEATURES:
            print(f"native_diff: unknown kind {w}; the kinds are: " + ", ".join(native_gen.FEATURES), file=sys.stderr)
            return 2
    vorn = os.path.abspath(a.vorn)
    if not os.access(vorn, os.X_OK):
        print(f"native_diff: no vorn at {vorn}", file=sys.stderr)
        return 2
    runner = Runner(vorn)

    if a.file:
        jobs = [(p, load_program(p), a.sanitize_share >= 0.5) for p in a.file]
    else:
        jobs = [(a.seed + i, None, sanitized(a.seed + i, a.sanitize_share)) for i in range(a.count)]

    counts = {"rejected": 0, "interp-timeout": 0, "refused": 0, "agree": 0, "fail": 0}
    built = {False: 0, True: 0}
    refusals = {}
    failures = []
    rejections = {}
    declines = {}
    lock = threading.Lock()
    start = time.time()
    tmp_root = tempfile.mkdtemp(prefix="vorn-native-diff-")

    def one(job):
        key, src, san = job
        if src is None:
            kind = next((k for k in FAMILIES if getattr(a, k)), None)
            if kind:
                src = getattr(native_gen, f"generate_{kind}")(key)
            else:
                src = native_gen.generate(key, without)
        o = runner.check(src, san, tmp_root, a.cut)
        return key, o.src, san, o

    done = 0
    salvaged = 0
    kept = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as ex:
            for key, src, san, o in ex.map(one, jobs):
                with lock:
                    done += 1
                    counts[o.status] += 1
                    if o.not_yet:
                        declines.setdefault(re.sub(r"\$\w+|\d+", "N", o.not_yet), []).append(key)
                        if a.keep_declined:
                            keep_failure(a.keep_declined, f"declined-{key}", o.src, o,
                                         f"declined: {o.not_yet}\nseed: {key}\n")
                    if o.status in ("agree", "fail") and o.native is not None:
                        built[san] += 1
                    seen = set()
                    for r, text in o.refusals:
                        if r not in seen:
                            seen.add(r)
                            refusals.setdefault(r, []).append((key, text))
                    if o.refusals and o.status != "refused":
                        salvaged += 1
                    if o.status == "rejected":
                        r = re.sub(r"\d+:\d+: ", "", o.detail)
                        rejections.setdefault(r, []).append(key)
                    if o.status == "fail":
                        # Kept and told at once, so a long run stopped early
                        # still leaves every failure it met.
                        failures.append((key, src, san, o))
                        print(f"{key}: {o.kind} {o.detail}{' (sanitized)' if san else ''}", flush=True)
                        if a.keep:
                            name = f"{o.kind}-{key}" if not a.file else \
                                f"{o.kind}-{os.path.basename(os.path.dirname(os.path.abspath(key)))}-{os.path.basename(key)}"
                            kept.append((keep_failure(a.keep, name, src, o, f"sanitized: {san}\nseed: {key}\n"),
                                         key, src, san, o))
                    if not a.quiet and done % 100 == 0:
                        print(f"... {done} programs, {counts['fail']} failing, {time.time() - start:.0f}s",
                              file=sys.stderr, flush=True)

            if a.minimize and kept:
                firsts, rest, seen = [], [], set()
                for item in kept:
                    sig = item[4].signature()
                    (rest if sig in seen else firsts).append(item)
                    seen.add(sig)
                kept = (firsts + rest)[:a.minimize_max]
                def shrink(item):
                    d, key, src, san, o = item
                    want = o.signature()

                    def interesting(text):
                        return runner.check(text, san, tmp_root).signature() == want
                    small, tests = minimise(src, interesting, a.minimize_budget, time.time() + 1800)
                    o2 = runner.check(small, san, tmp_root)
                    keep_failure(a.keep, os.path.basename(d) + "/min", small, o2, f"tests: {tests}\n")
                    return d, tests, small.count("\n")
                for d, tests, nlines in ex.map(shrink, kept):
                    if not a.quiet:
                        print(f"minimised {d}: {nlines} lines after {tests} builds", flush=True)
    finally:
        shutil.rmtree(tmp_root, ignore_errors=True)

    total = len(jobs)
    accepted = total - counts["rejected"] - counts["interp-timeout"]
    print(f"\n{total} programs in {time.time() - start:.0f}s with {a.jobs} jobs")
    print(f"  accepted by the checker  {accepted} ({counts['rejected']} rejected"
          f"{', %d interpreter timeouts' % counts['interp-timeout'] if counts['interp-timeout'] else ''})")
    print(f"  built and run            {built[False] + built[True]} ({built[True]} sanitized, {salvaged} after"
          " cutting refused statements out)")
    print(f"  refused by the back end  {counts['refused']} (no build even after cutting)")
    print(f"  agree                    {counts['agree']}")
    print(f"  failing                  {counts['fail']}")
    print(f"  met a form not built yet {sum(len(k) for k in declines.values())}")
    if declines and not a.quiet:
        print("\nforms the back end does not build yet (programs that met each):")
        for msg, keys in sorted(declines.items(), key=lambda kv: -len(kv[1]))[:15]:
            print(f"  {len(keys):6d}  {msg[:120]}  (seeds {' '.join(map(str, keys[:3]))})")
    if refusals:
        print("\nrefusals, by construct (programs that met each):")
        for msg, keys in sorted(refusals.items(), key=lambda kv: -len(kv[1])):
            print(f"  {len(keys):6d}  {msg}")
            if a.examples:
                print(f"            e.g. {keys[0][0]}: {keys[0][1]}")
    if rejections and not a.quiet:
        print("\nrejected by the checker:")
        for msg, keys in sorted(rejections.items(), key=lambda kv: -len(kv[1]))[:15]:
            print(f"  {len(keys):6d}  {msg[:150]}   (e.g. {keys[0]})")
    if failures:
        print("\nfailing, by kind:")
        by = {}
        for key, src, san, o in failures:
            by.setdefault(o.kind, []).append(key)
        for kind, keys in sorted(by.items(), key=lambda kv: -len(kv[1])):
            print(f"  {len(keys):6d}  {kind}   {' '.join(map(str, keys[:12]))}{' ...' if len(keys) > 12 else ''}")
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(main())
