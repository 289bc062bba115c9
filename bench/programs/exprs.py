# Twin of exprs.vorn: a hand-written recursive descent parser that computes
# while it parses.
class Parser:
    def __init__(self, text):
        self.t = text
        self.i = 0

    def ws(self):
        t = self.t
        while self.i < len(t) and t[self.i].isspace():
            self.i += 1

    def sum(self):
        acc = self.prod()
        while True:
            self.ws()
            if self.i < len(self.t) and self.t[self.i] in "+-":
                op = self.t[self.i]
                self.i += 1
                v = self.prod()
                acc = acc + v if op == "+" else acc - v
            else:
                return acc

    def prod(self):
        acc = self.atom()
        while True:
            self.ws()
            if self.i < len(self.t) and self.t[self.i] == "*":
                self.i += 1
                acc = (acc * self.atom() % 1000003 + 1000003) % 1000003
            else:
                return acc

    def atom(self):
        self.ws()
        t = self.t
        if self.i < len(t) and t[self.i] == "(":
            self.i += 1
            v = self.sum()
            self.ws()
            if self.i >= len(t) or t[self.i] != ")":
                raise ValueError("expected )")
            self.i += 1
            return v
        j = self.i
        while j < len(t) and t[j].isdigit():
            j += 1
        if j == self.i:
            raise ValueError("expected a number")
        v = int(t[self.i:j])
        self.i = j
        return v


def parse(text):
    p = Parser(text)
    try:
        v = p.sum()
        p.ws()
        return v if p.i == len(text) else None
    except ValueError:
        return None


def main():
    seed = 7
    total = 0
    for i in range(200000):
        seed = (seed * 1103515245 + 12345) % 2147483648
        a = seed % 100
        b = seed // 100 % 100
        c = seed // 10000 % 100
        d = seed // 1000000 % 100
        m = seed % 4
        if m == 0:
            e = f"{a} + {b} * {c}"
        elif m == 1:
            e = f"({a} + {b}) * {c} - {d}"
        elif m == 2:
            e = f"{a} * ({b} - {c}) * {d} + 1"
        else:
            e = f"(({a})) + {b} - ({c} * {d})"
        v = parse(e)
        if v is None:
            print(f"no parse: {e}")
        else:
            total = ((total + v) % 1000003 + 1000003) % 1000003
    print(total)


main()
