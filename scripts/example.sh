#!/bin/sh
# Builds the example program and runs it: looks sensors up by data type
# against the simulated sensor framework.   scripts/example.sh [data type ...]
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUM_SANITIZE=none >/dev/null
cmake --build build -j "$(nproc)" --target vum_lookup
exec ./build/examples/vum_lookup "$@"
