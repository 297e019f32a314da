#!/usr/bin/env python3
"""Measures the kernel's cliffs: pairs of programs that differ by one change,
in instructions per unit of work counted by callgrind, and prints a table of
the pairs with the cost before and after the change and their ratio.

Each program in cliffs/ defines `bench :passes :units :size`, which runs
`passes` passes of `units` units of work (a loop's turns, a list's elements,
`item` calls). A measurement runs logo_run under callgrind with P passes and
again with 0 passes; (instructions(P) - instructions(0)) / P / units is the
cost of one unit. Instruction counts do not depend on the load of the
machine, so one run of each is enough.

A change that costs more than 1.5 times the instructions per unit is flagged
as a cliff; for the pairs that differ only in size (growth), a cost per unit
that rises more than 1.5 times when the size is four times as large is
flagged as not linear.

Builds nothing: give the folder of a release build of logo_run with --build
(cmake -DCMAKE_BUILD_TYPE=Release, target logo_run). Needs valgrind.

Usage: cliffs.py [--build DIR] [--only PAIR] [--quick-off]
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CLIFFS = os.path.join(HERE, "cliffs")
ROOT = os.path.dirname(os.path.dirname(HERE))
LIMIT = 1.5

# A side of a pair: (program in cliffs/, units, size, passes).
# A pair: (name, kind, before, after); kind "cost" compares two programs
# doing the same work, "growth" one program at two sizes.
PAIRS = [
    ("if-true", "cost", ("loop", 1000, 0, 20), ("loop-if-true", 1000, 0, 20)),
    ("never-if", "cost", ("loop", 1000, 0, 20), ("loop-never-if", 1000, 0, 20)),
    ("proc-local", "cost", ("loop", 1000, 0, 20), ("loop-proc", 1000, 0, 20)),
    ("body-var", "cost", ("loop", 1000, 0, 20), ("loop-body-var", 1000, 0, 20)),
    ("stand-alone", "cost", ("loop", 1000, 0, 20), ("loop-ns", 1000, 0, 20)),
    ("word-if", "cost", ("word", 500, 0, 10), ("word-never-if", 500, 0, 10)),
    ("parens", "cost", ("list", 1000, 0, 20), ("list-parens", 1000, 0, 20)),
    ("parens-ns", "cost", ("list-ns", 1000, 0, 20), ("list-parens-ns", 1000, 0, 20)),
    ("long-text", "cost", ("item", 1000, 1000, 10), ("item", 1000, 4000, 10)),
    ("fput-if", "cost", ("fput", 1000, 0, 10), ("fput-if-true", 1000, 0, 10)),
    ("fput-growth", "growth", ("fput", 1000, 0, 10), ("fput", 4000, 0, 4)),
    ("fput-parens-growth", "growth", ("fput-parens", 1000, 0, 4), ("fput-parens", 4000, 0, 2)),
    ("fput-if-growth", "growth", ("fput-if-true", 1000, 0, 4), ("fput-if-true", 4000, 0, 2)),
    ("word-growth", "growth", ("word", 1000, 0, 4), ("word", 4000, 0, 2)),
    ("word-long-growth", "growth", ("word", 4000, 0, 1), ("word", 16000, 0, 1)),
    ("fput-run-growth", "growth", ("fput-run", 1000, 0, 4), ("fput-run", 4000, 0, 2)),
    ("word-run-growth", "growth", ("word-run", 1000, 0, 4), ("word-run", 4000, 0, 2)),
]


def instructions(runner, program, line, quick):
    """Instructions that callgrind counts for one run of logo_run."""
    files = [os.path.join(CLIFFS, program + ".lg")]
    if program.endswith("-ns"):
        files.insert(0, os.path.join(HERE, "standalone.lg"))
        line = "ns.run [%s]" % line
    env = None if quick else dict(os.environ, AMBREL_QUICK="0")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        command = ["valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + out, runner]
        done = subprocess.run(command + files + [line], capture_output=True, text=True, env=env)
        # logo_run shows Logo errors on standard error and still ends with 0
        if done.returncode != 0 or done.stderr.strip():
            sys.exit("failed: %s\n%s%s" % (" ".join(command + files + [line]), done.stdout,
                                           done.stderr))
        if done.stdout.strip():
            sys.exit("%s printed: %s" % (program, done.stdout.strip()[:200]))
        for text in open(out):
            if text.startswith("summary:") or text.startswith("totals:"):
                return int(text.split()[1])
    sys.exit("no instruction count in the callgrind output of %s" % program)


def per_unit(runner, side, quick):
    program, units, size, passes = side
    full = instructions(runner, program, "bench %d %d %d" % (passes, units, size), quick)
    base = instructions(runner, program, "bench 0 %d %d" % (units, size), quick)
    return (full - base) / passes / units


def describe(side):
    program, units, size, _ = side
    return "%s %d%s" % (program, units, " size %d" % size if size else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "rel"))
    parser.add_argument("--only")
    parser.add_argument("--quick-off", action="store_true",
                        help="run with the kernel's quick evaluation off (AMBREL_QUICK=0)")
    args = parser.parse_args()
    runner = os.path.join(args.build, "bench", "logo", "logo_run")
    if not os.path.exists(runner):
        sys.exit("no %s: build the target logo_run first" % runner)
    pairs = [p for p in PAIRS if not args.only or p[0] == args.only]
    if not pairs:
        sys.exit("no pair named %s" % args.only)

    print("%-15s %-22s %-26s %12s %12s %7s  %s" %
          ("pair", "before", "after", "before I/u", "after I/u", "ratio", "flag"))
    flagged = 0
    for name, kind, before, after in pairs:
        cost_before = per_unit(runner, before, not args.quick_off)
        cost_after = per_unit(runner, after, not args.quick_off)
        ratio = cost_after / cost_before if cost_before > 0 else float("inf")
        flag = ""
        if ratio > LIMIT:
            flag = "NOT LINEAR" if kind == "growth" else "CLIFF"
            flagged += 1
        print("%-15s %-22s %-26s %12.1f %12.1f %7.2f  %s" %
              (name, describe(before), describe(after), cost_before, cost_after, ratio, flag))
        sys.stdout.flush()
    print("%d of %d pairs above %.1f" % (flagged, len(pairs), LIMIT))


if __name__ == "__main__":
    main()
