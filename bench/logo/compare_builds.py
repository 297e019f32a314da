#!/usr/bin/env python3
"""Compares two builds of the kernel on the Logo benchmark suite, for example
a plain Release build against one with other compiler options.

Processor times on a shared machine drift by tens of percent within minutes,
so the two builds take turns: each round measures every benchmark on both
(in alternating order), and the figure kept is the median over the rounds of
the per-round ratio A/B, beside the lowest and highest ratio to show the
noise. A ratio above 1 means B is faster. Per-pass times are measured as in
run_bench.py (start-up subtracted, fastest of --repeat runs).

Usage: compare_builds.py A_DIR B_DIR [--rounds N] [--repeat N] [--scale N] [--only NAME]
"""

import argparse
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402


def measure(build, name, passes, repeat):
    seconds, result, _ = run_bench.per_pass(lambda p: run_bench.run_ambrel(build, name, p),
                                         passes, repeat)
    return seconds, result


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only")
    parser.add_argument("--scale", type=int, default=1,
                        help="run this many times the suite's passes, for steadier figures")
    args = parser.parse_args()
    names = [n for n in run_bench.BENCHMARKS if not args.only or n == args.only]
    if not names:
        sys.exit("no benchmark named %s" % args.only)

    times = {n: ([], []) for n in names}
    for round_ in range(args.rounds):
        for name in names:
            passes = run_bench.BENCHMARKS[name][0] * args.scale
            order = [0, 1] if round_ % 2 == 0 else [1, 0]
            results = {}
            for which in order:
                build = (args.a, args.b)[which]
                seconds, results[which] = measure(build, name, passes, args.repeat)
                times[name][which].append(seconds)
            if results[0] != results[1]:
                sys.exit("%s: the builds disagree: %s / %s" % (name, results[0][:60], results[1][:60]))
        print("round %d of %d done" % (round_ + 1, args.rounds), file=sys.stderr)

    print("A = %s\nB = %s\n%d rounds, fastest of %d runs each, %d times the passes\n" %
          (args.a, args.b, args.rounds, args.repeat, args.scale))
    print("%-10s %10s %10s %10s %10s %10s" % ("benchmark", "A ms", "B ms", "A/B", "lowest", "highest"))
    medians = []
    for name in names:
        a, b = times[name]
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        median = statistics.median(ratios)
        medians.append(median)
        print("%-10s %10.3f %10.3f %10.3f %10.3f %10.3f" %
              (name, statistics.median(a) * 1000, statistics.median(b) * 1000,
               median, min(ratios), max(ratios)))
    mean = math.exp(sum(math.log(r) for r in medians) / len(medians))
    print("\ngeometric mean of the median ratios A/B: %.3f" % mean)


if __name__ == "__main__":
    main()
