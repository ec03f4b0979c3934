#!/bin/sh
# Builds the example programs and runs one against the simulated sensor
# framework of the host build:
#   scripts/example.sh [option ...]          vum_stream: look the accelerometer up,
#                                            read its attributes, stream it
#                                            (options: scripts/example.sh --help)
#   scripts/example.sh lookup [data type ...]  vum_lookup: look sensors up only
set -eu
cd "$(dirname "$0")/.."
# Whatever the build prints goes to stderr: stdout is the program's alone
# (--csv > file).
./scripts/bootstrap.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUM_SANITIZE=none >/dev/null
cmake --build build -j "$(nproc)" --target vum_stream vum_lookup >&2
if [ "${1:-}" = lookup ]; then
    shift
    exec ./build/examples/vum_lookup "$@"
fi
exec ./build/examples/vum_stream "$@"
