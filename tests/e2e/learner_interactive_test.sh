#!/usr/bin/env bash
# The learner's mode at a real terminal (a tmux pane), typed at as a learner
# types: infix at the prompt, a definition with its continuation prompt,
# \help, a turtle word with no display, and Ctrl-D to end.
# Usage: learner_interactive_test.sh CONSOLE
set -uo pipefail
console=$(realpath "$1")
work=$(mktemp -d)
server="ambrel-learner-$$"
patience=15
source "$(dirname "$0")/tmux_screen.sh"
cleanup() { tmux kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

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
# Ctrl-C stops a line with "Stopped." alone, as at the plain console: not
# naming the workspace's own procedure that runs the line or a word written
# in Logo (map); a procedure of the learner's own is named. What was defined
# stays.
stops=0
for line in 'forever [make "x 1]' 'show map [forever [make "x 1]] [1 2]' 'catch "error [forever [make "x 1]]'; do
    type_text "$line"$'\r'
    sleep 0.5
    tmux send-keys -t t C-c
    stops=$((stops + 1))
    deadline=$((SECONDS + patience))
    while [ "$(screen | grep -c '^Stopped\.$')" -lt "$stops" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
    done
    [ "$(screen | grep -c '^Stopped\.$')" -eq "$stops" ] ||
        { echo "FAIL: $line: no \"Stopped.\" line of its own"; screen; failures=$((failures + 1)); }
done
type_text $'to runaway\r'
type_text $'forever [make "x 1]\r'
type_text $'end\r'
expect '^runaway defined$'
type_text $'runaway\r'
sleep 0.5
tmux send-keys -t t C-c
expect '^Stopped\. in runaway$'
type_text $'spin 3\r'
expect '^123$'
screen | grep -q 'in learner\|in template' && { echo "FAIL: a stop names the workspace's own words"; screen; failures=$((failures + 1)); }
type_text $'frobnicate\r'
expect "^I don't know how to frobnicate$"
type_text $'fd 10\r'
expect "^There is no display for the turtle's window$"
type_text $'\\help\r'
expect 'turtle  forward fd'
tmux send-keys -t t C-d
expect '^console exit 0$'

# The windows-x64 kernel under wine, when AMBREL_WINE_KERNEL names it: its
# turtle window, covered and uncovered while the console waits at the prompt,
# is painted again (the console's idle line serves its messages).
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
if [ -n "${AMBREL_WINE_KERNEL:-}" ] && command -v wine >/dev/null && command -v Xvfb >/dev/null &&
    command -v xdotool >/dev/null; then
    tmux kill-session -t t
    display=:$((200 + $$ % 50))
    Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    DISPLAY= timeout 300 wineboot -i >/dev/null 2>&1
    timeout 120 wineserver -w
    port=$((40000 + $$ % 20000))
    tmux new-session -d -s t -x 100 -y 30 "DISPLAY=$display '$console' --learner --listen $port; sleep 60"
    (cd "$(dirname "$AMBREL_WINE_KERNEL")" &&
        DISPLAY=$display timeout 120 wine "$AMBREL_WINE_KERNEL" 127.0.0.1 "$port" </dev/null >/dev/null 2>&1 &)
    expect '^>$'
    type_text $'repeat 4 [fd 100 rt 90] ht print "drawn\r'
    expect '^drawn$'
    sleep 1
    id=$(DISPLAY=$display xdotool search --name '^Turtle$' | head -n 1)
    DISPLAY=$display xdotool windowunmap --sync "$id"
    sleep 0.5
    DISPLAY=$display xdotool windowmap --sync "$id"
    sleep 1.5
    left=$(DISPLAY=$display xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
    top=$(DISPLAY=$display xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
    DISPLAY=$display import -window root "$work/idle.png"
    side=$(pixel "$work/idle.png" $((left + 250)) $((top + 200)))
    inside=$(pixel "$work/idle.png" $((left + 300)) $((top + 200)))
    case "$side/$inside" in
    *gray\(0\)/*gray\(255\)* | *black/*white* | *"(0,0,0)"/*"(255,255,255)"*) ;;
    *) echo "FAIL: after uncovering at the prompt the square's side is $side, its inside $inside"
       failures=$((failures + 1)) ;;
    esac
    tmux send-keys -t t C-d
    sleep 1
    WINEPREFIX="$work/wine" wineserver -k 2>/dev/null
    kill "$xvfb" 2>/dev/null
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all learner checks passed"
