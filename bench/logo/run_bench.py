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
packages ucblogo and xvfb (UCBLogo wants a display: the runner starts one
Xvfb server for the whole run, and UCBLogo writes its result to a file), and
Debian's python3 (/usr/bin/python3); GNU time (package time) for the peak
resident sizes. Install them with --install (apt-get). UCBLogo is skipped
when it is not installed.

Usage: run_bench.py [--build DIR] [--repeat N] [--only NAME] [--charmode N]
                    [--quick-off] [--install]
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
ROOT = os.path.dirname(os.path.dirname(HERE))

# name: (passes on ambrel, on UCBLogo, on python3). A name ending in .ns is
# the program of that name written with infix and run in a stand-alone
# namespace (standalone.lg); its python3 version is the plain program's.
BENCHMARKS = {
    "fib": (20, 5, 40),
    "loop": (20, 20, 40),
    "recursion": (400, 40, 400),
    "lists": (20, 2, 20),
    "words": (100, 100, 400),
    "quicksort": (100, 10, 400),
    "queens": (100, 5, 200),
    "sieve": (100, 10, 200),
    "counts": (200, 10, 400),
    "hof": (200, 5, 400),
    "hanoi": (100, 5, 200),
    "text": (100, 20, 200),
    "psort": (100, 5, 200),
    "queens.ns": (100, 5, 200),
    "sieve.ns": (100, 10, 200),
    "counts.ns": (200, 10, 400),
    "hof.ns": (200, 5, 400),
    "hanoi.ns": (100, 5, 200),
    "text.ns": (100, 20, 200),
    "psort.ns": (100, 5, 200),
}


PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


# GNU time reports the peak resident size of the program alone: a child
# forked from this script would count this script's own size as its peak.
GNU_TIME = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None
TIME_LIMIT = 600  # seconds for one run: a run that hangs is killed, and fails


def timed(command, **kwargs):
    """Runs command; gives its processor time (with the children it waited
    for), its standard output and its peak resident size in kilobytes (None
    without GNU time)."""
    with tempfile.TemporaryDirectory() as folder:
        peak_file = os.path.join(folder, "peak")
        wrapped = [GNU_TIME, "-f", "%M", "-o", peak_file] + command if GNU_TIME else command
        with open(os.path.join(folder, "out"), "w+") as out, \
                open(os.path.join(folder, "err"), "w+") as err:
            child = subprocess.Popen(wrapped, stdout=out, stderr=err, **kwargs)
            watchdog = threading.Timer(TIME_LIMIT, child.kill)
            watchdog.start()
            _, status, usage = os.wait4(child.pid, 0)
            watchdog.cancel()
            child.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        peak = int(open(peak_file).read().split()[-1]) if GNU_TIME else None
    if child.returncode != 0 or stderr.strip():
        sys.exit("failed: %s\n%s%s" % (" ".join(command), stdout, stderr))
    return usage.ru_utime + usage.ru_stime, stdout.strip(), peak


def standalone(name):
    return name.endswith(".ns")


def run_ambrel(build, name, passes, charmode=None, quick=True):
    files = [os.path.join(PROGRAMS, name + ".lg")]
    line = "bench %d" % passes
    if standalone(name):
        files.insert(0, os.path.join(HERE, "standalone.lg"))
        line = "ns." + line
    line += " print :result" if passes else ""
    if charmode is not None:
        line = "setcharmode %d %s" % (charmode, line)
    runner = os.path.join(build, "bench", "logo", "logo_run")
    env = None if quick else dict(os.environ, AMBREL_QUICK="0")
    return timed([runner] + files + [line], env=env)


def ucb_program(name):
    """NAME.ucb.lg where UCBLogo needs its own version, else NAME.lg."""
    own = os.path.join(PROGRAMS, name + ".ucb.lg")
    return own if os.path.exists(own) else os.path.join(PROGRAMS, name + ".lg")


class Display:
    """One Xvfb server on a free display number for all the UCBLogo runs
    (starting one per run through xvfb-run costs a server start each time,
    and once hung)."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                                       pass_fds=[write], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as ready:
            number = ready.readline().strip()
        if not number:
            self.server.kill()
            sys.exit("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()


def run_ucblogo(name, passes, display):
    program = ucb_program(name)
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.txt")
        script = os.path.join(folder, "run.lg")
        with open(script, "w") as f:
            f.write('make "erract [bye]\n')  # an error ends UCBLogo instead of waiting
            f.write('load "%s\n' % program)
            f.write("bench %d\n" % passes)
            if passes:
                f.write('openwrite "%s\nsetwrite "%s\nprint :result\nsetwrite []\nclose "%s\n'
                        % (out, out, out))
            f.write("bye\n")
        elapsed, _, peak = timed(["ucblogo", script], stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, DISPLAY=display.name))
        result = open(out).read().strip() if passes and os.path.exists(out) else ""
    return elapsed, result, peak


def run_python(name, passes):
    plain = name[:-len(".ns")] if standalone(name) else name
    return timed([PYTHON, os.path.join(PROGRAMS, "suite.py"), plain, str(passes)])


def per_pass(run, passes, repeat):
    """Fastest time per pass over `repeat` runs, start-up subtracted; the
    result printed, and the peak resident size (kilobytes) of the runs with
    passes."""
    base = min(run(0)[0] for _ in range(repeat))
    best = None
    result = None
    peak = None
    for _ in range(repeat):
        elapsed, result, size = run(passes)
        best = elapsed if best is None else min(best, elapsed)
        peak = size if peak is None or size is None else max(peak, size)
    return max(best - base, 0.0) / passes, result, peak


def install():
    subprocess.run(["apt-get", "install", "-y", "-q", "ucblogo", "xvfb", "time"],
                   check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only")
    parser.add_argument("--install", action="store_true")
    parser.add_argument("--charmode", type=int, choices=[0, 1, 2],
                        help="run ambrel in this character mode (0 single-byte, 2 UTF-8)")
    parser.add_argument("--quick-off", action="store_true",
                        help="run ambrel with its quick evaluation off (AMBREL_QUICK=0)")
    args = parser.parse_args()
    if args.install:
        install()
    have_ucb = shutil.which("ucblogo") and shutil.which("Xvfb")
    if have_ucb:
        with Display() as display:
            table(args, display)
    else:
        table(args, None)


def table(args, display):
    if args.only and args.only not in BENCHMARKS:
        sys.exit("no benchmark named %s" % args.only)
    print("%-12s %12s %12s %12s %10s %10s %8s %8s" %
          ("benchmark", "ambrel ms", "UCBLogo ms", "python3 ms", "UCB/amb", "py/amb",
           "amb MB", "py MB"))
    ucb_ratios, py_ratios = [], []
    for name, (n_amb, n_ucb, n_py) in BENCHMARKS.items():
        if args.only and name != args.only:
            continue
        amb, amb_result, amb_peak = per_pass(
            lambda p: run_ambrel(args.build, name, p, args.charmode, not args.quick_off), n_amb,
            args.repeat)
        py, py_result, py_peak = per_pass(lambda p: run_python(name, p), n_py, args.repeat)
        if py_result != amb_result:
            sys.exit("%s: python3 gives %s, ambrel %s" % (name, py_result[:60], amb_result[:60]))
        ucb = None
        if display:
            ucb, ucb_result, _ = per_pass(lambda p: run_ucblogo(name, p, display), n_ucb,
                                          args.repeat)
            if ucb_result.split() != amb_result.split():
                sys.exit("%s: UCBLogo gives %s, ambrel %s" % (name, ucb_result[:60], amb_result[:60]))
        ms = lambda t: "%12.3f" % (t * 1000) if t is not None else "%12s" % "-"
        ratio = lambda t: "%10.1f" % (t / amb) if t is not None and amb > 0 else "%10s" % "-"
        mb = lambda kb: "%8.1f" % (kb / 1024) if kb is not None else "%8s" % "-"
        print("%-12s %s %s %s %s %s %s %s" % (name, ms(amb), ms(ucb), ms(py), ratio(ucb),
                                              ratio(py), mb(amb_peak), mb(py_peak)))
        sys.stdout.flush()
        if amb > 0:
            py_ratios.append(py / amb)
            if ucb is not None:
                ucb_ratios.append(ucb / amb)
    if len(py_ratios) > 1:
        geo = lambda r: "%10.2f" % math.exp(sum(map(math.log, r)) / len(r)) if r else "%10s" % "-"
        print("%-12s %12s %12s %12s %s %s" % ("geomean", "", "", "", geo(ucb_ratios),
                                             geo(py_ratios)))


if __name__ == "__main__":
    main()
