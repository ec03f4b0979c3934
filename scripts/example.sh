#!/bin/sh
# Builds the example programs and runs one against the simulated sensor
# framework of the host build:
#   scripts/example.sh [option ...]          vum_stream: look the accelerometer up,
#                                            read its attributes, stream it
#                                            (options: scripts/example.sh --help)
#   scripts/example.sh lookup [data type ...]  vum_lookup: look sensors up only
# The build folder is build unless VUM_EXAMPLE_BUILD names another.
set -eu
cd "$(dirname "$0")/.."
build="${VUM_EXAMPLE_BUILD:-build}"
# The build shows a progress line on stderr and keeps its output in
# $build/build.log: stdout is the program's alone (--csv > file).
. ./scripts/quiet_build.sh
./scripts/bootstrap.sh >&2
quiet_build_start "$build"
quiet_build_step configuring \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUM_SANITIZE=none
quiet_build_step building cmake --build "$build" -j "$(nproc)" --target vum_stream vum_lookup
quiet_build_done
if [ "${1:-}" = lookup ]; then
    shift
    exec "$build/examples/vum_lookup" "$@"
fi
exec "$build/examples/vum_stream" "$@"
