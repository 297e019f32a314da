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
    return result


if __name__ == "__main__":
    value = run(sys.argv[1], int(sys.argv[2]))
    print(" ".join(map(str, value)) if isinstance(value, list) else value)
