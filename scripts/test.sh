#!/bin/sh
# Builds everything and runs the whole test suite: every test in a process of
# its own, then each test program once as one whole process.
#   scripts/test.sh                      plain RelWithDebInfo build in build/
#   scripts/test.sh --sanitize address   ASan + UBSan build in build-address/
#   scripts/test.sh --sanitize thread    TSan build in build-thread/ (threaded tests only)
#   scripts/test.sh --clang              plain build with clang in build-clang/ (without
#                                        the package tests, which the plain run has)
set -eu
cd "$(dirname "$0")/.."

sanitize=none
compiler=gcc
case "${1:-}" in
--sanitize) sanitize="${2:?--sanitize needs address or thread}" ;;
--clang) compiler=clang ;;
"") ;;
*)
    echo "usage: scripts/test.sh [--sanitize address|thread | --clang]" >&2
    exit 2
    ;;
esac

./scripts/bootstrap.sh

jobs="$(nproc)"
compilers=""
label=""
if [ "$compiler" = clang ]; then
    dir=build-clang
    type=RelWithDebInfo
    compilers="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
    label="-LE package"
elif [ "$sanitize" = none ]; then
    dir=build
    type=RelWithDebInfo
else
    dir="build-$sanitize"
    type=Debug
fi
if [ "$sanitize" = thread ]; then
    # Only the threaded components are worth the TSan run.
    label="-L threads"
fi

# The build shows a progress line and keeps its output in $dir/build.log;
# when it fails, the end of the log.
. ./scripts/quiet_build.sh
quiet_build_start "$dir"
# shellcheck disable=SC2086
quiet_build_step configuring cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DVUM_SANITIZE="$sanitize" $compilers
quiet_build_step building cmake --build "$dir" -j "$jobs"
quiet_build_done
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
