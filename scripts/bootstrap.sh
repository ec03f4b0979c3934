#!/bin/sh
# Installs the Debian packages that the build, tests, benchmarks and fuzzers need.
#   scripts/bootstrap.sh [LOG]
# With LOG, one line says what it installs and the package manager's output
# goes to LOG, which is printed on stderr when the installation fails.
set -eu
log="${1:-}"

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

export DEBIAN_FRONTEND=noninteractive
install() {
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
}
if [ -z "$log" ]; then
    echo "bootstrap: installing$missing"
    install
    exit 0
fi
echo "bootstrap: installing$missing (log: $log)" >&2
rc=0
install >"$log" 2>&1 || rc="$?"
if [ "$rc" -ne 0 ]; then
    cat "$log" >&2
    echo "bootstrap: the installation failed (exit $rc); its output is in $log" >&2
    exit 1
fi
