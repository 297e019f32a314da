#!/usr/bin/env bash
# The main job: install, build, and start the console with the kernel.
set -euo pipefail
cd "$(dirname "$0")/.."
AMBREL_WITHOUT_WINE=1 bash scripts/install-deps.sh
cmake -S . -B build/linux -G Ninja >/dev/null
cmake --build build/linux -j "$(nproc)" --target ambrel ambrel-console
exec build/linux/kernel/ambrel-console "$@"
