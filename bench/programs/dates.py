# Twin of dates.vorn.
import re


def main():
    chunk = ""
    for i in range(1000):
        y = 1990 + i % 35
        m = 1 + i % 12
        d = 1 + i % 28
        chunk = chunk + f"entry {i} on {y}-{f'0{m}' if m < 10 else f'{m}'}-{f'0{d}' if d < 10 else f'{d}'} ok;\n"
    text = chunk
    for i in range(11):
        text = text + text
    pat = re.compile(r"(?P<y>\d{4})-(?P<m>\d\d)-(?P<d>\d\d)")

    def swap(mt):
        y = int(mt.group("y"))
        m = int(mt.group("m"))
        d = int(mt.group("d"))
        return f"{d}/{m}/{y + 1}"

    out = pat.sub(swap, text)
    print(len(out.split("/2000 ")))
    print(len(out.split("/1/")))
    print(pat.sub(lambda mt: f"<{mt.group('d')}>", "on 2024-02-29 and 1999-12-31"))


main()
