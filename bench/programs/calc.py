# Twin of calc.vorn: many short arithmetic texts parsed by a hand-written
# recursive-descent parser into a tree of tuples, each tree walked to its value.
import sys


def num(k):
    return str((k * 7919 + 13) % 1000)


def factor(k):
    if k % 7 == 3:
        return "(" + num(k) + " - " + num(k + 1) + " + " + num(k + 2) + ")"
    return num(k)


def term(k):
    if k % 3 == 0:
        return factor(k) + " * " + factor(k * 5 + 1)
    return factor(k)


def expr(i):
    s = term(i * 31)
    for j in range(1, 1 + i % 6):
        s += (" + " if (i + j) % 2 == 0 else "-") + term(i * 31 + j * 17)
    return s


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

    # expr: ("expr", [term, (op, term), ...]); term: ("term", [factor, ...]);
    # factor: ("num", text) or a nested expr.
    def expr(self):
        parts = [self.term()]
        while self.peek() in ("+", "-"):
            op = self.text[self.pos]
            self.pos += 1
            parts.append((op, self.term()))
        return ("expr", parts)

    def term(self):
        factors = [self.factor()]
        while self.peek() == "*":
            self.pos += 1
            factors.append(self.factor())
        return ("term", factors)

    def factor(self):
        c = self.peek()
        if c == "(":
            self.pos += 1
            e = self.expr()
            if self.peek() != ")":
                raise ValueError("expected )")
            self.pos += 1
            return e
        start = self.pos
        t = self.text
        while self.pos < len(t) and t[self.pos].isdigit():
            self.pos += 1
        if start == self.pos:
            raise ValueError("expected a number")
        return ("num", t[start:self.pos])


def parse(text):
    p = Parser(text)
    try:
        tree = p.expr()
    except ValueError:
        return None
    p.skip()
    return tree if p.pos == len(text) else None


def evaluate(node):
    kind, body = node
    if kind == "num":
        return int(body)
    if kind == "term":
        v = evaluate(body[0])
        for f in body[1:]:
            v *= evaluate(f)
        return v
    v = evaluate(body[0])
    for op, t in body[1:]:
        if op == "+":
            v += evaluate(t)
        else:
            v -= evaluate(t)
    return v


def main():
    total = 0
    parsed = 0
    for i in range(150000):
        text = expr(i)
        tree = parse(text)
        if tree is None:
            print("no parse: " + text)
            continue
        v = evaluate(tree)
        total += v
        parsed += 1
        if i < 4:
            print(f"{text} = {v}")
    print(f"{parsed} parsed, total {total}")


main()
sys.stdout.flush()
