# Twin of sexpr.vorn: many short prefix forms parsed by a hand-written
# recursive-descent parser into nested tuples, each tree walked to its value.
import sys

OPS = ["add", "mul", "max", "sub", "neg", "add"]


def leaf(k):
    return f"-{k % 17}" if k % 5 == 0 else f"{k % 23}"


def form(k, depth):
    op = OPS[k % 6]
    n = 1 if op == "neg" else (2 if op == "mul" else 2 + k % 3)
    s = "(" + op
    for j in range(n):
        sub = k * 13 + j * 7 + 1
        arg = form(sub, depth + 1) if depth < 2 and sub % 3 == 0 else leaf(sub)
        s = s + " " + arg
    return s + ")"


class Parser:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip(self):
        t, p = self.text, self.pos
        while p < len(t) and t[p] in " \t\n\r":
            p += 1
        self.pos = p

    def peek(self):
        self.skip()
        return self.text[self.pos] if self.pos < len(self.text) else ""

    # form: ("form", op, [arg, ...]); arg: ("num", text) or a nested form.
    def form(self):
        if self.peek() != "(":
            raise ValueError("expected (")
        self.pos += 1
        self.skip()
        op = self.text[self.pos:self.pos + 3]
        if op not in ("add", "mul", "max", "sub", "neg"):
            raise ValueError("expected an operator")
        self.pos += 3
        args = []
        while True:
            c = self.peek()
            if c == "(":
                args.append(self.form())
            elif c == "-" or c.isdigit():
                args.append(self.num())
            else:
                break
        if self.peek() != ")":
            raise ValueError("expected )")
        self.pos += 1
        return ("form", op, args)

    def num(self):
        t, start = self.text, self.pos
        p = start + 1 if t[start] == "-" else start
        digits = p
        while p < len(t) and t[p].isdigit():
            p += 1
        if p == digits:
            raise ValueError("expected a number")
        self.pos = p
        return ("num", t[start:p])


def parse(text):
    p = Parser(text)
    try:
        tree = p.form()
    except ValueError:
        return None
    p.skip()
    return tree if p.pos == len(text) else None


def value(node):
    if node[0] == "num":
        return int(node[1])
    return apply(node)


def apply(node):
    _, op, args = node
    if op == "add":
        acc = 0
        for a in args:
            acc += value(a)
        return acc
    if op == "mul":
        acc = 1
        for a in args:
            acc *= value(a)
        return acc
    if op == "neg":
        return -value(args[0])
    acc = value(args[0])
    for a in args[1:]:
        v = value(a)
        if op == "max":
            acc = v if v > acc else acc
        else:
            acc -= v
    return acc


def main():
    total = 0
    parsed = 0
    for i in range(120000):
        text = form(i, 0)
        tree = parse(text)
        if tree is None:
            print("no parse: " + text)
            continue
        v = apply(tree)
        total += v
        parsed += 1
        if i < 4:
            print(f"{text} = {v}")
    print(f"{parsed} parsed, total {total}")


main()
sys.stdout.flush()
