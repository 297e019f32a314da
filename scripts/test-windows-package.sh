#!/usr/bin/env bash
# Checks a windows-x64 package under wine as a person would use it: unpacked
# into a fresh folder, its ambrel-console.exe starts the ambrel.exe beside it.
# It answers `sendl sum 3 4` with 7, runs the end-to-end transcripts in batch
# mode, and serves a person at a terminal (a tmux pane). Then it is tried as
# a new user would (tests/e2e/wine_user_test.sh): from a folder with a
# Cyrillic name, under the code pages 1251 and 1252, every command of its
# README as written. The wine prefixes are kept under build/ so later runs
# skip wine's set-up.
# Usage: test-windows-package.sh PACKAGE.zip
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zip=$(realpath "$1")
export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all
failed=0

unpacked=$root/build/wine-package
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
console=$(ls "$unpacked"/*/ambrel-console.exe)
wineboot -i >/dev/null 2>&1 || true

answer=$(echo 'sendl sum 3 4' | timeout 120 wine "$console" 2>/dev/null)
if [ "$answer" = 7 ]; then
    echo "package: sendl sum 3 4 gives 7"
else
    echo "package: sendl sum 3 4 gave '$answer', not 7"; failed=1
fi

if ! AMBREL_E2E_WINE_CONSOLE=$console timeout 600 "$root/build/linux/tests/e2e/e2e_test" \
    --gtest_brief=1; then
    failed=1
fi

if command -v tmux >/dev/null; then
    timeout 600 bash "$root/tests/e2e/interactive_test.sh" "$console" wine || failed=1
fi

if command -v tmux >/dev/null && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    timeout 1200 bash "$root/tests/e2e/wine_user_test.sh" "$zip" || failed=1
else
    echo "package: tmux, Xvfb or xdotool missing: the new user's test is skipped"
fi
exit $failed
