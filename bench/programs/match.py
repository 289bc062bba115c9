# 10^6 match statements over dataclass instances with guards and literal sub-patterns.
from dataclasses import dataclass
@dataclass
class Circle:
    r: int
@dataclass
class Rect:
    w: int
    h: int
class Dot: pass
i = 0
acc = 0
while i < 1000000:
    s = Rect(i % 7, 3)
    match s:
        case Circle(r=r): a = r * r * 3
        case Rect(w=w, h=h) if w > 3: a = w * h
        case Rect(w=w, h=0): a = 0
        case Rect(h=h): a = h
        case Dot(): a = 0
    acc = (acc + a) % 1000003
    i = i + 1
print(acc)
