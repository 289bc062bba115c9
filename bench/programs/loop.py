# A while loop of 10^7 passes of Int arithmetic.
i = 0
acc = 0
while i < 10000000:
    acc = (acc + i * 3) % 1000003
    i = i + 1
print(acc)
