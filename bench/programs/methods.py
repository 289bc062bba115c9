# Method calls on a class instance: 4*10^6 calls reading a public and a
# private field.
class Acc:
    def __init__(self, k, m):
        self.k = k
        self._m = m

    def apply(self, x):
        return (x * self.k + self._m) % 1000003


a = Acc(3, 7)
i = 0
acc = 0
while i < 4000000:
    acc = a.apply(acc + i)
    i = i + 1
print(acc)
