#!/usr/bin/env bash
# The windows-x64 package tried as a new user would, under wine. It is
# unpacked into a folder whose name has Cyrillic letters and a blank, and
# used with the ANSI code pages 1251 (Cyrillic) and 1252 (Western), each in
# a wine prefix of its own:
# - scripts in UTF-8 with and without a byte-order mark, in UTF-16 with its
#   mark and in the code page itself, as a file and piped in;
# - Cyrillic typed at the console (a tmux pane), taken under 1251 and refused
#   with a clear message under 1252, where the folder's name is outside the
#   code page too;
# - every command and session of the package's README.txt, run as written
#   through wine's cmd, the turtle example's window under Xvfb checked on a
#   screenshot and closed with a click.
# Usage: wine_user_test.sh PACKAGE.zip [PREFIX-FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$(realpath "$1")
prefixes=${2:-$root/build/wine-prefixes}
shots=$root/build/wine-user-shots
work=$(mktemp -d)
server="ambrel-wine-user-$$"
xvfb=
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
tmux() { command tmux -u -L "$server" -f /dev/null "$@"; }
cleanup() {
    tmux kill-server 2>/dev/null
    for p in "$prefixes"/user-125[12]; do WINEPREFIX=$p wineserver -k 2>/dev/null; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Wine takes the ANSI code page from the locale. The two locales are made in
# a folder of the test's own (LOCPATH), so the machine need not have them.
export LOCPATH=$work/locales
mkdir -p "$LOCPATH"
localedef -i ru_RU -f UTF-8 "$LOCPATH/ru_RU.UTF-8" 2>/dev/null
localedef -i en_US -f UTF-8 "$LOCPATH/en_US.UTF-8" 2>/dev/null
[ -d "$LOCPATH/ru_RU.UTF-8" ] && [ -d "$LOCPATH/en_US.UTF-8" ] ||
    { echo "wine_user_test: localedef cannot make the locales (package locales)"; exit 1; }

folder="$work/Папка с пробелом"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
pkg=$(dirname "$(ls "$folder"/*/ambrel-console.exe)")

# use_code_page 1251|1252: its locale and its own wine prefix (made once and
# kept under build/, as the other wine tests keep theirs).
use_code_page() {
    cp=$1
    case $1 in
    1251) locale=ru_RU.UTF-8 ;;
    1252) locale=en_US.UTF-8 ;;
    esac
    # A wine server that is still running keeps the locale and the display
    # its first programs had: each part starts with a fresh one.
    [ -n "${WINEPREFIX:-}" ] && { wineserver -k 2>/dev/null; wineserver -w; }
    export LC_ALL=$locale WINEPREFIX=$prefixes/user-$1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$prefixes"
        DISPLAY= timeout 300 wineboot -i >/dev/null 2>&1
        timeout 120 wineserver -w
    fi
}

# ---- Scripts --------------------------------------------------------------

# run_script NAME EXPECTED [how]: runs $work/NAME in batch mode from the
# unpacked folder (how "pipe": on standard input) and compares its output,
# read in the code page, and its exit status 0.
run_script() {
    local name=$1 expected=$2 how=${3:-file} out status
    if [ "$how" = pipe ]; then
        out=$(cd "$pkg" && timeout 120 wine ./ambrel-console.exe <"$work/$name" 2>&1)
    else
        out=$(cd "$pkg" && timeout 120 wine ./ambrel-console.exe "$work/$name" 2>&1)
    fi
    status=$?
    out=$(printf '%s' "$out" | iconv -f "CP$cp" -t UTF-8)
    if [ "$status" -ne 0 ] || [ "$out" != "$expected" ]; then
        fail "code page $cp, $name ($how): status $status, output:"
        printf '%s\n---- expected:\n%s\n----\n' "$out" "$expected"
    fi
}

# write_script NAME MARK ENCODING TEXT: TEXT (UTF-8) converted, after MARK.
write_script() {
    { printf "$2"; printf '%s' "$4" | iconv -f UTF-8 -t "$3"; } >"$work/$1"
}

cyrillic=$'sendl count "Привет\nsendl "Привет\nmake "привет 1\nmake "пока 2\nsendl (list :привет :пока)\n'
cyrillic_out=$'6\nПривет\n1 2'
western=$'sendl count "grüße\nsendl "grüße\n'
western_out=$'5\ngrüße'

use_code_page 1251
write_script utf8.txt '' UTF-8 "$cyrillic"
write_script utf8-mark.txt '\xEF\xBB\xBF' UTF-8 "$cyrillic"
write_script utf16le.txt '\xFF\xFE' UTF-16LE "$cyrillic"
write_script utf16be.txt '\xFE\xFF' UTF-16BE "$cyrillic"
write_script ansi.txt '' CP1251 "$cyrillic"
for s in utf8.txt utf8-mark.txt utf16le.txt utf16be.txt ansi.txt; do
    run_script "$s" "$cyrillic_out"
done
run_script utf8-mark.txt "$cyrillic_out" pipe
run_script utf16le.txt "$cyrillic_out" pipe
echo "scripts under code page 1251: done"

use_code_page 1252
write_script western.txt '' UTF-8 "$western"
write_script western-mark.txt '\xEF\xBB\xBF' UTF-8 "$western"
run_script western.txt "$western_out"
run_script western-mark.txt "$western_out"
# A Cyrillic script cannot reach a kernel working in 1252: refused before
# anything is sent, naming the line and the character.
out=$(cd "$pkg" && timeout 120 wine ./ambrel-console.exe "$work/utf8-mark.txt" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "code page 1252: a Cyrillic script gave status $status, not 2"
grep -qF "line 1: the kernel's code page 1252 has no character \"П\" (U+041F)" <<<"$out" ||
    fail "code page 1252: a Cyrillic script was not refused as it should be: $out"
echo "scripts under code page 1252: done"

# ---- At the console (a tmux pane) -----------------------------------------

patience=90
screen() { tmux capture-pane -p -t t | sed 's/ *$//'; }
# expect TEXT: waits for a line of the screen that is exactly TEXT.
expect() {
    local deadline=$((SECONDS + patience))
    while [ "$SECONDS" -lt "$deadline" ]; do
        screen | grep -qxF -- "$1" && return 0
        sleep 0.2
    done
    fail "code page $cp: the screen does not show: $1"
    echo "---- screen:"; screen; echo "----"
    return 1
}
type_line() { tmux send-keys -t t -l -- "$1"$'\r'; }

# open_pane COMMAND...: a pane running COMMAND in the unpacked folder, with
# the code page's locale and prefix (and the display, when there is one).
# Each pane gets a tmux server of its own name: a server just killed may still
# hold its socket, and a new session started there ends with it.
panes=0
open_pane() {
    tmux kill-server 2>/dev/null
    panes=$((panes + 1))
    server="ambrel-wine-user-$$-$panes"
    {
        echo "cd '$pkg'"
        printf 'env LOCPATH=%q LC_ALL=%q WINEPREFIX=%q DISPLAY=%q' \
            "$LOCPATH" "$LC_ALL" "$WINEPREFIX" "${DISPLAY:-}"
        printf ' %q' "$@"
        echo
        echo 'echo "pane exit $?"; sleep 600'
    } >"$work/pane.sh"
    tmux new-session -d -s t -x 110 -y 45 "bash '$work/pane.sh'"
}

use_code_page 1251
# Batch output in a console window reads right (not the code page's bytes
# shown in the console's own code page).
open_pane wine ./ambrel-console.exe "$work/utf8.txt"
expect "Привет"
expect "1 2"
expect "pane exit 0"
open_pane wine ./ambrel-console.exe
expect ">"
type_line 'sendl count "Привет'
expect "6"
type_line 'make "привет 1'
type_line 'make "пока 2'
type_line 'sendl (list :привет :пока "Привет)'
expect "1 2 Привет"
type_line ".quit"
expect "pane exit 0"
echo "typed under code page 1251: done"

use_code_page 1252
open_pane wine ./ambrel-console.exe
expect ">"
type_line 'make "привет 1'
expect "not sent: the kernel's code page 1252 has no character \"п\" (U+043F)"
type_line 'sendl "grüße'
expect "grüße"
type_line 'sendl count "grüße'
expect "5"
type_line ".quit"
expect "pane exit 0"
# The refusal of a script, as a console window shows it.
open_pane wine ./ambrel-console.exe "$work/utf8-mark.txt"
expect "ambrel-console: line 1: the kernel's code page 1252 has no character \"П\" (U+041F)"
expect "pane exit 2"
echo "typed under code page 1252: done"

# ---- The package's README, as written --------------------------------------
# Under 1252, where the folder's name is outside the code page.

start_display() {
    local n
    for n in $(seq $((60 + $$ % 30)) 119); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        export DISPLAY=":$n"
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && return 0
            sleep 0.05
        done
        return 1
    done
    return 1
}

# The turtle example's window: found, photographed with its red figure, and
# closed with a click in it.
turtle_window() {
    local id="" deadline=$((SECONDS + patience)) red shot
    while [ -z "$id" ] && [ "$SECONDS" -lt "$deadline" ]; do
        id=$(xdotool search --name '^turtle$' 2>/dev/null | head -n 1)
        [ -z "$id" ] && sleep 0.3
    done
    [ -n "$id" ] || { fail "$1: no turtle window"; return 1; }
    sleep 1
    mkdir -p "$shots"
    shot="$shots/$2.png"
    import -window root "$shot"
    red=$(convert "$shot" -fill black +opaque red -fill white -opaque red \
        -format '%[fx:mean*w*h]' info:)
    [ "${red%.*}" -gt 2000 ] || fail "$1: the figure is not on the screenshot ($red red pixels, $shot)"
    xdotool mousemove --window "$id" 200 200 click 1
}

# The code blocks of README.txt (lines indented by four blanks or more),
# one per line with its lines joined by " && ".
readme_blocks() {
    tr -d '\r' <"$pkg/README.txt" | awk '
        /^    / { sub(/^ +/, ""); block = block == "" ? $0 : block " && " $0; next }
        { if (block != "") print block; block = "" }
        END { if (block != "") print block }'
}

# A session block: "> " and ">> " lines are typed, the others are what the
# screen shows next; `turtle 0` opens the example's window.
run_session() {
    local line
    while IFS= read -r line; do
        case $line in
        '> turtle 0')
            type_line "turtle 0"
            turtle_window "the session's turtle 0" session
            expect ">" ;;
        '> '* | '>> '*) type_line "${line#*> }" ;;
        *) expect "$line" ;;
        esac
    done <<<"${1// && /$'\n'}"
}

use_code_page 1252
start_display || fail "Xvfb did not start"
in_cmd() { (cd "$pkg" && timeout 120 wine cmd /c "$1" 2>&1); }
seen_console=0
while IFS= read -r block; do
    case $block in
    'ambrel-console.exe')
        # Typed in a console window at cmd's prompt, as a person starts it.
        open_pane wine cmd
        cmd_prompt="Z:${pkg//\//\\}>"
        expect "$cmd_prompt"
        type_line "ambrel-console.exe"
        expect ">"
        seen_console=1 ;;
    '> '*)
        [ "$seen_console" = 1 ] || fail "README: a session before the console is started"
        run_session "$block"
        type_line '\help'
        expect "Console commands:"
        # The README's example of a quoted name.
        type_line '\load ".\examples\win32\turtle.lgo"'
        expect 'loaded .\examples\win32\turtle.lgo'
        expect ">"
        type_line ".quit"
        expect "$cmd_prompt"
        type_line "exit"
        expect "pane exit 0" ;;
    'ambrel-console.exe examples\hello.txt')
        out=$(in_cmd "$block")
        [ "$(tr -d '\r' <<<"$out")" = $'Hello from Logo\nsquare defined\n144\n5' ] ||
            fail "README: $block gave: $out" ;;
    'echo sendl product 6 7 | ambrel-console.exe')
        out=$(in_cmd "$block")
        [ "$(tr -d '\r' <<<"$out")" = 42 ] || fail "README: $block gave: $out" ;;
    'cd examples\win32 && ..\..\ambrel-console.exe --timeout 0 run.txt')
        in_cmd "$block" >"$work/turtle.out" &
        script=$!
        turtle_window "README: $block" script
        wait "$script" || fail "README: $block ended with status $?"
        [ "$(tr -d '\r' <"$work/turtle.out")" = "loaded turtle.lgo" ] ||
            fail "README: $block printed: $(cat "$work/turtle.out")" ;;
    *) fail "README: a command this test does not run: $block" ;;
    esac
done < <(readme_blocks)
[ "$seen_console" = 1 ] || fail "README: no block starts the console"
out=$(in_cmd "ambrel-console.exe --help")
grep -q '^Usage: ambrel-console' <<<"$out" || fail "README: ambrel-console.exe --help gave: $out"
echo "the package's README, run as written: done"

if [ "$failures" -ne 0 ]; then
    echo "wine_user_test: $failures failure(s)"
    exit 1
fi
echo "wine_user_test: passed"
