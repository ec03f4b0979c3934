#!/bin/sh
# Usage: device_test.sh <source> <build folder> <work folder> <library file ...> -- [cmake option ...]
# The device seam: installs the host build's stand-ins alone (the platform
# component: libraries in lib/vum, interface headers in include/vum/platform)
# and lays them out as a sysroot holds them, in <work>/sysroot/usr/lib and
# <work>/sysroot/usr/include; configures libvum with VUM_PLATFORM=device and VUM_SYSROOT=<work>/sysroot
# from a copy of the source without platform/host/ (nor platform/include/:
# the headers come from the sysroot), builds libvum.so and checks that it
# names every given platform library as NEEDED.
set -eu
source="$1"
build="$2"
work="$3"
shift 3
libraries=""
while [ "$1" != "--" ]; do
    libraries="$libraries $1"
    shift
done
shift

rm -rf "$work"
mkdir -p "$work/src"
cmake --install "$build" --component platform --prefix "$work/platform" >"$work/install.log"
mkdir -p "$work/sysroot/usr"
mv "$work/platform/lib/vum" "$work/sysroot/usr/lib"
mv "$work/platform/include/vum/platform" "$work/sysroot/usr/include"
# The source tree, without build folders.
for entry in "$source"/* "$source"/.clang-format; do
    [ -e "$entry" ] || continue
    [ -f "$entry/CMakeCache.txt" ] && continue
    cp -a "$entry" "$work/src/"
done
rm -rf "$work/src/platform/host" "$work/src/platform/include"

cmake -S "$work/src" -B "$work/build" -G Ninja -DVUM_PLATFORM=device \
    -DVUM_SYSROOT="$work/sysroot" -DCMAKE_BUILD_TYPE=Debug "$@" >"$work/configure.log"
cmake --build "$work/build" --target vum -j "$(nproc)" >"$work/build.log" || {
    tail -n 40 "$work/build.log"
    exit 1
}
lib="$work/build/client/libvum.so"
needed="$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
echo "NEEDED:" $needed
status=0
for library in $libraries; do
    if ! printf '%s\n' "$needed" | grep -qx "$library"; then
        echo "not NEEDED: $library"
        status=1
    fi
done
# The second build is large: kept only when it failed.
[ "$status" -eq 0 ] && rm -rf "$work/build"
exit "$status"
