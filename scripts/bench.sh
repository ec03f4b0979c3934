#!/bin/sh
# Builds the benchmarks (release mode) and runs them all.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j "$(nproc)" --target vum_benchmarks
for b in build-bench/bench/*_bench; do
    echo "== $(basename "$b")"
    "$b" "$@"
done
