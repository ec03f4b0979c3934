#!/bin/sh
# Builds everything and runs the whole test suite: every test in a process of
# its own, then each test program once as one whole process.
#   scripts/test.sh                      plain RelWithDebInfo build in build/
#   scripts/test.sh --sanitize address   ASan + UBSan build in build-address/
#   scripts/test.sh --sanitize thread    TSan build in build-thread/ (threaded tests only)
set -eu
cd "$(dirname "$0")/.."

sanitize=none
if [ "${1:-}" = "--sanitize" ]; then
    sanitize="${2:?--sanitize needs address or thread}"
fi

./scripts/bootstrap.sh

jobs="$(nproc)"
if [ "$sanitize" = none ]; then
    dir=build
    type=RelWithDebInfo
else
    dir="build-$sanitize"
    type=Debug
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVUM_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$jobs"

label=""
if [ "$sanitize" = thread ]; then
    # Only the threaded components are worth the TSan run.
    label="-L threads"
fi
# ctest runs every test in a process of its own. Each GoogleTest program also
# runs once as one whole process, so that every test passes after the others
# of its program too; those runs go side by side with ctest's.
# shellcheck disable=SC2086
programs="$(ctest --test-dir "$dir" -N -V $label |
    sed -n 's/^[0-9]*: Test command: \([^ ]*\) "--gtest_filter=.*/\1/p' | sort -u)"
logs="$dir/whole-programs"
rm -rf "$logs"
mkdir -p "$logs"
runs=""
for program in $programs; do
    name="$(basename "$program")"
    timeout 600 "$program" >"$logs/$name.log" 2>&1 &
    runs="$runs $!:$name"
done

status=0
# shellcheck disable=SC2086
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 $label || status=1

for run in $runs; do
    name="${run#*:}"
    if wait "${run%%:*}"; then
        echo "passed as one process: $name"
    else
        cat "$logs/$name.log"
        echo "FAILED as one process: $name (log: $logs/$name.log)"
        status=1
    fi
done
exit "$status"
