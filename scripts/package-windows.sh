#!/usr/bin/env bash
# Makes the Windows package of one build: a zip whose folder holds
# ambrel.exe, ambrel-console.exe, corvane.exe, the default kv.ini, the
# package's README and the Windows examples, so that unpacking it and
# starting ambrel-console.exe gives the Logo prompt.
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
# The package's README is the part of README.md written for the unpacked
# folder (between its two marks), with Windows line ends so that Notepad
# shows it as it should.
sed -n '/^<!-- package README: begin -->$/,/^<!-- package README: end -->$/p' "$root/README.md" |
    sed '1d;$d' | sed 's/$/\r/' >"$folder/README.txt"
if [ ! -s "$folder/README.txt" ]; then
    echo "package-windows.sh: README.md has no package README between its marks" >&2
    exit 1
fi
mkdir -p "$folder/examples"
cp -r "$root/examples/win32" "$root/examples/hello.txt" "$folder/examples/"
[ -d "$root/examples/learner" ] && cp -r "$root/examples/learner" "$folder/examples/"
mkdir -p "$folder/Logo Code" && cp "$root"/learner/*.lgo "$folder/Logo Code/"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" "$name")
echo "$out"
