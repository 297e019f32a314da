#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends \
    cmake ninja-build ccache g++ clang libclang-rt-14-dev clang-format \
    libgtest-dev libgmock-dev googletest libbenchmark-dev \
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    g++-multilib qemu-user \
    >/dev/null
# tmux drives the console's terminal tests; zip and unzip make and check the
# Windows packages.
$sudo apt-get install -y -qq --no-install-recommends tmux zip unzip >/dev/null
# MIDI output on Linux (the ALSA sequencer); a virtual X display and pointer
# moves for the mouse trap tests.
$sudo apt-get install -y -qq --no-install-recommends \
    libasound2-dev xvfb xauth xdotool >/dev/null
# Windows made from Logo are tested on screenshots of a virtual X server.
$sudo apt-get install -y -qq --no-install-recommends \
    xvfb xauth imagemagick libx11-6 xdotool >/dev/null
# wine runs the windows-x64 kernel for the end-to-end tests (about a minute);
# starting the console alone does not need it.
if [ "${AMBREL_WITHOUT_WINE:-}" != 1 ]; then
    $sudo apt-get install -y -qq --no-install-recommends wine wine64 >/dev/null
    # The translator's dialogs run on a virtual screen and are photographed.
    $sudo apt-get install -y -qq --no-install-recommends \
        xvfb xauth imagemagick fonts-dejavu-core locales >/dev/null
fi
# Measuring tools: callgrind counts instructions per pass, and the Logo
# benchmark suite runs UCBLogo under a virtual display (bench/logo).
$sudo apt-get install -y -qq --no-install-recommends valgrind ucblogo xvfb xauth >/dev/null
