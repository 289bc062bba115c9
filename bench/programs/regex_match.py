# 10^6 searches with one regex literal and one formatted string per pass.
import re
i = 0
hits = 0
while i < 1000000:
    s = f"item-{i}"
    if re.search(r"-(\d*7)$", s):
        hits = hits + 1
    i = i + 1
print(hits)
