#!/bin/sh
# test_script_test.sh SOURCE_DIR WORK_DIR: runs a copy of scripts/test.sh in
# WORK_DIR with stand-ins of cmake, ctest and the bootstrap, and checks the
# build folder, build type, sanitizer, compilers and ctest labels that each
# combination of options gives, and that the whole-process pass begins only
# once ctest's run has ended.
set -u
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/quiet_build.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/bootstrap.sh"
chmod +x "$work/tree/scripts/"*.sh
status=0

fail() {
    echo "test_script_test: $*" >&2
    status=1
}

# cmake records its arguments; ctest records them, lists one GoogleTest
# program (-N) and marks the end of its run; the program marks its start.
cat >"$work/bin/cmake" <<END
#!/bin/sh
echo "cmake \$*" >>"$work/calls"
END
cat >"$work/bin/ctest" <<END
#!/bin/sh
echo "ctest \$*" >>"$work/calls"
case " \$* " in
*" -N "*) echo '1: Test command: $work/bin/whole_program "--gtest_filter=A.B"' ;;
*) sleep 1; echo "ctest run ended" >>"$work/calls" ;;
esac
END
cat >"$work/bin/whole_program" <<END
#!/bin/sh
echo "whole program started" >>"$work/calls"
END
chmod +x "$work/bin/"*

# case NAME RC OPTION... -- PATTERN...: test.sh OPTION... exits RC and each
# PATTERN matches a line that cmake or ctest got.
case_() {
    name="$1"
    want_rc="$2"
    shift 2
    options=""
    while [ "$1" != "--" ]; do
        options="$options $1"
        shift
    done
    shift
    : >"$work/calls"
    # shellcheck disable=SC2086
    PATH="$work/bin:$PATH" sh "$work/tree/scripts/test.sh" $options >"$work/$name.out" 2>&1
    rc="$?"
    [ "$rc" = "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc"
    for pattern in "$@"; do
        grep -qE -- "$pattern" "$work/calls" || fail "$name: no call matches: $pattern"
    done
    if [ "$want_rc" = 0 ]; then
        order="$(grep -E '^(ctest run ended|whole program started)$' "$work/calls" | tr '\n' ,)"
        [ "$order" = "ctest run ended,whole program started," ] ||
            fail "$name: the whole-process pass and ctest's run in the order $order"
    fi
}

plain="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUM_SANITIZE=none$"
clang="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang\+\+"
case_ plain 0 -- "^cmake -S \. -B build -G Ninja $plain" "^ctest --test-dir build -j [0-9]+ --output-on-failure --timeout 300$"
case_ clang 0 --clang -- "^cmake -S \. -B build-clang -G Ninja $(echo "$plain" | sed 's/\$$//') $clang$" \
    "^ctest --test-dir build-clang .* --timeout 300 +-LE package$"
case_ address 0 --sanitize address -- \
    "^cmake -S \. -B build-address -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUM_SANITIZE=address$"
case_ thread 0 --sanitize thread -- "^cmake -S \. -B build-thread .*-DVUM_SANITIZE=thread$" \
    "^ctest --test-dir build-thread .* -L threads$"
case_ address_clang 0 --sanitize address --clang -- \
    "^cmake -S \. -B build-address-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUM_SANITIZE=address $clang$" \
    "^ctest --test-dir build-address-clang .* -LE package$"
case_ clang_thread 0 --clang --sanitize thread -- \
    "^cmake -S \. -B build-thread-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUM_SANITIZE=thread $clang$" \
    "^ctest --test-dir build-thread-clang .* -L threads -LE package$"
# A bad option: its first line names it and what it accepts, the usage
# follows, and nothing is built.
case_ sanitize_without_value 2 --sanitize --
case_ sanitize_unknown 2 --sanitize memory --
case_ unknown_option 2 --bogus --
for row in 'sanitize_without_value|--sanitize: expected address or thread, got nothing' \
    'sanitize_unknown|--sanitize: expected address or thread, got "memory"' \
    'unknown_option|--bogus: unknown option'; do
    name="${row%%|*}"
    [ "$(head -n 1 "$work/$name.out")" = "scripts/test.sh: ${row#*|}" ] ||
        fail "$name: first line $(head -n 1 "$work/$name.out")"
    grep -q "^usage: scripts/test.sh " "$work/$name.out" || fail "$name: no usage"
done
exit "$status"
