#!/bin/sh
# Builds the benchmarks (release mode) and runs them all; each program runs
# repetitions in random interleaving and prints its ratios, medians of the
# repetitions, with their targets. The transport's cases run a second time
# with a tuned heap (freed memory kept, large blocks from the heap), whose
# ratios are shown beside the default run's, without targets. Arguments go
# to every program (e.g. --benchmark_repetitions=30). The ratios with
# targets are gathered again at the end. The build folder is build-bench
# unless VUM_BENCH_BUILD names another.
set -eu
cd "$(dirname "$0")/.."
build="${VUM_BENCH_BUILD:-build-bench}"
./scripts/bootstrap.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vum_benchmarks
log="$build/bench.log"
: >"$log"
for b in "$build"/bench/*_bench; do
    echo "== $(basename "$b")" | tee -a "$log"
    "$b" "$@" | tee -a "$log"
done
echo "== transport_bench, tuned heap" | tee -a "$log"
GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=1048576 \
    "$build/bench/transport_bench" "$@" | tee -a "$log"
echo "== ratios"
grep -E '^== |target <=|repetitions on one cache' "$log"
