#!/usr/bin/env python3
"""Runs the Logo benchmark suite on ambrel, on UCBLogo and, as the same
algorithms, on python3, side by side, and prints the time per pass of each
benchmark with start-up subtracted, and the ratios.

Each program in programs/ defines `bench :passes`, which leaves its last
result in the variable `result`. A measurement runs a fresh process with P
passes and again with 0 passes; (time(P) - time(0)) / P is the time per
pass. Times are processor time (user + system) of the process and its
children, so that other work on the machine does not count; every
measurement is repeated and the fastest run is kept.

Needs: the kernel built (build/linux/bench/logo/logo_run), the Debian
packages ucblogo, xvfb and xauth (UCBLogo wants a display: it runs under
xvfb-run and writes its result to a file), and Debian's python3 (/usr/bin/python3). Install them with
--install (apt-get). UCBLogo is skipped when it is not installed.

Usage: run_bench.py [--build DIR] [--repeat N] [--only NAME] [--install]
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
ROOT = os.path.dirname(os.path.dirname(HERE))

# name: (passes on ambrel, on UCBLogo, on python3)
BENCHMARKS = {
    "fib": (20, 5, 40),
    "loop": (20, 20, 40),
    "recursion": (400, 40, 400),
    "lists": (20, 2, 20),
    "words": (100, 100, 400),
    "quicksort": (100, 10, 400),
}


PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, **kwargs):
    start = cpu_of_children()
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    elapsed = cpu_of_children() - start
    if done.returncode != 0 or done.stderr.strip():
        sys.exit("failed: %s\n%s%s" % (" ".join(command), done.stdout, done.stderr))
    return elapsed, done.stdout.strip()


def run_ambrel(build, name, passes, charmode=None):
    program = os.path.join(PROGRAMS, name + ".lg")
    runner = os.path.join(build, "bench", "logo", "logo_run")
    line = "bench %d" % passes + (" print :result" if passes else "")
    if charmode is not None:
        line = "setcharmode %d %s" % (charmode, line)
    return timed([runner, program, line])


def run_ucblogo(name, passes):
    program = os.path.join(PROGRAMS, name + ".lg")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.txt")
        script = os.path.join(folder, "run.lg")
        with open(script, "w") as f:
            f.write('load "%s\n' % program)
            f.write("bench %d\n" % passes)
            if passes:
                f.write('openwrite "%s\nsetwrite "%s\nprint :result\nsetwrite []\nclose "%s\n'
                        % (out, out, out))
            f.write("bye\n")
        elapsed, _ = timed(["xvfb-run", "-a", "ucblogo", script], stdin=subprocess.DEVNULL)
        result = open(out).read().strip() if passes else ""
    return elapsed, result


def run_python(name, passes):
    return timed([PYTHON, os.path.join(PROGRAMS, "suite.py"), name, str(passes)])


def per_pass(run, passes, repeat):
    """Fastest time per pass over `repeat` runs, start-up subtracted."""
    base = min(run(0)[0] for _ in range(repeat))
    best = None
    result = None
    for _ in range(repeat):
        elapsed, result = run(passes)
        best = elapsed if best is None else min(best, elapsed)
    return max(best - base, 0.0) / passes, result


def install():
    subprocess.run(["apt-get", "install", "-y", "-q", "ucblogo", "xvfb", "xauth"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only")
    parser.add_argument("--install", action="store_true")
    parser.add_argument("--charmode", type=int, choices=[0, 1, 2],
                        help="run ambrel in this character mode (0 single-byte, 2 UTF-8)")
    args = parser.parse_args()
    if args.install:
        install()
    have_ucb = shutil.which("ucblogo") and shutil.which("xvfb-run")

    print("%-10s %12s %12s %12s %10s %10s" %
          ("benchmark", "ambrel ms", "UCBLogo ms", "python3 ms", "UCB/amb", "py/amb"))
    for name, (n_amb, n_ucb, n_py) in BENCHMARKS.items():
        if args.only and name != args.only:
            continue
        amb, amb_result = per_pass(lambda p: run_ambrel(args.build, name, p, args.charmode),
                                  n_amb, args.repeat)
        py, py_result = per_pass(lambda p: run_python(name, p), n_py, args.repeat)
        if py_result != amb_result:
            sys.exit("%s: python3 gives %s, ambrel %s" % (name, py_result[:60], amb_result[:60]))
        ucb = None
        if have_ucb:
            ucb, ucb_result = per_pass(lambda p: run_ucblogo(name, p), n_ucb, args.repeat)
            if ucb_result.split() != amb_result.split():
                sys.exit("%s: UCBLogo gives %s, ambrel %s" % (name, ucb_result[:60], amb_result[:60]))
        ms = lambda t: "%12.3f" % (t * 1000) if t is not None else "%12s" % "-"
        ratio = lambda t: "%10.1f" % (t / amb) if t is not None and amb > 0 else "%10s" % "-"
        print("%-10s %s %s %s %s %s" % (name, ms(amb), ms(ucb), ms(py), ratio(ucb), ratio(py)))


if __name__ == "__main__":
    main()
