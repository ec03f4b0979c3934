#!/bin/sh
# Builds everything and runs the whole test suite.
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
# shellcheck disable=SC2086
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 $label
