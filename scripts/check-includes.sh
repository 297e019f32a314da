#!/usr/bin/env bash
# Checks that the kernel's includes run one way, downward: each subsystem
# folder includes its own headers and those of the folders below it, and
# only kernel/start, the start-up code that wires them all, includes
# everything. Prints every include that runs the wrong way; fails if any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder: the folders below it that it may include
declare -A below=(
    [values]=""
    [reader]="values"
    [engine]="reader values"
    [primitives]="engine reader values"
    # The host services and the devices still include each other (the
    # shutdown order closes the link and COM; native calls reach COM).
    [host]="devices primitives engine reader values"
    [devices]="host primitives engine reader values"
    [start]="devices host primitives engine reader values"
)

failed=0
for folder in "${!below[@]}"; do
    allowed=" $folder ${below[$folder]} "
    while IFS= read -r hit; do
        used=${hit#*\#include \"kernel/}
        used=${used%%/*}
        if [[ "$allowed" != *" $used "* ]]; then
            echo "kernel/$folder includes upward: $hit"
            failed=1
        fi
    done < <(grep -rn '^#include "kernel/' "kernel/$folder" || true)
done
exit "$failed"
