#!/usr/bin/env bash
# End-to-end test of the windows-x64 translator's dialogs under wine and Xvfb.
# The driver program (dialog_driver.cpp) works the dialogs; this script makes
# the old projects, translates them with the Linux command line for the
# expected bytes, takes the screenshots the driver asks for, and compares the
# files. Screenshots and the driver's log stay in build/wine-dialog/run.
#
# usage: run_dialog_test.sh LINUX_BUILD WIN64_BUILD
set -euo pipefail
linux=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
work=$(dirname "$win64")/wine-dialog
skip() {
    echo "dialog test skipped: $*"
    exit 0
}
command -v wine >/dev/null || skip "wine is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
command -v import >/dev/null || skip "import (imagemagick) is not installed"
command -v localedef >/dev/null || skip "localedef (locales) is not installed"

corvane_exe=$win64/translator/corvane.exe
driver_exe=$win64/tests/translator/dialog/corvane_dialog_driver.exe
corvane=$linux/translator/corvane
make_projects=$linux/tests/translator/make_old_projects
for f in "$corvane_exe" "$driver_exe" "$corvane" "$make_projects"; do
    [ -f "$f" ] || { echo "dialog test: $f is not built"; exit 1; }
done

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run=$work/run
rm -rf "$run"
mkdir -p "$run/src" "$run/expected" "$run/three" "$run/cancelled" "$run/faults" "$run/shots"

xvfb_pid=
shooter=
cleanup() {
    [ -z "$shooter" ] || kill "$shooter" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# The prefix is made once and kept for later runs; its windows are drawn on a
# virtual desktop, so that they have frames and captions on the screenshots.
if [ ! -f "$WINEPREFIX/dialog-test-ready" ]; then
    echo "== making the wine prefix (once)"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/dialog-test-ready"
fi
# A Russian locale of our own (the system need not have one): wine takes from
# it the code pages 866 and 1251, the command line's defaults, and UTF-8 file
# names.
if [ ! -d "$work/locale/ru_RU.UTF-8" ]; then
    mkdir -p "$work/locale"
    localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" >/dev/null 2>&1 || true
fi
[ -d "$work/locale/ru_RU.UTF-8" ] || { echo "dialog test: cannot make the ru_RU.UTF-8 locale"; exit 1; }

# Drive T: is the run folder, so that the root of the current drive is ours.
ln -sfn "$run" "$WINEPREFIX/dosdevices/t:"

"$make_projects" "$run/src" 80
mv "$run/src/c.kvp" "$run/src/проект.kvp"
"$corvane" -o "$run/expected" "$run/src/"{a,b,проект,big,odd}.kvp >/dev/null 2>&1

# Screenshots on request: the driver writes NAME.want and waits for its removal.
(
    while :; do
        for want in "$run/shots/"*.want; do
            [ -e "$want" ] || continue
            import -window root "${want%.want}.png" 2>/dev/null || true
            rm -f "$want"
        done
        sleep 0.1
    done
) &
shooter=$!

mkdir -p "$run/bin"
cp "$corvane_exe" "$driver_exe" "$run/bin/"
status=0
echo "== driving the dialogs"
timeout 240 env LOCPATH="$work/locale" LC_ALL=ru_RU.UTF-8 wine 'T:\bin\corvane_dialog_driver.exe' 'T:\bin\corvane.exe' 'T:\src' 'T:' \
    'T:\shots' >"$run/driver.log" 2>&1 || status=1
kill "$shooter" 2>/dev/null || true
wait "$shooter" 2>/dev/null || true
shooter=
tr -d '\r' <"$run/driver.log"

# Folder, then the files it must hold, each the same bytes as the command line's.
expect_files() {
    local folder=$1; shift
    local listing
    listing=$(cd "$folder" && find . -maxdepth 1 -type f \( -name '*.kv2' -o -name '*.part' \) |
        sed 's|^\./||' | sort)
    if [ "$listing" != "$(printf '%s\n' "$@")" ]; then
        echo "FAILED: $folder holds: $(echo $listing)"; status=1; return
    fi
    for f in "$@"; do
        if cmp -s "$folder/$f" "$run/expected/$f"; then
            echo "ok: $folder/$f is the command line's bytes"
        else
            echo "FAILED: $folder/$f differs from the command line's"; status=1
        fi
    done
}
expect_files "$run/three" a.kv2 b.kv2 проект.kv2
written=$(cd "$run/three" && find . -name '*.kv2' -printf '%T@ %f\n' | sort -n | cut -d' ' -f2 |
    tr '\n' ' ')
if [ "$written" = "проект.kv2 a.kv2 b.kv2 " ]; then
    echo "ok: the files were written in the order picked"
else
    echo "FAILED: the files were written in the order $written"; status=1
fi
expect_files "$run/cancelled" big.kv2
expect_files "$run/faults" a.kv2 odd.kv2
expect_files "$run" a.kv2
echo "screenshots: $(ls "$run/shots/"*.png 2>/dev/null | tr '\n' ' ')"
if [ "$status" -eq 0 ]; then
    # The projects take some hundred megabytes; the screenshots and the log stay.
    rm -rf "$run/src" "$run/expected" "$run/three" "$run/cancelled" "$run/faults" "$run/bin" \
        "$run/a.kv2"
    echo "dialog test passed"
else
    echo "dialog test FAILED (files kept in $run)"
fi
exit $status
