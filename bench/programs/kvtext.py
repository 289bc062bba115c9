# Twin of kvtext.vorn.
def main():
    s = ""
    for i in range(1000000):
        v = i * 7919 % 1000
        s = s + f"k{i}={v};"
    total = 0
    chars = 0
    for pair in s.split(";"):
        if pair != "":
            kv = pair.split("=")
            total = total + int(kv[1])
            chars = chars + len(list(kv[0]))
    print(f"[{total}, {chars}]")


main()
