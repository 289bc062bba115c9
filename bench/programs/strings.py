# Text operations on a text of 524288 words built by doubling (each round
# appends a copy with the round's number after every word): +, re.sub with a
# template, split, join, upper, splitlines and a list of code points.
import re

s = "alpha beta gamma delta "
for i in range(17):
    s = s + re.sub(" ", f"{i} ", s)
words = s.strip().split(" ")
joined = ",".join(words)
replaced = re.sub(r"A(\d)", r"x\1", joined.upper())
parts = replaced.split(",")
rows = "\n".join(parts).splitlines()
print(len(parts))
print(len(rows))
print(len(list("".join(rows).lower())))
