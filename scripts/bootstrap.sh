#!/bin/sh
# Installs the Debian packages that the build, tests, benchmarks and fuzzers need.
set -eu

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev protobuf-compiler \
libprotobuf-dev libprotoc-dev libgtest-dev libgmock-dev libbenchmark-dev clang-format"

missing=""
for pkg in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: missing packages:$missing" >&2
    echo "bootstrap: run as root, or install them with: sudo apt-get install -y$missing" >&2
    exit 1
fi

echo "bootstrap: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
