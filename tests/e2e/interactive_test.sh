#!/usr/bin/env bash
# The console for people, driven as a person drives it: ambrel-console runs
# at a real terminal (a tmux pane), keys are typed into it and the screen is
# read back. Usage: interactive_test.sh CONSOLE [COMMAND-PREFIX]
# With a prefix (for example "wine"), CONSOLE is started through it.
set -uo pipefail
console=$(realpath "$1")
prefix=${2:-}
work=$(mktemp -d)
server="ambrel-interactive-$$"
# wine is slower to show what it is asked.
patience=15
[ -n "$prefix" ] && patience=90
source "$(dirname "$0")/tmux_screen.sh"
cleanup() { tmux kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The kernel: the child of the console, which is the child of the pane's shell.
kernel_pid() {
    local console
    console=$(pgrep -P "$(tmux display -p -t t '#{pane_pid}')" | head -n 1)
    pgrep -P "$console" | head -n 1
}

start() {
    tmux new-session -d -s t -x 100 -y 40 \
        "cd '$work'; HOME='$work' EDITOR='cp $work/cube.lgo' $prefix '$console'; echo \"console exit \$?\"; sleep 60"
    expect '^>$' || { echo "the console did not start"; exit 1; }
}

printf 'to twice :x\noutput sum :x :x\nend\n\nto greet\nsendl "hello\nend\n' >"$work/procs.lgo"
# The "editor" of \edit: it writes a whole definition into the file it gets.
printf 'to cube :x\n; the third power\noutput product :x product :x :x\nend\n' >"$work/cube.lgo"
start

# A definition typed at the prompt, with its continuation prompt.
type_text $'to square :x\r'
expect '^>>$'
type_text $'output product :x :x\r'
type_text $'end\r'
expect '^square defined$'
type_text $'sendl square 7\r'
expect '^49$'

# Text beyond ASCII, typed and shown (on Windows through the ANSI code page).
type_text $'sendl "gr\u00fc\u00dfe\r'
expect '^grüße$'

# A file of procedures, and the help.
type_text $'\\load procs.lgo\r'
expect '^loaded procs.lgo$'
type_text $'greet sendl twice 21\r'
expect '^42$'
expect '^hello$'
type_text $'\\help\r'
expect 'Console commands:'

# \edit opens a definition in $EDITOR and sends what the editor leaves.
definitions=4
if [ -z "$prefix" ]; then
    type_text $'\\edit cube\r'
    expect '^cube defined$'
    type_text $'sendl cube 3\r'
    expect '^27$'
    definitions=5
fi

# Output arriving while a line is typed is shown above it; the line being
# typed stays whole. The screen is read a few times: one read may fall
# between the line's removal and its redrawing below a new tick (wine's
# console shows those steps apart), but a line left garbled stays so.
type_text $'repeat 20 [sendl "tick wait 2]\r'
expect '^tick$'
type_text 'sendl 12'
sleep 0.6
whole=0
for look in 1 2 3 4 5 6 7 8 9 10; do
    if screen | grep -v '^$' | tail -n 1 | grep -q '^\(> \)\?sendl 12$'; then whole=1; break; fi
    sleep 0.1
done
[ "$whole" -eq 1 ] || { echo "FAIL: the typed line was garbled"; screen; failures=$((failures + 1)); }
expect '^> sendl 12$'
[ "$(screen | grep -c '^tick$')" -eq 20 ] || { echo "FAIL: ticks missing"; screen; failures=$((failures + 1)); }
type_text $'\r'
expect '^12$'

# What the kernel writes to its standard error (a crash report, a sanitizer
# message) is shown as lines above the line being typed, which stays whole.
# The kernel writes there itself, through the C library's write.
if [ -n "$prefix" ]; then
    define_write=$'dllprim "wr "msvcrt "_write 3\r'
else
    define_write=$'dllprim "wr "libc.so.6 "write 3\r'
fi
type_text "$define_write"
type_text $'repeat 3 [make "n wr 2 word "oops char 10 5 wait 5]\r'
type_text 'sendl 13'
deadline=$((SECONDS + patience))
while [ "$(screen | grep -c '^oops$')" -lt 3 ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
sleep 0.5
[ "$(screen | grep -c '^oops$')" -eq 3 ] || { echo "FAIL: stderr lines missing"; screen; failures=$((failures + 1)); }
screen | grep -v '^$' | tail -n 1 | grep -q '^> sendl 13$' ||
    { echo "FAIL: the typed line was garbled by stderr"; screen; failures=$((failures + 1)); }
type_text $'\r'
expect '^13$'

# Ctrl-C while a line runs stops it within a second (two under wine); procedures and
# variables stay. A runaway loop, deep recursion, and a long print of a
# large list (a long primitive).
type_text $'make "keep 41\r'
type_text $'to deep :n\r'
type_text $'if greater? :n 0 [deep difference :n 1 deep difference :n 1]\r'
type_text $'end\r'
expect '^deep defined$'
type_text $'make "row [] repeat 3000 [make "row fput 7 :row]\r'
type_text $'make "big [] repeat 300 [make "big fput :row :big]\r'
# The list is made before the first Ctrl-C, which would otherwise stop the
# line still making it (and drop the lines typed ahead) on a busy machine.
type_text $'sendl count :big\r'
expect '^300$'
# Sends Ctrl-C and waits for the stop to be shown, for at most $1 ms, and
# says how long it took. The stop is shown when the screen ends with
# "Stopped." and then the prompt: while the line runs there is no prompt,
# and a count of "Stopped." lines would not do, since the print scrolls the
# one of the last stop away. With a second argument a late stop is only
# reported (the caller tries again).
stopped_at_end() { screen | grep -v '^$' | tail -n 2 | tr '\n' '|' | grep -q '^Stopped\.[^|]*|>|$'; }
stop_line() {
    local t0 now deadline=$((SECONDS + patience))
    # (The line typed has replaced the last stop's prompt.)
    while stopped_at_end && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    t0=$(date +%s%N)
    tmux send-keys -t t C-c
    until stopped_at_end; do
        now=$(date +%s%N)
        if [ $(((now - t0) / 1000000)) -gt "$1" ]; then
            if [ -n "${2:-}" ]; then
                echo "no \"Stopped.\" within $1 ms of Ctrl-C: once more"
            else
                echo "FAIL: no \"Stopped.\" within $1 ms of Ctrl-C"; screen
                failures=$((failures + 1))
            fi
            return 1
        fi
        sleep 0.02
    done
    now=$(date +%s%N)
    echo "stopped after $(((now - t0) / 1000000)) ms"
}
# A machine busy with other work can hold up the terminal itself (the long
# print fills it), so a late stop is tried once more before it fails. Under
# wine the console window's text conversion shows that backlog more slowly:
# the bound there is two seconds, the time after which the console itself
# would offer a fresh kernel.
bound=1000
[ -n "$prefix" ] && bound=2000
for line in 'loop [make "x 1]' 'deep 500' 'sendl :big'; do
    type_text "$line"$'\r'
    sleep 0.5
    if ! stop_line "$bound" try; then
        expect '^>$'
        type_text "$line"$'\r'
        sleep 0.5
        stop_line "$bound"
    fi
    expect '^>$'
done
# What the stopped print had sent beyond its last 2 KB is not shown: a note
# says how much, and "Stopped." follows the kept tail's line start.
if screen | grep -q "bytes of the stopped line's output not shown)$" &&
    ! screen | grep -A1 "bytes of the stopped line's output not shown)$" | grep -q '^Stopped\.$'; then
    echo "FAIL: the note of dropped output is not followed by \"Stopped.\""; screen
    failures=$((failures + 1))
fi
type_text $'sendl sum :keep square 1\r'
expect '^42$'

# A line stuck in a native call cannot stop: after two seconds the console
# offers a fresh kernel, which gets the session's definitions again.
if [ -n "$prefix" ]; then
    type_text $'dllprim "nap "kernel32 "Sleep 1\r'
    type_text $'nap 60000\r'
else
    type_text $'dllprim "nap "libc.so.6 "sleep 1\r'
    type_text $'nap 60\r'
fi
sleep 0.5
tmux send-keys -t t C-c
expect 'did not stop the line within 2 s'
expect 'Stop the kernel and start a fresh one? \[y/N\]$'
type_text $'n\r'
expect '^The line goes on.$'
tmux send-keys -t t C-c
expect 'Stop the kernel and start a fresh one? \[y/N\]$'
type_text $'y\r'
expect '^Starting a fresh kernel.$'
expect "^restored $definitions definitions\$"
type_text $'sendl square 7\r'
expect '^49$'
type_text $'greet\r'
expect '^hello$'
tmux send-keys -t t Up Up
sleep 0.5
expect_last() { # the last line on the screen that is not blank
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(screen | grep -v '^$' | tail -n 1)" = "$1" ] && return 0
        sleep 0.1
    done
    echo "FAIL: the last line is not: $1"; screen; failures=$((failures + 1))
}
expect_last '> sendl square 7'
tmux send-keys -t t C-u
type_text $'\r'

# A kernel that ends itself: what it wrote to its standard error last, even
# without a line end, is shown before how it ended, and a fresh kernel gets
# the definitions.
if [ -n "$prefix" ]; then
    type_text $'dllprim "ex "kernel32 "ExitProcess 1\r'
else
    type_text $'dllprim "ex "libc.so.6 "_exit 1\r'
fi
type_text "$define_write"
type_text $'make "n wr 2 "|last words| 10 ex 3\r'
expect '^last words$'
expect '^The kernel died (exit status 3).$'
expect '^Start a fresh kernel? \[y/N\]$'
type_text $'y\r'
expect "^restored $definitions definitions\$"
type_text $'sendl square 8\r'
expect '^64$'

# A kernel that dies is reported with how it ended, and started again.
# (Under wine the kernel is no child of the console process to signal.)
if [ -z "$prefix" ]; then
    kill -KILL "$(kernel_pid)"
    expect '^The kernel died (signal 9 (Killed)).$'
    expect '^Start a fresh kernel? \[y/N\]$'
    type_text $'y\r'
    expect '^>$'
    # The definitions survive a kernel that died, too.
    type_text $'sendl twice square 3\r'
    expect '^18$'
fi
type_text $'sendl sum 3 4\r'
expect '^7$'

# Ctrl-D ends the kernel and the console cleanly.
tmux send-keys -t t C-d
expect '^console exit 0$'
if [ -z "$prefix" ] && [ ! -s "$work/.ambrel_history" ]; then
    echo "FAIL: no history file"
    failures=$((failures + 1))
fi

# Batch mode at a terminal: Ctrl-C (on Windows the console's Ctrl-C event,
# which wine makes from the terminal's SIGINT) stops the running line as at
# the prompt, the lines after it are not sent, and the console ends with 130.
# (The handler takes Ctrl-Break too; wine 8 cannot send that event, as
# GenerateConsoleCtrlEvent of CTRL_BREAK_EVENT fails there, so it is not run.)
printf 'to count.up\nmake "n sum :n 1\nend\nmake "n 0\nsendl "started\nloop [count.up]\nsendl "not.reached\n' \
    >"$work/runaway.txt"
tmux kill-session -t t
tmux new-session -d -s t -x 100 -y 40 \
    "cd '$work'; $prefix '$console' runaway.txt; echo \"console exit \$?\"; sleep 60"
expect '^started$'
sleep 0.5
t0=$(date +%s%N)
tmux send-keys -t t C-c
expect 'Stopped\.'
echo "batch stopped after $((($(date +%s%N) - t0) / 1000000)) ms"
expect '^ambrel-console: interrupted$'
expect '^console exit 130$'
screen | grep -q 'not.reached' && { echo "FAIL: a line after the stopped one ran"; screen; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "interactive console: all checks passed"
