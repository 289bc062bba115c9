# Builds a 14 MB text by concatenation in a loop.
def main():
    s = ""
    for i in range(1000000):
        s = s + "abcdefghijklmn"
    print("true" if s == "" else "false")


main()
