"""The Logo benchmark programs written in Python: the same algorithms, one
function per benchmark; `python3 suite.py NAME PASSES` runs one of them and
prints its result."""

import sys

sys.setrecursionlimit(10000)


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def countup(n):
    i = 0
    for _ in range(n):
        i = i + 1
    return i


def depth(n):
    if n == 0:
        return 0
    return 1 + depth(n - 1)


def build_fput(n):
    l = []
    for k in range(1, n + 1):
        l = [k] + l
    return l


def build_lput(n):
    l = []
    for k in range(1, n + 1):
        l = l + [k]
    return l


def walk(l, acc):
    while l:
        acc = acc + l[0]
        l = l[1:]
    return acc


def build_word(n):
    w = ""
    for k in range(1, n + 1):
        w = w + chr(97 + k % 26)
    return w


def vowels(w, acc):
    while w:
        if w[0] in "aeiou":
            acc = acc + 1
        w = w[1:]
    return acc


def numbers(n):
    l = []
    x = 1
    for _ in range(n):
        x = (x * 7919 + 13) % 10007
        l = [x] + l
    return l


def qsort(l):
    if not l:
        return []
    p = l[0]
    rest = l[1:]
    return qsort([x for x in rest if x < p]) + [p] + qsort([x for x in rest if not x < p])


def safe(col, placed):
    d = 1
    for c in placed:
        if c == col:
            return False
        if c - col == d:
            return False
        if col - c == d:
            return False
        d = d + 1
    return True


def place(row, placed, n):
    global solutions
    if row == n:
        solutions = solutions + 1
        return
    col = 0
    for _ in range(n):
        col = col + 1
        if safe(col, placed):
            place(row + 1, [col] + placed, n)


def queens(n):
    global solutions
    solutions = 0
    place(0, [], n)
    return solutions


def sieve(n):
    flags = [[] for _ in range(n)]
    found = 0
    i = 1
    for _ in range(n - 1):
        i = i + 1
        if flags[i - 1] == []:
            found = found + 1
            j = i
            for _ in range(n // i - 1):
                j = j + i
                flags[j - 1] = True
    return found


VOCABULARY = ("the of and to in is it that was he for on are as with his they at be this").split()


def sample(n):
    out = []
    x = 1
    for _ in range(n):
        x = (x * 7919 + 13) % 10007
        out = [VOCABULARY[x % 20]] + out
    return out


def counts(words):
    names = {}
    for v in VOCABULARY:
        names["c." + v] = 0
    for w in words:
        names["c." + w] = names["c." + w] + 1
    out = []
    for v in VOCABULARY:
        out = [names["c." + v]] + out
    return out


def hof_map(f, l):
    out = []
    for x in l:
        out.append(f(x))
    return out


def hof_filter(p, l):
    out = []
    for x in l:
        if p(x):
            out.append(x)
    return out


def hof_reduce(f, acc, l):
    for x in l:
        acc = f(acc, x)
    return acc


def square(x):
    return x * x


def is_odd(x):
    return x % 2 == 1


def add(a, b):
    return a + b


def hanoi(n, a, b, c):
    global moves, checksum
    if n == 0:
        return
    hanoi(n - 1, a, c, b)
    moves = moves + 1
    checksum = (checksum * 3 + a * 10 + b) % 1000003
    hanoi(n - 1, c, b, a)


def hanoi_pass(n):
    global moves, checksum
    moves = 0
    checksum = 0
    hanoi(n, 1, 3, 2)
    return [moves, checksum]


def letters(n):
    w = ""
    x = 1
    for _ in range(n):
        x = (x * 7919 + 13) % 10007
        w = w + chr(97 + x % 26)
    return w


def scan(w):
    v = 0
    s = 0
    k = 0
    for _ in range(len(w)):
        k = k + 1
        c = chr(97 + (13 + ord(w[k - 1]) - 97) % 26)
        if c in "aeiou":
            v = v + 1
        else:
            s = (s * 31 + ord(c)) % 1000003
    return [v, s]


def psort(l):
    if not l:
        return []
    p = l[0]
    lo = []
    hi = []
    for x in l[1:]:
        if x < p:
            lo.append(x)
        else:
            hi.append(x)
    # fput in the Logo version leaves each part in the reverse order
    lo.reverse()
    hi.reverse()
    return psort(lo) + [p] + psort(hi)


def run(name, passes):
    result = None
    if name == "fib":
        for _ in range(passes):
            result = fib(20)
    elif name == "loop":
        for _ in range(passes):
            result = countup(100000)
    elif name == "recursion":
        for _ in range(passes):
            result = depth(1000)
    elif name == "lists":
        for _ in range(passes):
            result = walk(build_fput(1000), 0) + walk(build_lput(1000), 0)
    elif name == "words":
        for _ in range(passes):
            result = vowels(build_word(500), 0)
    elif name == "quicksort":
        data = numbers(300)
        for _ in range(passes):
            result = qsort(data)
    elif name == "queens":
        for _ in range(passes):
            result = queens(7)
    elif name == "sieve":
        for _ in range(passes):
            result = sieve(10000)
    elif name == "counts":
        data = sample(5000)
        for _ in range(passes):
            result = counts(data)
    elif name == "hof":
        data = list(range(1, 1001))
        for _ in range(passes):
            result = hof_reduce(add, 0, hof_filter(is_odd, hof_map(square, data)))
    elif name == "hanoi":
        for _ in range(passes):
            result = hanoi_pass(13)
    elif name == "text":
        data = letters(3000)
        for _ in range(passes):
            result = scan(data)
    elif name == "psort":
        data = numbers(1000)
        for _ in range(passes):
            result = psort(data)
    return result


if __name__ == "__main__":
    value = run(sys.argv[1], int(sys.argv[2]))
    print(" ".join(map(str, value)) if isinstance(value, list) else value)
