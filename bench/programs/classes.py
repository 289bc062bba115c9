# Twin of classes.vorn.
class Point:
    def __init__(self, x, w):
        self.x = x
        self._w = w

    def shift(self, d):
        return Point(self.x + d, self._w)

    def heavier(self):
        return Point(self.x, self._w + 1)

    def weight(self):
        return self._w


def main():
    i = 0
    acc = 0
    while i < 1500000:
        p = Point(i, i % 7)
        q = p.shift(3).heavier()
        acc = (acc + q.x * q.weight()) % 1000003
        i = i + 1
    print(acc)


main()
