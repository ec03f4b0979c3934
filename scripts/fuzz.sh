#!/bin/sh
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60).
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"

./scripts/bootstrap.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVUM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target vum_fuzzers

for target in build-fuzz/fuzz/*_fuzzer; do
    name="$(basename "$target")"
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/$name-" "$corpus" "fuzz/corpus/$name"
done
