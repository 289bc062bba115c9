#!/usr/bin/env python3
"""Random, type-correct vorn programs for the differential check of the C
back end (tools/native_diff.py runs them).

`generate(seed)` gives one program as text. It is written the way an
outsider would write programs, not the way the repo's cases are: helper subs
that print as they run (so evaluation order shows), Unit results used as
values, early `return` and `?` inside loops and lambdas, shadowing and `mut`
rebinding in nested blocks and after closures were made, Str values built
in loops and kept in classes, enums, Option/Result, lists and maps, list and
map queries and transforms with lambdas capturing locals, every Option and
Result method with defaults that have side effects, classes with methods,
generic subs, classes and enums, enums with payloads matched with guards,
`match` over every subject kind, Float and Int edge values, regex matches,
replacements and captures, grammars, and identifiers that look like C
keywords, like the runtime's own names or the macros of the system headers,
or are not ASCII.

The generator keeps its own model of the checker's scopes so that nearly
every program it writes is accepted: a closure never reads or assigns a
`mut` binding of an enclosing function, an `if` without `else` ends in a
Unit statement, `=` never rebinds an immutable name of the same scope (the
checker lets that pass, the interpreter stops), and topic lambdas are only
given bodies that type with their parameter still unknown.

Every statement sits on its own line, indented two spaces per level, and a
block ends with a line of its own that starts with `}` at the indentation
of the line that opened it; the minimiser of native_diff.py relies on that
layout to delete whole statements and declarations.
"""
import random
import re

INT, FLT, BOOL, STR, UNIT = "Int", "Float", "Bool", "Str", "Unit"
REGEX, MATCH, BUSH = "Regex", "Match", "Bush"
SCALARS = (INT, FLT, BOOL, STR)


def List(t):
    return ("List", t)


def Map(t):
    return ("Map", t)


def Opt(t):
    return ("Option", t)


def Res(t, e=STR):
    return ("Result", t, e)


def kind(t):
    return t if isinstance(t, str) else t[0]


def tname(t):
    """The annotation of a type."""
    if isinstance(t, str):
        return t
    k = t[0]
    if k in ("List", "Option"):
        return f"{k}[{tname(t[1])}]"
    if k == "Map":
        return f"Map[Str, {tname(t[1])}]"
    if k == "Result":
        return f"Result[{tname(t[1])}, {tname(t[2])}]"
    if k in ("Class", "Enum"):
        if t[2]:
            return f"{t[1]}[{', '.join(tname(a) for a in t[2])}]"
        return t[1]
    raise ValueError(t)


def makeable(t):
    """Whether expressions of this type can be written from nothing."""
    if isinstance(t, str):
        return t not in (MATCH, BUSH, "?", "T")
    if t[0] == "Func":
        return False
    if t[0] in ("Class", "Enum"):
        return all(makeable(a) for a in t[2])
    return all(makeable(a) for a in t[1:])


def sigil(t):
    return {"List": "@", "Map": "%"}.get(kind(t), "$")


# Names. Plain ones, C keywords and C library names, names that look like
# what the back end emits, and names beyond ASCII (two of which escape
# alike in a naive scheme: x🙂 and xu1f642).
PLAIN = ["a", "b", "n", "k", "s", "t", "acc", "total", "word", "val", "item", "left", "x", "y", "z",
         "count2", "tmp", "out", "res", "buf", "cur", "prev", "name", "key", "lo", "hi", "step"]
C_WORDS = ["int", "double", "char", "goto", "struct", "default", "linux", "unix", "auto", "register",
           "volatile", "signed", "unsigned", "long", "short", "static", "extern", "const", "void",
           "union", "typedef", "sizeof", "case", "switch", "break", "continue", "do", "float",
           "printf", "malloc", "free", "exit", "abort", "strlen", "memcpy", "stdin", "stdout", "errno",
           "main_", "bool", "inline", "restrict", "i386", "asm", "_Bool", "__func__", "errno_t", "NULL_"]
RUNTIME = ["vorn_print", "vorn_retain", "vorn_release", "vv_d_x", "vv_a_xs", "vf_main", "vt1", "vt0",
           "vl0", "vm1", "vo0", "vk0", "vs_0", "venv_1", "cap_x", "lambda_0", "_lambda_1", "vorn_str_t",
           "vorn_fn_t", "vorn_slice_t", "vp_G_TOP", "u24", "anon", "vorn_panic", "VORN_EMPTY_STR_"]
# Macros of the system headers the runtime includes: an object-like macro
# of a name the program uses anywhere in C text breaks the build.
HEADER_LOWER = ["errno", "stdin", "stdout", "stderr", "linux", "unix", "math_errhandling", "sched_priority",
                "isnan", "alloca", "signbit", "htobe16"]
HEADER_UPPER = ["EOF", "NULL", "FILE", "MAP_FAILED", "BUFSIZ", "RAND_MAX", "SIZE_MAX", "EXIT_FAILURE", "SEEK_SET",
                "EINTR", "ENOENT", "PROT_READ", "MAP_SHARED", "RLIMIT_STACK", "LC_ALL", "WEOF", "NAN", "INFINITY",
                "M_PI", "HUGE_VAL", "FP_NAN", "CLOCKS_PER_SEC", "STDIN_FILENO", "EDOM", "ERANGE",
                "PTHREAD_ONCE_INIT", "MB_CUR_MAX", "L_tmpnam", "TMP_MAX", "WCHAR_MAX"]
UNICODE = ["café", "Σx", "日本", "ñ", "x🙂", "xu1f642", "größe", "naïve", "ünï", "λ", "ω2", "ǅa", "🙂", "x_é"]
CLASS_PLAIN = ["Acc", "Point", "Cell", "Rec", "Pair2", "Item2", "Bag", "Wrap", "Span", "Meter"]
CLASS_ODD = ["FILE", "NULL", "EOF", "INT_MAX", "Vorn_str", "VORN_KIND", "Lambda_0", "Ñandú", "Δelta", "Über",
             "Struct", "Int64", "Size_t", "Vv_d", "Env", "MAP_FAILED", "BUFSIZ", "EINTR", "PROT_READ", "M_PI",
             "HUGE_VAL", "Vt_Env", "Ωx🙂", "Ωxu1f642"]
ENUM_PLAIN = ["Shape", "Tok", "Dir", "Node", "Signal", "Kind", "Color", "Step2"]
ENUM_ODD = ["SIZE_MAX", "Errno", "Vorn_tag", "Ärger", "NAN", "WEOF", "LC_ALL", "RLIMIT_STACK", "EXIT_FAILURE",
            "Vt_", "Σchar"]
VARIANT_PLAIN = ["Circle", "Rect", "Dot", "Num", "Word", "Pair", "Leaf", "North", "South", "Val", "Tag", "Item",
                 "Empty", "Full", "Left", "Right", "Up", "Down", "One", "Two"]
VARIANT_ODD = ["NULL", "EOF", "True_", "Ω", "Ünit", "Some_", "Ok_", "Box", "INFINITY", "SEEK_SET", "ENOENT",
               "MB_CUR_MAX", "Ñ"]
FIELD_PLAIN = ["x", "y", "n", "name", "label", "val", "count", "data", "items", "w", "h", "next", "total", "first"]
FIELD_ODD = ["tag", "f0", "ok", "err", "rc", "len", "int", "struct", "default", "kind", "flags", "cap_v", "vv_d_n",
             "größe", "ñ", "double", "char", "goto", "errno", "stdin", "linux", "unix", "math_errhandling",
             "vm_x", "x🙂", "xu1f642", "ω"]
PAYLOAD_ODD = ["$int", "$errno", "$char", "$stdin", "$größe", "$EOF", "$f0", "$tag"]
SUB_PLAIN = ["helper", "calc", "show", "make", "step", "fold", "twice", "mix", "build", "render", "combine", "pick"]
SUB_ODD = ["int", "double", "goto", "struct", "linux", "unix", "printf", "malloc", "free", "exit", "abort",
           "strlen", "vorn_print", "vf_x", "vv_d_x", "lambda_0", "größe", "naïve", "λf", "main2", "vorn_retain",
           "memcpy", "putchar", "fflush", "write", "_start", "longjmp", "sqrt", "pow", "labs", "fmod", "errno",
           "stdin", "stderr", "math_errhandling", "alloca", "isnan", "signbit"]
METHOD_PLAIN = ["get", "show", "with_x", "bump", "describe", "total", "get_v", "area", "scaled", "label"]
METHOD_ODD = ["int", "free", "len", "count", "trim", "upper", "contains", "unwrap_or", "reverse", "vorn_release",
              "größe", "tag"]


def ascii_ident(name):
    return name.isascii() and (name[0].isalpha() or name[0] == "_") and all(
        c.isalnum() or c == "_" for c in name)


class Var:
    __slots__ = ("name", "ty", "mut", "nonempty", "keys", "counter")

    def __init__(self, name, ty, mut):
        self.name = name
        self.ty = ty
        self.mut = mut
        self.nonempty = False   # a list known to hold at least one element
        self.keys = ()          # map keys known to be present
        self.counter = False    # a loop counter: never assigned or shadowed by other statements


class Scope:
    __slots__ = ("vars", "boundary")

    def __init__(self, boundary):
        self.vars = {}
        self.boundary = boundary


class Sub:
    """A declared sub: name, parameter types, result type (UNIT for none),
    type parameters, and whether its result annotation is written."""

    def __init__(self, name, params, ret, tparams=(), annotated=True, expr=None):
        self.name = name
        self.params = params      # list of (name, type)
        self.ret = ret
        self.tparams = tparams
        self.annotated = annotated
        self.expr = expr          # a special calling form, or None
        self.fixed_args = None    # the first argument, when it must not be random


class ClassDef:
    def __init__(self, name, fields, tparams=()):
        self.name = name
        self.fields = fields      # list of (bare name, type, public, sigil)
        self.tparams = tparams
        self.methods = []         # list of Sub without $self; types may use the type params


class EnumDef:
    def __init__(self, name, variants, tparams=()):
        self.name = name
        self.variants = variants  # list of (name, [(param, type)])
        self.tparams = tparams
        self.methods = []
        self.shadowed = set()     # variant names a later enum took over


class Ctx:
    """Where a statement or expression is generated."""

    def __init__(self, ret=None, lam=False, loop=0, depth=0, cond=False, topic=False, tail=False, typed=False):
        self.ret = ret            # result type of the enclosing sub or lambda, None at the top
        self.lam = lam            # inside a lambda body
        self.loop = loop
        self.depth = depth
        self.cond = cond          # inside an expression that a block follows: no brace index
        self.topic = topic        # inside a topic lambda, typed once with $_ unknown
        self.tail = tail          # the value of a sub body or return: Ok and Err may stand bare
        self.typed = typed        # the expected type is written nearby (argument, annotation, result)

    def but(self, **kw):
        c = Ctx(self.ret, self.lam, self.loop, self.depth, self.cond, self.topic, self.tail, self.typed)
        for k, v in kw.items():
            setattr(c, k, v)
        return c


REGEXES = [
    # (pattern, number of groups, names)
    (r"\d+", 0, ()), (r"[a-z]+", 0, ()), (r"(\w)(\w)", 2, ()), (r"(?<y>\d{4})-(?<m>\d\d)", 2, ("y", "m")),
    (r"(?<w>[a-zé]+)", 1, ("w",)), (r"a(x)?b", 1, ()), (r"x*", 0, ()), (r"(?<k>\w+)=(?<v>\w*)", 2, ("k", "v")),
    (r"[aeiou]", 0, ()), (r"\s+", 0, ()), (r"(a|b)+", 1, ()), (r"^\w", 0, ()), (r"\w$", 0, ()),
    (r"é|ü|🙂", 0, ()), (r"(?i)AB", 0, ()), (r"[^,]+", 0, ()), (r"(?<d>\d)(?<e>x)?", 2, ("d", "e")),
    (r"\p{Lu}", 0, ()), (r"\bq", 0, ()), (r".", 0, ()),
]
SUBJECTS = ["abc", "a1b22c333", "2024-05 1999-12", "k=v x= yy=zz", "héllo wörld", "", "ab axb abab",
            "Été à 🙂 ü", "x,y,,z", "  spaced  out ", "AbAB ab", "q qq", "axxb", "12x3", "NUL\\x00?",
            "tab\there", "line\\nnext"]
JOIN_SEPS = ['","', '""', '" "', '"::"']
SPLIT_SEPS = ['","', '""', '" "', '"="', '"x"']
STR_LITS = ["", "a", "xy", "é", "q q", "🙂", "A-b", "x,y,z", " pad ", "1,2,3", "k=v", "日本語", "ab\\tc",
            "quote\\\"d", "back\\\\slash", "50% off", "cost: $5", "a\\@b", "\\{", "}", "multi\\nline", "Ünï",
            "-0", "42", " 7 ", "abc", "zz", "x🙂y"]


# Kinds of construct that --without can switch off (each also a weight of
# the generator, or a check where the construct is made), so that one known
# fault does not hide the others behind it.
FEATURES = {
    "unit": "Unit results used as values (printed, interpolated, bound)",
    "lambda": "lambdas given to list, Option and Result methods",
    "closure": "closures over locals that are bound again later",
    "carrier": "Option and Result values",
    "class": "classes", "enum": "enums", "generic": "generic subs, classes and enums",
    "regex": "regex literals, matches, replacements, grammars",
    "float": "Float values", "edge": "Int and Float edge values", "nan": "orderings with NaN",
    "list": "lists", "map": "maps", "string": "Str values built up",
    "shadow": "shadowing and mut in nested blocks", "match": "match expressions and statements",
    "early": "return inside lambdas", "question": "? on Option and Result",
    "order": "arguments with side effects (evaluation order, defaults)",
    "names": "C keywords, runtime-like and non-ASCII names",
    "floatsum": "sum of a Float list that may be empty",
    "functype": "function values without a written type",
    "odd": "main results of another type than Int",
    "prelude": "subs named like prelude functions",
    "nul": "NUL bytes in string literals",
    "recursion": "deep recursion",
    "modules": "programs of several modules (same last path segments, same type names, generics across)",
    "modgeneric": "generic subs of a module returning its generic class or enum",
    "samelast": "modules whose import paths end in the same segment (a::util and b::util)",
    "modtypes": "a module declaring a type named like one of a module it imports or is imported by",
    "chain": "long chains of one operator family (Int, Float, Str ~, comparisons, ==/!=, && ||)",
    "nest": "inline lambdas nested many deep",
    "mapflow": "maps made and passed by subs before many lookups",
    "regexeq": "Regex values compared with == and !=",
    "regexcost": "regexes that backtrack exponentially on short subjects",
    "chaindiv": "Int / and % in operator chains",
    "huge": "the largest sizes of chains, nesting, maps and backtracking subjects",
}


class Gen:
    def __init__(self, seed, without=()):
        self.r = random.Random(seed)
        self.without = set(without)
        self.seed = seed
        self.decls = []          # lists of lines, one per top-level declaration
        self.subs = []           # helper subs callable from bodies (Sub)
        self.classes = []
        self.enums = []
        self.grammars = []       # (name, [inputs])
        self.used_names = set()
        self.counter = 0
        self.scopes = []
        self.label = 0
        self.max_depth = 3
        self.generic_subs = []
        self.modules = []        # (path with "/", lines) of imported modules
        self.module_imports = None  # the main module's imports, when not one per module
        self.main_calls = []     # stress subs main calls once each
        self.nul = self.r.random() < 0.03 and self.on("nul")
        # names like C keywords, the runtime's own or beyond ASCII, which
        # the back end must either escape apart or refuse by name
        self.odd_names = self.r.random() < 0.2 and self.on("names")
        # Most programs keep to what the back end is known to build, so that
        # they get built and compared; the others use everything, and their
        # refusals are counted.
        self.adv = self.r.random() < 0.25
        self.odd = self.r.random() < 0.03 and self.on("odd")  # returns of another type than declared
        # Per program, some kinds of construct are more likely, so that a
        # program goes deep on a few things instead of touching each once.
        self.w = {k: self.r.choice([0.3, 1.0, 1.0, 2.5]) for k in (
            "unit", "lambda", "closure", "carrier", "class", "enum", "regex", "float", "edge", "list",
            "map", "string", "shadow", "match", "generic", "early", "question", "order", "names")}
        for k in self.without:
            self.w[k] = 0

    # ---- small helpers -------------------------------------------------
    def chance(self, p):
        return self.r.random() < p

    def on(self, feature):
        return feature not in self.without

    def rk(self, p):
        """Weight of a construct the back end often refuses."""
        return p if self.adv else p * 0.05

    def pick(self, xs):
        return self.r.choice(xs)

    def wpick(self, options):
        """options: list of (weight, value)."""
        total = sum(w for w, _ in options if w > 0)
        x = self.r.random() * total
        for w, v in options:
            if w <= 0:
                continue
            x -= w
            if x <= 0:
                return v
        return options[-1][1]

    def fresh(self, base=None, sig="$"):
        """A new name. In some programs some are drawn from the odd pools."""
        self.counter += 1
        pool = PLAIN
        if self.odd_names and self.chance(0.3):
            pool = self.pick([C_WORDS, RUNTIME, UNICODE, HEADER_LOWER + HEADER_UPPER])
        b = base or self.pick(pool)
        name = f"{b}{self.counter}" if self.chance(0.5) or (sig + b) in self.used_names else b
        name = sig + name
        self.used_names.add(name)
        return name

    def fresh_decl(self, pool, odd=()):
        if odd and self.odd_names and self.chance(0.4):
            pool = odd
        for _ in range(20):
            n = self.pick(pool)
            if n not in self.used_names:
                self.used_names.add(n)
                return n
        self.counter += 1
        n = self.pick(pool) + str(self.counter)
        self.used_names.add(n)
        return n

    def mark(self, what="m"):
        self.label += 1
        return f"{what}{self.label}"

    # ---- scopes ---------------------------------------------------------
    def push(self, boundary=False):
        self.scopes.append(Scope(boundary))

    def pop(self):
        self.scopes.pop()

    def resolve(self, name):
        crossed = False
        for sc in reversed(self.scopes):
            if name in sc.vars:
                return sc.vars[name], crossed, sc is self.scopes[-1]
            if sc.boundary:
                crossed = True
        return None, False, False

    def readable(self, pred=lambda v: True):
        seen = set()
        out = []
        crossed = False
        for sc in reversed(self.scopes):
            for name, v in sc.vars.items():
                if name in seen:
                    continue
                seen.add(name)
                if v.mut and crossed:
                    continue
                if pred(v):
                    out.append(v)
            if sc.boundary:
                crossed = True
        return out

    def vars_of(self, t):
        return [v for v in self.readable(lambda v: v.ty == t)]

    def bind(self, name, ty, mut=False):
        v = Var(name, ty, mut)
        self.scopes[-1].vars[name] = v
        return v

    def assignable_vars(self, t=None):
        """Mutable bindings reachable without crossing a function boundary."""
        out = []
        seen = set()
        for sc in reversed(self.scopes):
            for name, v in sc.vars.items():
                if name in seen:
                    continue
                seen.add(name)
                if v.mut and not v.counter and makeable(v.ty) and (t is None or v.ty == t):
                    out.append(v)
            if sc.boundary:
                break
        return out

    # ---- types -------------------------------------------------------------
    def scalar(self):
        return self.wpick([(4, INT), (1.5 * self.w["float"], FLT), (1.5, BOOL), (3 * self.w["string"], STR)])

    def elem_type(self):
        return self.wpick([(4, INT), (1 * self.w["float"], FLT), (1, BOOL), (3, STR)])

    def rand_type(self, depth=0, allow_unit=False):
        opts = [(10, "scalar"), (2 * self.w["list"], "list"), (1 * self.w["map"], "map"),
                (1.5 * self.w["carrier"], "opt"), (1 * self.w["carrier"], "res")]
        if self.classes:
            opts.append((1.5 * self.w["class"], "class"))
        if self.enums:
            opts.append((1.5 * self.w["enum"], "enum"))
        if allow_unit:
            opts.append((1, "unit"))
        k = self.wpick(opts)
        if k == "scalar":
            return self.scalar()
        if k == "list":
            return List(self.elem_type())
        if k == "map":
            return Map(self.elem_type())
        if k == "opt":
            return Opt(self.elem_type())
        if k == "res":
            return Res(self.elem_type(), self.pick([STR, STR, INT]))
        if k == "class":
            return self.class_type(self.pick(self.classes))
        if k == "enum":
            return self.enum_type(self.pick(self.enums))
        return UNIT

    def class_type(self, c):
        if c.tparams:
            return ("Class", c.name, tuple(self.elem_type() for _ in c.tparams))
        return ("Class", c.name, ())

    def enum_type(self, e):
        if e.tparams:
            return ("Enum", e.name, tuple(self.elem_type() for _ in e.tparams))
        return ("Enum", e.name, ())

    def find_class(self, t):
        for c in self.classes:
            if c.name == t[1]:
                return c
        raise KeyError(t)

    def find_enum(self, t):
        for e in self.enums:
            if e.name == t[1]:
                return e
        raise KeyError(t)

    @staticmethod
    def subst(t, tparams, args):
        if isinstance(t, str):
            if t in tparams:
                return args[tparams.index(t)]
            return t
        if t[0] in ("Class", "Enum"):
            return (t[0], t[1], tuple(Gen.subst(a, tparams, args) for a in t[2]))
        return (t[0],) + tuple(Gen.subst(a, tparams, args) for a in t[1:])

    def field_types(self, t):
        c = self.find_class(t)
        return [(f, self.subst(ft, c.tparams, t[2]), pub, sg) for f, ft, pub, sg in c.fields]

    def variant_types(self, t):
        e = self.find_enum(t)
        return [(vn, [(p, self.subst(pt, e.tparams, t[2])) for p, pt in ps]) for vn, ps in e.variants]

    # ---- literals --------------------------------------------------------
    def int_lit(self):
        if self.chance(0.06 * self.w["edge"]):
            return self.pick(["9223372036854775807", "(-9223372036854775807 - 1)", "4611686018427387904",
                              "0x7fff_ffff", "0b1011", "017", "1_000", "-0", "3037000499", "(0 - 1)"])
        return str(self.r.randrange(-5, 40)) if self.chance(0.8) else str(self.r.randrange(100, 100000))

    def float_lit(self):
        if self.chance(0.15 * self.w["edge"]):
            return self.pick(["(0.0 / 0.0)" if self.on("nan") else "(2.0 / 0.0)", "(1.0 / 0.0)", "(-1.0 / 0.0)", "-0.0", "5e-324",
                              "1.7976931348623157e308", "1e21", "1e-05", "0.0001", "123456.0",
                              "1e+06", "2.5e-3", "(0.1 + 0.2)", "9007199254740993.0", "1e15", "0.1"])
        return self.pick(["0.5", "1.5", "3.0", "2.25", "0.1", "7.75", "100.125", "1e3", "2.5e8", "1e-7",
                          "0.0", "10.0", "-2.5"])

    def str_lit(self):
        s = self.pick(STR_LITS)
        if self.nul and self.chance(0.05):
            s = "a\x00b"  # a NUL byte in the source text
        if self.chance(0.1):
            return "'" + self.pick(["raw $x {y}", "it\\'s", "a\\nb", "%m @xs", ""]) + "'"
        return '"' + s + '"'

    # ---- expressions -----------------------------------------------------
    def expr(self, t, ctx, d=0):
        """An expression of type t."""
        if d > 4:
            ctx = ctx.but()
        k = kind(t)
        f = {INT: self.e_int, FLT: self.e_float, BOOL: self.e_bool, STR: self.e_str, UNIT: self.e_unit,
             "List": self.e_list, "Map": self.e_map, "Option": self.e_opt, "Result": self.e_res,
             "Class": self.e_class, "Enum": self.e_enum, REGEX: self.e_regex}[k]
        return f(t, ctx, d)

    def var_or(self, t, ctx, p=0.5):
        vs = self.vars_of(t)
        if vs and self.chance(p):
            return self.pick(vs).name
        return None

    def simple(self, t, ctx):
        """A leaf of type t."""
        v = self.var_or(t, ctx, 0.7)
        if v:
            return v
        k = kind(t)
        if k == INT:
            return self.int_lit()
        if k == FLT:
            return self.float_lit()
        if k == BOOL:
            return self.pick(["true", "false"])
        if k == STR:
            return self.str_lit()
        return self.expr(t, ctx, 5)

    def call_sub(self, t, ctx, d):
        """A call of a declared helper sub with result t, or None."""
        cands = [s for s in self.subs if s.ret == t and not s.tparams]
        if not cands or ctx.topic and self.chance(0.5):
            return None
        s = self.pick(cands)
        args = [self.arg_expr(pt, ctx, d + 1) for _, pt in s.params]
        if s.fixed_args is not None:
            args[0] = s.fixed_args
        return f"{s.name}({', '.join(args)})"

    def arg_expr(self, t, ctx, d):
        if kind(t) == "Option" and self.chance(0.1):
            return "None"
        if d > 3:
            return self.simple(t, ctx.but(typed=True))
        return self.expr(t, ctx.but(typed=True, tail=True), 0) if self.chance(0.5) else self.expr(t, ctx, d)

    def generic_call(self, t, ctx, d):
        """A call of a generic helper whose result is t, or None."""
        opts = []
        for s in self.generic_subs:
            opts.extend(s.expr(self, t, ctx, d) or [])
        return self.pick(opts) if opts else None

    def e_int(self, t, ctx, d):
        deep = d < 3
        opts = [(3, "lit"), (4, "var"), (3 if deep else 0, "arith"), (1 if deep else 0, "divmod"),
                (1 if deep else 0, "neg"), (1.5 if deep else 0, "call"), (0.6 if deep else 0, "if"),
                (1 if deep else 0, "listq"), (0.6 * self.w["map"] if deep else 0, "mapq"),
                (0.8 * self.w["carrier"] if deep else 0, "unwrap"),
                (0.5 * self.w["match"] if deep and not ctx.cond else 0, "match"),
                (0.6 * self.w["class"] if deep else 0, "field"), (0.5 if deep else 0, "strq"),
                (0.4 * self.w["generic"] if deep else 0, "generic"),
                (0.6 * self.w["lambda"] if deep else 0, "lamcall"),
                (0.3 * self.w["edge"] if deep else 0, "edge"),
                (0.4 * self.w["enum"] if deep else 0, "enumm")]
        c = self.wpick(opts)
        if c == "var":
            v = self.var_or(t, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit":
            return self.int_lit()
        if c == "arith":
            op = self.pick(["+", "-", "*", "+", "-"])
            return f"({self.expr(INT, ctx, d + 1)} {op} {self.simple(INT, ctx) if op == '*' else self.expr(INT, ctx, d + 1)})"
        if c == "divmod":
            return f"({self.expr(INT, ctx, d + 1)} {self.pick(['/', '%'])} {self.pick(['2', '3', '7', '-4', '10', '1'])})"
        if c == "neg":
            return f"-{self.simple(INT, ctx)}"
        if c == "call":
            return self.call_sub(INT, ctx, d) or self.int_lit()
        if c == "if":
            return f"(if {self.expr(BOOL, ctx.but(cond=True), d + 1)} {{ {self.expr(INT, ctx, d + 1)} }} else {{ {self.expr(INT, ctx, d + 1)} }})"
        if c == "listq":
            et = self.elem_type()
            l = self.expr(List(et), ctx, d + 1)
            q = self.pick(["count", "count", "sum", "get", "reduce", "minmax", "index", "find"])
            if q == "count":
                return f"{l}.count()"
            if q == "sum" and et in (INT,):
                return f"{l}.sum()"
            if q == "get" and et == INT:
                return f"{l}.get({self.pick(['0', '1', '-1', '5'])}).unwrap_or({self.simple(INT, ctx)})"
            if q == "reduce" and not ctx.topic:
                a, b = self.fresh(), self.fresh()
                body = self.reduce_body(et, a, b, ctx)
                return f"{l}.reduce(0, sub({a}: Int, {b}: {tname(et)}): Int {{ {body} }})"
            if q == "minmax" and et == INT:
                m = self.pick(["min", "max"])
                lv = self.nonempty_list(INT, ctx, d)
                return f"{lv}.{m}()"
            if q == "index" and et == INT:
                return f"{self.nonempty_list(INT, ctx, d)}[0]"
            if q == "find" and et == INT:
                return f"{l}.find({self.lambda1(INT, BOOL, ctx, d)}).unwrap_or(-1)"
            return f"{l}.count()"
        if c == "mapq":
            et = self.elem_type()
            m = self.expr(Map(et), ctx, d + 1)
            q = self.pick(["keys", "get", "values", "brace"])
            if q == "get" and et == INT:
                return f"{m}.get({self.expr(STR, ctx, d + 1)}).unwrap_or({self.simple(INT, ctx)})"
            if q == "brace" and not ctx.cond:
                mv = [v for v in self.vars_of(Map(INT)) if v.keys]
                if mv:
                    v = self.pick(mv)
                    return f"{v.name}{{{self.py_str(self.pick(v.keys))}}}"
            if q == "values":
                return f"{m}.values().count()"
            return f"{m}.keys().count()"
        if c == "unwrap":
            et = INT
            if self.chance(0.25):
                return self.unwrap_sure(INT, ctx, d)
            if self.chance(0.5):
                o = self.expr(Opt(et), ctx, d + 1)
                how = self.wpick([(2, "unwrap_or"), (self.rk(1), "unwrap_or_else"), (1, "match"), (1, "fn")])
                if how == "unwrap_or":
                    return f"{o}.unwrap_or({self.default_arg(INT, ctx, d)})"
                if how == "fn":
                    return f"unwrap_or({o}, {self.default_arg(INT, ctx, d)})"
                if how == "unwrap_or_else":
                    return f"{o}.unwrap_or_else({self.nullary_fn(INT, ctx)})"
                if not ctx.cond:
                    x = self.fresh()
                    return f"(match {o} {{ Some({x}) {{ {x} }} None {{ {self.simple(INT, ctx)} }} }})"
                return f"{o}.unwrap_or(0)"
            r = self.expr(Res(et, STR), ctx, d + 1)
            how = self.pick(["unwrap_or", "unwrap_or_else", "ok"])
            if how == "unwrap_or":
                return f"{r}.unwrap_or({self.default_arg(INT, ctx, d)})"
            if how == "unwrap_or_else":
                e = self.fresh()
                return f"{r}.unwrap_or_else(sub({e}: Str): Int {{ {e}.split(\"\").count() }})"
            return f"{r}.ok().unwrap_or({self.simple(INT, ctx)})"
        if c == "match":
            return self.match_expr(INT, ctx, d)
        if c == "field":
            got = self.field_of(INT, ctx, d)
            if got:
                return got
            return self.int_lit()
        if c == "strq":
            s = self.expr(STR, ctx, d + 1)
            q = self.pick(["len", "parse", "split"])
            if q == "len":
                return f"{s}.split(\"\").count()"
            if q == "parse":
                return f"parse_int({s}).unwrap_or({self.simple(INT, ctx)})"
            return f"{s}.split(\",\").count()"
        if c == "generic":
            return self.generic_call(INT, ctx, d) or self.int_lit()
        if c == "lamcall":
            return self.lambda_call(INT, ctx, d) or self.int_lit()
        if c == "edge":
            return self.pick(["(9223372036854775807 - {a})", "(-9223372036854775807 + {a})",
                              "(4611686018427387903 * 2 - {a})", "({a} % -3)", "(-{a} / 2)",
                              "(2 ** 62 + {a})", "((-9223372036854775807 - 1) % -1)", "(3 ** {b})",
                              "((-2) ** 63 / -{c})"]).format(
                a=self.simple(INT, ctx) if self.chance(0.3) else str(self.r.randrange(0, 5)),
                b=self.r.randrange(0, 20), c=self.r.randrange(2, 9))
        if c == "enumm":
            got = self.enum_method(INT, ctx, d)
            return got or self.int_lit()
        return self.int_lit()

    def unwrap_sure(self, t, ctx, d):
        """unwrap or expect on an Option or Result that holds a value (now
        and then on one that may not: a panic ends both runs alike)."""
        inner = self.expr(t, ctx, d + 2)
        if self.chance(0.5):
            src = self.some_of(Opt(t), ctx.but(typed=False), d + 1, inner)
        else:
            src = self.res_lit(Res(t, STR), ctx, d + 1)
        if self.chance(0.03):
            src = self.expr(Opt(t), ctx, d + 1)
        how = self.pick(["unwrap", "expect", "unwrap_fn", "expect_fn"])
        if how == "unwrap":
            return f"{src}.unwrap()"
        if how == "expect":
            return f'{src}.expect("expected a value")'
        if how == "unwrap_fn":
            return f"unwrap({src})"
        return f'expect({src}, "no value")'

    def nonempty_list(self, et, ctx, d):
        vs = [v for v in self.vars_of(List(et)) if v.nonempty]
        if vs and self.chance(0.6):
            return self.pick(vs).name
        n = self.r.randrange(1, 4)
        return "[" + ", ".join(self.expr(et, ctx, d + 2) for _ in range(n)) + "]"

    def reduce_body(self, et, a, b, ctx):
        if et == INT:
            return self.pick([f"{a} + {b}", f"{a} * 2 - {b}", f"if {b} > {a} {{ {b} }} else {{ {a} }}"])
        if et == STR:
            return self.pick([f"{a} + {b}.split(\"\").count()", f"{a} + 1"])
        if et == BOOL:
            return f"if {b} {{ {a} + 1 }} else {{ {a} }}"
        return f"{a} + 1"

    def default_arg(self, t, ctx, d):
        """A default argument: sometimes a call with a visible side effect."""
        if self.chance(0.35 * self.w["order"]):
            return self.side(t, ctx)
        return self.simple(t, ctx)

    def side(self, t, ctx):
        """A call of a helper that prints and returns a value of type t."""
        s = self.side_sub(t)
        return f"{s}({self.simple(INT, ctx)})"

    def side_sub(self, t):
        name = "side_" + tname(t).replace("[", "_").replace("]", "").replace(", ", "_")
        name = name.lower()
        if name not in self.used_names:
            self.used_names.add(name)
            n = "$n"
            val = {INT: f"{n} * 10", FLT: f"0.5", BOOL: f"{n} > 2", STR: f'"s{{{n}}}"'}.get(t)
            if val is None:
                val = self.const_of(t)
            self.decls.append([f"sub {name}({n}: Int): {tname(t)} {{", f'  print("side {{{n}}}")',
                               f"  {val}", "}"])
        return name

    def const_of(self, t):
        """A constant expression of type t that needs no scope."""
        k = kind(t)
        if k == INT:
            return "7"
        if k == FLT:
            return "2.5"
        if k == BOOL:
            return "true"
        if k == STR:
            return '"c"'
        if k == UNIT:
            return "()"
        if k == "List":
            return f"[{self.const_of(t[1])}]"
        if k == "Map":
            return f'{{"c": {self.const_of(t[1])}}}'
        if k == "Option":
            return f"Some({self.const_of(t[1])})"
        if k == "Result":
            return f"Ok({self.const_of(t[1])})"
        if k == "Class":
            fs = self.field_types(t)
            return f"{t[1]}(" + ", ".join(f"{f}: {self.const_of(ft)}" for f, ft, _, _ in fs) + ")"
        if k == "Enum":
            e = self.find_enum(t)
            with_t = {vn for vn, ps in e.variants if any(pt == "T" for _, pt in ps)}
            vs = [v for v in self.variant_types(t) if v[0] not in e.shadowed]
            vs.sort(key=lambda v: v[0] not in with_t)  # a payload of type T fixes a generic enum's type
            vn, ps = vs[0]
            if ps:
                return f"{vn}(" + ", ".join(self.const_of(pt) for _, pt in ps) + ")"
            return vn
        if k == REGEX:
            return "/c/"
        raise ValueError(t)

    def nullary_fn(self, t, ctx):
        """A function for unwrap_or_else on an Option: a named sub without
        parameters (a lambda always has one)."""
        name = "dflt_" + tname(t).lower().replace("[", "_").replace("]", "").replace(", ", "_")
        if name not in self.used_names:
            self.used_names.add(name)
            self.decls.append([f"sub {name}(): {tname(t)} {{", f'  print("default {tname(t)}")',
                               f"  {self.const_of(t)}", "}"])
        return name

    def e_float(self, t, ctx, d):
        deep = d < 3
        c = self.wpick([(3, "lit"), (4, "var"), (3 if deep else 0, "arith"), (1 if deep else 0, "call"),
                        (0.5 if deep else 0, "if"), (0.7 if deep else 0, "sum"),
                        (0.5 * self.w["carrier"] if deep else 0, "unwrap"),
                        (0.5 * self.w["class"] if deep else 0, "field"), (0.3 if deep else 0, "pow"),
                        (0.4 * self.w["lambda"] if deep else 0, "lamcall"),
                        (0.3 * self.w["generic"] if deep else 0, "generic")])
        if c == "var":
            v = self.var_or(FLT, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit":
            return self.float_lit()
        if c == "arith":
            return f"({self.expr(FLT, ctx, d + 1)} {self.pick(['+', '-', '*', '/', '%'])} {self.expr(FLT, ctx, d + 1)})"
        if c == "pow":
            return f"({self.expr(FLT, ctx, d + 1)} ** {self.pick(['2.0', '0.5', '-1.0', '3.0'])})"
        if c == "call":
            return self.call_sub(FLT, ctx, d) or self.float_lit()
        if c == "if":
            return f"(if {self.expr(BOOL, ctx.but(cond=True), d + 1)} {{ {self.expr(FLT, ctx, d + 1)} }} else {{ {self.expr(FLT, ctx, d + 1)} }})"
        if c == "sum":
            return f"{self.expr(List(FLT), ctx, d + 1)}.sum()" if self.chance(0.3) and self.on("floatsum") else \
                f"({self.nonempty_list(FLT, ctx, d)}.sum() + 0.0)"
        if c == "unwrap":
            return f"{self.expr(Opt(FLT), ctx, d + 1)}.unwrap_or({self.default_arg(FLT, ctx, d)})"
        if c == "field":
            return self.field_of(FLT, ctx, d) or self.float_lit()
        if c == "lamcall":
            return self.lambda_call(FLT, ctx, d) or self.float_lit()
        if c == "generic":
            return self.generic_call(FLT, ctx, d) or self.float_lit()
        return self.float_lit()

    def e_bool(self, t, ctx, d):
        deep = d < 3
        c = self.wpick([(1, "lit"), (2, "var"), (4 if deep else 0, "cmp"), (1 if deep else 0, "logic"),
                        (0.6 if deep else 0, "not"), (1 if deep else 0, "eq"),
                        (1 * self.w["carrier"] if deep else 0, "query"), (0.8 if deep else 0, "listq"),
                        (0.5 * self.w["regex"] if deep else 0, "regex"), (0.6 if deep else 0, "call"),
                        (0.7 * self.w["float"] if deep else 0, "fcmp"),
                        (0.4 * self.w["class"] if deep else 0, "field"),
                        (0.3 * self.w["generic"] if deep else 0, "generic")])
        if c == "var":
            v = self.var_or(BOOL, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit":
            return self.pick(["true", "false"])
        if c == "cmp":
            tt = self.pick([INT, INT, STR, FLT])
            return f"({self.expr(tt, ctx, d + 1)} {self.pick(['<', '<=', '>', '>=', '==', '!='])} {self.expr(tt, ctx, d + 1)})"
        if c == "fcmp":
            a = self.pick(["(0.0 / 0.0)", self.simple(FLT, ctx), "-0.0", "(1.0 / 0.0)"] if self.on("nan") else
                          [self.simple(FLT, ctx), "-0.0", "(1.0 / 0.0)"])
            return f"({a} {self.pick(['<', '<=', '>', '>=', '==', '!='])} {self.expr(FLT, ctx, d + 1)})"
        if c == "logic":
            return f"({self.expr(BOOL, ctx, d + 1)} {self.pick(['&&', '||'])} {self.expr(BOOL, ctx, d + 1)})"
        if c == "not":
            return f"!{self.simple(BOOL, ctx)}"
        if c == "eq":
            tt = self.rand_type()
            if ctx.topic and kind(tt) not in SCALARS or kind(tt) not in SCALARS and not self.chance(self.rk(1)):
                tt = self.scalar()
            return f"({self.expr(tt, ctx, d + 1)} {self.pick(['==', '!='])} {self.expr(tt, ctx, d + 1)})"
        if c == "query":
            et = self.elem_type()
            if self.chance(0.6):
                return f"{self.expr(Opt(et), ctx, d + 1)}.{self.pick(['is_some', 'is_none'])}()"
            return f"{self.expr(Res(et), ctx, d + 1)}.{self.pick(['is_ok', 'is_err'])}()"
        if c == "listq":
            et = self.elem_type()
            if self.chance(0.5):
                return f"{self.expr(List(et), ctx, d + 1)}.contains({self.expr(et, ctx, d + 1)})"
            if self.chance(0.5):
                return f"{self.expr(List(et), ctx, d + 1)}.is_empty()"
            return f"{self.expr(Map(et), ctx, d + 1)}.has_key({self.expr(STR, ctx, d + 1)})"
        if c == "regex":
            return f"({self.expr(STR, ctx, d + 1)} ~~ {self.regex_lit(ctx)}).is_some()"
        if c == "call":
            return self.call_sub(BOOL, ctx, d) or "true"
        if c == "field":
            return self.field_of(BOOL, ctx, d) or "false"
        if c == "generic":
            return self.generic_call(BOOL, ctx, d) or "true"
        return "true"

    def py_str(self, s):
        return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace(
            "{", "\\{").replace("@", "\\@").replace("%", "\\%").replace("\n", "\\n") + '"'

    def interp_piece(self, ctx, d):
        """One piece of an interpolating literal."""
        c = self.wpick([(2, "var"), (3, "expr"), (1, "text"), (0.4 * self.w["unit"], "unit")])
        if c == "var":
            vs = [v for v in self.readable(lambda v: kind(v.ty) in SCALARS + ("List", "Option", "Map"))]
            if vs:
                v = self.pick(vs)
                if ascii_ident(v.name[1:]) and self.chance(0.6):
                    # the name ends where no ASCII letter, digit or _ follows
                    return v.name + self.pick([" ", "-", "/", ":", "."])
                return "{" + v.name + "}"
        if c == "unit":
            u = self.unit_call(ctx, d)
            if u and '"' not in u:
                return "{" + u + "}"
        if c in ("expr", "var", "unit"):
            tt = self.pick([INT, FLT, BOOL, STR, INT, List(INT), Opt(STR)])
            e = self.expr(tt, ctx.but(cond=False), d + 2)
            if '"' in e:  # keep quotes out of braces: the piece is re-parsed on its own
                e = self.simple(tt if kind(tt) in SCALARS else INT, ctx)
                if '"' in e:
                    e = self.int_lit()
            return "{" + e + "}"
        return self.pick(["a", " ", "-", ":", "é", "\\n", "\\t", "\\$x", "\\{", "50%", "$5", "@ ", "=", "🙂"])

    def e_str(self, t, ctx, d):
        deep = d < 3
        c = self.wpick([(3, "lit"), (4, "var"), (3 if deep else 0, "interp"), (2 if deep else 0, "concat"),
                        (1 if deep else 0, "call"), (0.8 if deep else 0, "method"),
                        (0.6 if deep else 0, "join"), (0.6 * self.w["carrier"] if deep else 0, "unwrap"),
                        (0.8 * self.w["regex"] if deep else 0, "regex"), (0.5 if deep else 0, "if"),
                        (0.5 * self.w["match"] if deep and not ctx.cond else 0, "match"),
                        (0.8 * self.w["class"] if deep else 0, "field"),
                        (0.5 * self.w["enum"] if deep else 0, "enumm"),
                        (0.5 * self.w["generic"] if deep else 0, "generic"),
                        (0.5 * self.w["lambda"] if deep else 0, "lamcall"),
                        (0.3 * self.w["unit"] if deep else 0, "unitstr")])
        if c == "var":
            v = self.var_or(STR, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit":
            return self.str_lit()
        if c == "interp":
            n = self.r.randrange(1, 4)
            return '"' + "".join(self.interp_piece(ctx, d) for _ in range(n)) + '"'
        if c == "concat":
            return f"{self.expr(STR, ctx, d + 1)} ~ {self.expr(STR, ctx, d + 1)}" if d == 0 else \
                f"({self.expr(STR, ctx, d + 1)} ~ {self.expr(STR, ctx, d + 1)})"
        if c == "call":
            return self.call_sub(STR, ctx, d) or self.str_lit()
        if c == "method":
            m = self.pick(["upper", "lower", "trim"])
            s = self.expr(STR, ctx, d + 1)
            return f"{s}.{m}()" if self.chance(0.7) else f"{m}({s})"
        if c == "join":
            return f"{self.expr(List(STR), ctx, d + 1)}.join({self.pick(JOIN_SEPS)})"
        if c == "unwrap":
            if self.chance(0.2):
                return self.unwrap_sure(STR, ctx, d)
            if self.chance(0.6):
                return f"{self.expr(Opt(STR), ctx, d + 1)}.unwrap_or({self.default_arg(STR, ctx, d)})"
            return f"{self.expr(Res(INT, STR), ctx, d + 1)}.err().unwrap_or({self.simple(STR, ctx)})"
        if c == "regex":
            return self.regex_str(ctx, d)
        if c == "if":
            return f"(if {self.expr(BOOL, ctx.but(cond=True), d + 1)} {{ {self.expr(STR, ctx, d + 1)} }} else {{ {self.expr(STR, ctx, d + 1)} }})"
        if c == "match":
            return self.match_expr(STR, ctx, d)
        if c == "field":
            return self.field_of(STR, ctx, d) or self.str_lit()
        if c == "enumm":
            return self.enum_method(STR, ctx, d) or self.str_lit()
        if c == "generic":
            return self.generic_call(STR, ctx, d) or self.str_lit()
        if c == "lamcall":
            return self.lambda_call(STR, ctx, d) or self.str_lit()
        if c == "unitstr":
            u = self.unit_call(ctx, d)
            if u and '"' not in u:
                return f'"<{{{u}}}>"'
        return self.str_lit()

    def regex_lit(self, ctx, want_groups=False):
        if want_groups:
            pats = [p for p in REGEXES if p[1] > 0]
        else:
            pats = REGEXES
        p = self.pick(pats)
        if not want_groups and self.chance(0.1):
            vs = self.vars_of(STR)
            if vs:
                return f"/a<{{{self.pick(vs).name}}}>|b/"
        rv = self.vars_of(REGEX)
        if rv and not want_groups and self.chance(self.rk(0.3)):
            return self.pick(rv).name
        return "/" + p[0] + "/"

    def subject(self, ctx, d):
        if self.chance(0.4):
            return self.expr(STR, ctx, d + 1)
        return self.py_str_raw(self.pick(SUBJECTS))

    def py_str_raw(self, s):
        return '"' + s + '"'

    def regex_str(self, ctx, d):
        c = self.pick(["replace", "replace", "replace_with", "text", "group", "named", "escape", "compile"])
        subj = self.subject(ctx, d)
        if c == "replace":
            p = self.pick(REGEXES)
            tmpl = self.template(p)
            return f"{subj}.replace(/{p[0]}/, \"{tmpl}\")" if self.chance(0.7) else \
                f"replace({subj}, /{p[0]}/, \"{tmpl}\")"
        if c == "replace_with":
            p = self.pick(REGEXES)
            x = self.fresh()
            if self.chance(0.5) and not ctx.topic:
                self.push(True)
                body = self.pick([f'"<" ~ {x}.text ~ ">"', f"upper({x}.text)", f'{x}[1].unwrap_or("?")',
                                  f'"{{{x}.text}}{{{self.simple(INT, ctx)}}}"'])
                self.pop()
                return f"{subj}.replace_with(/{p[0]}/, sub({x}: Match): Str {{ {body} }})"
            return f'{subj}.replace_with(/{p[0]}/, {{ "(" ~ $_.text ~ ")" }})'
        m = self.fresh("m")
        if c == "text":
            if self.chance(self.rk(0.8)):
                return f'({subj} ~~ {self.regex_lit(ctx)}).map({{ $_.text }}).unwrap_or("none")' if self.chance(0.5) \
                    else f'({subj} ~~ {self.regex_lit(ctx)}).map(sub($mm: Match): Str {{ $mm.text }}).unwrap_or("-")'
            return f'(match {subj} ~~ {self.regex_lit(ctx)} {{ Some({m}) {{ {m}.text }} None {{ "none" }} }})'
        if c == "group":
            idx = self.pick(["0", "1", "2", "3"])
            if self.chance(self.rk(0.8)):
                return f'({subj} ~~ /(\\w)(\\d)?/).map(sub($g: Match): Str {{ $g[{idx}].unwrap_or("?") }}).unwrap_or("-")'
            return f'(match {subj} ~~ /(\\w)(\\d)?/ {{ Some({m}) {{ {m}[{idx}].unwrap_or("?") }} None {{ "-" }} }})'
        if c == "named":
            p = self.pick([p for p in REGEXES if p[2]])
            name = self.pick(p[2])
            if self.chance(self.rk(0.8)):
                return f'({subj} ~~ /{p[0]}/).map(sub($g: Match): Str {{ $g<{name}>.unwrap_or("?") }}).unwrap_or("-")'
            return f'(match {subj} ~~ /{p[0]}/ {{ Some({m}) {{ {m}<{name}>.unwrap_or("?") }} None {{ "-" }} }})'
        if c == "escape":
            return f"Regex.escape({subj})"
        pat = self.pick(['"a("', '"[b-a]"', '"x+"', subj])
        if self.chance(self.rk(0.5)):
            return f'Regex.compile({pat}).map({{ "ok" }}).unwrap_or_else({{ "bad: " ~ $_ }})'
        return f'Regex.compile({pat}).err().unwrap_or("fine")'

    def template(self, p):
        """A replacement template the checker accepts for regex p."""
        parts = ["-", "[$0]", "$$", "", "é", "\\$a", "=", " "]
        parts += [f"${i}" for i in range(1, p[1] + 1)]
        parts += [f"$<{n}>" for n in p[2]]
        out = "".join(self.pick(parts) for _ in range(self.r.randrange(1, 4)))
        out += "x$" if self.chance(0.1) else ""
        # a $ before a letter would interpolate a name in a "..." literal
        return re.sub(r"(?<!\\)\$(?=[A-Za-z_])", r"\\$", out)

    def e_regex(self, t, ctx, d):
        v = self.var_or(REGEX, ctx, 0.3)
        if v:
            return v
        if self.chance(0.15):
            return f'Regex.literal({self.expr(STR, ctx, d + 1)})'
        return self.regex_lit(ctx)

    def e_unit(self, t, ctx, d):
        u = self.unit_call(ctx, d)
        if u:
            return u
        return "()"

    def unit_call(self, ctx, d):
        """A call whose result is Unit."""
        cands = [s for s in self.subs if s.ret == UNIT and not s.tparams]
        c = self.wpick([(3 if cands else 0, "sub"), (1, "print"), (0.5 * self.w["class"], "method")])
        if c == "sub":
            s = self.pick(cands)
            if s.expr is not None:
                return s.expr(self, ctx, d)
            args = [self.arg_expr(pt, ctx, d + 2) for _, pt in s.params]
            return f"{s.name}({', '.join(args)})"
        if c == "method":
            for cls in self.r.sample(self.classes, len(self.classes)):
                ms = [m for m in cls.methods if m.ret == UNIT]
                insts = self.vars_of_class(cls)
                if ms and insts:
                    m = self.pick(ms)
                    inst = self.pick(insts)
                    args = [self.arg_expr(self.subst(pt, cls.tparams, inst.ty[2]), ctx, d + 2) for _, pt in m.params]
                    return f"{inst.name}.{m.name}({', '.join(args)})"
        if d > 2 or not self.on("unit"):
            return None
        return f"print({self.expr(INT, ctx, d + 2)})"

    def vars_of_class(self, cls):
        return self.readable(lambda v: kind(v.ty) == "Class" and v.ty[1] == cls.name)

    def e_list(self, t, ctx, d):
        et = t[1]
        deep = d < 3
        c = self.wpick([(3, "var"), (2, "lit"), (1.5 if deep else 0, "map"), (1 if deep else 0, "filter"),
                        (0.8 if deep else 0, "sort"), (0.8 if deep else 0, "slice"),
                        (1 if deep and et == STR else 0, "split"), (0.8 if deep else 0, "call"),
                        (0.5 if deep and et == STR else 0, "keys"), (0.5 if deep else 0, "values"),
                        (0.5 * self.w["class"] if deep else 0, "field"), (self.rk(0.3) if deep else 0, "if")])
        if c == "var":
            v = self.var_or(t, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit" or not deep:
            n = self.r.randrange(0, 4)
            if n == 0:
                # an empty list whose element type the checker knows
                return f"[{self.simple(et, ctx)}].{self.pick(['take(0)', 'drop(1)'])}"
            return "[" + ", ".join(self.expr(et, ctx, d + 2) if self.chance(self.rk(0.6)) else self.simple(et, ctx)
                                   for _ in range(n)) + "]"
        if c == "map":
            st = self.elem_type()
            src = self.expr(List(st), ctx, d + 1)
            return f"{src}.map({self.lambda1(st, et, ctx, d)})"
        if c == "filter":
            src = self.expr(t, ctx, d + 1)
            return f"{src}.filter({self.lambda1(et, BOOL, ctx, d)})"
        if c == "sort":
            src = self.expr(t, ctx, d + 1)
            if et in (INT, STR, FLT) and self.chance(0.5):
                return f"{src}.sort()"
            if et in (INT, STR) and self.chance(0.5):
                kt = self.pick([INT, STR])
                return f"{src}.sort_by({self.lambda1(et, kt, ctx, d)})"
            return f"{src}.reverse()"
        if c == "slice":
            src = self.expr(t, ctx, d + 1)
            return f"{src}.{self.pick(['take', 'drop'])}({self.pick(['0', '1', '2', '-1', '9', self.simple(INT, ctx)])})"
        if c == "split":
            s = self.expr(STR, ctx, d + 1)
            if self.chance(0.2):
                return f"{s}.lines()"
            return f"{s}.split({self.pick(SPLIT_SEPS)})"
        if c == "call":
            return self.call_sub(t, ctx, d) or self.e_list(t, ctx, 9)
        if c == "keys" and et == STR:
            return f"{self.expr(Map(self.elem_type()), ctx, d + 1)}.keys()"
        if c == "values":
            return f"{self.expr(Map(et), ctx, d + 1)}.values()"
        if c == "field":
            return self.field_of(t, ctx, d) or self.e_list(t, ctx, 9)
        if c == "if":
            return f"(if {self.expr(BOOL, ctx.but(cond=True), d + 1)} {{ {self.expr(t, ctx, d + 1)} }} else {{ {self.expr(t, ctx, d + 1)} }})"
        return self.e_list(t, ctx, 9)

    def e_map(self, t, ctx, d):
        et = t[1]
        deep = d < 3
        c = self.wpick([(3, "var"), (2, "lit"), (1 if deep else 0, "set"), (0.6 if deep else 0, "remove"),
                        (0.5 if deep else 0, "call")])
        if c == "var":
            v = self.var_or(t, ctx, 1)
            if v:
                return v
            c = "lit"
        if c == "lit" or not deep:
            n = self.r.randrange(0, 4)
            if n == 0:
                return f'{{"a": {self.simple(et, ctx)}}}.remove("a")'

            keys = self.r.sample(["a", "b", "B", "k", "é", "", "key 1", "z", "10", "9"], n)
            return "{" + ", ".join(f'"{k}": ' + (self.expr(et, ctx, d + 2) if self.chance(self.rk(0.6)) else
                                                 self.simple(et, ctx)) for k in keys) + "}"
        if c == "set":
            return f"{self.expr(t, ctx, d + 1)}.set({self.expr(STR, ctx, d + 2)}, {self.expr(et, ctx, d + 2)})"
        if c == "remove":
            return self.expr(t, ctx, d + 1) + ".remove(" + self.pick(['"a"', '"b"', '"zz"']) + ")"
        return self.call_sub(t, ctx, d) or self.e_map(t, ctx, 9)

    def e_opt(self, t, ctx, d):
        et = t[1]
        deep = d < 3
        c = self.wpick([(3, "var"), (2, "some"), (0.7, "none"), (1 if deep else 0, "get"),
                        (1 if deep else 0, "call"), (1 if deep else 0, "map"), (0.6 if deep else 0, "filter"),
                        (0.6 if deep else 0, "and_then"),
                        (0.5 if deep else 0, "ok"), (0.5 if deep else 0, "find"),
                        (0.4 if deep and et == STR else 0, "capture")])
        if c == "var":
            v = self.var_or(t, ctx, 1)
            if v:
                return v
            c = "some"
        if c == "none":
            # A None needs its type from somewhere: take it from a list.
            return f"[{self.simple(et, ctx)}].get(9)" if self.chance(0.5) else \
                f"{self.expr(List(et), ctx, d + 1)}.filter({{ false }}).get(0)" if not ctx.topic else f"[{self.simple(et, ctx)}].get(5)"
        if c == "some" or not deep:
            return self.some_of(t, ctx, d, self.expr(et, ctx.but(typed=False, tail=False), d + 1))
        if c == "get":
            if self.chance(0.5):
                return f"{self.expr(List(et), ctx, d + 1)}.get({self.pick(['0', '1', '2', '-1', self.simple(INT, ctx)])})"
            return f"{self.expr(Map(et), ctx, d + 1)}.get({self.expr(STR, ctx, d + 2)})"
        if c == "call":
            return self.call_sub(t, ctx, d) or self.some_of(t, ctx, d, self.simple(et, ctx))
        if c == "map":
            st = self.elem_type()
            return f"{self.expr(Opt(st), ctx, d + 1)}.map({self.lambda1(st, et, ctx, d)})"
        if c == "filter":
            return f"{self.expr(t, ctx, d + 1)}.filter({self.lambda1(et, BOOL, ctx, d)})"
        if c == "and_then":
            st = self.elem_type()
            x = self.fresh()
            if ctx.topic:
                return self.some_of(t, ctx, d, self.simple(et, ctx))
            return f"{self.expr(Opt(st), ctx, d + 1)}.and_then(sub({x}: {tname(st)}): {tname(t)} {{ {self.opt_body(x, st, t, ctx, d)} }})"
        if c == "ok":
            if self.chance(0.5):
                return f"{self.expr(Res(et, STR), ctx, d + 1)}.ok()"
            return f"{self.expr(Res(INT, et), ctx, d + 1)}.err()"
        if c == "find":
            return f"{self.expr(List(et), ctx, d + 1)}.find({self.lambda1(et, BOOL, ctx, d)})"
        if c == "capture":
            p = self.pick([p for p in REGEXES if p[2]])
            return f"({self.subject(ctx, d)} ~~ /{p[0]}/).and_then(sub($c: Match): Option[Str] {{ $c<{self.pick(p[2])}> }})"
        return self.some_of(t, ctx, d, self.simple(et, ctx))

    def some_of(self, t, ctx, d, inner):
        """Some(inner): bare where the type is written nearby, else mostly
        through a helper, since a bare Some elsewhere is refused by the
        back end."""
        if ctx.typed and d == 0 or self.chance(self.rk(0.1)):
            return f"Some({inner})"
        if self.chance(0.3):
            return f"[{inner}].get(0)"
        name = "opt_" + tname(t[1]).lower().replace("[", "_").replace("]", "").replace(", ", "_")
        if name not in self.used_names:
            self.used_names.add(name)
            self.decls.append([f"sub {name}($x: {tname(t[1])}): {tname(t)} = Some($x)"])
        return f"{name}({inner})"

    def opt_body(self, x, st, t, ctx, d):
        """Body of an and_then lambda from st to Option t[1]."""
        et = t[1]
        self.push(True)
        self.bind(x, st)
        c2 = ctx.but(lam=True, ret=t, topic=False)
        r = self.pick([f"if {self.expr(BOOL, c2.but(cond=True), d + 2)} {{ Some({self.expr(et, c2, d + 2)}) }} else {{ None }}",
                       f"Some({self.expr(et, c2, d + 2)})",
                       f"[{self.expr(et, c2, d + 2)}].get({self.pick(['0', '3'])})"])
        self.pop()
        return r

    def e_res(self, t, ctx, d):
        ot, et = t[1], t[2]
        deep = d < 3
        c = self.wpick([(3, "var"), (2, "ok"), (1.5, "err"), (1 if deep else 0, "call"),
                        (0.8 if deep and ot == INT and et == STR else 0, "parse"),
                        (0.8 if deep else 0, "map"), (0.6 if deep else 0, "map_err"),
                        (0.5 if deep else 0, "and_then"), (0.5 if deep else 0, "or_else"),
                        (0.6 if deep else 0, "ok_or")])
        if c == "var":
            v = self.var_or(t, ctx, 1)
            if v:
                return v
            c = "ok"
        if c == "ok" or not deep:
            if ctx.tail and d == 0 and self.chance(0.6):
                return f"Ok({self.expr(ot, ctx.but(tail=False), d + 1)})"
            return self.res_lit(t, ctx, d)
        if c == "err":
            if ctx.tail and d == 0 and self.chance(0.6):
                return f"Err({self.expr(et, ctx.but(tail=False), d + 1)})"
            return self.res_lit(t, ctx, d, err=True)
        if c == "call":
            return self.call_sub(t, ctx, d) or self.res_lit(t, ctx, d)
        if c == "parse":
            return f"parse_int({self.expr(STR, ctx, d + 1)})"
        if c == "map":
            st = self.elem_type()
            return f"{self.expr(Res(st, et), ctx, d + 1)}.map({self.lambda1(st, ot, ctx, d)})"
        if c == "map_err":
            st = self.pick([STR, INT])
            return f"{self.expr(Res(ot, st), ctx, d + 1)}.map_err({self.lambda1(st, et, ctx, d)})"
        if c == "and_then" and not ctx.topic:
            st = self.elem_type()
            x = self.fresh()
            self.push(True)
            self.bind(x, st)
            c2 = ctx.but(lam=True, ret=t)
            body = self.res_lit(t, c2, d, good=self.expr(BOOL, c2, d + 2))
            self.pop()
            return f"{self.expr(Res(st, et), ctx, d + 1)}.and_then(sub({x}: {tname(st)}): {tname(t)} {{ {body} }})"
        if c == "or_else" and not ctx.topic:
            x = self.fresh()
            self.push(True)
            self.bind(x, et)
            c2 = ctx.but(lam=True, ret=t)
            body = self.res_lit(t, c2, d, good=self.expr(BOOL, c2, d + 2), err_text=x)
            self.pop()
            return f"{self.expr(t, ctx, d + 1)}.or_else(sub({x}: {tname(et)}): {tname(t)} {{ {body} }})"
        if c == "ok_or":
            return f"{self.expr(Opt(ot), ctx, d + 1)}.ok_or({self.default_arg(et, ctx, d)})"
        return self.res_lit(t, ctx, d)

    def res_helper(self, t):
        ot, et = t[1], t[2]
        name = "mk_" + tname(t).lower().replace("[", "_").replace("]", "").replace(", ", "_")
        if name not in self.used_names:
            self.used_names.add(name)
            self.decls.append([f"sub {name}($good: Bool, $o: {tname(ot)}, $e: {tname(et)}): {tname(t)} {{",
                               "  if $good { Ok($o) } else { Err($e) }", "}"])
        return name

    def res_lit(self, t, ctx, d, err=False, good=None, err_text=None):
        """Ok(..) or Err(..) with the type fixed through a helper sub."""
        ot, et = t[1], t[2]
        name = self.res_helper(t)
        if good is None:
            good = "false" if err else "true"
        e = err_text or self.expr(et, ctx, d + 2)
        return f"{name}({good}, {self.expr(ot, ctx, d + 2)}, {e})"

    def e_class(self, t, ctx, d):
        v = self.var_or(t, ctx, 0.6)
        if v:
            return v
        cls = self.find_class(t)
        c = self.wpick([(3, "new"), (1 if d < 3 else 0, "method"), (1 if d < 3 else 0, "call")])
        if c == "method":
            ms = [m for m in cls.methods if m.ret == ("Self",)]
            insts = [i for i in self.vars_of_class(cls) if i.ty == t]
            if ms and insts:
                m = self.pick(ms)
                inst = self.pick(insts)
                args = [self.arg_expr(self.subst(pt, cls.tparams, t[2]), ctx, d + 2) for _, pt in m.params]
                return f"{inst.name}.{m.name}({', '.join(args)})"
        if c == "call":
            got = self.call_sub(t, ctx, d)
            if got:
                return got
        fs = self.field_types(t)
        order = list(fs)
        if self.chance(0.3 * self.w["order"]):
            self.r.shuffle(order)
        args = []
        for f, ft, _, _ in order:
            if ft == STR and not self.chance(self.rk(0.7)):
                # a Str made on the spot is refused as a field value
                args.append(f"{f}: {self.simple(STR, ctx)}")
            elif self.chance(0.2 * self.w["order"]) and ft != STR:
                args.append(f"{f}: {self.side(ft, ctx) if kind(ft) in SCALARS else self.expr(ft, ctx, d + 2)}")
            else:
                args.append(f"{f}: {self.expr(ft, ctx, d + 2)}")
        return f"{cls.name}({', '.join(args)})"

    def e_enum(self, t, ctx, d):
        v = self.var_or(t, ctx, 0.5)
        if v:
            return v
        e = self.find_enum(t)
        if d < 3 and self.chance(0.2):
            got = self.call_sub(t, ctx, d)
            if got:
                return got
        vs = [v for v in self.variant_types(t) if v[0] not in e.shadowed]
        if e.tparams and not self.chance(self.rk(0.5)):
            # a variant whose payload names T, so that the value says what T is
            with_t = {vn for vn, ps in e.variants if any(pt == "T" for _, pt in ps)}
            vs = [v for v in vs if v[0] in with_t] or vs
        vn, ps = self.pick(vs)
        if not ps:
            if e.tparams:
                # A payload-less variant of a generic enum carries no type:
                # pick one with a payload when there is one.
                withp = [(a, b) for a, b in vs if b]
                if withp:
                    vn, ps = self.pick(withp)
                else:
                    return vn
            else:
                return vn
        return f"{vn}(" + ", ".join(self.expr(pt, ctx, d + 2) for _, pt in ps) + ")"

    def field_of(self, t, ctx, d):
        """A public field of type t of some class value, or a method result."""
        opts = []
        for cls in self.classes:
            for inst in self.vars_of_class(cls):
                for f, ft, pub, sg in cls.fields:
                    if ft == t and pub:
                        opts.append(f"{inst.name}.{f}")
                for m in cls.methods:
                    if m.ret == t and not ctx.topic:
                        args = [self.default_arg(pt, ctx, d + 2) if pt in SCALARS else
                                self.arg_expr(self.subst(pt, cls.tparams, inst.ty[2]), ctx, d + 2) for _, pt in m.params]
                        opts.append(f"{inst.name}.{m.name}({', '.join(args)})")
        if not opts:
            return None
        return self.pick(opts)

    def enum_method(self, t, ctx, d):
        opts = []
        for e in self.enums:
            for m in e.methods:
                if m.ret != t:
                    continue
                for inst in self.readable(lambda v: kind(v.ty) == "Enum" and v.ty[1] == e.name):
                    args = [self.default_arg(pt, ctx, d + 2) if pt in SCALARS else
                            self.arg_expr(self.subst(pt, e.tparams, inst.ty[2]), ctx, d + 2) for _, pt in m.params]
                    opts.append(f"{inst.name}.{m.name}({', '.join(args)})")
                if not e.tparams and self.chance(0.3 * self.w["order"]):
                    # the receiver made on the spot, with effects of its own
                    vn, ps = self.pick(e.variants)
                    recv = vn + ("(" + ", ".join(self.side(pt, ctx) if pt in SCALARS else self.expr(pt, ctx, d + 2)
                                                 for _, pt in ps) + ")" if ps else "")
                    args = [self.default_arg(pt, ctx, d + 2) if pt in SCALARS else self.arg_expr(pt, ctx, d + 2)
                            for _, pt in m.params]
                    opts.append(f"{recv}.{m.name}({', '.join(args)})")
        return self.pick(opts) if opts else None

    def lambda_call(self, t, ctx, d):
        fs = self.readable(lambda v: kind(v.ty) == "Func" and v.ty[2] == t)
        if not fs:
            return None
        f = self.pick(fs)
        args = [self.expr(pt, ctx, d + 2) if pt != "?" else self.simple(INT, ctx) for pt in f.ty[1]]
        return f"{f.name}({', '.join(args)})"

    # ---- lambdas -----------------------------------------------------------
    def lambda1(self, pt, rt, ctx, d):
        """A one-parameter lambda from pt to rt, in one of several forms."""
        form = self.wpick([(2, "typed"), (1.5 if self.topic_ok(pt, rt) else 0, "topic"), (1, "untyped"),
                           (0.7 * self.w["early"] if not ctx.topic else 0, "block")])
        if form == "topic":
            self.push(True)
            self.bind("$_", pt)
            c2 = ctx.but(lam=True, ret=rt, topic=True)
            body = self.topic_body(pt, rt, c2, d)
            self.pop()
            return f"{{ {body} }}"
        x = self.fresh()
        self.push(True)
        self.bind(x, pt)
        c2 = ctx.but(lam=True, ret=rt, topic=(form == "untyped"))
        if form == "untyped":
            body = self.topic_body(pt, rt, c2, d, name=x) if self.topic_ok(pt, rt) else None
            if body is None:
                form = "typed"
                c2 = c2.but(topic=False)
        if form == "typed":
            body = self.expr(rt, c2, d + 2)
            self.pop()
            return f"sub({x}: {tname(pt)}): {tname(rt)} = {body}" if self.chance(0.4) else \
                f"sub({x}: {tname(pt)}): {tname(rt)} {{ {body} }}"
        if form == "untyped":
            self.pop()
            return f"sub({x}) = {body}" if self.chance(0.5) else f"sub({x}) {{ {body} }}"
        # a block body on several statements, with an early return
        lines = self.lambda_block(x, pt, rt, c2, d)
        self.pop()
        return f"sub({x}: {tname(pt)}): {tname(rt)} {{ " + "; ".join(lines) + " }"

    def topic_ok(self, pt, rt):
        return pt in SCALARS and rt in SCALARS

    def topic_body(self, pt, rt, ctx, d, name="$_"):
        """A body that types both with its parameter unknown and with pt."""
        v = name
        cands = []
        if rt == pt:
            cands.append(v)
        if pt == INT and rt == INT:
            cands += [f"{v} * 2", f"{v} + {self.simple(INT, ctx)}", f"{v} - 1", f"({v} % 3) * {v}"]
        if pt == FLT and rt == FLT:
            cands += [f"{v} * 0.5", f"{v} + {self.simple(FLT, ctx)}", f"{v} / 3.0"]
        if pt == STR and rt == STR:
            cands += [f"{v} ~ {self.simple(STR, ctx)}", f'"<{{{v}}}>"', f"upper({v})", f"{v}.trim()"]
        if rt == STR:
            cands += [f'"{{{v}}}"', f'"v={{{v}}}"']
            if v == "$_":
                cands.append('"$_"')
        if rt == BOOL:
            if pt == INT:
                cands += [f"{v} > {self.simple(INT, ctx)}", f"{v} % 2 == 0", f"{v} != 3"]
            if pt == STR:
                cands += [f'{v} != ""', f"{v} < {self.simple(STR, ctx)}"]
            if pt == FLT:
                cands += [f"{v} >= 1.0", f"{v} < 0.5"]
            if pt == BOOL:
                cands += [f"!{v}", f"{v} == {self.simple(BOOL, ctx)}"]
        if rt == INT and pt == STR:
            cands += [f"{v}.split(\"\").count()", f"parse_int({v}).unwrap_or(-1)"]
        if rt == INT and pt == BOOL:
            cands += [f"if {v} {{ 1 }} else {{ 0 }}"]
        if rt == INT and pt == FLT:
            cands += [f"if {v} > 1.0 {{ 1 }} else {{ 0 }}"]
        if rt == FLT and pt == INT:
            cands += [f"if {v} > 2 {{ 1.5 }} else {{ 0.25 }}"]
        if rt == FLT and pt == STR:
            cands += [f'if {v} == "a" {{ 1.5 }} else {{ -0.5 }}']
        if rt == FLT and pt == BOOL:
            cands += [f"if {v} {{ 0.1 }} else {{ 2.0 }}"]
        if rt == STR and pt != STR:
            cands += [f'"{{{v}}}!"']
        if not cands:
            if pt == rt:
                return v
            return None
        body = self.pick(cands)
        # a lambda inside the lambda that uses its own topic (class 6)
        if rt == INT and pt == INT and self.chance(0.2 * self.w["lambda"]):
            # (the parameter stays first: with it unknown, `Int + it` does not type)
            body = f"{body} + [1, {v}].map({{ $_ + 1 }}).sum()"
        if rt == INT and pt == INT and self.chance(0.15 * self.w["lambda"]):
            mk = self.res_helper(Res(INT, INT))
            body = f"{mk}({v} > 2, {v}, 3).unwrap_or_else({{ $_ * 2 }})"
        if self.chance(0.15 * self.w["early"]) and rt in SCALARS:
            body = f"if {v} == {self.const_like(pt)} {{ return {self.const_like(rt)} }} else {{ {body} }}"
        return body

    def const_like(self, t):
        return {INT: str(self.r.randrange(0, 5)), FLT: "1.5", BOOL: "true", STR: '"r"'}[t]

    def lambda_block(self, x, pt, rt, ctx, d):
        """Statements of a block lambda from pt to rt: locals, an early
        return, sometimes a `?` on an Option or Result the lambda returns."""
        out = []
        loc = self.fresh()
        out.append(f"{loc} = {self.expr(pt, ctx, d + 2)}")
        self.bind(loc, pt)
        if self.chance(0.5):
            out.append(f"if {self.expr(BOOL, ctx.but(cond=True), d + 2)} {{ return {self.expr(rt, ctx, d + 3)} }} else {{ {self.expr(rt, ctx, d + 3)} }}")
        if self.chance(0.3):
            out.append(f'print("in lambda {{{x}}}")')
        out += [l.strip() for l in self.tail_lines(self.expr(rt, ctx, d + 2), "", rt)]
        return out

    # ---- match -------------------------------------------------------------
    def match_expr(self, rt, ctx, d):
        """A match expression (in parentheses) of type rt over some subject."""
        subj_t = self.wpick([(2, INT), (1.5, STR), (0.7, BOOL), (0.5 * self.w["float"], FLT),
                             (1.5 * self.w["carrier"], "opt"), (1 * self.w["carrier"], "res"),
                             (2 * self.w["enum"] if self.enums else 0, "enum"),
                             (self.rk(0.4) if self.classes else 0, "class"), (self.rk(0.3), "list"),
                             (self.rk(0.2), UNIT)])
        arms = self.match_arms(subj_t, ctx, d, lambda c2: self.expr(rt, c2, d + 2))
        return f"(match {arms[0]} {{ " + " ".join(arms[1:]) + " })"

    def match_arms(self, subj_t, ctx, d, body_fn):
        """The subject text and the arms (each one line of text)."""
        arms = []
        c0 = ctx.but(cond=True)
        if subj_t in (INT, STR, BOOL, FLT, UNIT):
            subj = self.expr(subj_t, c0, d + 1) if subj_t != UNIT else self.pick(["()", self.unit_call(c0, d) or "()"])
            lits = {INT: lambda: self.pick(["0", "1", "2", "3", "7", "10", "42"]),
                    STR: lambda: self.pick(['"a"', '""', '"x,y,z"', '"é"', "'raw'", '"42"']),
                    BOOL: lambda: self.pick(["true", "false"]),
                    FLT: lambda: self.pick(["0.5", "1.5", "3.0", "0.0"]),
                    UNIT: lambda: "()"}[subj_t]
            for _ in range(self.r.randrange(1, 4)):
                arms.append(self.arm(lits(), [], ctx, body_fn, guard_t=None))
            if self.chance(0.3):
                b = self.fresh()
                arms.append(self.arm(b, [(b, subj_t)], ctx, body_fn, guard=True))
            arms.append(self.arm(self.pick(["_", self.fresh()]), [], ctx, body_fn))
            return [subj] + arms
        if subj_t == "opt":
            et = self.elem_type()
            subj = self.expr(Opt(et), c0, d + 1)
            x = self.fresh()
            arms.append(self.arm(f"Some({x})", [(x, et)], ctx, body_fn, guard=self.chance(0.3)))
            if self.chance(0.3):
                y = self.fresh()
                arms.append(self.arm(f"Some({y})", [(y, et)], ctx, body_fn))
            arms.append(self.arm("None", [], ctx, body_fn))
            if self.chance(0.5):
                self.r.shuffle(arms)
            if "if" in arms[-1].split("{")[0] or not any(a.startswith("Some(") and " if " not in a.split("{")[0] for a in arms):
                arms.append(self.arm("_", [], ctx, body_fn))
            return [subj] + arms
        if subj_t == "res":
            ot = self.elem_type()
            et = self.pick([STR, INT])
            subj = self.expr(Res(ot, et), c0, d + 1)
            x, y = self.fresh(), self.fresh()
            g = self.chance(0.3)
            arms.append(self.arm(f"Ok({x})", [(x, ot)], ctx, body_fn, guard=g))
            arms.append(self.arm(f"Err({y})", [(y, et)], ctx, body_fn))
            if g:
                arms.append(self.arm("_", [], ctx, body_fn))
            return [subj] + arms
        if subj_t == "enum":
            e = self.pick(self.enums)
            et_ = self.enum_type(e)
            named = self.readable(lambda v: kind(v.ty) == "Enum" and v.ty[1] == e.name)
            if named and not self.chance(self.rk(0.5)):
                subj = self.pick(named).name
            else:
                subj = self.expr(et_, c0, d + 1)
            covered_all = True
            for vn, ps in e.variants:  # as the checker sees them: T stays T
                binds = []
                pats = []
                for pn, pt in ps:
                    if self.chance(0.2) and pt in (INT, STR, BOOL):
                        pats.append({INT: "1", STR: '"a"', BOOL: "true"}[pt])
                        covered_all = False
                    elif self.chance(0.2):
                        pats.append("_")
                    elif kind(pt) == "Enum" and self.chance(0.3):
                        sub_vs = self.variant_types(pt)
                        svn, sps = self.pick(sub_vs)
                        if sps:
                            pats.append(f"{svn}(" + ", ".join("_" for _ in sps) + ")")
                        else:
                            pats.append(svn)
                        covered_all = False
                    else:
                        b = self.fresh()
                        pats.append(b)
                        binds.append((b, pt))
                pat = vn + ("(" + ", ".join(pats) + ")" if ps else "")
                g = self.chance(0.25) and bool(binds)
                if g:
                    covered_all = False
                arms.append(self.arm(pat, binds, ctx, body_fn, guard=g))
                if self.chance(0.15) and len(arms) > 1:
                    arms.pop()  # leave a variant to the wildcard
                    covered_all = False
            self.r.shuffle(arms)
            if not covered_all or self.chance(0.3) or len(arms) < len(e.variants):
                arms.append(self.arm("_" if not self.chance(self.rk(0.5)) else self.fresh(), [], ctx, body_fn))
            return [subj] + arms
        if subj_t == "class":
            cls = self.pick(self.classes)
            t = self.class_type(cls)
            subj = self.expr(t, c0, d + 1)
            b = self.fresh()
            arms.append(self.arm(b, [(b, t)], ctx, body_fn, guard=self.chance(0.5)))
            arms.append(self.arm("_", [], ctx, body_fn))
            return [subj] + arms
        # a list subject: only a binding or a wildcard fits
        t = List(self.elem_type())
        subj = self.expr(t, c0, d + 1)
        b = self.fresh()
        arms.append(self.arm(b, [(b, t)], ctx, body_fn, guard=self.chance(0.5)))
        arms.append(self.arm("_", [], ctx, body_fn))
        return [subj] + arms

    def arm(self, pat, binds, ctx, body_fn, guard=False, guard_t=None):
        """One arm on one line. A bare name as pattern binds it."""
        self.push(False)
        if pat.startswith("$") and not binds:
            binds = []  # a binding pattern whose type is left out: bind nothing usable
        for b, bt in binds:
            self.bind(b, bt)
        g = ""
        if guard and binds:
            g = f" if {self.expr(BOOL, ctx.but(cond=True), 2)}"
        body = body_fn(ctx.but(depth=ctx.depth + 1))
        self.pop()
        return f"{pat}{g} {{ {body} }}"

    # ---- statements ---------------------------------------------------------
    def ind(self, depth):
        return "  " * (depth + 1)

    def block(self, ctx, n, unit_end=True):
        """Statements of a nested block; a new scope."""
        self.push(False)
        lines, last_t = self.stmts(ctx.but(depth=ctx.depth + 1), n)
        if unit_end and last_t != UNIT:
            lines.append(self.ind(ctx.depth + 1) + f'print("{self.mark()}")')
        self.pop()
        return lines

    def stmts(self, ctx, n):
        lines = []
        last_t = UNIT
        for _ in range(n):
            got, last_t = self.stmt(ctx)
            first = got[0].lstrip(" ")
            if first[0] in "([{-/" and len(got) == 1:
                # it would continue the line before: bind it instead
                got = [got[0][:len(got[0]) - len(first)] + f"{self.fresh('ign')} = {first}"]
                last_t = UNIT
            lines += got
        return lines, last_t

    def tail_lines(self, e, ind, t=INT):
        """The last expression of a body. Inside braces a line that starts
        with a bracket or an operator continues the line before it, so such
        an expression is bound to a name first."""
        if e[0] in "([{-/":
            name = self.fresh("ret", sig=sigil(t))
            return [ind + f"{name} = {e}", ind + name]
        return [ind + e]

    def print_stmt(self, ctx):
        t = self.rand_type(allow_unit=self.on("unit"))
        if ctx.topic:
            t = INT
        if t == UNIT:
            u = self.unit_call(ctx, 1)
            e = u or "()"
        else:
            e = self.expr(t, ctx, 0)
        return f"print({e})"

    def stmt(self, ctx):
        """One statement (a list of lines) and its type."""
        ind = self.ind(ctx.depth)
        deep = ctx.depth < self.max_depth
        opts = [(5, "print"), (4, "bind"), (2, "mutbind"), (2.5 if self.assignable_vars() else 0, "assign"),
                (1.5 if deep else 0, "if"), (1.5 if deep else 0, "for"), (0.7 if deep else 0, "while"),
                (1 * self.w["match"] if deep else 0, "match"),
                (1 * self.w["unit"], "unitcall"),
                (0.8 * self.w["early"] if ctx.ret is not None and ctx.depth > 0 else 0, "return"),
                (1 * self.w["question"] if kind(ctx.ret or UNIT) in ("Option", "Result") else 0, "question"),
                (1 * self.w["lambda"], "lambda"), (0.8 * self.w["closure"] if deep else 0, "closure"),
                (0.8 * self.w["shadow"] if ctx.depth > 0 else 0, "shadow"),
                (0.8 * self.w["string"] if deep else 0, "strloop"),
                (0.6 * self.w["list"], "each"), (0.5 * self.w["regex"], "regexstmt"),
                (0.5 * self.w["class"] if self.classes else 0, "classstmt"),
                (0.3 * self.w["string"] if self.classes else 0, "keptstr")]
        c = self.wpick(opts)
        if c == "print":
            return [ind + self.print_stmt(ctx)], UNIT
        if c in ("bind", "mutbind"):
            t = self.rand_type()
            mut = c == "mutbind"
            annotate = self.chance(0.5 if kind(t) in ("Option", "Result") else 0.2)
            e = self.expr(t, ctx.but(typed=annotate, tail=annotate), 0)
            name = self.fresh(sig=sigil(t))
            ann = ""
            if annotate or e == "[]" or e == "{}":
                ann = f": {tname(t)}"
            v = self.bind(name, t, mut=mut)
            v.nonempty = not mut and e.startswith("[") and e != "[]"
            if not mut and kind(t) == "Map" and e.startswith("{") and t[1] == INT:
                v.keys = tuple(k for k in ("a", "b", "B", "k", "é", "", "key 1", "z", "10", "9") if f'"{k}":' in e)
            out = [ind + ("mut " if mut else "") + f"{name}{ann} = {e}"]
            if self.chance(0.5):
                out.append(ind + f"print({name})" if kind(t) != UNIT else ind + f'print("{self.mark()}")')
            return out, UNIT
        if c == "assign":
            v = self.pick(self.assignable_vars())
            if kind(v.ty) == "Func":
                return [ind + self.print_stmt(ctx)], UNIT
            e = self.update_expr(v, ctx)
            return [ind + f"{v.name} = {e}"], UNIT
        if c == "if":
            lines = [ind + f"if {self.expr(BOOL, ctx.but(cond=True), 0)} {{"]
            lines += self.block(ctx, self.r.randrange(1, 4))
            if self.chance(0.6):
                if self.chance(0.3):
                    lines.append(ind + f"}} else if {self.expr(BOOL, ctx.but(cond=True), 0)} {{")
                    lines += self.block(ctx, self.r.randrange(1, 3))
                lines.append(ind + "} else {")
                lines += self.block(ctx, self.r.randrange(1, 3))
            lines.append(ind + "}")
            return lines, UNIT
        if c == "for":
            return self.for_stmt(ctx), UNIT
        if c == "while":
            w = self.fresh("w")
            lines = [ind + f"mut {w} = 0"]
            self.bind(w, INT, mut=True).counter = True
            lines.append(ind + f"while {w} < {self.r.randrange(0, 4)} {{")
            self.push(False)
            lines.append(self.ind(ctx.depth + 1) + f"{w} = {w} + 1")
            got, last = self.stmts(ctx.but(depth=ctx.depth + 1, loop=ctx.loop + 1), self.r.randrange(1, 4))
            lines += got
            self.pop()
            lines.append(ind + "}")
            return lines, UNIT
        if c == "match":
            subj_t = self.wpick([(2, INT), (1, STR), (1, BOOL), (1.5, "opt"), (1, "res"),
                                 (2.5 if self.enums else 0, "enum"), (self.rk(0.3) if self.classes else 0, "class"),
                                 (self.rk(0.3), "list"), (0.3 * self.w["float"], FLT), (self.rk(0.2), UNIT)])

            def body(c2):
                return self.pick([self.print_stmt(c2), self.print_stmt(c2),
                                  f'print("{self.mark("arm")}")'])
            pre = []
            if subj_t == "enum":
                # the subject bound to a name first
                e = self.pick(self.enums)
                if not self.readable(lambda v: kind(v.ty) == "Enum" and v.ty[1] == e.name):
                    et_ = self.enum_type(e)
                    nm = self.fresh()
                    pre.append(ind + f"{nm} = {self.expr(et_, ctx, 1)}")
                    self.bind(nm, et_)
            arms = self.match_arms(subj_t, ctx, 1, body)
            lines = pre + [ind + f"match {arms[0]} {{"]
            for a in arms[1:]:
                lines.append(ind + "  " + a)
            lines.append(ind + "}")
            return lines, UNIT
        if c == "unitcall":
            u = self.unit_call(ctx, 0)
            if not u:
                return [ind + self.print_stmt(ctx)], UNIT
            if self.chance(0.5) and self.on("unit"):
                name = self.fresh()
                self.bind(name, UNIT)
                return [ind + f"{name} = {u}", ind + f'print("unit={{{name}}} " ~ "{{{u}}}")' if '"' not in u else
                        ind + f"print({name})"], UNIT
            return [ind + u], UNIT
        if c == "return":
            return self.return_stmt(ctx), ctx.ret
        if c == "question":
            rk = kind(ctx.ret)
            et = self.elem_type()
            if rk == "Option":
                e = self.expr(Opt(et), ctx, 1)
            else:
                e = self.expr(Res(et, ctx.ret[2]), ctx, 1)
            name = self.fresh(sig=sigil(et))
            if et == STR and self.chance(0.3):
                # a fresh Str made before the `?` that may leave
                fresh = self.pick([f'"<{{{self.simple(INT, ctx)}}}>"', f"upper({self.simple(STR, ctx)})",
                                   f"{self.simple(STR, ctx)} ~ \"!\""])
                self.bind(name, et)
                return [ind + f"{name} = {fresh} ~ {e}?", ind + f"print({name})"], UNIT
            self.bind(name, et)
            return [ind + f"{name} = {e}?", ind + f"print({name})"], UNIT
        if c == "lambda":
            return self.lambda_stmt(ctx), UNIT
        if c == "closure":
            return self.closure_stmt(ctx), UNIT
        if c == "shadow":
            return self.shadow_stmt(ctx), UNIT
        if c == "strloop":
            return self.strloop_stmt(ctx), UNIT
        if c == "each":
            et = self.elem_type()
            l = self.expr(List(et), ctx, 1)
            x = self.fresh()
            self.push(True)
            self.bind(x, et)
            c2 = ctx.but(lam=True, ret=None, topic=False, depth=0)
            body = f"print({self.expr(STR, c2, 2)})"
            self.pop()
            if self.chance(0.5):
                return [ind + f"{l}.each(sub({x}: {tname(et)}) {{ {body} }})"], UNIT
            return [ind + f"each({l}, sub({x}: {tname(et)}) {{ {body} }})"], UNIT
        if c == "regexstmt":
            return self.regex_stmt(ctx), UNIT
        if c == "classstmt":
            return self.class_stmt(ctx), UNIT
        if c == "keptstr":
            return self.kept_str_stmt(ctx), UNIT
        return [ind + self.print_stmt(ctx)], UNIT

    def update_expr(self, v, ctx):
        t = v.ty
        k = kind(t)
        if k == INT:
            return self.pick([f"{v.name} + {self.expr(INT, ctx, 1)}", f"{v.name} * 2 - 1", self.expr(INT, ctx, 0),
                              f"({v.name} + 1) % 1000"])
        if k == STR:
            return self.pick([f"{v.name} ~ {self.expr(STR, ctx, 1)}", self.expr(STR, ctx, 0),
                              f'"{{{v.name}}}+"'])
        if k == "List":
            return self.pick([f"{v.name}.map({self.lambda1(t[1], t[1], ctx, 1)})", self.expr(t, ctx, 0),
                              f"{v.name}.reverse()", f"{v.name}.drop(1)"])
        if k == "Map":
            return self.pick([f"{v.name}.set({self.expr(STR, ctx, 1)}, {self.expr(t[1], ctx, 1)})",
                              f'{v.name}.remove("a")', self.expr(t, ctx, 0)])
        return self.expr(t, ctx, 0)

    def for_stmt(self, ctx):
        ind = self.ind(ctx.depth)
        c = self.wpick([(3, "range"), (2 * self.w["list"], "list"), (1 * self.w["map"], "map")])
        self.push(False)
        if c == "range":
            i = self.fresh("i")
            lo = self.r.randrange(-1, 2)
            hi = self.r.randrange(0, 4)
            rng = f"{lo}..{hi}" if self.chance(0.6) else f"{lo}..<{hi + 1}"
            if self.chance(0.15):
                rng = f"0..<{self.expr(INT, ctx.but(cond=True), 2)} % 4"
                rng = f"0..<({self.expr(INT, ctx.but(cond=True), 2)} % 4)"
            head = f"for {i} in {rng} {{"
            self.bind(i, INT)
        elif c == "list":
            et = self.elem_type()
            i = self.fresh(sig="$")
            head = f"for {i} in {self.expr(List(et), ctx.but(cond=True), 1)} {{"
            self.bind(i, et)
        else:
            et = self.elem_type()
            k, v = self.fresh("k"), self.fresh("v")
            head = f"for {k}, {v} in {self.expr(Map(et), ctx.but(cond=True), 1)} {{"
            self.bind(k, STR)
            self.bind(v, et)
        lines = [ind + head]
        c2 = ctx.but(depth=ctx.depth + 1, loop=ctx.loop + 1)
        got, _ = self.stmts(c2, self.r.randrange(1, 4))
        lines += got
        self.pop()
        lines.append(ind + "}")
        return lines

    def return_stmt(self, ctx):
        ind = self.ind(ctx.depth)
        rt = ctx.ret
        cond = self.expr(BOOL, ctx.but(cond=True), 1)
        if rt == UNIT:
            return [ind + f"if {cond} {{", ind + f'  print("{self.mark("ret")}")', ind + "  return", ind + "}"]
        val = self.expr(rt, ctx.but(tail=True, typed=True), 0)
        other = self.expr(rt, ctx.but(tail=True, typed=True), 0)
        return [ind + f"if {cond} {{", ind + f"  return {val}", ind + "} else {", ind + f"  {other}", ind + "}"]

    def lambda_stmt(self, ctx):
        """A function value bound to a name, called at once and later."""
        ind = self.ind(ctx.depth)
        pt = self.scalar()
        rt = self.scalar()
        name = self.fresh("f")
        c = self.wpick([(2, "typed"), (self.rk(1) if self.on("functype") else 0, "topic"),
                        (0.6 * self.w["unit"], "unit")])
        x = self.fresh()
        out = []
        self.push(True)
        if c == "topic" and self.topic_ok(pt, rt):
            self.bind("$_", pt)
            body = self.topic_body(pt, rt, ctx.but(lam=True, ret=None, topic=True), 2)
            self.pop()
            lam = f"{{ {body} }}"
            # untyped: its result is unknown to the checker
            out.append(ind + f"{name} = {lam}")
            out.append(ind + f"print({name}({self.simple(pt, ctx)}))")
            self.bind(name, ("Func", ("?",), "?"))
            return out
        if c == "unit":
            self.bind(x, pt)
            body = self.print_stmt(ctx.but(lam=True, ret=UNIT, topic=False))
            self.pop()
            out.append(ind + f"{name} = sub({x}: {tname(pt)}) {{ {body} }}")
            if self.on("unit"):
                out.append(ind + f"print({name}({self.simple(pt, ctx)}))")
            else:
                out.append(ind + f"{name}({self.simple(pt, ctx)})")
            self.bind(name, ("Func", (pt,), UNIT))
            return out
        self.bind(x, pt)
        c2 = ctx.but(lam=True, ret=rt, topic=False, depth=ctx.depth + 1)
        if self.chance(0.4):
            lines = self.lambda_block(x, pt, rt, c2, 1)
            self.pop()
            out.append(ind + f"{name} = sub({x}: {tname(pt)}): {tname(rt)} {{")
            for l in lines:
                out.append(ind + "  " + l)
            out.append(ind + "}")
        else:
            body = self.expr(rt, c2, 1)
            self.pop()
            out.append(ind + f"{name} = sub({x}: {tname(pt)}): {tname(rt)} = {body}")
        self.bind(name, ("Func", (pt,), rt))
        out.append(ind + f"print({name}({self.expr(pt, ctx, 1)}))")
        return out

    def closure_body(self, cap, x, t, ctx):
        """A lambda body of type t that uses the captured cap and the
        parameter x (also of type t)."""
        if self.chance(self.rk(0.5)):
            # read through an interpolation, which the checker does not look into
            return {STR: f'"{{{cap}}}:{{{x}}}"', INT: f'"{{{cap}}}".split("").count() + {x}',
                    FLT: f"{x} * {cap}",
                    BOOL: f'"{{{cap}}}" == "true" || {x}'}[t]
        return {STR: f"{cap} ~ {x}", INT: f"{cap} * 10 + {x}", FLT: f"{cap} - {x}",
                BOOL: f"{cap} != {x}"}[t]

    def closure_stmt(self, ctx):
        """A closure over a local, then the local rebound in the same scope
        (mut or plain) and the closure called again."""
        ind = self.ind(ctx.depth)
        t = self.scalar()
        cap = self.fresh(sig="$")
        out = [ind + f"{cap} = {self.expr(t, ctx, 1)}"]
        self.bind(cap, t)
        f = self.fresh("g")
        x = self.fresh()
        body = self.closure_body(cap, x, t, ctx)
        out.append(ind + f"{f} = sub({x}: {tname(t)}): {tname(t)} {{ {body} }}")
        out.append(ind + f"print({f}({self.simple(t, ctx)}))")
        how = self.pick(["mut", "mut", "block", "loop"])
        if how == "mut":
            out.append(ind + f"mut {cap} = {self.expr(t, ctx, 1)}")
            self.bind(cap, t, mut=True)
            out.append(ind + f"print({f}({self.simple(t, ctx)}))")
            if self.chance(0.5):
                out.append(ind + f"{cap} = {self.expr(t, ctx, 1)}")
                out.append(ind + f"print({f}({self.simple(t, ctx)}))")
        elif how == "block":
            out.append(ind + f"if {self.expr(BOOL, ctx.but(cond=True), 1)} {{")
            self.push(False)
            out.append(ind + f"  {cap} = {self.expr(t, ctx, 1)}")
            out.append(ind + f"  print({f}({self.simple(t, ctx)}))")
            self.pop()
            out.append(ind + "}")
        else:
            ci = self.fresh("ci")
            out.append(ind + f"for {ci} in 0..2 {{")
            self.push(False)
            self.bind(ci, INT)
            g = self.fresh("h")
            u = self.fresh("u")
            out.append(ind + f"  {g} = sub({u}: {tname(t)}): {tname(t)} = {self.closure_body(cap, u, t, ctx)}")
            out.append(ind + f"  mut {cap} = {self.expr(t, ctx, 2)}")
            out.append(ind + f"  print({g}({self.simple(t, ctx)}))")
            out.append(ind + f"  print({f}({self.simple(t, ctx)}))")
            self.pop()
            out.append(ind + "}")
        self.bind(f, ("Func", (t,), t))
        return out

    def shadow_stmt(self, ctx):
        """Bind again, in this nested scope, a name of an enclosing one."""
        ind = self.ind(ctx.depth)
        outer = [v for sc in self.scopes[:-1] for v in sc.vars.values()
                 if v.name not in self.scopes[-1].vars and v.name != "$_" and makeable(v.ty)
                 and not v.counter]
        if not outer:
            return [ind + self.print_stmt(ctx)]
        v = self.pick(outer)
        cur, crossed, _ = self.resolve(v.name)
        if cur is not v or crossed and cur.mut:
            return [ind + self.print_stmt(ctx)]
        if cur.mut:
            # plain `=` assigns the outer one; `mut` makes a new one here
            t = v.ty if self.chance(0.7) else self.scalar()
            out = [ind + f"mut {v.name} = {self.expr(t, ctx, 1)}"]
            self.bind(v.name, t, mut=True)
        else:
            t = v.ty if self.chance(0.6) else self.rand_type()
            e = self.expr(t, ctx, 1)
            if v.name[0] != sigil(t):
                t = v.ty
                e = self.expr(t, ctx, 1)
            out = [ind + f"{v.name} = {e}"]
            self.bind(v.name, t)
        out.append(ind + f"print({v.name})")
        return out

    def strloop_stmt(self, ctx):
        """A Str built in a loop and kept somewhere."""
        ind = self.ind(ctx.depth)
        s = self.fresh("txt")
        out = [ind + f"mut {s} = {self.str_lit()}"]
        self.bind(s, STR, mut=True)
        i = self.fresh("i")
        out.append(ind + f"for {i} in 0..{self.r.randrange(0, 4)} {{")
        self.push(False)
        self.bind(i, INT)
        piece = self.pick([f'"{{{i}}}"', f"{self.expr(STR, ctx, 2)}", '"ab"', f'"-" ~ "{{{i} * 2}}"'])
        out.append(ind + f"  {s} = {s} ~ {piece}")
        self.pop()
        out.append(ind + "}")
        keep = self.wpick([(1, "list"), (1, "map"), (1, "opt"), (1 if self.classes else 0, "class"),
                           (1 if self.enums else 0, "enum"), (1, "res")])
        k = self.fresh(sig={"list": "@", "map": "%"}.get(keep, "$"))
        if keep == "list":
            out.append(ind + f"{k} = [{s}, {s} ~ \"!\", {self.str_lit()}]")
            self.bind(k, List(STR)).nonempty = True
        elif keep == "map":
            out.append(ind + f'{k} = {{"s": {s}, "t": {s}.upper()}}')
            self.bind(k, Map(STR))
        elif keep == "opt":
            out.append(ind + f"{k}: Option[Str] = Some({s})")
            self.bind(k, Opt(STR))
        elif keep == "res":
            out.append(ind + f"{k} = {self.res_lit(Res(STR, STR), ctx, 1).replace('true, ', 'true, ' + s + ' ~ ', 1)}")
            self.bind(k, Res(STR, STR))
        elif keep == "class":
            cands = [c for c in self.classes if any(ft == STR for _, ft, _, _ in c.fields) and not c.tparams]
            if not cands:
                out.append(ind + f"{k}: Option[Str] = Some({s})")
                self.bind(k, Opt(STR))
            else:
                cls = self.pick(cands)
                t = self.class_type(cls)
                args = []
                for f, ft, _, _ in self.field_types(t):
                    args.append(f"{f}: {s if ft == STR else self.expr(ft, ctx, 2)}")
                out.append(ind + f"{k} = {cls.name}({', '.join(args)})")
                self.bind(k, t)
        else:
            cands = [(e, vn, ps) for e in self.enums if not e.tparams for vn, ps in e.variants
                     if any(pt == STR for _, pt in ps)]
            if not cands:
                out.append(ind + f"{k}: Option[Str] = Some({s})")
                self.bind(k, Opt(STR))
            else:
                e, vn, ps = self.pick(cands)
                args = [s if pt == STR else self.expr(pt, ctx, 2) for _, pt in ps]
                out.append(ind + f"{k} = {vn}({', '.join(args)})")
                self.bind(k, self.enum_type(e))
        if self.chance(0.5):
            out.append(ind + f"{s} = {s} ~ \"#\"")
        out.append(ind + f"print({k})")
        return out

    def kept_str_stmt(self, ctx):
        """A class whose Str field comes from a parameter made on the spot,
        a split element bound again each pass, or a local, and which is
        returned in a carrier and unwrapped twice."""
        ind = self.ind(ctx.depth)
        cands = [c for c in self.classes if not c.tparams and any(ft == STR for _, ft, _, _ in c.fields)]
        if not cands:
            return [ind + self.print_stmt(ctx)]
        cls = self.pick(cands)
        t = self.class_type(cls)
        sf = self.pick([f for f, ft, _, _ in cls.fields if ft == STR])

        def build(val):
            return f"{cls.name}(" + ", ".join(f"{f}: {val if f == sf else self.const_of(ft)}"
                                              for f, ft, _, _ in cls.fields) + ")"
        c = self.pick(["param", "split", "carrier"])
        if c == "param":
            mk = f"mk_{cls.name.lower()}"
            if mk not in self.used_names:
                self.used_names.add(mk)
                self.decls.append([f"sub {mk}($s: Str): {cls.name} = {build('$s')}"])
            v = self.fresh()
            self.bind(v, t)
            return [ind + f'{v} = {mk}({self.str_lit()} ~ {self.str_lit()})', ind + f"print({v})"]
        if c == "split":
            i, w, v = self.fresh("i"), self.fresh("w", sig="@"), self.fresh()
            return [ind + f"for {i} in 0..2 {{",
                    ind + f'  {w} = "p,q{{{i}}},r".split(",")',
                    ind + f"  {v} = {build(w + '[1]')}",
                    ind + f"  print({v})",
                    ind + "}"]
        name = f"wrap_{cls.name.lower()}"
        if name not in self.used_names:
            self.used_names.add(name)
            self.decls.append([f"sub {name}($t: Str): Option[{cls.name}] {{",
                               '  @parts = $t.split(",")', f"  $c = {build('@parts[0]')}", "  Some($c)", "}"])
        o = self.fresh()
        self.bind(o, Opt(t))
        return [ind + f'{o} = {name}("north,south")', ind + f"print({o}.unwrap())", ind + f"print({o}.unwrap())"]

    def regex_stmt(self, ctx):
        ind = self.ind(ctx.depth)
        c = self.wpick([(self.rk(1), "bind"), (1, "loop"), (1, "match")])
        if c == "bind":
            r = self.fresh("re")
            out = [ind + f"{r} = {self.regex_lit(ctx)}"]
            self.bind(r, REGEX)
            out.append(ind + f"print({self.subject(ctx, 1)}.replace({r}, \"[$0]\"))")
            return out
        if c == "loop" and self.chance(0.3):
            # two Matches compared by ==
            p = self.pick([p for p in REGEXES if p[1] > 0])
            a, b = self.fresh("m"), self.fresh("m")
            s1, s2 = self.py_str_raw(self.pick(SUBJECTS)), self.py_str_raw(self.pick(SUBJECTS))
            return [ind + f"match {s1} ~~ /{p[0]}/ {{",
                    ind + f"  Some({a}) {{ match {s2} ~~ /{p[0]}/ {{ Some({b}) {{ print({a} == {b}) }} None {{ print({a} == {a}) }} }} }}",
                    ind + "  None { print(\"no match\") }",
                    ind + "}"]
        if c == "loop":
            m = self.fresh("m")
            s = self.fresh("s")
            p = self.pick([p for p in REGEXES if p[1] > 0])
            out = [ind + f"for {s} in [{', '.join(self.py_str_raw(x) for x in self.r.sample(SUBJECTS, 3))}] {{",
                   ind + f"  match {s} ~~ /{p[0]}/ {{",
                   ind + f"    Some({m}) {{ print({m}.text ~ \" \" ~ {m}[1].unwrap_or(\"-\")) }}",
                   ind + f"    None {{ print(\"no match\") }}",
                   ind + "  }",
                   ind + "}"]
            return out
        m = self.fresh("m")
        p = self.pick([p for p in REGEXES if p[2]])
        nm = self.pick(p[2])
        out = [ind + f"{m} = {self.subject(ctx, 1)} ~~ /{p[0]}/"]
        if self.chance(self.rk(0.7)):
            out.append(ind + f"print({m}.map(sub($q: Match): Str {{ $q<{nm}>.unwrap_or(\"?\") ~ \"|\" ~ $q.text }}).unwrap_or(\"none\"))")
        else:
            q = self.fresh("q")
            out.append(ind + f"match {m} {{")
            out.append(ind + f"  Some({q}) {{ print({q}<{nm}>.unwrap_or(\"?\") ~ \"|\" ~ {q}.text) }}")
            out.append(ind + "  None { print(\"none\") }")
            out.append(ind + "}")
        if self.chance(self.rk(0.3)):
            out.append(ind + f"print({m} == ({self.subject(ctx, 1)} ~~ /{p[0]}/))")
        self.bind(m, Opt(MATCH))
        return out

    def class_stmt(self, ctx):
        ind = self.ind(ctx.depth)
        cls = self.pick(self.classes)
        t = self.class_type(cls)
        name = self.fresh()
        out = [ind + f"{name} = {self.e_class(t, ctx, 0)}"]
        self.bind(name, t)
        ms = cls.methods
        if ms:
            m = self.pick(ms)
            args = [self.arg_expr(self.subst(pt, cls.tparams, t[2]), ctx, 1) for _, pt in m.params]
            call = f"{name}.{m.name}({', '.join(args)})"
            if m.ret == UNIT:
                out.append(ind + (call if self.chance(0.5) or not self.on("unit") else f"print({call})"))
            else:
                out.append(ind + f"print({call})")
        else:
            out.append(ind + f"print({name})")
        return out

    # ---- declarations -------------------------------------------------------
    def gen_class(self, generic=False):
        name = self.fresh_decl(CLASS_PLAIN, CLASS_ODD)
        tparams = ("T",) if generic else ()
        nf = self.r.randrange(1, 4)
        fields = []
        fnames = self.r.sample(FIELD_ODD if self.odd_names and self.chance(0.5) else FIELD_PLAIN, nf)
        for fn in fnames:
            ft = self.wpick([(3, INT), (1, FLT), (1, BOOL), (3, STR), (0.7, List(INT)), (0.5, List(STR)),
                             (self.rk(0.3), Opt(INT))])
            if generic and fn == fnames[0]:
                ft = "T"
            pub = self.chance(0.75)
            sg = sigil(ft) if kind(ft) == "List" else "$"
            fields.append((fn, ft, pub, sg))
        cls = ClassDef(name, fields, tparams)
        self.classes.append(cls)
        lines = [f"class {name}{'[T]' if generic else ''} {{"]
        for fn, ft, pub, sg in fields:
            lines.append(f"  has {sg}{'.' if pub else '!'}{fn}: {tname(ft)}")
        # methods
        self_t = ("Class", name, tparams)
        for _ in range(self.r.randrange(1, 4)):
            lines += self.gen_method(cls, self_t)
        lines.append("}")
        self.decls.append(lines)

    def field_read(self, cls, f, ft, pub, sg):
        if pub and self.chance(0.6):
            return f"$self.{f}"
        if not pub:
            return f"{sg}!{f}"
        return f"$self.{f}"

    def gen_method(self, cls, self_t):
        kinds = ["getter", "show", "with", "unit", "calc"]
        k = self.pick(kinds)
        mname = self.fresh_decl(METHOD_PLAIN, METHOD_ODD)
        scalar_fields = [(f, ft, pub, sg) for f, ft, pub, sg in cls.fields if ft in SCALARS or ft == "T"]
        if k == "getter" and scalar_fields:
            f, ft, pub, sg = self.pick(scalar_fields)
            m = Sub(mname, [], ft)
            cls.methods.append(m)
            return [f"  sub {mname}($self): {tname(ft)} = {self.field_read(cls, f, ft, pub, sg)}"]
        if k == "with":
            f, ft, pub, sg = self.pick(cls.fields)
            m = Sub(mname, [("$nv", ft)], ("Self",))
            cls.methods.append(m)
            args = []
            for f2, ft2, pub2, sg2 in cls.fields:
                args.append(f"{f2}: {'$nv' if f2 == f else self.field_read(cls, f2, ft2, pub2, sg2)}")
            ret = tname(self_t) if not cls.tparams else f"{cls.name}[T]"
            return [f"  sub {mname}($self, $nv: {tname(ft)}): {ret} = {cls.name}({', '.join(args)})"]
        if k == "unit":
            m = Sub(mname, [("$p", INT)], UNIT)
            cls.methods.append(m)
            f, ft, pub, sg = self.pick(cls.fields)
            ann = "" if self.chance(self.rk(0.5)) else ": Unit"
            return [f"  sub {mname}($self, $p: Int){ann} {{",
                    f'    print("{mname} {{$p}} {{{self.field_read(cls, f, ft, pub, sg)}}}")', "  }"]
        if k == "calc" and self.chance(0.4):
            # two arguments: the order in which they run shows
            m = Sub(mname, [("$a", INT), ("$b", STR)], STR)
            cls.methods.append(m)
            f, ft, pub, sg = self.pick(cls.fields)
            return [f'  sub {mname}($self, $a: Int, $b: Str): Str = "{{$a}}/{{$b}}/{{{self.field_read(cls, f, ft, pub, sg)}}}"']
        if k == "calc":
            ints = [x for x in cls.fields if x[1] == INT]
            if ints:
                f, ft, pub, sg = self.pick(ints)
                m = Sub(mname, [("$k", INT)], INT)
                cls.methods.append(m)
                return [f"  sub {mname}($self, $k: Int): Int {{",
                        f"    if $k > 3 {{ return $k }} else {{ 0 }}",
                        f"    {self.field_read(cls, f, ft, pub, sg)} * $k + 1", "  }"]
        m = Sub(mname, [], STR)
        cls.methods.append(m)
        parts = " ".join("{" + self.field_read(cls, f, ft, pub, sg) + "}" for f, ft, pub, sg in cls.fields)
        return [f'  sub {mname}($self): Str = "{cls.name}<{parts}>"']

    def gen_enum(self, generic=False, shared=None):
        name = self.fresh_decl(ENUM_PLAIN, ENUM_ODD)
        tparams = ("T",) if generic else ()
        nv = self.r.randrange(2, 5)
        vnames = [shared] if shared else []
        while len(vnames) < nv:
            vnames.append(self.fresh_decl(VARIANT_PLAIN, VARIANT_ODD))
        variants = []
        earlier = [e for e in self.enums if not e.tparams]
        for i, vn in enumerate(vnames):
            np_ = self.wpick([(2, 0), (3, 1), (1.5, 2)])
            ps = []
            # payload names are shown when the value is printed
            odd_ps = self.r.sample(PAYLOAD_ODD, np_) if self.odd_names and self.chance(0.3) else None
            for j in range(np_):
                pt = self.wpick([(3, INT), (3, STR), (1, FLT), (1, BOOL), (0.4, List(INT)),
                                 (self.rk(0.5) if earlier else 0, "enum")])
                if pt == "enum":
                    pt = self.enum_type(self.pick(earlier))
                if generic and i == 0 and j == 0:
                    pt = "T"
                ps.append((odd_ps[j] if odd_ps else f"$p{j}", pt))
            variants.append((vn, ps))
        if generic and not variants[0][1]:
            variants[0] = (variants[0][0], [("$p0", "T")])
        e = EnumDef(name, variants, tparams)
        self.enums.append(e)
        lines = [f"enum {name}{'[T]' if generic else ''} {{"]
        for vn, ps in variants:
            if ps:
                lines.append(f"  {vn}(" + ", ".join(f"{p}: {tname(pt)}" for p, pt in ps) + ")")
            else:
                lines.append(f"  {vn}")
        # a describing method with a match over $self
        mname = self.fresh_decl(["describe", "label", "weight", "show"], ["tag", "int", "free", "count"])
        arms = []
        for vn, ps in variants:
            if ps:
                pats = ", ".join(f"$q{j}" for j in range(len(ps)))
                arms.append(f'      {vn}({pats}) {{ "{vn}:" ~ "{{$q0}}" }}')
            else:
                arms.append(f'      {vn} {{ "{vn}" }}')
        if self.chance(0.3):
            arms.insert(0, arms[-1].replace(" {", " if true {", 1) if "(" in arms[-1].split("{")[0] else arms[-1])
        lines.append(f"  sub {mname}($self): Str {{")
        lines.append("    match $self {")
        lines += arms
        lines.append("    }")
        lines.append("  }")
        e.methods.append(Sub(mname, [], STR))
        # an Int method with a guard
        if self.chance(0.6):
            m2 = self.fresh_decl(["weight", "rank", "size", "score"], ["len", "int", "vt1"])
            lines.append(f"  sub {m2}($self, $k: Int): Int {{")
            lines.append("    match $self {")
            for vn, ps in variants:
                if ps and ps[0][1] == INT:
                    pats = ", ".join(["$w"] + ["_"] * (len(ps) - 1))
                    lines.append(f"      {vn}({pats}) if $w > $k {{ $w - $k }}")
            lines.append("      _ { $k }")
            lines.append("    }")
            lines.append("  }")
            e.methods.append(Sub(m2, [("$k", INT)], INT))
        lines.append("}")
        self.decls.append(lines)

    def gen_helper(self):
        """A top-level sub with a random signature and body."""
        name = self.fresh_decl(SUB_PLAIN, SUB_ODD)
        params = []
        self.push(True)
        for _ in range(self.r.randrange(0, 3)):
            pt = self.rand_type()
            pn = self.fresh(sig=sigil(pt))
            params.append((pn, pt))
            self.bind(pn, pt)
        ret = self.rand_type(allow_unit=True)
        annotated = ret != UNIT or self.chance(0.5)
        ctx = Ctx(ret=ret, depth=0)
        lines = []
        res = self.result_var(ret, lines) if ret != UNIT and self.chance(0.5) else None
        if self.chance(0.6):
            ps = " ".join("{" + p + "}" for p, pt in params if kind(pt) in SCALARS)
            lines.append(f'  print("{name} {ps}")' if ps else f'  print("{name}")')
        body, last_t = self.stmts(ctx, self.r.randrange(0, 4))
        lines += body
        if res:
            lines.append(f"  {res} = {self.expr(ret, ctx.but(typed=True), 0)}")
            lines.append(f"  {res}")
        elif ret != UNIT:
            lines += self.tail_lines(self.expr(ret, ctx.but(tail=True, typed=True), 0), "  ", ret)
        elif last_t != UNIT or self.chance(0.3):
            lines.append(f'  print("{self.mark("end")}")')
        self.pop()
        sig = ", ".join(f"{p}: {tname(pt)}" for p, pt in params)
        head = f"sub {name}({sig})" + (f": {tname(ret)}" if annotated else "")
        self.decls.append([head + " {"] + lines + ["}"])
        self.subs.append(Sub(name, params, ret, annotated=annotated))

    def gen_generics(self):
        """Generic subs, with their calling forms."""
        gens = []

        def ident(g, t, ctx, d):
            if kind(t) in ("Func",):
                return []
            return [f"ident({g.expr(t, ctx, d + 1)})"]
        gens.append(("sub ident[T]($x: T): T = $x", ident))

        def pair(g, t, ctx, d):
            if t != STR:
                return []
            u = g.scalar()
            return [f"pair({g.expr(u, ctx, d + 1)}, {g.expr(u, ctx, d + 1)})"]
        gens.append(('sub pair[T]($a: T, $b: T): Str = "({$a}, {$b})"', pair))

        def first_or(g, t, ctx, d):
            if t not in SCALARS:
                return []
            return [f"first_or({g.expr(List(t), ctx, d + 1)}, {g.expr(t, ctx, d + 1)})"]
        gens.append(("sub first_or[T](@xs: List[T], $d: T): T = @xs.get(0).unwrap_or($d)", first_or))

        def same(g, t, ctx, d):
            if t != BOOL:
                return []
            u = g.scalar()
            return [f"same({g.expr(u, ctx, d + 1)}, {g.expr(u, ctx, d + 1)})"]
        gens.append(("sub same[T]($a: T, $b: T): Bool = $a == $b", same))

        def apply(g, t, ctx, d):
            if t not in SCALARS or ctx.topic:
                return []
            return [f"apply({g.lambda1(t, t, ctx.but(topic=False), d)}, {g.expr(t, ctx, d + 1)})"]
        gens.append(("sub apply[T]($f: Func, $x: T): T = $f($x)", apply))

        def wrap(g, t, ctx, d):
            if kind(t) != "Option" or t[1] not in SCALARS:
                return []
            return [f"wrap({g.expr(t[1], ctx, d + 1)})"]
        gens.append(("sub wrap[T]($x: T): Option[T] = Some($x)", wrap))

        def show_all(g, t, ctx, d):
            if t != STR:
                return []
            u = g.elem_type()
            return [f"show_all({g.expr(List(u), ctx, d + 1)})"]
        gens.append(('sub show_all[T](@xs: List[T]): Str = @xs.map({ "<{$_}>" }).join("")', show_all))

        def closure_of(g, t, ctx, d):
            if t != STR or ctx.topic:
                return []
            u = g.scalar()
            return [f"keep_later({g.expr(u, ctx, d + 1)})"]
        gens.append(('sub keep_later[T]($x: T): Str {\n  $f = sub($k: Int): Str = "{$x}/{$k}"\n  $f(2)\n}', closure_of))

        risky = {"apply", "keep_later"}
        chosen = [x for x in gens if self.chance((self.rk(0.5) if x[0].split("[")[0][4:] in risky else 0.5)
                                                 * self.w["generic"])]
        for text, fn in chosen:
            self.decls.append(text.split("\n"))
            s = Sub(text.split("[")[0][4:], [], None, tparams=("T",), expr=fn)
            self.generic_subs.append(s)

    def result_var(self, ret, lines):
        """A mutable result bound first and returned last, so that a
        refused expression for it sits in a statement of its own."""
        name = self.fresh("res", sig=sigil(ret))
        lines.append(f"  mut {name}: {tname(ret)} = {self.const_of(ret)}")
        v = self.bind(name, ret, mut=True)
        v.counter = True  # left alone until the end
        return name

    def gen_name_clashes(self):
        """Names that a naive escaping maps to one C name: two locals, and a
        class named like the specialisation of a generic class."""
        name = self.fresh_decl(["pairs"], [])
        body = [f"sub {name}(): Unit {{", '  $x🙂 = "emoji"', '  $xu1f642 = "escaped"',
                '  print($x🙂 ~ "/" ~ $xu1f642)', "  mut $café = 1", "  $cafu00e9 = 2",
                '  $café = $café + $cafu00e9', '  print("{$café} {$cafu00e9}")', "}"]
        self.decls.append(body)
        self.subs.append(Sub(name, [], UNIT))
        gen = [c for c in self.classes if c.tparams]
        if gen:
            c = gen[0]
            twin = f"{c.name}__Int"
            self.decls.append([f"class {twin} {{", "  has $.v: Int", '  sub show($self): Str = "twin {$self.v}"', "}"])
            self.classes.append(ClassDef(twin, [("v", INT, True, "$")]))
            self.classes[-1].methods.append(Sub("show", [], STR))

    def gen_module(self):
        """An imported module: pub subs, a pub class and a generic enum of
        its own whose variant name the importer may use too."""
        mod = self.pick(["util", "lib", "helpers", "m2"])
        vn = self.pick(["Val", "Item", "Leaf"])
        k = self.r.randrange(1, 5)
        text = [
            f"pub sub twice($x: Int): Int = $x * {k}",
            'pub sub greet($s: Str): Str = "hi " ~ $s ~ "!"',
            "pub sub note($s: Str): Unit {",
            '  print("note " ~ $s)',
            "}",
            "pub class Pt {",
            "  has $.x: Int",
            "  has $.tag: Str",
            '  sub show($self): Str = "Pt({$self.x}, {$self.tag})"',
            "  sub moved($self, $d: Int): Pt = Pt(x: $self.x + $d, tag: $self.tag)",
            "}",
            "pub sub make_pt($x: Int, $t: Str): Pt = Pt(x: $x, tag: $t)",
            "enum Box[T] {",
            f"  {vn}($v: T)",
            "  Nothing",
            "}",
            f"pub sub boxed($x: Int): Str = \"{{{vn}($x)}}\"",
        ]
        self.modules.append((mod, text))
        self.subs.append(Sub(f"{mod}::twice", [("$x", INT)], INT))
        self.subs.append(Sub(f"{mod}::greet", [("$s", STR)], STR))
        self.subs.append(Sub(f"{mod}::note", [("$s", STR)], UNIT))
        self.subs.append(Sub(f"{mod}::boxed", [("$x", INT)], STR))
        name = self.fresh_decl(["use_mod"], [])
        body = [f"sub {name}(): Unit {{",
                f"  $p = {mod}::make_pt({self.r.randrange(0, 9)}, {self.str_lit()})",
                "  print($p.show())",
                f"  $q = $p.moved({mod}::twice(3))",
                "  print($q)",
                "  print($q.x + $p.x)",
                f"  {mod}::note($q.tag)",
                f"  print({mod}::boxed(4))",
                "}"]
        self.decls.append(body)
        self.subs.append(Sub(name, [], UNIT))

    # ---- size and shape stress ----------------------------------------------
    def stress_size(self, small, large, huge, p_large, p_huge):
        """A size: mostly in `small`, now and then in `large`, rarely `huge`."""
        x = self.r.random()
        if not self.on("huge"):
            p_huge = 0
        lo, hi = huge if x < p_huge else large if x < p_huge + p_large else small
        return self.r.randrange(lo, hi + 1)

    def gen_stress(self):
        """Subs that main calls once each: long operator chains, nested
        inline lambdas, maps made and passed by subs before lookups, Regex
        values compared, regexes that backtrack on short subjects."""
        kinds = [("chain", 0.12, self.gen_chains), ("nest", 0.1, self.gen_nest),
                 ("mapflow", 0.1, self.gen_mapflow), ("regexeq", 0.08, self.gen_regexeq),
                 ("regexcost", 0.03, self.gen_regexcost)]
        for k, p, fn in kinds:
            if self.on(k) and self.chance(p):
                name = self.fresh_decl([f"stress_{k}"], [])
                self.decls.append([f"sub {name}(): Unit {{"] + ["  " + l for l in fn()] + ["}"])
                self.main_calls.append(f"{name}()")

    def chain_term(self, fam, locs):
        r = self.r
        if fam == INT:
            x = r.random()
            if x < 0.6:
                return str(r.randrange(0, 100))
            if x < 0.85:
                return "$ca"
            return self.pick(["($cb % 7)", "$cb", "-$ca", "(0 - 3)"])
        if fam == FLT:
            return self.pick(["0.5", "1.25", "$cf", "3.0", "0.1", "2.5e-3", "($cf * 0.5)", "7.75"])
        if fam == STR:
            return self.pick(['"a"', '"é"', "$cs", '"{$ca}"', '"-"', '"xy"', '""', '"🙂"'])
        # a Bool operand: a comparison of some kind, or a literal
        return self.pick(["$ca < 50", "$ca >= 3", "$cb != 4", "$cf > 1.5", "$cf <= 0.25", '$cs == "q"',
                          '$cs != "a"', '$cs < "m"', "true", "false", "!($ca == 7)", "$cf == $cf",
                          "($ca % 3 == 1)", "$cb > $ca"])

    def chain_expr(self, fam, n):
        """n operands of one family in one left-associative chain."""
        ops = {INT: ["+", "-", "+", "-", "* 1 +", "* -1 -"] + (["/ 3 +", "% 7 -"] if self.on("chaindiv") else []),
               "intdiv": ["/", "%", "/", "%", "+", "-"],
               FLT: ["+", "-", "*", "/", "+", "-"], STR: ["~"],
               "logic": ["&&", "||"], "eq": ["==", "!="]}[fam]
        term_fam = {"intdiv": INT, "logic": BOOL, "eq": BOOL}.get(fam, fam)
        parts = [self.chain_term(term_fam, ())]
        for _ in range(n - 1):
            op = self.pick(ops)
            t = self.chain_term(term_fam, ())
            if fam == "intdiv" and op in ("/", "%"):
                t = self.pick(["3", "7", "-4", "10", "1", "2"])
            if fam == "eq":
                t = f"({t})"
            if fam == FLT and op == "/" and self.chance(0.5):
                t = self.pick(["2.0", "3.0", "0.5"])
            parts.append(f"{op} {t}")
        if fam == "eq":
            parts[0] = f"({parts[0]})"
        return " ".join(parts)

    def gen_chains(self):
        out = [f"$ca = {self.r.randrange(1, 60)}", f"$cb = {self.r.randrange(-9, 9)}",
               f"$cf = {self.pick(['0.5', '1.75', '2.0', '-3.25'])}", "$cs = " + self.pick(['"q"', '"b"', '"zz"'])]
        for i in range(self.r.randrange(1, 4)):
            fam = self.pick([INT, "intdiv", FLT, STR, "logic", "eq"] if self.on("chaindiv") else
                            [INT, FLT, STR, "logic", "eq"])
            n = self.stress_size((20, 300), (300, 3000), (15000, 20000), 0.25, 0.015)
            e = self.chain_expr(fam, n)
            if self.chance(0.5):
                v = f"$chain{i}"
                out += [f"{v} = {e}", f"print({v})"]
            else:
                out.append(f"print({e})")
        return out

    def gen_nest(self):
        """[1].map({ [1].map({ ... }).sum() }).sum(), in one of two forms."""
        out = []
        for i in range(self.r.randrange(1, 3)):
            depth = self.stress_size((2, 8), (9, 16), (17, 24), 0.17, 0.03)
            typed = self.chance(0.5)
            inner = "$_ * 2" if not typed else " + ".join(f"$v{j}" for j in range(1, depth + 1))
            for j in range(depth, 0, -1):
                lst = "[1, 2]" if j <= 2 and self.chance(0.3) else f"[{self.r.randrange(1, 5)}]"
                if typed:
                    src = lst if j == 1 else f"[$v{j - 1} + 1]"
                    inner = f"{src}.map(sub($v{j}: Int): Int {{ {inner} }}).sum()"
                else:
                    inner = f"{lst}.map({{ $_ + {inner} }}).sum()" if j < depth else f"{lst}.map({{ {inner} }}).sum()"
            if typed:
                out.append(f"print({inner})")
            else:
                out += [f"$nest{i} = {inner}", f"print($nest{i})"]
        return out

    def gen_mapflow(self):
        """A map made by one sub, passed through another, then looked up
        many times by a third."""
        tag = self.mark("mf")
        fill, grow, look = f"fill_{tag}", f"grow_{tag}", f"look_{tag}"
        # one band for both sizes: many lookups in a large map is the case
        # where a lookup that scans every key shows
        band = self.stress_size((0, 0), (1, 1), (2, 2), 0.2, 0.04)
        keys = self.r.randrange(*[(3, 61), (60, 1001), (3000, 8001)][band])
        lookups = self.r.randrange(*[(5, 201), (200, 5001), (40000, 100001)][band])
        vt = self.pick([INT, STR])
        val = "$i * 3" if vt == INT else '"v{$i}"'
        dflt = "-1" if vt == INT else '"none"'
        # the map grown in place, or given to a sub and taken back each time
        setter = f'%m.set("k{{$i}}", {val})'
        if self.chance(0.5):
            add = f"add_{tag}"
            self.decls.append([f"sub {add}(%m: Map[Str, {vt}], $k: Str, $v: {vt}): Map[Str, {vt}] = %m.set($k, $v)"])
            setter = f'{add}(%m, "k{{$i}}", {val})'
        self.decls.append([f"sub {fill}($n: Int): Map[Str, {vt}] {{",
                           f'  mut %m: Map[Str, {vt}] = {{"seed": {"0" if vt == INT else chr(34) + "s" + chr(34)}}}',
                           "  for $i in 0..<$n {", f'    %m = {setter}', "  }", "  %m", "}"])
        self.decls.append([f"sub {grow}(%m: Map[Str, {vt}], $x: {vt}): Map[Str, {vt}] = %m.set(\"extra\", $x)"])
        acc = "mut $acc = 0" if vt == INT else "mut $acc = 0"
        get = f'%m.get("k{{$i % {keys + 3}}}").unwrap_or({dflt})'
        if self.chance(0.3):
            get = f'%m{{"k{{$i % {keys}}}"}}'  # present: brace lookups never miss
        use = f"$acc = $acc + {get}" if vt == INT else f"$acc = $acc + {get}.split(\"\").count()"
        self.decls.append([f"sub {look}(%m: Map[Str, {vt}], $n: Int): Int {{", f"  {acc}",
                           "  for $i in 0..<$n {", f"    {use}", "  }", "  $acc", "}"])
        xv = "5" if vt == INT else '"x"'
        out = [f"%{tag} = {grow}({fill}({keys}), {xv})", f"print({look}(%{tag}, {lookups}))",
               f'print(%{tag}.get("extra"))', f"print(%{tag}.keys().count())",
               f"print({look}({fill}({keys}), {max(1, lookups // 10)}))"]
        if keys < 10:
            out.append(f"print(%{tag})")
        return out

    def gen_regexeq(self):
        """Regex values compared with == and != (equal when their pattern
        texts are)."""
        texts = ['"x.y"', '"a+"', '"a+"', '"é|ü"', '""', '"(a)(b)?"', '"x.y"', '"\\\\d+"']
        makers = ["Regex.literal({t})", "Regex.compile({t}).unwrap()", "Regex.literal(Regex.escape({t}))"]
        out = []
        for i in range(self.r.randrange(2, 6)):
            a = self.pick(makers).format(t=self.pick(texts))
            b = self.pick(makers).format(t=self.pick(texts))
            op = self.pick(["==", "!="])
            if self.chance(0.5):
                out += [f"$rx{i} = {a}", f"$ry{i} = {b}", f"print($rx{i} {op} $ry{i})",
                        f"print($rx{i} == $rx{i})"]
            elif self.chance(0.5):
                out.append(f"print({a} {op} {b})")
            else:
                out.append(f'if {a} {op} {b} {{ print("holds {i}") }} else {{ print("fails {i}") }}')
        return out

    def gen_regexcost(self):
        """Patterns that backtrack exponentially on short subjects."""
        pat = self.pick([r"(a|a)*b", r"(a*)*b", r"(a+)+b", r"(\w|a)*!"])
        n = self.stress_size((4, 16), (16, 24), (25, 30), 0.3, 0.1)
        return [f'$subj = "{"a" * n}"', f"print(($subj ~~ /{pat}/).is_some())",
                f'print($subj.replace(/{pat}/, "-"))']

    # ---- several modules ----------------------------------------------------
    def gen_modules(self):
        """Two to four modules in all: imported modules whose paths end in
        the same segment (a::util and b::util), each declaring the same
        type names (Box, Shape, Cell) with bodies that say which module
        they are, generic subs, classes and enums exported and used across
        modules, and a module between the main one and another. Each
        importer uses what the module its alias names (the later import of
        one last segment wins) declares."""
        r = self.r
        same_last = self.on("samelast")
        if self.chance(0.45):
            # the shape where each module's util:: names another module
            other = "b/util" if same_last else "geo"
            paths = ["x", "a/util", other]
            imports = {"x": ["a/util"], "a/util": [], other: [], "": ["x", other]}
            if self.chance(0.3):
                imports[""].insert(0, "a/util")  # then b::util wins in the main module
        else:
            pool = ["util", "a/util", "b/util", "geo", "lib/geo", "shapes", "deep/a/util", "mid", "x"]
            paths = r.sample(pool, r.randrange(1, 4))
            if not same_last:
                lasts = {}
                for p in paths:
                    lasts.setdefault(p.split("/")[-1], p)
                paths = [p for p in paths if lasts[p.split("/")[-1]] == p]
            imports = {p: [] for p in paths}
            imports[""] = []
            for i, p in enumerate(paths):
                later = paths[i + 1:]
                for q in later:
                    if self.chance(0.4):
                        imports[p].append(q)
            imported = {q for p in paths for q in imports[p]}
            for p in paths:
                if p not in imported or self.chance(0.5):
                    imports[""].append(p)
            r.shuffle(imports[""])
        mods = {}
        typed_last = set()
        for n, p in enumerate(paths):
            mods[p] = self.module_members(p, n + 1)
            # Types of one name in two modules whose paths end alike are
            # refused by the back end: most programs give them to one only.
            last = p.split("/")[-1]
            if not self.on("modtypes"):
                # no type named like one of the main module's
                clash = {"Box": {"box"}, "Shape": {"shape"}, "Cell": {"cell", "mkcell"}, "Maybe": {"maybe", "mkmaybe"}}
                for tn, ms in clash.items():
                    if tn in self.used_names:
                        mods[p]["has"] -= ms
            if last in typed_last and not self.chance(self.rk(0.7)):
                mods[p]["has"] -= {"box", "shape", "cell", "maybe", "mkcell", "mkmaybe"}
            if mods[p]["has"] & {"box", "shape", "cell", "maybe"}:
                typed_last.add(last)
        # modules are written last-imported first, so that what a module
        # imports is declared before it is used below
        for p in reversed(paths):
            self.modules.append((p, self.module_text(p, mods, imports[p])))
        main_aliases = self.alias_table(imports[""])
        self.module_imports = [p.replace("/", "::") for p in imports[""]]
        self.main_box = self.on("modtypes") and self.chance(self.rk(0.4) + 0.05)
        if self.main_box:
            # the main module's own Box beside the modules' ones
            self.decls.append(["class Box {", "  has $.w: Str", '  sub show($self): Str = "main Box {$self.w}"', "}"])
        for alias, p in main_aliases.items():
            self.register_module(alias, mods[p], p)
        name = self.fresh_decl(["use_mods"], [])
        body = [f"sub {name}(): Unit {{"]
        for alias, p in main_aliases.items():
            body += ["  " + l for l in self.module_uses(alias, mods[p], 0)]
        if self.main_box:
            body.append('  $mine = Box(w: "here")')
            body.append("  print($mine.show())")
            body.append("  print($mine)")
        body.append("}")
        self.decls.append(body)
        self.subs.append(Sub(name, [], UNIT))

    @staticmethod
    def alias_table(paths):
        """Last path segment to module, the later import winning."""
        out = {}
        for p in paths:
            out.pop(p.split("/")[-1], None)
            out[p.split("/")[-1]] = p
        return out

    def module_members(self, path, k):
        """Which members a module declares, and the constants that tell
        its bodies apart."""
        opts = ["f", "name", "box", "shape", "cell", "maybe", "ident", "pair", "first", "mkcell", "mkmaybe"]
        if not self.on("generic"):
            opts = [o for o in opts if o not in ("cell", "maybe", "ident", "pair", "first", "mkcell", "mkmaybe")]
        if not self.on("modgeneric"):
            opts = [o for o in opts if o not in ("mkcell", "mkmaybe")]
        # what the back end refuses today (a module's generic sub giving its
        # own generic type) in few programs, so that the rest gets built
        got = {o for o in opts if self.chance(self.rk(0.6) if o.startswith("mk") else 0.6)} | {"f"}
        if "mkcell" in got:
            got.add("cell")
        if "mkmaybe" in got:
            got.add("maybe")
        return {"path": path, "k": k, "mul": self.r.randrange(2, 9), "has": got}

    def module_text(self, path, mods, imports):
        m = mods[path]
        k, mul, has, label = m["k"], m["mul"], m["has"], path.replace("/", "::")
        out = [f"import {q.replace('/', '::')}" for q in imports]
        if out:
            out.append("")
        out += [f"pub sub f($n: Int): Int = $n * {mul} + {k}"]
        if "name" in has:
            out += [f'pub sub name(): Str = "{label}"']
        if "box" in has:
            out += ["pub class Box {", "  has $.v: Int", "  has $.tag: Str",
                    f"  sub get($self): Int = $self.v + {k}",
                    f'  sub show($self): Str = "{label}.Box({{$self.v}}, {{$self.tag}})"',
                    "  sub bump($self, $d: Int): Box = Box(v: $self.v + $d, tag: $self.tag)", "}",
                    "pub sub mk($v: Int, $t: Str): Box = Box(v: $v, tag: $t)"]
        if "shape" in has:
            out += ["pub enum Shape {", "  Circle($r: Int)", "  Square($s: Int)", "  Blank",
                    f"  sub area($self): Int = match $self {{ Circle($r) {{ $r * $r * {k} }} "
                    f"Square($s) {{ $s * $s }} Blank {{ {k} }} }}",
                    f'  sub label($self): Str = "{label}"', "}",
                    "pub sub circle($r: Int): Shape = Circle($r)",
                    "pub sub square($s: Int): Shape = if $s > 2 { Square($s) } else { Blank }"]
        if "cell" in has:
            out += ["pub class Cell[T] {", "  has $.v: T", f'  sub show($self): Str = "{label}.Cell<{{$self.v}}>"',
                    "  sub val($self): T = $self.v", "}"]
        if "maybe" in has:
            out += ["pub enum Maybe[T] {", "  Got($v: T)", "  Nil",
                    f'  sub desc($self): Str = match $self {{ Got($x) {{ "{label} got {{$x}}" }} Nil {{ "{label} nil" }} }}',
                    "}"]
        if "ident" in has:
            out += ["pub sub ident[T]($x: T): T = $x"]
        if "pair" in has:
            out += [f'pub sub pair[T]($a: T, $b: T): Str = "{k}({{$a}}, {{$b}})"']
        if "first" in has:
            out += ["pub sub first[T](@xs: List[T], $d: T): T = @xs.get(0).unwrap_or($d)"]
        if "mkcell" in has:
            out += ["pub sub cell[T]($x: T): Cell[T] = Cell(v: $x)"]
        if "mkmaybe" in has:
            out += ["pub sub got[T]($x: T): Maybe[T] = Got($x)"]
        # what this module does with its own imports
        aliases = self.alias_table(imports)
        if aliases and "box" not in has and self.on("modtypes") and self.chance(self.rk(0.6) + 0.1):
            # a Box of its own, beside the imported module's values
            out += ["class Box {", "  has $.n: Str", f'  sub show($self): Str = "{label} own Box {{$self.n}}"', "}",
                    f'pub sub own(): Str = Box(n: "{label}").show()']
            m["own"] = True
        for alias, q in aliases.items():
            qm = mods[q]
            out += [f"pub sub via_{alias}($n: Int): Int = {alias}::f($n) + {k * 100}"]
            m.setdefault("via", []).append(alias)
            # subs taking the imported module's types by their bare names,
            # which this module does not declare (or does: then its own)
            peeks = []
            if self.on("modtypes") and "box" in qm["has"] and self.chance(0.5):
                out += [f'sub peek_{alias}($b: Box, $d: Int): Str = "{label} peeks {{$b.show()}} {{$b}} $d"']
                peeks.append(f'print(peek_{alias}({alias}::mk({self.r.randrange(0, 9)}, "p"), {k}))')
            if self.on("modtypes") and "shape" in qm["has"] and self.chance(0.5):
                out += [f'sub look_{alias}($s: Shape): Str = "{label} sees {{$s.label()}} {{$s.area()}}"']
                peeks.append(f"print(look_{alias}({alias}::circle({self.r.randrange(1, 5)})))")
            out += [f"pub sub use_{alias}(): Unit {{"]
            out += ["  " + l for l in self.module_uses(alias, qm, 1) + peeks]
            out += ["}"]
        return out

    def module_uses(self, alias, m, salt):
        """Statements of an importer that use module m through its alias,
        in groups whose order is random."""
        has = m["has"]
        n = lambda: str(self.r.randrange(0, 9))
        groups = [[f"print({alias}::f({n()}))"]]
        if "name" in has:
            groups.append([f'print("in " ~ {alias}::name())'])
        if "box" in has:
            b = f"$b{self.mark('')}"
            groups.append([f'{b} = {alias}::mk({n()}, "t{salt}")', f"print({b})", f"print({b}.show())",
                           f"print({b}.get())", f"print({b}.bump({n()}).show())"])
            if self.chance(0.5):
                groups.append([f'print({alias}::Box(v: {n()}, tag: "made").get())'])
        if "shape" in has:
            s = f"$s{self.mark('')}"
            groups.append([f"{s} = {alias}::circle({n()})", f"print({s})", f"print({s}.area())",
                           f"print({alias}::square({n()}).area())", f"print({s}.label())"])
        if "cell" in has:
            c = f"$c{self.mark('')}"
            val = self.pick(["2.5", '"w"', "7", "true"])
            groups.append([f"{c} = {alias}::Cell(v: {val})", f"print({c}.show())", f"print({c})"])
        if "ident" in has:
            groups.append([f'print({alias}::ident({n()}) + 1)', f'print({alias}::ident("id") ~ "!")'])
        if "pair" in has:
            groups.append([f'print({alias}::pair({n()}, {n()}))', f'print({alias}::pair("a", "b"))'])
        if "first" in has:
            groups.append([f"print({alias}::first([{n()}, 4], 0))", f'print({alias}::first(["q"].drop(1), "none"))'])
        if "mkcell" in has:
            c = f"$c{self.mark('')}"
            groups.append([f"{c} = {alias}::cell({n()})", f"print({c}.show())", f"print({c}.val())"])
        if "mkmaybe" in has:
            groups.append([f'print({alias}::got("g").desc())', f"print({alias}::got({n()}))"])
        for via in m.get("via", []):
            groups.append([f"print({alias}::via_{via}({n()}))", f"{alias}::use_{via}()"])
        if m.get("own"):
            groups.append([f"print({alias}::own())"])
        self.r.shuffle(groups)
        return [l for g in groups for l in g]

    def register_module(self, alias, m, path):
        """Module subs that random expressions of the main module may call."""
        self.subs.append(Sub(f"{alias}::f", [("$n", INT)], INT))
        if "name" in m["has"]:
            self.subs.append(Sub(f"{alias}::name", [], STR))
        for via in m.get("via", []):
            self.subs.append(Sub(f"{alias}::via_{via}", [("$n", INT)], INT))
            self.subs.append(Sub(f"{alias}::use_{via}", [], UNIT))
        if "ident" in m["has"]:
            def ident(g, t, ctx, d, alias=alias):
                if t not in SCALARS:
                    return []
                return [f"{alias}::ident({g.expr(t, ctx, d + 1)})"]
            self.generic_subs.append(Sub(f"{alias}::ident", [], None, tparams=("T",), expr=ident))
        if "pair" in m["has"]:
            def pair(g, t, ctx, d, alias=alias):
                if t != STR:
                    return []
                u = g.scalar()
                return [f"{alias}::pair({g.expr(u, ctx, d + 1)}, {g.expr(u, ctx, d + 1)})"]
            self.generic_subs.append(Sub(f"{alias}::pair", [], None, tparams=("T",), expr=pair))

    def gen_prelude_shadow(self):
        """A sub named like a prelude function, with a signature that fits
        every receiver the other generators call it on: a user sub wins over
        the prelude in both call forms, and the checker holds each call to
        the sub's own signature."""
        opts = [
            "sub count[T](@xs: List[T]): Int = 99",
            'sub trim($s: Str): Str = "[" ~ $s ~ "]"',
            'sub upper($s: Str): Str = $s ~ "!"',
            "sub reverse[T](@xs: List[T]): List[T] = @xs",
            "sub contains[T](@xs: List[T], $x: T): Bool = false",
            'sub join(@xs: List[Str], $sep: Str): Str = "joined"',
            'sub lower($s: Str): Str = "low"',
            "sub is_empty[T](@xs: List[T]): Bool = true",
        ]
        text = self.pick(opts)
        self.used_names.add(text[4:].split("(")[0].split("[")[0])
        self.decls.append([text])

    def gen_func_param(self):
        """A sub whose parameter is typed only Func, called with lambdas of
        several result types."""
        name = self.fresh_decl(["show_f", "call_f"], ["vorn_fn_t"])
        self.decls.append([f"sub {name}($f: Func, $x: Int): Unit {{", "  print($f($x))", "}"])

        def call(g, ctx, d, name=name):
            rt = g.scalar()
            x = g.fresh()
            g.push(True)
            g.bind(x, INT)
            body = g.expr(rt, ctx.but(lam=True, ret=rt, topic=False), d + 2)
            g.pop()
            return f"{name}(sub({x}: Int): {tname(rt)} = {body}, {g.simple(INT, ctx)})"
        s = Sub(name, [], UNIT, expr=call)
        self.subs.append(s)

    def gen_recursion(self):
        """A recursive sub; rarely one that goes deep with a list local."""
        name = self.fresh_decl(["rec", "depth", "walk"], ["goto"])
        n = self.pick(["10", "500", "3000", "20000", "95000"])
        self.decls.append([f"sub {name}($n: Int, @acc: List[Int]): Int {{",
                           f"  if $n <= 0 {{ @acc.count() }} else {{ {name}($n - 1, @acc) + 1 }}", "}"])
        s = Sub(name, [("$n", INT), ("@acc", List(INT))], INT)
        s.fixed_args = n
        self.subs.append(s)

    def gen_generic_class(self):
        self.gen_class(generic=True)

    def gen_grammar(self):
        g = self.fresh_decl(["Csv", "KV", "Sum", "Words", "Parens", "Num"])
        kind_ = self.pick(["list", "kv", "sum", "words", "parens"])
        if kind_ == "list":
            body = ["  rule TOP { <item> ',' <TOP> | <item> }", "  token item { \\d+ | [a-z]+ }"]
            inputs = ["1,2,3", "a, b ,c", "1,,2", "", "x", "9 , 10"]
            caps = ["item"]
        elif kind_ == "kv":
            body = ["  rule TOP { <key> '=' <val> }", "  regex key { [a-z_]+ }", "  token val { '\"' [^\"]* '\"' | \\d+ }"]
            inputs = ['a=1', 'name = "x y"', 'A=1', 'k=', 'k="q"']
            caps = ["key", "val"]
        elif kind_ == "sum":
            body = ["  rule TOP { <term> '+' <term> }", "  rule term { <digit> <digit> | <digit> }", "  token digit { \\d }"]
            inputs = ["1+2", "12 + 3", "1+", "123+4", " 1+2"]
            caps = ["term", "digit"]
        elif kind_ == "words":
            body = ["  token TOP { <word> <rest> }", "  token rest { ' ' <word> <rest> | ' ' <word> | }",
                    "  token word { [a-zé]+ }"]
            inputs = ["the quick fox", "été ok", "a  b", "one", ""]
            caps = ["word", "rest"]
        else:
            body = ["  token TOP { '(' <inner> ')' | '(' ')' }", "  rule inner { <TOP> }"]
            inputs = ["()", "(())", "(()", "", "((()))"]
            caps = ["inner"]
        self.decls.append([f"grammar {g} {{"] + body + ["}"])
        self.grammars.append((g, inputs, caps))

    def grammar_stmts(self, ctx):
        ind = self.ind(ctx.depth)
        g, inputs, caps = self.pick(self.grammars)
        out = []
        t = self.fresh("t")
        c = self.pick(caps)
        out.append(ind + f"for {t} in [{', '.join(self.py_str(x) for x in self.r.sample(inputs, min(3, len(inputs))))}] {{")
        out.append(ind + f"  match {g}.parse({t}) {{")
        if self.chance(self.rk(0.7)):
            out.append(ind + f"    Some($b) {{ print(\"yes \" ~ $b.text ~ \" \" ~ $b<{c}>.map(sub($n: Bush): Str {{ $n.text }}).unwrap_or(\"-\")) }}")
        else:
            out.append(ind + f"    Some($b) {{ print(\"yes \" ~ $b.text ~ \" \" ~ (match $b<{c}> {{ Some($n) {{ $n.text }} None {{ \"-\" }} }})) }}")
        out.append(ind + "    None { print(\"no\") }")
        out.append(ind + "  }")
        out.append(ind + "}")
        return out

    # ---- the program ------------------------------------------------------
    def section(self, idx):
        """A sub called from main with a random body; some return values."""
        name = f"sec{idx}"
        ret = self.wpick([(4, UNIT), (1, INT), (1 * self.w["carrier"], "opt"), (1 * self.w["carrier"], "res"),
                          (0.7, STR)])
        if ret == "opt":
            ret = Opt(self.elem_type())
        elif ret == "res":
            ret = Res(self.elem_type(), STR)
        self.push(True)
        ctx = Ctx(ret=ret, depth=0)
        lines = []
        res = self.result_var(ret, lines) if ret != UNIT and self.chance(0.5) else None
        got, last_t = self.stmts(ctx, self.r.randrange(3, 9))
        lines += got
        if self.grammars and self.chance(0.5):
            lines += self.grammar_stmts(ctx)
        if res:
            lines.append(f"  {res} = {self.expr(ret, ctx.but(typed=True), 0)}")
            lines.append(f"  {res}")
        elif ret != UNIT:
            lines += self.tail_lines(self.expr(ret, ctx.but(tail=True, typed=True), 0), "  ", ret)
        elif last_t != UNIT:
            lines.append(f'  print("{self.mark("end")}")')
        self.pop()
        head = f"sub {name}()" + (f": {tname(ret)}" if ret != UNIT else self.pick(["", ": Unit"]))
        self.decls.append([head + " {"] + lines + ["}"])
        return name, ret

    def program(self):
        r = self.r
        # declarations the bodies can use
        for _ in range(r.randrange(0, 3) if self.w["enum"] >= 1 else r.randrange(0, 2) if self.w["enum"] else 0):
            self.gen_enum()
        if self.chance(0.3 * self.w["generic"] * (self.w["enum"] > 0)):
            self.gen_enum(generic=True)
            if self.chance(0.3):
                # a later generic enum with a variant of the same name: the
                # name now makes the later enum's values
                first = self.enums[-1]
                vn = first.variants[0][0]
                if len(first.variants) > 1:
                    self.gen_enum(generic=True, shared=vn)
                    first.shadowed.add(vn)
        for _ in range(r.randrange(0, 3) if self.w["class"] >= 1 else r.randrange(0, 2) if self.w["class"] else 0):
            self.gen_class()
        if self.chance(0.35 * self.w["generic"] * (self.w["class"] > 0)):
            self.gen_generic_class()
        self.gen_generics()
        if self.chance(0.3 * self.w["regex"]):
            self.gen_grammar()
        self.scopes = []
        self.push(True)   # the module scope: nothing bound
        for _ in range(r.randrange(1, 5)):
            self.gen_helper()
        if self.odd_names and self.chance(0.3):
            self.gen_name_clashes()
        if self.on("modules"):
            if self.chance(0.12):
                self.gen_modules()
            elif self.chance(0.05):
                self.gen_module()
        if self.chance(0.06) and self.on("prelude"):
            self.gen_prelude_shadow()
        if self.chance(0.05) and self.on("recursion"):
            self.gen_recursion()
        if self.chance(0.1) and self.on("functype"):
            self.gen_func_param()
        self.gen_stress()
        secs = [self.section(i) for i in range(r.randrange(2, 5))]
        main = ["sub main(): Int {"]
        if self.chance(0.03) and self.on("odd"):
            # main ends early with a value of another kind than Int; its
            # result is left unwritten, or the checker compares the return
            main = ["sub main() {"]
            v = self.pick(["true", "1.5", '"text"', "[1]"])
            main.append(f"  if {self.pick(['true', 'false', '1 < 2'])} {{")
            main.append(f"    return {v}")
            main.append("  } else {")
            main.append(f"    {v}")
            main.append("  }")
        for call in self.main_calls:
            main.append(f"  {call}")
        for name, ret in secs:
            if ret == UNIT:
                main.append(f"  {name}()" if self.chance(0.8) or not self.on("unit") else f"  print({name}())")
            else:
                main.append(f"  print({name}())")
        code = "0"
        if self.chance(0.15):
            code = self.pick(["3", "255", "256", "-1", "42"])
        main += self.tail_lines(code, "  ")
        main.append("}")
        out = [f"import {m}" for m in self.module_imports or [m for m, _ in self.modules]]
        if out:
            out.append("")
        for dcl in self.decls:
            out += dcl
            out.append("")
        out += main
        # Imported modules follow, each after a line "#### module NAME"
        # (a comment to vorn); tools/native_diff.py writes them beside the
        # program as NAME.vorn.
        for m, text in self.modules:
            out += ["", f"#### module {m}"] + text
        return "\n".join(out) + "\n"


def generate(seed, without=()):
    return Gen(seed, without).program()


class ScalarGen:
    """Programs of Int, Float and Bool values and control flow alone: subs
    with scalar parameters and results calling each other (printing as they
    run, so the order of evaluation shows), recursion (now and then past the
    call-depth limit), `mut` and shadowing bindings in nested blocks, while
    loops with counters, for loops over ranges, if-expressions, early
    returns, Int and Float edge values, overflow and division by zero, and a
    main that may give an exit status. Now and then generic subs (of one or
    two type parameters, calling each other and themselves, at every scalar
    type) and imported modules of such subs, public and private, among them
    two whose paths end alike (a/util and b/util)."""

    TYPES = (INT, FLT, BOOL)

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.subs = []      # (name as called, [param types], result type)
        self.generics = []  # (name as called, form) of the generic subs callable here
        self.modules = []   # (path with "/", lines)
        self.scopes = []    # lists of [name, type, mut, assignable]
        self.counter = 0
        self.lines = []

    def chance(self, p):
        return self.r.random() < p

    def fresh(self, base="v"):
        self.counter += 1
        return f"${base}{self.counter}"

    def visible(self, t=None, assignable=False):
        seen, out = set(), []
        for scope in reversed(self.scopes):
            for v in reversed(scope):
                if v[0] in seen:
                    continue
                seen.add(v[0])
                if (t is None or v[1] == t) and (not assignable or (v[2] and v[3])):
                    out.append(v)
        return out

    def lit(self, t):
        if t == INT:
            if self.chance(0.1):
                return self.r.choice(["9223372036854775807", "-9223372036854775807", "4611686018427387904",
                                      "3037000499", "-1"])
            return str(self.r.randrange(-5, 40))
        if t == FLT:
            if self.chance(0.1):
                return self.r.choice(["1e308", "0.1", "-0.0", "2.5e-10", "1e+300", "0.0"])
            return self.r.choice(["0.5", "1.25", "3.0", "-2.75", "10.0", "0.1"])
        return self.r.choice(["true", "false"])

    def weighted(self, options):
        """One choice of (weight, choice) pairs, by weight."""
        x = self.r.uniform(0, sum(w for w, _ in options))
        for w, c in options:
            x -= w
            if x <= 0:
                return c
        return options[-1][1]

    def expr(self, t, d):
        vs = self.visible(t)
        options = [(3, "lit")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(4, "op"), (1, "neg"), (1, "if")]
            if any(s[2] == t for s in self.subs):
                options.append((2, "call"))
            if self.generics and (t == INT or any(f != "count" for _, f in self.generics)):
                options.append((2, "gcall"))
        c = self.weighted(options)
        if c == "lit":
            return self.lit(t)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "gcall":
            return self.generic_call(t, d)
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == t])
            return f"{name}({', '.join(self.expr(p, d + 1) for p in params)})"
        if c == "if":
            arms = "".join(f" else if {self.expr(BOOL, d + 1)} {{ {self.expr(t, d + 1)} }}"
                           for _ in range(self.r.choice([0, 0, 1, 3])))
            return (f"(if {self.expr(BOOL, d + 1)} {{ {self.expr(t, d + 1)} }}{arms} "
                    f"else {{ {self.expr(t, d + 1)} }})")
        if t == BOOL:
            if c == "neg":
                return f"!({self.expr(BOOL, d + 1)})"
            form = self.r.randrange(3)
            if form == 0:
                return f"({self.expr(BOOL, d + 1)} {self.r.choice(['&&', '||'])} {self.expr(BOOL, d + 1)})"
            u = self.r.choice([INT, FLT, BOOL]) if form == 1 else self.r.choice([INT, FLT])
            ops = ["==", "!="] if u == BOOL else ["<", "<=", ">", ">=", "==", "!="]
            return f"({self.expr(u, d + 1)} {self.r.choice(ops)} {self.expr(u, d + 1)})"
        if c == "neg":
            return f"(-({self.expr(t, d + 1)}))"
        op = self.r.choice(["+", "-", "*", "+", "-", "*", "/", "%", "**"])
        if op == "**":
            exp = str(self.r.randrange(0, 5)) if t == INT else self.lit(FLT)
            return f"({self.expr(t, d + 1)} ** {exp})"
        return f"({self.expr(t, d + 1)} {op} {self.expr(t, d + 1)})"

    # The generic subs, by form: generic_lines writes the declaration,
    # generic_call a call of it at a type.
    GENERIC_FORMS = ("id", "pick", "first", "nest", "rec", "count")

    def generic_lines(self, name, form, uses, pub):
        head = "pub sub " if pub else "sub "
        if form == "id":
            return [f"{head}{name}[T]($x: T): T = $x"]
        if form == "pick":
            return [f"{head}{name}[T]($c: Bool, $a: T, $b: T): T = if $c {{ $a }} else {{ $b }}"]
        if form == "first":
            return [f"{head}{name}[T, U]($a: T, $b: U): T {{", "  print($b)", "  $a", "}"]
        if form == "nest":
            # A generic sub calling a generic sub: the inner call's
            # substitution composes with this one's.
            inner = self.r.choice(uses)
            form2 = dict(self.generics).get(inner)
            call = {"id": f"{inner}($x)", "pick": f"{inner}(true, $y, $x)", "first": f"{inner}($x, $z)",
                    "rec": f"{inner}(2, $x)"}.get(form2, "$x")
            return [f"{head}{name}[T, U]($x: T, $y: T, $z: U): T {{", "  print($z)", f"  $w = {call}", "  $w", "}"]
        if form == "rec":
            return [f"{head}{name}[T]($n: Int, $x: T): T = if $n <= 0 {{ $x }} else {{ {name}($n - 1, $x) }}"]
        return [f"{head}{name}[T]($x: T, $n: Int): Int {{", "  print($x)", "  $n * 2", "}"]

    def generic_call(self, t, d):
        name, form = self.r.choice([g for g in self.generics if g[1] != "count" or t == INT])
        e = lambda u: self.expr(u, d + 1)
        if form == "id":
            return f"{name}({e(t)})"
        if form == "pick":
            return f"{name}({e(BOOL)}, {e(t)}, {e(t)})"
        if form == "first":
            return f"{name}({e(t)}, {e(self.r.choice(self.TYPES))})"
        if form == "nest":
            return f"{name}({e(t)}, {e(t)}, {e(self.r.choice(self.TYPES))})"
        if form == "rec":
            return f"{name}({self.r.randrange(0, 4)}, {e(t)})"
        return f"{name}({e(self.r.choice(self.TYPES))}, {e(INT)})"

    def generic_decls(self, prefix, pub):
        """A few generic subs, each able to call the ones before it; gives
        their lines and the public ones."""
        out, public = [], []
        for k in range(self.r.randrange(1, 4)):
            name = f"{prefix}g{k}"
            have = [n for n, f in self.generics if f in ("id", "pick", "first", "rec")]
            form = self.r.choice([f for f in self.GENERIC_FORMS if f != "nest" or have])
            shown = pub and self.chance(0.8)
            out += self.generic_lines(name, form, have, shown) + [""]
            self.generics.append((name, form))
            if shown:
                public.append((name, form))
        return out, public

    def module(self, path, imports):
        """A module of subs and generic subs: some public, the rest called
        only inside it. `imports` are (path, its public subs, its public
        generic subs) of the modules it imports. Gives its own public ones."""
        saved = (self.subs, self.generics)
        self.subs, self.generics = [], []
        lines = [f"import {p.replace('/', '::')}" for p, _, _ in imports] + [""]
        for p, subs, gens in imports:
            alias = p.split("/")[-1]
            self.subs += [(f"{alias}::{n}", ps, r) for n, ps, r in subs]
            self.generics += [(f"{alias}::{n}", f) for n, f in gens]
        pub_gens = []
        if self.chance(0.6):
            more, pub_gens = self.generic_decls("m", True)
            lines += more
        public = []
        for k in range(self.r.randrange(1, 4)):
            sub_lines = self.sub(k, "mf")
            if self.chance(0.7):
                sub_lines[0] = "pub " + sub_lines[0]
                public.append(self.subs[-1])
            lines += sub_lines + [""]
        self.modules.append((path, lines))
        self.subs, self.generics = saved
        return public, pub_gens

    def bind(self, name, t, mut, assignable=True):
        self.scopes[-1].append([name, t, mut, assignable])

    def block(self, ind, n, ret, loop=0):
        out = []
        for _ in range(n):
            out += self.stmt(ind, ret, loop)
        return out

    def stmt(self, ind, ret, loop):
        p = "  " * ind
        c = self.r.choice(["print", "print", "bind", "mut", "set", "set", "if", "while", "for", "shadow", "ret"])
        if c == "print" or (c == "set" and not self.visible(assignable=True)):
            t = self.r.choice(self.TYPES)
            return [p + f"print({self.expr(t, 0)})"]
        if c in ("bind", "mut"):
            t = self.r.choice(self.TYPES)
            name = self.fresh()
            line = p + ("mut " if c == "mut" else "") + f"{name} = {self.expr(t, 0)}"
            self.bind(name, t, c == "mut")
            return [line]
        if c == "set":
            name, t, _, _ = self.r.choice(self.visible(assignable=True))
            return [p + f"{name} = {self.expr(t, 0)}"]
        if c == "shadow":
            # An immutable name of an outer block bound anew in an inner one.
            outer = [v for v in self.visible() if not v[2] and v not in self.scopes[-1]]
            if not outer:
                return [p + f"print({self.expr(INT, 0)})"]
            name, t, _, _ = self.r.choice(outer)
            self.bind(name, t, False)
            return [p + f"{name} = {self.expr(t, 0)}"]
        if ind > 4 and c in ("if", "while", "for"):
            c = "print"
            return [p + f"print({self.expr(BOOL, 0)})"]
        if c == "if":
            out = [p + f"if {self.expr(BOOL, 0)} {{"]
            self.scopes.append([])
            out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop)
            out.append(p + "  print(0)")
            self.scopes.pop()
            for _ in range(self.r.choice([0, 0, 1, 2])):
                out.append(p + f"}} else if {self.expr(BOOL, 0)} {{")
                self.scopes.append([])
                out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop)
                out.append(p + "  print(2)")
                self.scopes.pop()
            if self.chance(0.5):
                out.append(p + "} else {")
                self.scopes.append([])
                out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop)
                out.append(p + "  print(1)")
                self.scopes.pop()
            return out + [p + "}"]
        if c == "while":
            i = self.fresh("i")
            out = [p + f"mut {i} = 0", p + f"while {i} < {self.r.randrange(0, 5)} {{"]
            self.bind(i, INT, True, assignable=False)
            self.scopes.append([])
            out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop + 1)
            out.append(p + f"  {i} = {i} + 1")
            self.scopes.pop()
            return out + [p + "}"]
        if c == "for":
            k = self.fresh("k")
            lo, hi = self.r.randrange(-2, 3), self.r.randrange(-1, 5)
            rng = f"{lo}..{hi}" if self.chance(0.5) else f"{lo}..<{hi}"
            out = [p + f"for {k} in {rng} {{"]
            self.scopes.append([])
            self.bind(k, INT, False, assignable=False)
            out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop + 1)
            self.scopes.pop()
            return out + [p + "}"]
        # an early return, from a branch whose other side goes on
        if ret == UNIT:
            return [p + f"if {self.expr(BOOL, 0)} {{", p + "  print(-1)", p + "  return", p + "}"]
        r = self.fresh("r")
        return [p + f"if {self.expr(BOOL, 0)} {{", p + f"  return {self.expr(ret, 0)}",
                p + "} else {", p + f"  {r} = {self.expr(ret, 0)}", p + f"  {r}", p + "}"]

    def sub(self, k, prefix="f"):
        name = f"{prefix}{k}"
        params = [self.r.choice(self.TYPES) for _ in range(self.r.randrange(0, 4))]
        ret = self.r.choice(self.TYPES + (UNIT,))
        self.scopes = [[]]
        names = []
        for t in params:
            n = self.fresh("p")
            names.append(n)
            self.bind(n, t, False, assignable=False)
        head = ", ".join(f"{n}: {t}" for n, t in zip(names, params))
        lines = [f"sub {name}({head}): {ret} {{", f"  print({k})"]
        lines += self.block(1, self.r.randrange(0, 4), ret)
        if ret != UNIT:
            # A tail line of its own could continue the line before it.
            r = self.fresh("r")
            lines += [f"  {r} = {self.expr(ret, 0)}", f"  {r}"]
        lines.append("}")
        self.subs.append((name, params, ret))
        return lines

    def program(self):
        out = []
        if self.chance(0.2):
            depth = self.r.choice([10, 1000, 99990, 100001])
            out += ["sub down($n: Int): Int {", "  if $n <= 0 { 0 } else { 1 + down($n - 1) }", "}", ""]
            self.subs.append(("down", [INT], INT))
            self.lines.append(f"  print(down({depth}))")
        if self.chance(0.35):
            # Modules: a/util, and now and then b/util reached through x
            # (its path ends like a/util's); main imports a::util and x.
            pub_a, gen_a = self.module("a/util", [])
            imports = [("a/util", pub_a, gen_a)]
            if self.chance(0.5):
                pub_b, gen_b = self.module("b/util", [])
                pub_x, gen_x = self.module("x", [("b/util", pub_b, gen_b)])
                imports.append(("x", pub_x, gen_x))
            out = [f"import {p.replace('/', '::')}" for p, _, _ in imports] + [""] + out
            for p, subs, gens in imports:
                alias = p.split("/")[-1]
                self.subs += [(f"{alias}::{n}", ps, r) for n, ps, r in subs]
                self.generics += [(f"{alias}::{n}", f) for n, f in gens]
        if self.chance(0.4):
            out += self.generic_decls("", False)[0]
        for k in range(self.r.randrange(0, 5)):
            out += self.sub(k) + [""]
        status = self.chance(0.3)
        self.scopes = [[]]
        out.append("sub main(): Int {" if status else "sub main() {")
        out += self.lines
        out += self.block(1, self.r.randrange(2, 8), INT if status else UNIT)
        if status:
            out += ["  $status = " + str(self.r.randrange(0, 4)), "  $status"]
        out.append("}")
        text = "\n".join(out) + "\n"
        for path, lines in self.modules:
            text += f"#### module {path}\n" + "\n".join(lines) + "\n"
        return text


def generate_scalar(seed):
    return ScalarGen(seed).program()


class StringGen(ScalarGen):
    """Scalar programs with Str values as well: literals (escapes, non-ASCII,
    the empty text), `~` chains, interpolation of sigil names and braced
    pieces of every scalar type, Str comparisons, trim/upper/lower in both
    call forms, Str parameters and results, and mutable texts grown by
    `$s = $s ~ x` and `$s = "$s..."` in loops, where the back end
    appends in place. Every text made is released, which the sanitized
    builds check."""

    TYPES = (INT, FLT, BOOL, STR, STR)
    LITS = ['""', '"a"', '"xy"', '"q q"', '" pad "', '"é"', '"日本"', '"A-b"', '"t\\tab"', '"n\\nl"',
            '"\\$x"', '"{{"', '\'raw\'', '"Zz"', '"b"']

    def lit(self, t):
        if t == STR:
            return self.r.choice(self.LITS).replace('{{', '\\{')
        return super().lit(t)

    # A piece of an interpolation: a name, or braces around a shallow value
    # that holds no quote.
    def piece(self):
        t = self.r.choice([INT, FLT, BOOL, STR])
        vs = self.visible(t)
        if vs and self.chance(0.5):
            name = self.r.choice(vs)[0]
            return name + "-" if self.chance(0.5) else "{" + name + "}"
        if t == STR:
            return "{" + (self.r.choice(vs)[0] + ".upper()" if vs else "1") + "}"
        return "{" + self.expr(t, 3) + "}"

    def interp(self):
        parts = []
        for _ in range(self.r.randrange(1, 4)):
            if self.chance(0.6):
                parts.append(self.r.choice(["<", "x", " ", "=", ""]))
            parts.append(self.piece())
        if self.chance(0.5):
            parts.append(self.r.choice([">", "!", ""]))
        return '"' + "".join(parts) + '"'

    def expr(self, t, d):
        if t == BOOL and d < 3 and self.chance(0.25):
            op = self.r.choice(["<", "<=", ">", ">=", "==", "!="])
            return f"({self.expr(STR, d + 1)} {op} {self.expr(STR, d + 1)})"
        if t != STR:
            return super().expr(t, d)
        vs = self.visible(STR)
        options = [(3, "lit")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(4, "cat"), (2, "interp"), (1, "case"), (1, "if")]
            if any(s[2] == STR for s in self.subs):
                options.append((2, "call"))
        c = self.weighted(options)
        if c == "lit":
            return self.lit(STR)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "cat":
            return f"({self.expr(STR, d + 1)} ~ {self.expr(STR, d + 1)})"
        if c == "interp":
            return self.interp()
        if c == "case":
            f = self.r.choice(["trim", "upper", "lower"])
            inner = self.expr(STR, d + 1)
            return f"{f}({inner})" if self.chance(0.5) else f"({inner}).{f}()"
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == STR])
            return f"{name}({', '.join(self.expr(p, d + 1) for p in params)})"
        arms = "".join(f" else if {self.expr(BOOL, d + 1)} {{ {self.expr(STR, d + 1)} }}"
                       for _ in range(self.r.choice([0, 0, 1])))
        return f"(if {self.expr(BOOL, d + 1)} {{ {self.expr(STR, d + 1)} }}{arms} else {{ {self.expr(STR, d + 1)} }})"

    def stmt(self, ind, ret, loop):
        texts = [v for v in self.visible(STR, assignable=True)]
        if texts and self.chance(0.3):
            p = "  " * ind
            name = self.r.choice(texts)[0]
            if self.chance(0.5):
                return [p + f"{name} = {name} ~ {self.expr(STR, 1)}"]
            return [p + f'{name} = "{name}|' + self.interp()[1:]]
        if self.chance(0.1):
            # A value no one reads.
            # (Not opening with a parenthesis, which would continue the line before.)
            return ["  " * ind + f'"u" ~ {self.expr(STR, 1)}', "  " * ind + "print(5)"]
        return super().stmt(ind, ret, loop)


def generate_strings(seed):
    return StringGen(seed).program()


LI, LF, LB, LS, LLI = "List[Int]", "List[Float]", "List[Bool]", "List[Str]", "List[List[Int]]"
LISTS = (LI, LF, LB, LS, LLI)


def elem_of(t):
    return t[5:-1]


class ListGen(StringGen):
    """Programs of the --strings kind with lists as well: literals flat and
    of lists, `@` bindings (mutable ones bound again, in loops too), `for`
    over lists, indexing (now and then out of bounds), equality, print and
    interpolation of lists, list parameters and results, and the list
    built-ins that take no function: count, is_empty, sum, min, max,
    contains, join, reverse, take, drop, sort, split and lines. Every list
    made is released, which the sanitized builds check."""

    def lfresh(self):
        self.counter += 1
        return f"@l{self.counter}"

    def list_expr(self, t, d):
        el = elem_of(t)
        vs = self.visible(t)
        options = [(3, "lit")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(2, "rev"), (2, "cut")]
            if el in (INT, FLT, STR):
                options.append((1, "sort"))
            if t == LS:
                options.append((2, "split"))
            if t == LI and self.visible(LLI):
                options.append((2, "row"))
            if any(s[2] == t for s in self.subs):
                options.append((2, "call"))
        c = self.weighted(options)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "rev":
            inner = self.list_expr(t, d + 1)
            return f"reverse({inner})" if self.chance(0.5) else f"{inner}.reverse()"
        if c == "cut":
            f = self.r.choice(["take", "drop"])
            return f"{f}({self.list_expr(t, d + 1)}, {self.r.randrange(-1, 5)})"
        if c == "sort":
            return f"sort({self.list_expr(t, d + 1)})"
        if c == "split":
            sep = self.r.choice(['" "', '","', '""', '"a"'])
            if self.chance(0.2):
                return f"lines({self.expr(STR, d + 1)})"
            return f"split({self.expr(STR, d + 1)}, {sep})"
        if c == "row":
            return f"{self.r.choice(self.visible(LLI))[0]}[{self.r.randrange(0, 3)}]"
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == t])
            return f"{name}({', '.join(self.expr(p, d + 1) for p in params)})"
        n = self.r.randrange(1, 5)
        return "[" + ", ".join(self.expr(el, d + 1) for _ in range(n)) + "]"

    def expr(self, t, d):
        if t in LISTS:
            return self.list_expr(t, d)
        if d < 3 and self.chance(0.3):
            lt = self.r.choice([LI, LI, LF, LS, LB, LLI])
            el = elem_of(lt)
            if t == INT and self.chance(0.3):
                return f"{self.list_expr(lt, d + 1)}.count()"
            if t == INT and lt == LI and self.chance(0.4):
                return f"sum({self.list_expr(LI, d + 1)})"
            if t == FLT and self.chance(0.3):
                f = self.r.choice(["sum", "max", "min"])
                return f"{f}({self.list_expr(LF, d + 1)})"
            if t == INT and self.chance(0.2):
                f = self.r.choice(["max", "min"])
                return f"{f}({self.list_expr(LI, d + 1)})"
            if t == BOOL and self.chance(0.6):
                form = self.r.randrange(3)
                if form == 0:
                    return f"{self.list_expr(lt, d + 1)}.is_empty()"
                if form == 1 and lt != LLI:
                    return f"contains({self.list_expr(lt, d + 1)}, {self.expr(el, d + 1)})"
                if lt != LLI:
                    return f"({self.list_expr(lt, d + 1)} {self.r.choice(['==', '!='])} {self.list_expr(lt, d + 1)})"
            if t == STR and self.chance(0.5):
                if self.chance(0.5):
                    sep = self.r.choice(['","', '""', '"-"'])
                    return f"{self.list_expr(LS, d + 1)}.join({sep})"
                # An interpolated list: its piece holds no quote.
                vs = self.visible(lt)
                if vs:
                    return f'"<{{{self.r.choice(vs)[0]}}}>"'
                return f'"<{{[1, 2]}}>"'
            if t in (INT, FLT, BOOL, STR) and self.chance(0.5):
                src = {INT: LI, FLT: LF, BOOL: LB, STR: LS}[t]
                return f"{self.list_expr(src, d + 1)}[{self.r.randrange(0, 3) if self.chance(0.95) else 7}]"
        return super().expr(t, d)

    def stmt(self, ind, ret, loop):
        p = "  " * ind
        c = self.r.random()
        if c < 0.15:
            t = self.r.choice(LISTS)
            name = self.lfresh()
            mut = self.chance(0.4)
            # An empty literal takes its type from the annotation.
            init = f": {t} = []" if self.chance(0.15) else f" = {self.list_expr(t, 0)}"
            line = p + ("mut " if mut else "") + name + init
            self.bind(name, t, mut)
            return [line]
        lists = [v for v in self.visible(assignable=True) if v[1] in LISTS]
        if c < 0.17 and lists:
            return [p + f"{self.r.choice(lists)[0]} = []"]
        if c < 0.22:
            t = self.r.choice(LISTS)
            return [p + f"print({self.list_expr(t, 0)})"]
        if c < 0.3 and ind <= 4:
            t = self.r.choice(LISTS)
            x = self.fresh("x") if t != LLI else self.lfresh()
            out = [p + f"for {x} in {self.list_expr(t, 0)} {{"]
            self.scopes.append([])
            self.bind(x, elem_of(t), False, assignable=False)
            out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop + 1)
            self.scopes.pop()
            return out + [p + "}"]
        return super().stmt(ind, ret, loop)

    def sub(self, k, prefix="f"):
        if not self.chance(0.4):
            return super().sub(k, prefix)
        name = f"{prefix}{k}"
        lt = self.r.choice(LISTS)
        ret = self.r.choice([lt, INT, STR])
        self.scopes = [[]]
        ln = self.lfresh()
        n = self.fresh("p")
        self.bind(ln, lt, False, assignable=False)
        self.bind(n, INT, False, assignable=False)
        lines = [f"sub {name}({ln}: {lt}, {n}: Int): {ret} {{", f"  print({k})"]
        lines += self.block(1, self.r.randrange(0, 3), ret)
        r = self.fresh("r") if ret not in LISTS else self.lfresh()
        lines += [f"  {r} = {self.expr(ret, 0)}", f"  {r}", "}"]
        self.subs.append((name, [lt, INT], ret))
        return lines


def generate_lists(seed):
    return ListGen(seed).program()


class MapGen(StringGen):
    """String programs with maps of Str keys to Int, Float, Bool and Str
    values as well: literals (repeated keys, keys made at run time, values
    with effects), `%name` bindings and `mut` ones grown by `%m = %m.set(...)`
    and `remove` in loops (updated in place by the back end while the
    binding alone holds the map, copied first while a copy is kept
    elsewhere), lookups guarded by has_key and now and then of an absent
    key, loops in key order over a map the body sets again, equality, print
    and interpolation of maps, and maps as parameters and results of
    subs."""

    MAPS = tuple(f"Map[Str, {v}]" for v in (INT, FLT, BOOL, STR))
    KEYS = ['"a"', '"b"', '"c"', '"k1"', '""', '"é"', '"Ab"']

    def fresh_map(self):
        self.counter += 1
        return f"%m{self.counter}"

    def key(self, d):
        ks = [v[0] for v in self.visible(STR)]
        c = self.r.random()
        if c < 0.7 or d >= 3:
            return self.r.choice(self.KEYS)
        if c < 0.85 and ks:
            return self.r.choice(ks)
        return self.expr(STR, d + 1)

    def map_expr(self, t, d):
        return self.map_built(t, d, self.map_expr, depth=3, entries=5,
                              value=lambda val, d, empty_ok: self.expr(val, d + 1),
                              arg=lambda p, d: self.expr(p, d + 1), either_form=True)

    def map_built(self, t, d, again, depth, entries, value, arg, either_form):
        """A map of type t: a literal, a visible name, a call of a sub giving
        one, or `set`/`remove` on another made by `again`. value(val, d,
        empty_ok) makes an entry's value, arg(p, d) a call's argument;
        either_form writes the updates as methods or as functions."""
        val = t[len("Map[Str, "):-1]
        vs = self.visible(t)
        options = [(3, "lit")] + ([(5, "var")] if vs else [])
        if d < depth:
            options += [(3, "set"), (1, "remove")]
            if any(s[2] == t for s in self.subs):
                options.append((2, "call"))
        c = self.weighted(options)
        if c == "lit":
            pairs = [f"{self.key(d)}: {value(val, d, i > 0)}" for i in range(self.r.randrange(1, entries))]
            return "{" + ", ".join(pairs) + "}"
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == t])
            return f"{name}({', '.join(arg(p, d) for p in params)})"
        m = again(t, d + 1)
        k = self.key(d)
        args = f"{k}, {value(val, d, True)}" if c == "set" else k
        return f"{m}.{c}({args})" if not either_form or self.chance(0.5) else f"{c}({m}, {args})"

    def expr(self, t, d):
        if t in self.MAPS:
            return self.map_expr(t, d)
        maps = [v for v in self.visible() if v[1] in self.MAPS]
        if maps and d < 3 and self.chance(0.2):
            name, mt, _, _ = self.r.choice(maps)
            val = mt[len("Map[Str, "):-1]
            if t == BOOL:
                if self.chance(0.5):
                    return f"{name}.has_key({self.key(d)})"
                return f"({name} {self.r.choice(['==', '!='])} {self.map_expr(mt, d + 1)})"
            if t == STR and self.chance(0.4):
                return self.r.choice([f'"<{name}>"', f'"{{{name}}}!"'])
            if t == val:
                k = self.key(d)
                # In parentheses: an if's condition reads no index in braces.
                if self.chance(0.1):
                    return f"({name}{{{k}}})"
                return f"(if {name}.has_key({k}) {{ ({name}{{{k}}}) }} else {{ {self.expr(t, d + 1)} }})"
        return super().expr(t, d)

    def stmt(self, ind, ret, loop):
        p = "  " * ind
        if not self.chance(0.35):
            out = super().stmt(ind, ret, loop)
            # No early return of a map: the checker types a branch that
            # returns by the value it returns, so the if needs a map on its
            # other side too, and neither lowering builds an if of maps.
            if ret in self.MAPS and len(out) == 6 and out[1].lstrip().startswith("return "):
                out = [p + f"print({self.expr(INT, 0)})"]
            return out
        maps = [v for v in self.visible() if v[1] in self.MAPS]
        mine = [v for v in self.visible(assignable=True) if v[1] in self.MAPS]
        c = self.r.choice(["bind", "bind", "grow", "grow", "print", "for", "look"])
        if c == "look" and maps:
            # A lookup bound where no condition holds it: an if's condition
            # reads no index in braces.
            name, t, _, _ = self.r.choice(maps)
            val = t[len("Map[Str, "):-1]
            k, other, v = self.key(1), self.expr(val, 1), self.fresh()
            self.bind(v, val, False)
            return [p + f"{v} = if {name}.has_key({k}) {{ {name}{{{k}}} }} else {{ {other} }}"]
        if c == "grow" and mine:
            name, t, _, _ = self.r.choice(mine)
            val = t[len("Map[Str, "):-1]
            k = self.key(1)
            if self.chance(0.3):
                return [p + (f"{name} = {name}.remove({k})" if self.chance(0.5) else f"{name} = remove({name}, {k})")]
            v = self.expr(val, 1)
            return [p + (f"{name} = {name}.set({k}, {v})" if self.chance(0.5) else f"{name} = set({name}, {k}, {v})")]
        if c == "print" and maps:
            return [p + f"print({self.r.choice(maps)[0]})"]
        if c == "for" and maps and ind <= 4:
            name, t, _, _ = self.r.choice(maps)
            val = t[len("Map[Str, "):-1]
            k, v = self.fresh("k"), self.fresh("w")
            out = [p + f"for {k}, {v} in {name} {{"]
            self.scopes.append([])
            self.bind(k, STR, False, assignable=False)
            self.bind(v, val, False, assignable=False)
            out.append(p + f'  print("{k}={v}")')
            out += self.block(ind + 1, self.r.randrange(1, 3), ret, loop + 1)
            self.scopes.pop()
            return out + [p + "}"]
        t = self.r.choice(self.MAPS)
        name = self.fresh_map()
        mut = self.chance(0.6)
        if mut and self.chance(0.4):
            line = p + f"mut {name}: {t} = {{}}"
        else:
            line = p + ("mut " if mut else "") + f"{name} = {self.map_expr(t, 0)}"
        self.bind(name, t, mut)
        return [line]

    def sub(self, k, prefix="f"):
        name = f"{prefix}{k}"
        kinds = self.TYPES + self.MAPS
        params = [self.r.choice(kinds) for _ in range(self.r.randrange(0, 4))]
        ret = self.r.choice(kinds + (UNIT,))
        self.scopes = [[]]
        names = []
        for t in params:
            n = "%p" + self.fresh("p")[2:] if t in self.MAPS else self.fresh("p")
            names.append(n)
            self.bind(n, t, False, assignable=False)
        head = ", ".join(f"{n}: {t}" for n, t in zip(names, params))
        lines = [f"sub {name}({head}): {ret} {{", f"  print({k})"]
        lines += self.block(1, self.r.randrange(0, 4), ret)
        if ret != UNIT:
            r = self.fresh_map() if ret in self.MAPS else self.fresh("r")
            lines += [f"  {r} = {self.expr(ret, 0)}", f"  {r}"]
        lines.append("}")
        self.subs.append((name, params, ret))
        return lines


def generate_maps(seed):
    return MapGen(seed).program()



class NestedGen(MapGen):
    """Map programs with collections inside collections as well: maps of
    Str keys to lists of Int or Str and to maps of Int, and lists of such
    maps; literals with an empty list or map beside typed ones, `set` and
    `remove` in loops on `mut` bindings, lookups guarded by has_key bound
    to names of their own, loops over a map naming its list or map values
    with their sigils, loops over lists of maps, keys, values, reverse and
    take, print and interpolation, and nested maps as parameters and
    results of subs. Each inner value is shared with what holds it, so
    bindings set again and values kept past them test its counting."""

    NESTED = ("Map[Str, List[Int]]", "Map[Str, List[Str]]", "Map[Str, Map[Str, Int]]")
    LIST_OF_MAPS = "List[Map[Str, Int]]"

    def inner(self, val, d, empty_ok):
        """A value of a nested map's value type: a list or a flat map."""
        if empty_ok and self.chance(0.15):
            return "[]" if val.startswith("List") else "{}"
        if val.startswith("List"):
            elem = val[len("List["):-1]
            return "[" + ", ".join(self.expr(elem, d + 1) for _ in range(self.r.randrange(1, 4))) + "]"
        return "{" + ", ".join(f"{self.key(d)}: {self.expr(INT, d + 1)}" for _ in range(self.r.randrange(1, 3))) + "}"

    def nested_expr(self, t, d):
        return self.map_built(t, d, self.nested_expr, depth=2, entries=4, value=self.inner,
                              arg=lambda q, d: self.any_expr(q, d + 1), either_form=False)

    def list_of_maps(self, d):
        vs = self.visible(self.LIST_OF_MAPS)
        c = self.r.choice(["lit", "lit", "var", "var", "rows"]) if vs else "lit"
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "rows" and d < 2:
            return f"{self.list_of_maps(d + 1)}.{self.r.choice(['reverse()', 'take(2)', 'drop(1)'])}"
        return "[" + ", ".join(self.inner("Map[Str, Int]", d, i > 0) for i in range(self.r.randrange(1, 4))) + "]"

    def any_expr(self, t, d):
        if t in self.NESTED:
            return self.nested_expr(t, d)
        if t == self.LIST_OF_MAPS:
            return self.list_of_maps(d)
        return self.expr(t, d)

    def nested_stmt(self, ind, ret, loop):
        p = "  " * ind
        maps = [v for v in self.visible() if v[1] in self.NESTED]
        mine = [v for v in self.visible(assignable=True) if v[1] in self.NESTED]
        rows = [v for v in self.visible() if v[1] == self.LIST_OF_MAPS]
        c = self.r.choice(["bind", "bind", "grow", "grow", "look", "print", "for", "rows"])
        if c == "grow" and mine:
            name, t, _, _ = self.r.choice(mine)
            k = self.key(1)
            if self.chance(0.3):
                return [p + f"{name} = {name}.remove({k})"]
            return [p + f"{name} = {name}.set({k}, {self.inner(t[len('Map[Str, '):-1], 1, True)})"]
        if c == "look" and maps:
            name, t, _, _ = self.r.choice(maps)
            val = t[len("Map[Str, "):-1]
            k = self.key(1)
            v = self.fresh_map() if val.startswith("Map") else "@" + self.fresh("l")[1:]
            out = [p + f"if {name}.has_key({k}) {{", p + f"  {v} = {name}{{{k}}}", p + f"  print({v})"]
            self.scopes.append([])
            self.bind(v, val, False, assignable=False)
            if val.startswith("List"):
                out.append(p + f'  print("{{{v}.count()}} {{{v}}}")')
            else:
                out.append(p + f"  print({v}.keys())")
            out += self.block(ind + 1, self.r.randrange(0, 2), ret, loop)
            self.scopes.pop()
            return out + [p + "}"]
        if c == "print" and (maps or rows):
            name, t, _, _ = self.r.choice(maps + rows)
            if t == self.LIST_OF_MAPS:
                return [p + self.r.choice([f"print({name})", f'print("<{name}>")', f"print({name}.count())"])]
            return [p + self.r.choice([f"print({name})", f'print("{{{name}}}!")', f"print({name}.keys())",
                                       f"print({name}.values())"])]
        if c == "for" and maps and ind <= 4:
            name, t, _, _ = self.r.choice(maps)
            val = t[len("Map[Str, "):-1]
            k = self.fresh("k")
            v = self.r.choice(["$", "%" if val.startswith("Map") else "@"]) + self.fresh("w")[1:]
            out = [p + f"for {k}, {v} in {name} {{", p + f'  print("{k}={{{v}}}")']
            self.scopes.append([])
            self.bind(k, STR, False, assignable=False)
            out += self.block(ind + 1, self.r.randrange(0, 2), ret, loop + 1)
            self.scopes.pop()
            return out + [p + "}"]
        if c == "rows" and ind <= 4:
            if rows and self.chance(0.5):
                name = self.r.choice(rows)[0]
                one = self.fresh_map()
                out = [p + f"for {one} in {name} {{", p + f"  print({one}.keys())"]
                if self.chance(0.5):
                    out.append(p + f'  print("{{{one}}}")')
                return out + [p + "}"]
            name = "@" + self.fresh("rows")[1:]
            line = p + f"{name} = {self.list_of_maps(0)}"
            self.bind(name, self.LIST_OF_MAPS, False)
            return [line]
        t = self.r.choice(self.NESTED)
        name = self.fresh_map()
        mut = self.chance(0.6)
        if mut and self.chance(0.3):
            line = p + f"mut {name}: {t} = {{}}"
        else:
            line = p + ("mut " if mut else "") + f"{name} = {self.nested_expr(t, 0)}"
        self.bind(name, t, mut)
        return [line]

    def stmt(self, ind, ret, loop):
        if ret not in self.NESTED and self.chance(0.35):
            return self.nested_stmt(ind, ret, loop)
        out = super().stmt(ind, ret, loop)
        # No early return of a nested map: neither lowering builds the if.
        if ret in self.NESTED and len(out) == 6 and out[1].lstrip().startswith("return "):
            out = ["  " * ind + f"print({self.expr(INT, 0)})"]
        return out

    def expr(self, t, d):
        if t in self.NESTED or t == self.LIST_OF_MAPS:
            return self.any_expr(t, d)
        return super().expr(t, d)

    def sub(self, k, prefix="f"):
        if self.chance(0.5):
            return super().sub(k, prefix)
        name = f"{prefix}{k}"
        params = [self.r.choice(self.TYPES + self.NESTED) for _ in range(self.r.randrange(0, 3))]
        ret = self.r.choice(self.NESTED + (INT,))
        self.scopes = [[]]
        names = []
        for t in params:
            n = "%p" + self.fresh("p")[2:] if t in self.NESTED else self.fresh("p")
            names.append(n)
            self.bind(n, t, False, assignable=False)
        head = ", ".join(f"{n}: {t}" for n, t in zip(names, params))
        lines = [f"sub {name}({head}): {ret} {{", f"  print({k})"]
        lines += self.block(1, self.r.randrange(0, 4), ret)
        r = self.fresh_map() if ret in self.NESTED else self.fresh("r")
        lines += [f"  {r} = {self.any_expr(ret, 0)}", f"  {r}", "}"]
        self.subs.append((name, params, ret))
        return lines


def generate_nested(seed):
    return NestedGen(seed).program()

class ClassGen(StringGen):
    """String programs with classes as well: classes of Int, Float, Bool and
    Str fields, public and private, constructed with their fields written in
    any order (and run in the order declared), fields read with `.` and, in
    methods, as `$!x`; methods returning new instances, chained, and taking
    Int and Float arguments; associated functions; class values bound, set
    again in loops, chosen by if-expressions, passed to and returned from
    subs, printed and interpolated. What the back end builds of classes."""

    def __init__(self, seed):
        super().__init__(seed)
        self.classes = []  # (name, [(mark, field, type)])

    def cls_fields(self, name):
        return next(fs for n, fs in self.classes if n == name)

    def construct(self, name, d):
        items = [(f, self.expr(t, d + 1)) for _, f, t in self.cls_fields(name)]
        self.r.shuffle(items)
        return f"{name}({', '.join(f'{f}: {v}' for f, v in items)})"

    # A value of the class `name`.
    def cexpr(self, name, d):
        vs = self.visible(name)
        options = [(2, "new")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(2, "with"), (1, "if")]
            if any(s[2] == name for s in self.subs):
                options.append((2, "call"))
        c = self.weighted(options)
        if c == "new" or (c == "with" and not vs):
            return self.construct(name, d)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "with":
            m, t = self.r.choice([(f"with_{f}", t) for _, f, t in self.cls_fields(name) if t in (INT, FLT)] +
                                 [("again", INT)])
            return f"{self.cexpr(name, d + 1)}.{m}({self.expr(t, d + 1)})"
        if c == "call":
            sub, params, _ = self.r.choice([s for s in self.subs if s[2] == name])
            return f"{sub}({', '.join(self.arg(p, d + 1) for p in params)})"
        return f"(if {self.expr(BOOL, d + 1)} {{ {self.cexpr(name, d + 1)} }} else {{ {self.cexpr(name, d + 1)} }})"

    def arg(self, t, d):
        return self.cexpr(t, d) if t in dict(self.classes) else self.expr(t, d)

    def expr(self, t, d):
        if t in dict(self.classes):
            return self.cexpr(t, d)
        readable = [(v[0], f) for n, fs in self.classes for v in self.visible(n) for m, f, ft in fs
                    if ft == t and m == "."]
        if t != UNIT and readable and self.chance(0.3):
            v, f = self.r.choice(readable)
            return f"{v}.{f}"
        if d < 3 and self.classes and t in (STR, INT) and self.chance(0.15):
            name = self.r.choice(self.classes)[0]
            if t == STR:
                return f"{self.cexpr(name, d + 1)}.text()"
            return f"{self.cexpr(name, d + 1)}.sum()"
        return super().expr(t, d)

    def piece(self):
        vs = [v for n, _ in self.classes for v in self.visible(n)]
        if vs and self.chance(0.3):
            name = self.r.choice(vs)[0]
            return name + " " if self.chance(0.5) else "{" + name + "}"
        return super().piece()

    def stmt(self, ind, ret, loop):
        if not self.classes or not self.chance(0.35):
            return super().stmt(ind, ret, loop)
        p = "  " * ind
        name = self.r.choice(self.classes)[0]
        c = self.r.choice(["bind", "mut", "set", "print", "grow"])
        if c == "set" or c == "grow":
            cands = [v for v in self.visible(name, assignable=True)]
            if cands:
                v = self.r.choice(cands)[0]
                if c == "set":
                    return [p + f"{v} = {self.cexpr(name, 0)}"]
                k = self.fresh("k")
                return [p + f"for {k} in 0..{self.r.randrange(0, 4)} {{", p + f"  {v} = {v}.again({k})",
                        p + f"  print({v})", p + "}"]
            c = "mut"
        if c == "print":
            return [p + f"print({self.cexpr(name, 0)})"]
        v = self.fresh("c")
        line = p + ("mut " if c == "mut" else "") + f"{v}" + (f": {name}" if self.chance(0.2) else "")
        line += f" = {self.cexpr(name, 0)}"
        self.bind(v, name, c == "mut")
        return [line]

    # A module declares no class: its bodies hold none.
    def module(self, path, imports):
        saved, self.classes = self.classes, []
        try:
            return super().module(path, imports)
        finally:
            self.classes = saved

    def class_decl(self, k):
        name = f"C{k}"
        fields = [(self.r.choice([".", ".", "!"]), f"f{i}", self.r.choice([INT, FLT, BOOL, STR]))
                  for i in range(self.r.randrange(1, 5))]
        if not any(t == INT for _, _, t in fields):
            fields.append((self.r.choice([".", "!"]), "n", INT))
        self.classes.append((name, fields))
        own = lambda f, m: f"$!{f}" if m == "!" else f"$self.{f}"
        lines = [f"class {name} {{"] + [f"  has ${m}{f}: {t}" for m, f, t in fields]
        for m, f, t in fields:
            if t in (INT, FLT):
                vals = ", ".join(f"{g}: " + ("$x" if g == f else own(g, gm)) for gm, g, _ in fields)
                lines.append(f"  sub with_{f}($self, $x: {t}): {name} = {name}({vals})")
        ints = [own(f, m) for m, f, t in fields if t == INT]
        vals = ", ".join(f"{g}: " + (f"({own(g, gm)} + $k)" if gt == INT else own(g, gm)) for gm, g, gt in fields)
        lines.append(f"  sub again($self, $k: Int): {name} = {name}({vals})")
        lines.append(f"  sub sum($self): Int = {' + '.join(ints)}")
        lines.append(f'  sub text($self): Str = "{name}:' + "/".join("{" + own(f, m) + "}" for m, f, _ in fields) + '"')
        lines.append(f"  sub zero(): {name} = {self.construct(name, 3)}")
        return lines + ["}", ""]

    def class_sub(self, name, k):
        sub = f"via{k}"
        lines = [f"sub {sub}($c: {name}, $k: Int): {name} {{", f"  print(\"via {k}\")",
                 f"  $d = $c.again($k)", "  $d", "}", ""]
        self.subs.append((sub, [name, INT], name))
        lines += [f"sub show{k}($c: {name}): Str = $c.text() ~ \"|\"", ""]
        self.subs.append((f"show{k}", [name], STR))
        return lines

    def program(self):
        head = []
        for k in range(self.r.randrange(1, 4)):
            head += self.class_decl(k)
        for k, (name, _) in enumerate(list(self.classes)):
            head += self.class_sub(name, k)
        # After the imports, which come first.
        lines = super().program().split("\n")
        at = 0
        while at < len(lines) and (lines[at].startswith("import ") or (at and not lines[at])):
            at += 1
        return "\n".join(lines[:at] + head + lines[at:])


def generate_classes(seed):
    return ClassGen(seed).program()


class RegexGen(StringGen):
    """String programs with the regex calls: Regex values made by
    Regex.literal and Regex.compile (bound, passed, returned, compared, shown
    and interpolated), Regex.escape, and replace in both call forms over plain
    literals and literals splicing a Str (escaped) or a Regex, with templates
    that reference groups by number and name, `$$`, and templates made at
    run time, whose references the checker cannot see; `~~` tested or
    matched, its Match read by text, group index (past the groups too) and
    name, shown and interpolated; replace_with with a lambda written in place
    in both call forms; Regex.compile of good and bad patterns."""

    TYPES = (INT, FLT, BOOL, STR, STR, REGEX)
    TEMPLATES = ['"-"', "'[$0]'", "'$$'", '"<>"', "''", "'$'"]

    def lit(self, t):
        if t == REGEX:
            return f"Regex.literal({self.lit(STR)})"
        return super().lit(t)

    def piece(self):
        vs = self.visible(REGEX)
        if vs and self.chance(0.2):
            return "{" + self.r.choice(vs)[0] + "}"
        return super().piece()

    def pattern(self, d):
        """A regex literal and its groups' numbers and names."""
        if self.chance(0.6):
            p, n, names = self.r.choice([x for x in REGEXES if "p{" not in x[0]])
            return f"/{p}/", n, names
        # A splice is one atom without captures: a Str spliced is its text,
        # a Regex its pattern.
        if self.chance(0.5) or not self.visible(REGEX):
            splice = self.expr(STR, d + 1) if self.chance(0.5) else self.expr(REGEX, d + 1)
        else:
            splice = self.r.choice(self.visible(REGEX))[0]
        pre, n = self.r.choice([("", 0), ("(\\w)", 1), ("x?", 0), ("(?<a>[a-z])", 1)])
        post = self.r.choice(["", "|\\d", "+", "(b)?"])
        names = ("a",) if "?<a>" in pre else ()
        n += 1 if post == "(b)?" else 0
        return f"/{pre}<{{{splice}}}>{post}/", n, names

    def template(self, n, names, d):
        if self.chance(0.2):
            tail = self.r.choice(['"$1"', '"$0"', "'$<a>'", '"$"'])
            return f"({self.expr(STR, d + 1)} ~ {tail})"
        refs = [str(i) for i in range(n + 1)] + [f"<{x}>" for x in names]
        if self.chance(0.6):
            return "'" + "".join(self.r.choice(["$" + self.r.choice(refs), "=", "$$", "."])
                                 for _ in range(self.r.randrange(1, 4))) + "'"
        return self.r.choice(self.TEMPLATES)

    BAD_PATTERNS = ["a(", "[", "(?<x>", "x{2,1}", "\\", "(?P<n>a)"]

    @staticmethod
    def quoted(text):
        """text as a double-quoted literal that interpolates nothing."""
        return '"' + "".join("\\" + ch if ch in '\\"$%@{' else ch for ch in text) + '"'

    def compile_arg(self, d, good=False):
        """A pattern text for Regex.compile: one of the engine's, a bad one,
        or one made at run time."""
        if good or self.chance(0.5):
            return self.quoted(self.r.choice(REGEXES)[0])
        if self.chance(0.6):
            return self.quoted(self.r.choice(self.BAD_PATTERNS))
        return self.expr(STR, d + 1)

    def match_text(self, m, n, names):
        """A Str read from the Match m of a pattern with n groups named
        names (a name it lacks is refused where the Match's literal is
        known)."""
        c = self.r.randrange(6)
        if c == 0:
            return f"{m}.text"
        if c == 1:
            return f'{m}[{self.r.randrange(-1, n + 3)}].unwrap_or("-")'
        if c == 2 and names:
            return f'{m}<{self.r.choice(names)}>.unwrap_or("?")'
        if c == 3:
            return f'"<{{{m}}}>"'
        if c == 4:
            return f'"{{{m}[{self.r.randrange(0, n + 2)}]}}"'
        return f'({m}.text ~ "|" ~ {m}[0].unwrap())'

    def expr(self, t, d):
        if t == BOOL and d < 3 and self.chance(0.15):
            c = self.r.randrange(4)
            if c == 0:
                return f"({self.expr(REGEX, d + 1)} {self.r.choice(['==', '!='])} {self.expr(REGEX, d + 1)})"
            if c == 3:
                return f"Regex.compile({self.compile_arg(d)}).is_err()"
            subj = self.expr(STR, d + 1)
            pat, _, _ = self.pattern(d)
            return f"({subj} ~~ {pat}).{'is_some' if c == 1 else 'is_none'}()"
        if t == STR and d < 3 and self.chance(0.2):
            c = self.r.randrange(5)
            if c == 4:
                return f'Regex.compile({self.compile_arg(d)}).err().unwrap_or("fine")'
            subj = self.expr(STR, d + 1)
            pat, n, names = self.pattern(d)
            if c == 0:
                m = self.fresh("m")
                return (f"(match {subj} ~~ {pat} {{ Some({m}) {{ {self.match_text(m, n, names)} }} "
                        f"None {{ {self.lit(STR)} }} }})")
            if c == 1:
                return f"({subj}).replace_with({pat}, {{ {self.match_text('$_', n, names)} }})"
            m = self.fresh("m")
            return f"replace_with({subj}, {pat}, sub({m}: Match): Str {{ {self.match_text(m, n, names)} }})"
        if t == REGEX and d < 3 and self.chance(0.1):
            return f"Regex.compile({self.compile_arg(d, good=True)}).unwrap()"
        if t == STR and d < 3 and self.chance(0.3):
            if self.chance(0.25):
                return f"Regex.escape({self.expr(STR, d + 1)})"
            subj = self.expr(STR, d + 1)
            pat, n, names = self.pattern(d)
            tmpl = self.template(n, names, d)
            return f"({subj}).replace({pat}, {tmpl})" if self.chance(0.6) else f"replace({subj}, {pat}, {tmpl})"
        if t != REGEX:
            return super().expr(t, d)
        vs = self.visible(REGEX)
        options = [(3, "lit")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(2, "made"), (1, "if")]
            if any(s[2] == REGEX for s in self.subs):
                options.append((2, "call"))
        c = self.weighted(options)
        if c == "lit":
            return self.lit(REGEX)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "made":
            return f"Regex.literal({self.expr(STR, d + 1)})"
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == REGEX])
            return f"{name}({', '.join(self.expr(p, d + 1) for p in params)})"
        return f"(if {self.expr(BOOL, d + 1)} {{ {self.expr(REGEX, d + 1)} }} else {{ {self.expr(REGEX, d + 1)} }})"

    def generic_call(self, t, d):
        # Generic subs are instantiated at scalars here: Regex values stay
        # out of their second parameters.
        saved = self.TYPES
        self.TYPES = (INT, FLT, BOOL)
        try:
            return super().generic_call(t, d)
        finally:
            self.TYPES = saved


def generate_regex(seed):
    return RegexGen(seed).program()


class CarrierGen(StringGen):
    """String programs with Option and Result values as well, of Int, Float,
    Bool and Str payloads: Some, Ok and Err, None typed by an if's other
    branch or by the binding it is set into, `?` in subs returning a
    carrier (leaving while other values wait for their user), carriers as
    parameters, results, bindings and pieces, and the rows that read them
    without a function (is_some, unwrap_or, expect, ok_or, ok, err,
    parse_int, unwrap now and then on an empty one). What the C back end
    builds of carriers."""

    CARRIERS = ("Option[Int]", "Option[Str]", "Option[Float]", "Option[Bool]", "Result[Int, Str]",
                "Result[Str, Int]", "Result[Bool, Str]")
    TYPES = StringGen.TYPES + CARRIERS

    @staticmethod
    def sides(t):
        """The payload types of a carrier's annotation: (value, error)."""
        inner = t[t.index("[") + 1:-1]
        if t.startswith("Option"):
            return inner, None
        ok, err = inner.split(", ")
        return ok, err

    def expr(self, t, d):
        if t in self.CARRIERS:
            return self.carrier(t, d)
        if d < 3 and t in (INT, FLT, BOOL, STR) and self.chance(0.25):
            return self.read(t, d)
        return super().expr(t, d)

    def carrier(self, t, d, ok_first=False):
        """A carrier of type t; ok_first: an if making it has its Ok branch
        first, so that the checker knows the Ok side (a row reading it
        gives a value of that type)."""
        val, err = self.sides(t)
        vs = self.visible(t)
        options = [(3, "make")] + ([(5, "var")] if vs else [])
        if d < 3:
            options += [(2, "empty"), (1, "if")]
            if any(s[2] == t for s in self.subs):
                options.append((2, "call"))
            if t == "Result[Int, Str]":
                options.append((2, "parse"))
            if err == STR:
                options.append((1, "ok_or"))
            if err is None and any(x.startswith("Result") and val in self.sides(x) for x in self.CARRIERS):
                options.append((1, "ok"))
        c = self.weighted(options)
        e = lambda u: self.expr(u, d + 1)
        if c == "var":
            return self.r.choice(vs)[0]
        if c == "make" and (err is None or self.chance(0.1)):
            # A bare Ok or Err leaves the other side open: refused or
            # declined alike, unless its context tells.
            if err is None:
                return f"Some({e(val)})"
            return f"Ok({e(val)})" if self.chance(0.6) else f"Err({e(err)})"
        if c in ("make", "empty"):
            # Each side is typed by the branch that makes it.
            full = f"Some({e(val)})" if err is None else f"Ok({e(val)})"
            empty = "None" if err is None else f"Err({e(err)})"
            if err is not None and not ok_first and self.chance(0.5):
                return f"(if {e(BOOL)} {{ {empty} }} else {{ {full} }})"
            return f"(if {e(BOOL)} {{ {full} }} else {{ {empty} }})"
        if c == "call":
            name, params, _ = self.r.choice([s for s in self.subs if s[2] == t])
            return f"{name}({', '.join(e(p) for p in params)})"
        if c == "if":
            return f"(if {e(BOOL)} {{ {e(t)} }} else {{ {e(t)} }})"
        if c == "parse":
            s = self.r.choice(['"12"', '" 7 "', '"x"', '"-3"', '""', '"99999999999999999999"'])
            return f"parse_int({s})" if self.chance(0.5) else f"({e(STR) if self.chance(0.3) else s}).parse_int()"
        if c == "ok_or":
            return f"({e('Option[' + val + ']')}).ok_or({e(STR)})"
        # An Option of a Result's side.
        src = self.r.choice([x for x in self.CARRIERS if x.startswith("Result") and val in self.sides(x)])
        ok, _ = self.sides(src)
        return f"({self.carrier(src, d + 1, True)}).{'ok' if ok == val else 'err'}()"

    def read(self, t, d):
        e = lambda u: self.expr(u, d + 1)
        if t == BOOL:
            src = self.r.choice(self.CARRIERS)
            row = ("is_some", "is_none") if src.startswith("Option") else ("is_ok", "is_err")
            return f"({self.carrier(src, d + 1, True)}).{self.r.choice(row)}()"
        srcs = [x for x in self.CARRIERS if self.sides(x)[0] == t]
        if not srcs:
            return super().expr(t, d)
        src = self.r.choice(srcs)
        recv = self.carrier(src, d + 1, True)
        form = self.r.randrange(10)
        if form == 0:
            return f"({recv}).unwrap()"
        if form == 1:
            return f'({recv}).expect("empty {t}")'
        return f"({recv}).unwrap_or({e(t)})"

    def piece(self):
        vs = [v for v in self.visible() if v[1] in self.CARRIERS]
        if vs and self.chance(0.3):
            return "{" + self.r.choice(vs)[0] + "}"
        return super().piece()

    def stmt(self, ind, ret, loop):
        p = "  " * ind
        if ret in self.CARRIERS and self.chance(0.25):
            # `?` on a carrier of the sub's kind, now and then with a value
            # made before it still waiting for its user.
            val, err = self.sides(ret)
            srcs = [x for x in self.CARRIERS if (self.sides(x)[1] is None) == (err is None) and
                    (err is None or self.sides(x)[1] == err)]
            src = self.r.choice(srcs)
            got = self.sides(src)[0]
            name = self.fresh()
            recv = self.carrier(src, 1, True)
            if got == STR and self.chance(0.4):
                line = f"{name} = {self.expr(STR, 1)} ~ ({recv})?"
            else:
                line = f"{name} = ({recv})?"
            self.bind(name, got, False)
            return [p + line]
        opts = [v for v in self.visible(assignable=True) if v[1] in self.CARRIERS and v[1].startswith("Option")]
        if opts and self.chance(0.1):
            return [p + f"{self.r.choice(opts)[0]} = None"]
        return super().stmt(ind, ret, loop)


def generate_carriers(seed):
    return CarrierGen(seed).program()


class ClosureGen(StringGen):
    """Programs of the --strings kind with function values as well: lambdas
    bound to names, capturing the visible bindings that are not `mut`,
    called at once and later; and the list rows that take a lambda written
    in place (map, filter, reduce, each, find, sort_by) over list literals.
    What the back end's closure family builds."""

    def lambda_text(self, pt, rt):
        """A lambda of one parameter of type pt giving rt, whose body reads
        the parameter and the bindings around it that are not `mut` (the
        checker lets no closure capture those)."""
        x = self.fresh("p")
        saved = self.scopes
        self.scopes = [[v for v in scope if not v[2]] for scope in saved] + [[[x, pt, False, False]]]
        body = self.expr(rt, 2)
        self.scopes = saved
        return f"sub({x}: {pt}): {rt} {{ {body} }}"

    def list_lit(self, t):
        return "[" + ", ".join(self.expr(t, 3) for _ in range(self.r.randrange(1, 5))) + "]"

    def funcs(self, rt):
        """The function bindings in sight that give rt."""
        seen, out = set(), []
        for scope in reversed(self.scopes):
            for v in reversed(scope):
                if v[0] not in seen:
                    seen.add(v[0])
                    if isinstance(v[1], tuple) and v[1][2] == rt:
                        out.append(v)
        return out

    def expr(self, t, d):
        fs = self.funcs(t)
        if fs and d < 3 and self.chance(0.2):
            name, (_, pt, _rt), *_ = self.r.choice(fs)
            return f"{name}({self.expr(pt, d + 1)})"
        return super().expr(t, d)

    def visible(self, t=None, assignable=False):
        # Function bindings are called (expr), never read as values.
        return [v for v in super().visible(t, assignable) if not isinstance(v[1], tuple)]

    def stmt(self, ind, ret, loop):
        p = "  " * ind
        if self.chance(0.12):
            pt, rt = self.r.choice(self.TYPES), self.r.choice(self.TYPES)
            name = self.fresh("f")
            lines = [p + f"{name} = {self.lambda_text(pt, rt)}"]
            self.bind(name, ("F", pt, rt), False, False)
            lines.append(p + f"print({name}({self.expr(pt, 1)}))")
            return lines
        if self.chance(0.08):
            et = self.r.choice(self.TYPES)
            lst = self.list_lit(et)
            form = self.r.choice(["map", "filter", "reduce", "each", "find", "sort_by"])
            if form == "map":
                rt = self.r.choice(self.TYPES)
                return [p + f"print({lst}.map({self.lambda_text(et, rt)}))"]
            if form == "filter":
                return [p + f"print({lst}.filter({self.lambda_text(et, BOOL)}))"]
            if form == "find":
                return [p + f"print({lst}.find({self.lambda_text(et, BOOL)}))"]
            if form == "sort_by":
                return [p + f"print({lst}.sort_by({self.lambda_text(et, self.r.choice([INT, FLT, STR]))}))"]
            if form == "each":
                # Bound first: a line opening with `[` would index the line before.
                x, held = self.fresh("p"), self.fresh("l").replace("$", "@")
                return [p + f"{held} = {lst}", p + f"{held}.each(sub({x}: {et}) {{ print({x}) }})"]
            acc, x = self.fresh("a"), self.fresh("p")
            at = self.r.choice(self.TYPES)
            saved = self.scopes
            self.scopes = [[v for v in scope if not v[2]] for scope in saved] + [[[acc, at, False, False],
                                                                                  [x, et, False, False]]]
            body = self.expr(at, 2)
            self.scopes = saved
            return [p + f"print({lst}.reduce({self.expr(at, 2)}, sub({acc}: {at}, {x}: {et}): {at} {{ {body} }}))"]
        return super().stmt(ind, ret, loop)


def generate_closures(seed):
    return ClosureGen(seed).program()


class EnumGen(StringGen):
    """String programs with enums as well: a few enums with payloads of the
    scalar kinds, Str and enums declared before them, built by their
    variants, bound, passed, returned, printed and interpolated; and
    `match` as a value over Int, Str, Bool and enum subjects with literal,
    binding, wildcard and nested variant patterns and guards, whose arms
    bind names the bodies read. Generic subs and modules keep to the
    scalar kinds."""

    BASE = (INT, FLT, BOOL, STR, STR)
    STR_PATTERNS = ['""', '"a"', '"xy"', '"A-b"', '"é"', '"b"']

    def __init__(self, seed):
        super().__init__(seed)
        self.enums = {}  # name -> [(variant, [(payload name, type)])]
        self.methods = []  # enums with a method `pick($self, $d: Int): Int`
        self.assocs = []   # enums with an associated function `first(): E`
        self.TYPES = self.BASE

    def declare_enums(self):
        out = []
        for k in range(self.r.randrange(1, 4)):
            name = "E" + "abc"[k]
            earlier = list(self.enums)
            variants = []
            at = {}  # payload position -> the enum held there
            for v in range(self.r.randrange(1, 5)):
                payloads = []
                for j in range(self.r.choice([0, 0, 1, 1, 2, 3])):
                    if v > 0 and self.chance(0.1):
                        # The enum itself, boxed; variant 0 holds none.
                        t = name
                    elif j in at or (earlier and self.chance(0.25) and
                                     not any(len(ps) > j for _, ps in variants)):
                        t = at.get(j) or self.r.choice(earlier)
                        at[j] = t
                    else:
                        t = self.r.choice([INT, FLT, BOOL, STR])
                    payloads.append((f"$f{self.r.randrange(0, 9)}{j}", t))
                variants.append((f"{name}v{v}", payloads))
            self.enums[name] = variants
            out.append(f"enum {name} {{")
            for vname, payloads in variants:
                ps = ", ".join(f"{n}: {t}" for n, t in payloads)
                out.append(f"  {vname}({ps})" if payloads else f"  {vname}")
            if self.chance(0.5):
                vname, payloads = variants[0]
                pat = vname + ("(" + ", ".join("_" for _ in payloads) + ")" if payloads else "")
                out += ["", f"  sub pick($self, $d: Int): Int = match $self {{", f"    {pat} {{ $d }}",
                        "    _ { $d + 1 }", "  }"]
                self.methods.append(name)
            bare = [v for v, ps in variants if not ps]
            if bare and self.chance(0.5):
                out += ["", f"  sub first(): {name} = {self.r.choice(bare)}"]
                self.assocs.append(name)
            out += ["}", ""]
        self.TYPES = self.BASE + tuple(self.enums)
        return out

    def construct(self, t, d):
        variants = self.enums[t]
        if d >= 3:
            variants = [v for v in variants if all(pt != t for _, pt in v[1])]
        vname, payloads = self.r.choice(variants)
        if not payloads:
            return vname
        return f"{vname}({', '.join(self.expr(pt, d + 1) for _, pt in payloads)})"

    def pattern(self, t, depth, binds):
        """A pattern over a value of type t, and whether it is irrefutable;
        the names it binds join `binds` with their types."""
        c = self.r.random()
        if c < 0.15:
            return "_", True
        if t not in self.enums:
            if c < 0.35:
                n = self.fresh("m")
                binds.append((n, t))
                return n, True
            if t == STR:
                return self.r.choice(self.STR_PATTERNS), False
            if t == BOOL:
                return self.r.choice(["true", "false"]), False
            if t == INT:
                return str(self.r.randrange(0, 6)), False
            return self.r.choice(["0.5", "1.25", "0.0"]), False
        vname, payloads = self.r.choice(self.enums[t])
        if not payloads:
            return vname, False
        fields = []
        for _, pt in payloads:
            if depth > 1:
                fields.append("_")
                continue
            f, _ = self.pattern(pt, depth + 1, binds)
            fields.append(f)
        return f"{vname}({', '.join(fields)})", False

    def match_expr(self, t, d):
        st = self.r.choice([INT, STR, BOOL] + [e for e in self.enums if e in self.TYPES] * 2)
        subject = self.expr(st, d + 1)
        arms = []
        for _ in range(self.r.randrange(1, 5)):
            binds = []
            pat, whole = self.pattern(st, 0, binds)
            if st in self.enums and whole and pat != "_":
                pat = "_"
            self.scopes.append([])
            for n, bt in binds:
                self.bind(n, bt, False, assignable=False)
            guard = f" if {self.expr(BOOL, d + 1)}" if self.chance(0.25) else ""
            arms.append(f"{pat}{guard} {{ {self.expr(t, d + 1)} }}")
            self.scopes.pop()
            if whole and not guard:
                break
        else:
            arms.append(f"_ {{ {self.expr(t, d + 1)} }}")
        return f"(match {subject} {{ {' '.join(arms)} }})"

    def expr(self, t, d):
        if t in self.enums:
            vs = self.visible(t)
            options = [(4, "new")] + ([(5, "var")] if vs else []) + ([(1, "assoc")] if t in self.assocs else [])
            if d < 3:
                options += [(1, "if"), (1, "match")]
                if any(s[2] == t for s in self.subs):
                    options.append((2, "call"))
            c = self.weighted(options)
            if c == "new":
                return self.construct(t, d)
            if c == "assoc":
                return f"{t}.first()"
            if c == "var":
                return self.r.choice(vs)[0]
            if c == "match":
                return self.match_expr(t, d)
            if c == "call":
                name, params, _ = self.r.choice([s for s in self.subs if s[2] == t])
                return f"{name}({', '.join(self.expr(p, d + 1) for p in params)})"
            return f"(if {self.expr(BOOL, d + 1)} {{ {self.expr(t, d + 1)} }} else {{ {self.expr(t, d + 1)} }})"
        if d < 3 and self.chance(0.12):
            return self.match_expr(t, d)
        methods = [e for e in self.methods if e in self.TYPES]
        if t == INT and d < 3 and methods and self.chance(0.1):
            return f"({self.expr(self.r.choice(methods), d + 1)}).pick({self.expr(INT, d + 1)})"
        return super().expr(t, d)

    def piece(self):
        vs = [v for e in self.enums for v in self.visible(e)]
        if vs and self.chance(0.3):
            return "{" + self.r.choice(vs)[0] + "}"
        return super().piece()

    # Generic subs and modules keep to the scalar kinds and Str.
    def generic_call(self, t, d):
        saved, self.TYPES = self.TYPES, self.BASE
        try:
            return super().generic_call(t, d)
        finally:
            self.TYPES = saved

    def module(self, path, imports):
        saved, self.TYPES = self.TYPES, self.BASE
        try:
            return super().module(path, imports)
        finally:
            self.TYPES = saved

    def program(self):
        decls = self.declare_enums()
        text = super().program()
        # The enums go after the imports, before every sub.
        lines = text.split("\n")
        at = 0
        while at < len(lines) and (lines[at].startswith("import ") or lines[at] == ""):
            at += 1
        return "\n".join(lines[:at] + decls + lines[at:])


def generate_enums(seed):
    return EnumGen(seed).program()



BUSH, OBUSH = "Bush", "Option[Bush]"

# The grammars a grammar program declares (some of them), and texts to
# parse with each: some parse whole, some leave text over, some fail.
GRAMMARS = {
    "Kv": (["grammar Kv {", "  rule TOP { <key> '=' <val> | <key> }", "  token key { [a-z_]+ }",
            "  token val { \\d+ | '\"' [^\"]* '\"' }", "}"],
           ['"a=1"', '"name = 42"', '"k"', '"k = \\"x y\\""', '"= 3"', '""', '"a=b"', '"id=7 "']),
    "Sum": (["grammar Sum {", "  rule TOP { <term> <more> }", "  rule more { <op> <term> <more> | }",
             "  token op { '+' | '-' }", "  token term { \\d+ | [a-z] | '(' <TOP> ')' }", "}"],
            ['"1+2"', '"1 + x - 3"', '"(1+2) - y"', '"4"', '"1 +"', '"((7))"', '"a+(b-(c+1))"', '"+"']),
    "Words": (["grammar Words {", "  token TOP { <word> <rest> }", "  token rest { ' ' <word> <rest> | }",
               "  token word { \\w+ }", "}"],
              ['"one two"', '"solo"', '"a  b"', '"é ü"', '"x y z"', '" lead"', '"tab\\tx"']),
}
PRODUCTIONS = {"Kv": ("key", "val"), "Sum": ("term", "more", "op"), "Words": ("word", "rest")}


class GrammarGen(StringGen):
    """String programs with grammars as well: a few grammars, `G.parse` of
    texts that parse whole, leave text over or fail, parse-tree nodes
    (Bush) and Options of them bound, passed, returned, chosen by an if,
    printed and interpolated, their texts and children (`$t<name>`),
    equality of nodes, is_some/is_none, unwrap, unwrap_or, ok_or(...).ok(),
    and_then reaching a child, and `?` in subs returning an Option of a
    node. Generic subs and modules keep to the scalar kinds and Str."""

    BASE = StringGen.TYPES

    def __init__(self, seed):
        super().__init__(seed)
        names = list(GRAMMARS)
        self.r.shuffle(names)
        self.grammars = sorted(names[:self.r.randrange(1, len(names) + 1)])
        self.TYPES = self.BASE + (BUSH, OBUSH)
        self.plain = False  # writing a module

    def prods(self):
        return [p for g in self.grammars for p in PRODUCTIONS[g]]

    def parse(self, d, sure=False):
        """A parse of one of the grammars: of a text of its own (sure: one
        that parses whole), or now and then of any text."""
        g = self.r.choice(self.grammars)
        texts = GRAMMARS[g][1]
        if sure:
            return f"{g}.parse({texts[0]})"
        if d < 3 and self.chance(0.2):
            return f"{g}.parse({self.expr(STR, d + 1)})"
        return f"{g}.parse({self.r.choice(texts)})"

    def expr(self, t, d):
        e = lambda u: self.expr(u, d + 1)
        if t == BUSH:
            vs = self.visible(BUSH)
            options = [(3, "sure")] + ([(6, "var")] if vs else [])
            if d < 3:
                options += [(2, "or"), (1, "if"), (1, "child")]
                if any(s[2] == BUSH for s in self.subs):
                    options.append((2, "call"))
            c = self.weighted(options)
            if c == "var":
                return self.r.choice(vs)[0]
            if c == "sure":
                return f"{self.parse(d, True)}.unwrap()"
            if c == "or":
                return f"({e(OBUSH)}).unwrap_or({e(BUSH)})"
            if c == "child":
                return f"({e(BUSH)})<{self.r.choice(self.prods())}>.unwrap_or({e(BUSH)})"
            if c == "call":
                name, params, _ = self.r.choice([s for s in self.subs if s[2] == BUSH])
                return f"{name}({', '.join(e(p) for p in params)})"
            return f"(if {e(BOOL)} {{ {e(BUSH)} }} else {{ {e(BUSH)} }})"
        if t == OBUSH:
            vs = self.visible(OBUSH)
            options = [(4, "parse")] + ([(5, "var")] if vs else [])
            if d < 3:
                options += [(3, "child"), (1, "then"), (1, "some"), (1, "if"), (1, "none"), (1, "ok")]
                if any(s[2] == OBUSH for s in self.subs):
                    options.append((2, "call"))
            c = self.weighted(options)
            if c == "var":
                return self.r.choice(vs)[0]
            if c == "parse":
                return self.parse(d)
            if c == "child":
                return f"({e(BUSH)})<{self.r.choice(self.prods())}>"
            if c == "then":
                return f"({e(OBUSH)}).and_then({{ $_<{self.r.choice(self.prods())}> }})"
            if c == "some":
                return f"Some({e(BUSH)})"
            if c == "none":
                return f"(if {e(BOOL)} {{ {e(OBUSH)} }} else {{ None }})"
            if c == "ok":
                return f"({e(OBUSH)}).ok_or({e(STR)}).ok()"
            if c == "call":
                name, params, _ = self.r.choice([s for s in self.subs if s[2] == OBUSH])
                return f"{name}({', '.join(e(p) for p in params)})"
            return f"(if {e(BOOL)} {{ {e(OBUSH)} }} else {{ {e(OBUSH)} }})"
        if self.plain:
            return super().expr(t, d)
        if d < 3 and t == STR and self.chance(0.02):
            # A node's Option mapped by a lambda: not built yet, which the
            # run counts apart.
            return f"({e(OBUSH)}).map({{ $_.text }}).unwrap_or({e(STR)})"
        if d < 3 and t == STR and self.chance(0.25):
            return f"({e(BUSH)}).text"
        if d < 3 and t == BOOL and self.chance(0.2):
            if self.chance(0.5):
                return f"({e(OBUSH)}).{self.r.choice(['is_some', 'is_none'])}()"
            return f"({e(BUSH)} {self.r.choice(['==', '!='])} {e(BUSH)})"
        return super().expr(t, d)

    def piece(self):
        vs = [v for v in self.visible() if v[1] in (BUSH, OBUSH)]
        if vs and not self.plain and self.chance(0.3):
            name, t = self.r.choice(vs)[:2]
            if t == BUSH and self.chance(0.3):
                return "{" + name + "<" + self.r.choice(self.prods()) + ">}"
            return "{" + name + "}"
        return super().piece()

    def stmt(self, ind, ret, loop):
        if ret == OBUSH and not self.plain and self.chance(0.25):
            # `?` on a parse or a child, leaving with its None.
            name = self.fresh()
            src = self.parse(1) if self.chance(0.6) else f"({self.expr(BUSH, 1)})<{self.r.choice(self.prods())}>"
            self.bind(name, BUSH, False)
            return ["  " * ind + f"{name} = ({src})?"]
        return super().stmt(ind, ret, loop)

    def generic_call(self, t, d):
        saved = self.TYPES
        self.TYPES = (INT, FLT, BOOL)
        try:
            return super().generic_call(t, d)
        finally:
            self.TYPES = saved

    def module(self, path, imports):
        # A module sees none of the program's grammars.
        saved, self.TYPES, self.plain = self.TYPES, self.BASE, True
        try:
            return super().module(path, imports)
        finally:
            self.TYPES, self.plain = saved, False

    def program(self):
        decls = []
        for g in self.grammars:
            decls += GRAMMARS[g][0] + [""]
        text = super().program()
        # The grammars go after the imports, before every sub.
        lines = text.split("\n")
        at = 0
        while at < len(lines) and (lines[at].startswith("import ") or lines[at] == ""):
            at += 1
        return "\n".join(lines[:at] + decls + lines[at:])


def generate_grammars(seed):
    return GrammarGen(seed).program()

if __name__ == "__main__":
    import sys
    print(generate(int(sys.argv[1]) if len(sys.argv) > 1 else 1), end="")
