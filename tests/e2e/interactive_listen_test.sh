#!/usr/bin/env bash
# Ctrl-C at a console that waits with --listen for a kernel started
# elsewhere, typed at a real terminal (a tmux pane). Usage:
# interactive_listen_test.sh CONSOLE KERNEL [COMMAND-PREFIX]
# With a prefix (for example "wine"), KERNEL is started through it.
set -uo pipefail
console=$(realpath "$1")
kernel=$(realpath "$2")
prefix=${3:-}
work=$(mktemp -d)
server="ambrel-listen-$$"
patience=15
[ -n "$prefix" ] && patience=90
source "$(dirname "$0")/tmux_screen.sh"
kernel_pid=
cleanup() {
    tmux kill-server 2>/dev/null
    [ -n "$kernel_pid" ] && kill "$kernel_pid" 2>/dev/null
    [ -n "$prefix" ] && WINEPREFIX="$work/wine" wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Under wine the kernel gets a prefix of its own, made on its first start.
if [ -n "$prefix" ]; then
    export WINEPREFIX="$work/wine" WINEDEBUG=-all
fi

port=$((20000 + $$ % 20000))
tmux new-session -d -s t -x 100 -y 40 \
    "cd '$work'; HOME='$work' '$console' --listen $port; echo \"console exit \$?\"; sleep 60"
expect 'waiting for a kernel' || exit 1
(cd "$work" && exec $prefix "$kernel" 127.0.0.1 "$port" >/dev/null 2>&1) &
kernel_pid=$!
expect '^>$' || { echo "no kernel connected"; exit 1; }

type_text $'make "keep 41\r'
type_text $'to square :x\r'
type_text $'output product :x :x\r'
type_text $'end\r'
expect '^square defined$'
type_text $'loop [make "x 1]\r'
sleep 0.5
t0=$(date +%s%N)
tmux send-keys -t t C-c
expect '^Stopped\.$'
ms=$((($(date +%s%N) - t0) / 1000000))
echo "stopped after $ms ms"
[ "$ms" -le 1000 ] || { echo "FAIL: the stop took $ms ms"; failures=$((failures + 1)); }
type_text $'sendl sum :keep square 1\r'
expect '^42$'

# A kernel started elsewhere is not the console's to restart: a line stuck
# in a native call is offered the end of the link.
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
expect 'Close the link and end the console? \[y/N\]$'
type_text $'y\r'
expect '^console exit 1$'

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "console with --listen: all checks passed"
