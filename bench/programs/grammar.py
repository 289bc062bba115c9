# 200 parses of a 2000-term sum by an ordered-choice parser written out by
# hand (the same productions and the same tree; a node is its name, its
# span of the text and its children, the text cut only when asked for);
# the terms are counted from the parse tree. The repetition in `more` is a
# loop, as one writes it by hand, that builds the same right-nested nodes.
WS = " \t\n\r\f"
DIGITS = "0123456789"


class Node:
    __slots__ = ("name", "start", "end", "kids")

    def __init__(self, name, start, end, kids):
        self.name, self.start, self.end, self.kids = name, start, end, kids

    def cap(self, name):
        for k in self.kids:
            if k.name == name:
                return k
        return None


def ws(s, p):
    n = len(s)
    while p < n and s[p] in WS:
        p += 1
    return p


def num(s, p):
    q, n = p, len(s)
    while q < n and s[q] in DIGITS:
        q += 1
    return Node("num", p, q, []) if q > p else None


def term(s, p):
    a = num(s, p)
    if a is None:
        return None
    q = ws(s, a.end)
    if s.startswith("*", q):
        b = num(s, ws(s, q + 1))
        if b is not None:
            return Node("term", p, b.end, [a, b])
    return Node("term", p, a.end, [a])


def more(s, p):
    starts, terms = [], []
    while p < len(s) and s[p] in "+-":
        t = term(s, ws(s, p + 1))
        if t is None:
            break
        starts.append(p)
        terms.append(t)
        p = ws(s, t.end)
    m = Node("more", p, p, [])
    for start, t in zip(reversed(starts), reversed(terms)):
        m = Node("more", start, m.end, [t, m])
    return m


def top(s):
    t = term(s, 0)
    if t is None:
        return None
    m = more(s, ws(s, t.end))
    return Node("TOP", 0, m.end, [t, m]) if m.end == len(s) else None


def count(node):
    n = 1
    node = node.cap("more")
    while node is not None:
        n += 1
        node = node.cap("more")
    return n


text = "1"
for i in range(1, 2000):
    text += " + %d * 3" % i
total = 0
for _ in range(200):
    t = top(text)
    if t:
        total += count(t)
print(total)
