#!/bin/sh
# Builds everything and runs the whole test suite: every test in a process of
# its own, then each test program once as one whole process.
#   scripts/test.sh                      plain RelWithDebInfo build in build/
#   scripts/test.sh --sanitize address   ASan + UBSan build in build-address/
#   scripts/test.sh --sanitize thread    TSan build in build-thread/ (threaded tests only)
#   scripts/test.sh --clang              plain build with clang in build-clang/ (without
#                                        the package tests, which the plain run has)
# The options combine: --sanitize address --clang builds with clang in
# build-address-clang/.
set -eu
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/test.sh [--sanitize address|thread] [--clang]" >&2
}

# A bad option: its line, then the usage.
bad_option() {
    echo "scripts/test.sh: $1" >&2
    usage
    exit 2
}

sanitize=none
compiler=gcc
while [ "$#" -gt 0 ]; do
    case "$1" in
    --sanitize)
        case "${2:-}" in
        address | thread) sanitize="$2" ;;
        *)
            if [ "$#" -lt 2 ]; then
                bad_option "--sanitize: expected address or thread, got nothing"
            fi
            bad_option "--sanitize: expected address or thread, got \"$2\""
            ;;
        esac
        shift 2
        ;;
    --clang)
        compiler=clang
        shift
        ;;
    *) bad_option "$1: unknown option" ;;
    esac
done


jobs="$(nproc)"
dir=build
type=RelWithDebInfo
compilers=""
label=""
if [ "$sanitize" != none ]; then
    dir="build-$sanitize"
    type=Debug
fi
if [ "$sanitize" = thread ]; then
    # Only the threaded components are worth the TSan run.
    label="-L threads"
fi
if [ "$compiler" = clang ]; then
    dir="$dir-clang"
    compilers="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
    label="$label -LE package"
fi

# The bootstrap and the build each show one line and keep their output in
# $dir/bootstrap.log and $dir/build.log; when one fails, its log.
mkdir -p "$dir"
./scripts/bootstrap.sh "$dir/bootstrap.log"
. ./scripts/quiet_build.sh
quiet_build_start "$dir"
# shellcheck disable=SC2086
quiet_build_step configuring cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DVUM_SANITIZE="$sanitize" $compilers
quiet_build_step building cmake --build "$dir" -j "$jobs"
quiet_build_done
# ctest runs every test in a process of its own.
status=0
# shellcheck disable=SC2086
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 $label || status=1

# Then each GoogleTest program once as one whole process, so that every test
# passes after the others of its program too: $jobs programs at a time, once
# ctest is done.
# shellcheck disable=SC2086
programs="$(ctest --test-dir "$dir" -N -V $label |
    sed -n 's/^[0-9]*: Test command: \([^ ]*\) "--gtest_filter=.*/\1/p' | sort -u)"
logs="$dir/whole-programs"
rm -rf "$logs"
mkdir -p "$logs"
# shellcheck disable=SC2016,SC2086
printf '%s\n' $programs | xargs -r -P "$jobs" -I '{}' sh -c '
    name="$(basename "$1")"
    rc=0
    timeout 600 "$1" >"$2/$name.log" 2>&1 || rc="$?"
    echo "$rc" >"$2/$name.rc"' sh '{}' "$logs"
for program in $programs; do
    name="$(basename "$program")"
    if [ "$(cat "$logs/$name.rc")" = 0 ]; then
        echo "passed as one process: $name"
    else
        cat "$logs/$name.log"
        echo "FAILED as one process: $name (log: $logs/$name.log)"
        status=1
    fi
done
exit "$status"
