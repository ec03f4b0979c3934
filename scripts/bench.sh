#!/bin/sh
# Builds the benchmarks (release mode) and runs them all; each program runs
# repetitions in random interleaving and prints its ratios, medians of the
# repetitions, with their targets. The transport's cases run a second time
# with a tuned heap (freed memory kept, large blocks from the heap), whose
# ratios are shown beside the default run's, without targets. Arguments go
# to every program (e.g. --benchmark_repetitions=30). The ratios with
# targets are gathered again at the end. The build folder is build-bench
# unless VUM_BENCH_BUILD names another.
#
# --short (first): each program once, each case once for a few milliseconds,
# each program given at most short_limit (120) seconds; a case is then judged by
# what it counts, not by its time. Without it a case that costs less than
# its floor is an error too.
#
# Fails when a program fails, reports an error in any case or (short) does
# not end in time; the errors are listed at the end.
set -eu
cd "$(dirname "$0")/.."
short=""
if [ "${1:-}" = "--short" ]; then
    short=1
    shift
fi
short_limit=120
build="${VUM_BENCH_BUILD:-build-bench}"
./scripts/bootstrap.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vum_benchmarks
log="$build/bench.log"
rc_file="$build/bench.rc"
: >"$log"
failed=""

# run <title> <command...>: runs one program, its output (errors included)
# shown and logged; a failure is remembered under <title>.
run() {
    title="$1"
    shift
    echo "== $title" | tee -a "$log"
    { status=0; "$@" 2>&1 || status=$?; echo "$status" >"$rc_file"; } | tee -a "$log"
    rc="$(cat "$rc_file")"
    if [ "$rc" -eq 124 ] && [ -n "$short" ]; then
        echo "error: $title did not end within $short_limit s" | tee -a "$log"
    fi
    if [ "$rc" -ne 0 ]; then
        failed="$failed
  $title (exit status $rc)"
    fi
}

programs=$(find "$build/bench" -maxdepth 1 -name '*_bench' -type f | sort)
if [ -z "$programs" ]; then
    echo "bench: no benchmark programs in $build/bench (is libbenchmark-dev installed?)" >&2
    exit 1
fi
for b in $programs; do
    if [ -n "$short" ]; then
        run "$(basename "$b")" timeout -k 10 "$short_limit" "$b" --short "$@"
    else
        run "$(basename "$b")" "$b" "$@"
    fi
done
if [ -z "$short" ]; then
    run "transport_bench, tuned heap" env \
        GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=1048576 \
        "$build/bench/transport_bench" "$@"
    echo "== ratios"
    grep -E '^== |target <=|repetitions on one cache' "$log"
fi
if [ -n "$failed" ]; then
    echo "== errors"
    grep -E '^error: ' "$log" || true
    echo "bench: failed:$failed" >&2
    exit 1
fi
