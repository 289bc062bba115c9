# Twin of listmap.vorn.
def bsearch(xs, x):
    lo = 0
    hi = len(xs)
    while lo < hi:
        mid = (lo + hi) // 2
        if xs[mid] < x:
            lo = mid + 1
        else:
            hi = mid
    return lo


def main():
    s = ""
    x = 12345
    for i in range(300000):
        x = (x * 1103515245 + 12345) % 2147483648
        s = s + f"{x % 1000000} "
    nums = list(map(int, s.strip().split(" ")))
    srt = sorted(nums)
    print(f"[{len(srt)}, {sum(srt)}, {min(srt)}, {max(srt)}]")
    pos = 0
    for i in range(300000):
        pos = (pos + bsearch(srt, nums[i])) % 1000003
    print(pos)
    counts = {}
    for n in nums:
        k = f"{n % 1000}"
        counts[k] = counts.get(k, 0) + 1
    print(f"[{len(counts)}, {counts['7']}]")


main()
