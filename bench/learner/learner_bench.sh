#!/usr/bin/env bash
# Figures of the learner's mode, measured through the real console and
# kernel in batch mode (each figure is the whole session's wall time, the
# best of three, minus nothing: compare figures of one machine only).
# Usage: learner_bench.sh [BUILD-DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/../.."
console=$(realpath "${1:-build/linux}")/kernel/ambrel-console
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best() { # best of three runs of the console on a file, in milliseconds
    local best=999999 i start end ms
    for i in 1 2 3; do
        start=$(date +%s%N)
        "$console" "$@" >/dev/null
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        [ "$ms" -lt "$best" ] && best=$ms
    done
    echo "$best"
}

printf 'print 1\n' >"$work/empty.txt"
printf 'to countdown :n\nif :n = 0 [stop]\ncountdown :n - 1\nend\ncountdown 1000000\n' >"$work/tail.txt"
printf 'make "i 0\nrepeat 1000000 [make "i :i + 1]\n' >"$work/repeat.txt"
printf 'make "i 0\nrepeat 1000000 [make "i sum :i 1]\n' >"$work/repeat-sys.txt"
for i in $(seq 1000); do echo 'make "x (3+4)*5-6/2=32'; done >"$work/spaced.txt"
for i in $(seq 1000); do echo 'make "x sum 3 product 4 quotient 5 6'; done >"$work/plain.txt"

echo "learner session, workspace load and one line: $(best --learner "$work/empty.txt") ms"
echo "kernel session, one line:                     $(best "$work/empty.txt") ms"
echo "tail recursion 1,000,000 deep (learner):      $(best --learner "$work/tail.txt") ms"
echo "repeat 1,000,000 with infix (learner):        $(best --learner "$work/repeat.txt") ms"
echo "repeat 1,000,000 with sum (kernel's own):     $(best "$work/repeat-sys.txt") ms"
echo "1000 lines with infix to space (learner):     $(best --learner "$work/spaced.txt") ms"
echo "1000 lines without operators (learner):       $(best --learner "$work/plain.txt") ms"
echo "1000 lines without operators (kernel's own):  $(best "$work/plain.txt") ms"
if [ -n "${DISPLAY:-}" ]; then
    printf '%s\n' '\load examples/learner/snowflake.lgo' \
        'pu setxy -170 100 pd rt 90 snowflake 340 4' >"$work/snow.txt"
    printf '%s\n' '\load examples/learner/snowflake.lgo' \
        'pu setxy -170 100 pd rt 90 snowflake 340 0' >"$work/snow0.txt"
    echo "snowflake of level 4, 768 sides (X11):        $(best --learner "$work/snow.txt") ms"
    echo "snowflake of level 0, 3 sides (X11):          $(best --learner "$work/snow0.txt") ms"
fi
