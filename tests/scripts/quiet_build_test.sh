#!/bin/sh
# quiet_build_test.sh SOURCE_DIR WORK_DIR: builds small projects in WORK_DIR
# through scripts/quiet_build.sh as example.sh and test.sh do, and checks
# what reaches stdout, stderr and the log.
set -u
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
status=0

fail() {
    echo "quiet_build_test: $*" >&2
    status=1
}

# project NAME C_SOURCE [CMAKE_LINE]: a project of one C program.
project() {
    mkdir -p "$work/$1"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(p C)\n%s\nadd_executable(p p.c)\n' \
        "${3:-}" >"$work/$1/CMakeLists.txt"
    printf '%s\n' "$2" >"$work/$1/p.c"
}

# build NAME: configures and builds it in NAME-build; stdout, stderr and the
# exit code in NAME.out, NAME.err and NAME.rc.
build() {
    (
        set -eu  # as in the scripts
        cd "$source_dir"
        . ./scripts/quiet_build.sh
        quiet_build_start "$work/$1-build"
        quiet_build_step configuring cmake -S "$work/$1" -B "$work/$1-build" -G Ninja
        quiet_build_step building cmake --build "$work/$1-build"
        quiet_build_done
    ) >"$work/$1.out" 2>"$work/$1.err"
    echo "$?" >"$work/$1.rc"
}

# expect NAME RC ERR_LINES PATTERN...: the exit code, the number of lines on
# stderr (- for any), each pattern on some line of stderr, nothing on stdout.
expect() {
    name="$1"
    [ "$(cat "$work/$name.rc")" = "$2" ] || fail "$name: exit code $(cat "$work/$name.rc"), expected $2"
    lines="$(wc -l <"$work/$name.err")"
    [ "$3" = - ] || [ "$lines" -eq "$3" ] || fail "$name: $lines lines on stderr, expected $3"
    [ -s "$work/$name.out" ] && fail "$name: output on stdout: $(head -n 3 "$work/$name.out")"
    shift 3
    for pattern in "$@"; do
        grep -qE -- "$pattern" "$work/$name.err" || fail "$name: no line of stderr matches: $pattern"
    done
    echo "== $name: stderr"
    cat "$work/$name.err"
}

log_of() { echo "$work/$1-build/build.log"; }

# Builds, with a warning: one line, the warning and every step in the log.
# Its sources globbed with CONFIGURE_DEPENDS, as tests/proto does: ninja
# re-checks the glob before each build.
project ok 'int main(void) { int unused_variable; return 0; }' 'add_compile_options(-Wall)
file(GLOB sources CONFIGURE_DEPENDS *.c)'
build ok
expect ok 0 1 "^$work/ok-build: built \\(2 steps; log: $work/ok-build/build.log\\)$"
grep -q "unused_variable" "$(log_of ok)" || fail "ok: the warning is not in the log"
grep -q '^\[2/2\] Linking C executable' "$(log_of ok)" || fail "ok: the steps are not in the log"
grep -q '^-- Configuring done' "$(log_of ok)" || fail "ok: the configuration is not in the log"

# Nothing to do the second time.
build ok
expect ok 0 1 "^$work/ok-build: up to date \\(log: $work/ok-build/build.log\\)$"

# A compile error: ninja's FAILED block with the error, and where the log is.
project broken '#error the broken line'
build broken
expect broken 1 - '^FAILED: ' 'error: #error the broken line' \
    "^$work/broken-build: building failed \\(exit 1\\); the whole output is in $(log_of broken)$"

# A configure error: the end of the log.
project unconfigurable 'int main(void) { return 0; }' 'message(FATAL_ERROR "no such option here")'
build unconfigurable
expect unconfigurable 1 - 'no such option here' \
    "^$work/unconfigurable-build: configuring failed \\(exit 1\\); the whole output is in $(log_of unconfigurable)$"

# On a terminal: the progress line is rewritten in place, no build line shows.
project tty 'int main(void) { return 0; }'
SHELL=/bin/sh script -qec "set -eu; cd '$source_dir' && . ./scripts/quiet_build.sh &&
    quiet_build_start '$work/tty-build' &&
    quiet_build_step configuring cmake -S '$work/tty' -B '$work/tty-build' -G Ninja &&
    quiet_build_step building cmake --build '$work/tty-build' && quiet_build_done" \
    /dev/null >"$work/tty.pty" 2>&1
grep -q 'building 2/2' "$work/tty.pty" || fail "tty: no progress line"
grep -q 'Linking C executable' "$work/tty.pty" && fail "tty: a build line on the terminal"
grep -q "built (2 steps" "$work/tty.pty" || fail "tty: no last line"
exit "$status"
