#!/usr/bin/env bash
# Makes the Windows package of one build: a zip whose folder holds
# ambrel.exe, ambrel-console.exe, corvane.exe, the default kv.ini, the README
# and the examples, so that unpacking it and starting ambrel-console.exe gives
# the Logo prompt.
# Usage: package-windows.sh BUILD-DIR TARGET-NAME OUT-DIR   (e.g. build/win64 windows-x64 build/packages)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
name=ambrel-$2
mkdir -p "$3"
out=$(cd "$3" && pwd)/$name.zip
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir -p "$folder"
cp "$build/kernel/ambrel.exe" "$build/kernel/ambrel-console.exe" \
    "$build/translator/corvane.exe" "$root/kernel/devices/kv.ini" "$root/docs/reference.md" "$folder/"
# The programs without their debugging information.
case $2 in
windows-x64) strip=x86_64-w64-mingw32-strip ;;
*) strip=i686-w64-mingw32-strip ;;
esac
"$strip" "$folder"/*.exe
# The README with Windows line ends, so Notepad shows it as it should.
sed 's/$/\r/' "$root/README.md" >"$folder/README.txt"
[ -d "$root/examples" ] && cp -r "$root/examples" "$folder/examples"
mkdir -p "$folder/Logo Code" && cp "$root"/learner/*.lgo "$folder/Logo Code/"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" "$name")
echo "$out"
