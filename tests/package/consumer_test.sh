#!/bin/sh
# Usage: consumer_test.sh <build folder> <consumer source> <work folder> <library file ...> -- [cmake option ...]
# Installs the build into <work>/prefix and checks that the given stand-in
# libraries lie in lib/vum, beside nothing of theirs in lib, and that include
# holds only vum (the stand-ins' headers in include/vum/platform), so that
# neither shadows the system's libraries and headers of those names; then
# builds the consumer project against the installed package with
# find_package(vum), and runs it.
set -eu
build="$1"
source="$2"
work="$3"
shift 3
libraries=""
while [ "$1" != "--" ]; do
    libraries="$libraries $1"
    shift
done
shift
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

status=0
for library in $libraries; do
    if [ -e "$prefix/lib/$library" ]; then
        echo "installed in lib: $library"
        status=1
    fi
    if [ ! -f "$prefix/lib/vum/$library" ]; then
        echo "not installed in lib/vum: $library"
        status=1
    fi
done
for entry in "$prefix"/include/*; do
    [ "$entry" = "$prefix/include/vum" ] && continue
    echo "installed in include: ${entry#"$prefix/include/"}"
    status=1
done
[ -f "$prefix/include/vum/platform/hix/hix_client.h" ] || {
    echo "not installed: include/vum/platform/hix/hix_client.h"
    status=1
}
# libvum.so finds each stand-in beside it, in lib/vum, through its RUNPATH.
for library in $libraries; do
    found="$(ldd "$prefix/lib/libvum.so" | sed -n "s#^[[:space:]]*$library => \([^ ]*\).*#\1#p")"
    if [ "$found" != "$prefix/lib/vum/$library" ]; then
        echo "libvum.so finds $library at: ${found:-nothing}"
        status=1
    fi
done
[ "$status" -eq 0 ] || exit 1

cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    >"$work/configure.log"
cmake --build "$work/build"
out="$("$work/build/consumer")"
echo "$out"
[ "$out" = "vum_connection open" ]
