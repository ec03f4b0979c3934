#!/bin/sh
# Runs an example program for ctest and checks its exit code and output:
#   run_expect.sh RC [-e PATTERN]... [-x PATTERN]... [-n PATTERN COUNT]... [-1 PATTERN]
#                 -- PROGRAM [ARG...]
# -e  some line of the output (standard output and error) matches PATTERN
# -x  no line of the output matches PATTERN
# -1  the first line of standard error matches PATTERN
# -n  exactly COUNT lines of standard output match PATTERN
# Patterns are extended regular expressions. Prints the output either way.
set -u
want_rc="$1"
shift
checks=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        -e) checks="$checks
e	$2"; shift 2 ;;
        -x) checks="$checks
x	$2"; shift 2 ;;
        -n) checks="$checks
n	$3	$2"; shift 3 ;;
        -1) checks="$checks
1	$2"; shift 2 ;;
        *) echo "run_expect.sh: bad argument $1" >&2; exit 2 ;;
    esac
done
shift

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$@" >"$dir/out" 2>"$dir/err"
rc=$?
cat "$dir/out"
cat "$dir/err"
cat "$dir/out" "$dir/err" >"$dir/all"

status=0
if [ "$rc" -ne "$want_rc" ]; then
    echo "run_expect.sh: exit code $rc, expected $want_rc" >&2
    status=1
fi
tab="$(printf '\t')"
while IFS="$tab" read -r kind a b; do
    case "$kind" in
        e)
            if ! grep -qE -- "$a" "$dir/all"; then
                echo "run_expect.sh: no line matches: $a" >&2
                status=1
            fi ;;
        x)
            if grep -qE -- "$a" "$dir/all"; then
                echo "run_expect.sh: a line matches: $a" >&2
                status=1
            fi ;;
        n)
            got="$(grep -cE -- "$b" "$dir/out")"
            if [ "$got" -ne "$a" ]; then
                echo "run_expect.sh: $got lines of standard output match, expected $a: $b" >&2
                status=1
            fi ;;
        1)
            if ! head -n 1 "$dir/err" | grep -qE -- "$a"; then
                echo "run_expect.sh: the first line of standard error does not match: $a" >&2
                status=1
            fi ;;
    esac
done <<END
$checks
END
exit "$status"
