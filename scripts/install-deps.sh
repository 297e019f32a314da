#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends \
    cmake ninja-build g++ clang libclang-rt-14-dev clang-format libedit-dev \
    libgtest-dev libgmock-dev googletest libbenchmark-dev \
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    >/dev/null
# wine runs the windows-x64 kernel for the end-to-end tests (about a minute);
# starting the console alone does not need it.
if [ "${AMBREL_WITHOUT_WINE:-}" != 1 ]; then
    $sudo apt-get install -y -qq --no-install-recommends wine wine64 >/dev/null
fi
# Measuring tools: callgrind counts instructions per pass, and the Logo
# benchmark suite runs UCBLogo under a virtual display (bench/logo).
$sudo apt-get install -y -qq --no-install-recommends valgrind ucblogo xvfb xauth >/dev/null
