# Lists and dicts over 524288 words built by doubling: the last six code
# points of each counted into a dict, lookups, sorting of ints, of strs and
# of keys by count, map, filter, join and sum.
import re

s = "alpha beta gamma delta "
for i in range(17):
    s = s + re.sub(" ", f"{i} ", s)
words = s.strip().split(" ")
keys = list(map(lambda w: "".join(list(reversed(list(w)))[:6]), words))
counts = {}
for k in keys:
    counts[k] = counts.get(k, 0) + 1
hits = 0
for k in keys:
    if k in counts:
        hits = hits + counts[k]
lens = sorted(map(lambda w: len(list(w)) * 7919 % 1009, words))
by_count = sorted(sorted(counts.keys()), key=lambda k: counts[k])
big = list(filter(lambda n: n > 500, lens))
print(hits)
print([len(counts), len(big), sum(lens)])
print(",".join(list(reversed(by_count))[:3]))
print(",".join(sorted(words)[:2]))
