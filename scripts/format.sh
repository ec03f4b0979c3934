#!/bin/sh
# One format for every tracked C and C++ file, by clang-format: C++ in the
# root's style (.clang-format), C files and C headers in the codec's
# (codec/.clang-format, which clang-format finds itself under codec/ and is
# told for the C files elsewhere, such as fuzz/*.c).
#   scripts/format.sh          checks: lists each file that differs, exit 1
#   scripts/format.sh --fix    formats the files in place
set -eu
cd "$(dirname "$0")/.."

./scripts/bootstrap.sh

case "${1:-}" in
"") mode="--dry-run --Werror" ;;
--fix) mode="-i" ;;
*)
    echo "usage: scripts/format.sh [--fix]" >&2
    exit 2
    ;;
esac

# C outside codec/: the .c files and the headers of their folders they include.
c_files="$(git ls-files '*.c' ':!:codec/**')"
c_headers=""
for f in $c_files; do
    dir="$(dirname "$f")"
    for h in $(sed -n 's/^#include "\([^"]*\.h\)".*/\1/p' "$f"); do
        if git ls-files --error-unmatch "$dir/$h" >/dev/null 2>&1; then
            c_headers="$c_headers $dir/$h"
        fi
    done
done
c_headers="$(echo "$c_headers" | tr ' ' '\n' | sort -u)"

status=0
# shellcheck disable=SC2086
git ls-files '*.c' '*.h' '*.cc' ':!:proto/**' | while read -r f; do
    if echo "$c_headers" | grep -qx "$f" || { echo "$f" | grep -q '\.c$' && ! echo "$f" | grep -q '^codec/'; }; then
        echo "--style=file:codec/.clang-format $f"
    else
        echo "$f"
    fi
done >"${TMPDIR:-/tmp}/vum_format_files.$$"
while read -r args; do
    # shellcheck disable=SC2086
    if ! clang-format $mode $args >/dev/null 2>&1; then
        echo "format: ${args##* } differs from its style"
        status=1
    fi
done <"${TMPDIR:-/tmp}/vum_format_files.$$"
rm -f "${TMPDIR:-/tmp}/vum_format_files.$$"
if [ "$status" -ne 0 ]; then
    echo "format: scripts/format.sh --fix formats them" >&2
fi
exit "$status"
