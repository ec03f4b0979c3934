#!/bin/sh
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60). Every target starts from its committed seeds in
# fuzz/corpus/<target>, which it only reads; what it adds stays in
# <build>/corpus/<target> for the next run. The build folder is build-fuzz
# unless VUM_FUZZ_BUILD names another. Fails when a target fails.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${VUM_FUZZ_BUILD:-build-fuzz}"

./scripts/bootstrap.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVUM_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vum_fuzzers

failed=""
for target in "$build"/fuzz/*_fuzzer; do
    name="$(basename "$target")"
    seeds="fuzz/corpus/$name"
    if [ ! -d "$seeds" ]; then
        echo "fuzz: $name has no seed corpus in $seeds" >&2
        exit 1
    fi
    corpus="$build/corpus/$name"
    log="$build/$name.log"
    mkdir -p "$corpus"
    echo "fuzz: $name for ${seconds}s"
    if "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
        result=passed
    else
        result=FAILED
        failed="$failed $name"
        tail -n 40 "$log" >&2
    fi
    cov="$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz: $name $result: ${cov:-?} edges covered, ${runs:-?} runs ($log)"
done

if [ -n "$failed" ]; then
    echo "fuzz: failed:$failed" >&2
    exit 1
fi
