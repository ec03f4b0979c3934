#!/bin/sh
# Usage: readme_program_test.sh <README> <build folder> <work folder> [cmake option ...]
# The README's host program as it stands there: takes the code block after
# each "<!-- host-program: FILE -->" line of the README as FILE of a project
# (CMakeLists.txt and main.cc), installs the build into <work>/prefix,
# builds the project against the installed package, runs the program it
# names in add_executable and checks what it prints.
set -eu
readme="$1"
build="$2"
work="$3"
shift 3
rm -rf "$work"
mkdir -p "$work/src"

# extract FILE: the fenced block after FILE's marker line, fences left out.
extract() {
    awk -v marker="<!-- host-program: $1 -->" '
        $0 == marker { found = 1; next }
        found && !open && /^```/ { open = 1; next }
        open && /^```$/ { exit }
        open { print }
    ' "$readme" >"$work/src/$1"
    [ -s "$work/src/$1" ] || {
        echo "no block after \"<!-- host-program: $1 -->\" in $readme"
        exit 1
    }
}
extract CMakeLists.txt
extract main.cc
program="$(sed -n 's/^add_executable(\([^ )]*\).*/\1/p' "$work/src/CMakeLists.txt")"
[ -n "$program" ] || {
    echo "no add_executable in the README's CMakeLists.txt"
    exit 1
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" "$@" \
    >"$work/configure.log"
cmake --build "$work/build"
rc=0
out="$("$work/build/$program")" || rc=$?
echo "$out"
[ "$rc" -eq 0 ] || {
    echo "$program exited $rc"
    exit 1
}
status=0
for pattern in \
    '^accel: suid low=0x[0-9a-f]{16} high=0x[0-9a-f]{16}$' \
    '^first batch: [1-9][0-9]* samples, [0-9]+\.[0-9]{3} ms from the first to the last$' \
    '^flush: [0-9]+ held samples, then the flush event$' \
    '^stream disabled$'; do
    printf '%s\n' "$out" | grep -Eq "$pattern" || {
        echo "no line matching: $pattern"
        status=1
    }
done
exit "$status"
