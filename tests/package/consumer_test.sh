#!/bin/sh
# Usage: consumer_test.sh <build folder> <consumer source> <work folder> [cmake option ...]
# Installs the build into <work>/prefix, builds the consumer project against
# the installed package with find_package(vum), and runs it.
set -eu
build="$1"
source="$2"
work="$3"
shift 3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" "$@" \
    >"$work/configure.log"
cmake --build "$work/build"
out="$("$work/build/consumer")"
echo "$out"
[ "$out" = "vum_connection open" ]
