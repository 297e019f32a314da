#!/usr/bin/env bash
# Builds the kernel with GCC's profile-guided optimisation, trained on the
# Logo benchmark suite (bench/logo/programs):
#   1. build/pgo-gen: an instrumented Release build (AMBREL_PGO=generate);
#   2. each benchmark program runs on it and leaves its profile in
#      build/pgo-profile;
#   3. build/pgo: the Release build compiled with that profile
#      (AMBREL_PGO=use), with ambrel and logo_run.
# Compare it with a plain Release build with bench/logo/compare_builds.py.
# Usage: bench/pgo.sh [extra cmake arguments for both builds...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
profile=$root/build/pgo-profile
jobs=$(nproc)

configure() { # dir, phase, extra cmake args...
    local dir=$1 phase=$2
    shift 2
    cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DAMBREL_TESTS=OFF -DAMBREL_PGO="$phase" -DAMBREL_PGO_DIR="$profile" "$@" >/dev/null
}

echo "== instrumented build: build/pgo-gen"
configure pgo-gen generate "$@"
cmake --build "$root/build/pgo-gen" -j "$jobs" --target ambrel logo_run

# Passes per program: the counts the suite measures with, about a second
# each on the instrumented build.
echo "== training"
rm -rf "$profile"
runner=$root/build/pgo-gen/bench/logo/logo_run
cd "$root/bench/logo/programs"
for entry in fib:20 loop:20 recursion:400 lists:20 words:100 quicksort:100; do
    name=${entry%%:*} passes=${entry##*:}
    echo "$name: $("$runner" "$name.lg" "bench $passes print :result" | cut -c1-40)"
done
cd "$root"

# Neither ninja nor ccache sees a new profile, so the optimised build always
# compiles from scratch.
echo "== optimised build: build/pgo"
configure pgo use "$@"
CCACHE_DISABLE=1 cmake --build "$root/build/pgo" -j "$jobs" --clean-first --target ambrel logo_run
echo "built build/pgo/kernel/ambrel and build/pgo/bench/logo/logo_run"
