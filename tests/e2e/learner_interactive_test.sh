#!/usr/bin/env bash
# The learner's mode at a real terminal (a tmux pane), typed at as a learner
# types: infix at the prompt, a definition with its continuation prompt,
# \help, a turtle word with no display, and Ctrl-D to end.
# Usage: learner_interactive_test.sh CONSOLE
set -uo pipefail
console=$(realpath "$1")
work=$(mktemp -d)
server="ambrel-learner-$$"
tmux() { command tmux -u -L "$server" -f /dev/null "$@"; }
cleanup() { tmux kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0

screen() { tmux capture-pane -p -t t | sed 's/ *$//'; }
expect() {
    local deadline=$((SECONDS + 15))
    while [ "$SECONDS" -lt "$deadline" ]; do
        screen | grep -q -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the screen does not show: $1"; echo "---- screen:"; screen; echo "----"
    failures=$((failures + 1))
    return 1
}
type_text() { tmux send-keys -t t -l -- "$1"; }

tmux new-session -d -s t -x 100 -y 50 \
    "cd '$work'; HOME='$work' DISPLAY= '$console' --learner; echo \"console exit \$?\"; sleep 60"
expect '^>$' || { echo "the console did not start"; exit 1; }

type_text $'print 2+3*4\r'
expect '^14$'
type_text $'to spin :n\r'
expect '^>>$'
type_text $'repeat :n [type repcount]\r'
type_text $'print "\r'
type_text $'end\r'
expect '^spin defined$'
type_text $'spin 5\r'
expect '^12345$'
type_text $'show map [? * 10] [1 2]\r'
expect '^\[10 20\]$'
type_text $'frobnicate\r'
expect "^I don't know how to frobnicate$"
type_text $'fd 10\r'
expect "^There is no display for the turtle's window$"
type_text $'\\help\r'
expect 'turtle  forward fd'
tmux send-keys -t t C-d
expect '^console exit 0$'

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all learner checks passed"
