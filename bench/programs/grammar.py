# 200 parses of a 2000-term sum by an ordered-choice parser written out by
# hand (the same productions, nodes with their text and children); the
# terms are counted from the parse tree.
import re
import sys

sys.setrecursionlimit(100000)
NUM = re.compile(r"\d+")


def ws(s, p):
    while p < len(s) and s[p] in " \t\n\r\f":
        p += 1
    return p


def num(s, p):
    m = NUM.match(s, p)
    return (m.end(), ("num", s[p:m.end()], [])) if m else None


def term(s, p):
    a = num(s, p)
    if a:
        q = ws(s, a[0])
        if s.startswith("*", q):
            b = num(s, ws(s, q + 1))
            if b:
                return b[0], ("term", s[p:b[0]], [a[1], b[1]])
        return a[0], ("term", s[p:a[0]], [a[1]])
    return None


def more(s, p):
    for op in "+-":
        if s.startswith(op, p):
            t = term(s, ws(s, p + 1))
            if t:
                m = more(s, ws(s, t[0]))
                if m:
                    return m[0], ("more", s[p:m[0]], [t[1], m[1]])
    return p, ("more", "", [])


def top(s):
    t = term(s, 0)
    if not t:
        return None
    m = more(s, ws(s, t[0]))
    return ("TOP", s, [t[1], m[1]]) if m and m[0] == len(s) else None


def count(node):
    kids = node[2]
    return 1 + count(kids[-1]) if kids else 1


text = "1"
for i in range(1, 2000):
    text += " + %d * 3" % i
total = 0
for _ in range(200):
    t = top(text)
    if t:
        total += count(t)
print(total)
