#!/usr/bin/env bash
# Builds and runs every test: linux-x64, linux-x64 under ASan+UBSan, the fuzz
# targets for a bounded time, and both Windows targets (compile and link).
# It first installs what it needs with apt-get (AMBREL_SKIP_INSTALL=1 skips
# that). Build folders are kept under build/ so a second run rebuilds only what
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ "${AMBREL_SKIP_INSTALL:-}" = 1 ] || bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
failed=0

# Rebuilds of the same sources (a second run, another checkout) come from
# ccache when it is there; paths inside the tree are hashed relative to it.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

configure() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@" >/dev/null
}

run_ctest() { # dir
    echo "== ctest: $1"
    if ! ctest --test-dir "$root/build/$1" -j "$jobs" --output-on-failure --timeout 300; then
        failed=1
    fi
}

echo "== format check"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror; then
    echo "clang-format: the files above are not formatted"; failed=1
fi

echo "== build: linux-x64"
configure linux
cmake --build build/linux -j "$jobs"
run_ctest linux

echo "== build: linux-x64 with AddressSanitizer and UndefinedBehaviorSanitizer"
configure asan -DAMBREL_SANITIZE=ON -DAMBREL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest asan

echo "== build: fuzz targets (clang, libFuzzer, ASan+UBSan)"
configure fuzz -DAMBREL_FUZZ=ON -DAMBREL_SANITIZE=ON -DAMBREL_TESTS=OFF -DAMBREL_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
cmake --build build/fuzz -j "$jobs"
for f in build/fuzz/fuzz/*/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$root/build/fuzz-corpus/$name"
    mkdir -p "$corpus"
    seeds="$root/fuzz/seeds/${name#fuzz_}"
    echo "== fuzz: $name for ${fuzz_seconds}s"
    if ! "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) >"$root/build/$name.log" 2>&1; then
        echo "fuzzer $name found a fault:"; tail -n 40 "$root/build/$name.log"; failed=1
    fi
done
# Inputs on which the Engine's loop once printed otherwise than its token
# steps: each is run both ways and must print the same.
echo "== fuzz: the Engine's comparing regressions"
if ! AMBREL_FUZZ_COMPARE=1 build/fuzz/fuzz/engine/fuzz_engine "$root"/fuzz/compare/engine/* \
    >"$root/build/fuzz_compare.log" 2>&1; then
    echo "the loop and the steps differ:"; tail -n 40 "$root/build/fuzz_compare.log"; failed=1
fi

echo "== build: linux-x86 (-m32), run under qemu-i386"
configure x86 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-x86.cmake" \
    -DAMBREL_TESTS=ON -DAMBREL_BENCH=OFF
cmake --build build/x86 -j "$jobs"
run_ctest x86
echo "== end-to-end: linux-x86 kernel under qemu-i386"
if ! AMBREL_E2E_KERNEL_COMMAND="qemu-i386 -L / '$root/build/x86/kernel/ambrel'" \
    "$root/build/linux/tests/e2e/e2e_test"; then
    failed=1
fi

echo "== build: windows-x64"
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x64.cmake"
cmake --build build/win64 -j "$jobs"

if command -v wine >/dev/null; then
    echo "== end-to-end: windows-x64 kernel under wine"
    WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
    if ! AMBREL_E2E_WINE_KERNEL="$root/build/win64/kernel/ambrel.exe" \
        "$root/build/linux/tests/e2e/e2e_test"; then
        failed=1
    fi
    echo "== console --listen at a terminal: windows-x64 kernel under wine"
    if ! bash tests/e2e/interactive_listen_test.sh build/linux/kernel/ambrel-console \
        build/win64/kernel/ambrel.exe wine; then
        failed=1
    fi
    echo "== devices: windows-x64 kernel under wine (serial port, mouse trap)"
    if ! AMBREL_WINE_KERNEL="$root/build/win64/kernel/ambrel.exe" \
        "$root/build/linux/tests/devices/wine_devices_test"; then
        failed=1
    fi
fi

echo "== package: windows-x64"
bash scripts/package-windows.sh build/win64 windows-x64 build/packages
if command -v wine >/dev/null; then
    echo "== end-to-end: the windows-x64 package under wine"
    bash scripts/test-windows-package.sh build/packages/ambrel-windows-x64.zip || failed=1
fi

echo "== end-to-end: windows-x64 translator dialogs under wine and Xvfb"
if ! bash tests/translator/dialog/run_dialog_test.sh build/linux build/win64; then
    failed=1
fi

if command -v wine >/dev/null; then
    echo "== windows made from Logo: windows-x64 kernel under wine and Xvfb"
    if ! AMBREL_WINE_KERNEL="$root/build/win64/kernel/ambrel.exe" \
        "$root/build/linux/tests/e2e/window_test" --gtest_filter='Wine.*'; then
        failed=1
    fi
    # Each of those tests made a wine prefix of its own (about 700 MB each);
    # the next run makes them again.
    rm -rf build/linux/wine-prefixes
    echo "== the learner's Logo: windows-x64 kernel under wine and Xvfb"
    if ! AMBREL_WINE_KERNEL="$root/build/win64/kernel/ambrel.exe" \
        "$root/build/linux/tests/e2e/learner_test" --gtest_filter='WineLearner.*' ||
        ! AMBREL_WINE_KERNEL="$root/build/win64/kernel/ambrel.exe" \
        bash tests/e2e/learner_interactive_test.sh build/linux/kernel/ambrel-console; then
        failed=1
    fi
    rm -rf build/linux/wine-prefixes
fi

echo "== build: windows-x86"
configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86.cmake"
cmake --build build/win32 -j "$jobs"
echo "== package: windows-x86"
bash scripts/package-windows.sh build/win32 windows-x86 build/packages

if [ "$failed" -ne 0 ]; then
    echo "FAILED"
    exit 1
fi
echo "all builds and tests passed"
