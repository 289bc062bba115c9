# Builds a 10^6-element list and sums it by a loop, through a dict keyed by
# text, as list.vorn does.
m = {}
i = 0
while i < 1000000:
    m[str(1000000 + i)] = i
    i = i + 1
xs = [m[k] for k in sorted(m)]
total = 0
for x in xs:
    total = total + x
print(total)
