#!/bin/sh
# Usage: without_tests_test.sh <source> <work folder> [cmake option ...]
# A packager's configuration: the source configured with BUILD_TESTING=OFF
# where GTest cannot be found. It defines no test and has the install rules
# of the default configuration, configured beside it: the same files are
# installed.
set -eu
source="$1"
work="$2"
shift 2
rm -rf "$work"
mkdir -p "$work"

# configure FOLDER OPTION...
configure() {
    folder="$1"
    shift
    cmake -S "$source" -B "$work/$folder" -G Ninja "$@" >"$work/$folder.log" 2>&1 || {
        tail -n 40 "$work/$folder.log"
        exit 1
    }
}
configure with_tests "$@"
configure without_tests -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@"

tests="$(ctest --test-dir "$work/without_tests" -N | sed -n 's/^Total Tests: //p')"
echo "tests defined: $tests"
[ "$tests" = 0 ]

# The install rules of every folder, the build folder's path left out.
rules() {
    find "$work/$1" -name cmake_install.cmake -exec grep -h 'file(INSTALL' {} + |
        sed "s#$work/$1#<build>#g" | sort >"$work/$1.rules"
}
rules with_tests
rules without_tests
echo "install rules: $(wc -l <"$work/without_tests.rules")"
diff "$work/with_tests.rules" "$work/without_tests.rules"
