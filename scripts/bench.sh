#!/bin/sh
# Builds the benchmarks (release mode) and runs them all; each program runs
# repetitions in random interleaving and prints its ratios, medians of the
# repetitions, with their targets. Arguments go to every program (e.g.
# --benchmark_repetitions=30). The ratios are gathered again at the end.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j8 --target vum_benchmarks
log="build-bench/bench.log"
: >"$log"
for b in build-bench/bench/*_bench; do
    echo "== $(basename "$b")" | tee -a "$log"
    "$b" "$@" | tee -a "$log"
done
echo "== ratios"
grep -E '^== |target <=' "$log"
