#!/bin/sh
# bench_script_test.sh SOURCE_DIR WORK_DIR: runs a copy of scripts/bench.sh in
# WORK_DIR with stand-ins of cmake, the bootstrap and the benchmark programs,
# and checks what each program is given in each mode and that the script
# fails, naming the program, when one fails.
set -u
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/bin" "$work/build/bench"
cp "$source_dir/scripts/bench.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/bootstrap.sh"
chmod +x "$work/tree/scripts/"*.sh
status=0

fail() {
    echo "bench_script_test: $*" >&2
    status=1
}

printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
# Each program records its name and arguments, and exits with the status
# named in $work/<name>.rc (0 without one), after an error line for any other.
for name in codec_bench transport_bench; do
    cat >"$work/build/bench/$name" <<END
#!/bin/sh
echo "$name \$*" >>"$work/calls"
rc=\$(cat "$work/$name.rc" 2>/dev/null || echo 0)
[ "\$rc" = 0 ] || echo "error: a case of $name" >&2
exit "\$rc"
END
    chmod +x "$work/build/bench/$name"
done

# case NAME RC FAILING OPTION... -- PATTERN...: bench.sh OPTION... with the
# program FAILING (or none) exiting 1 exits RC, and the calls the programs
# got, one line, match each PATTERN.
case_() {
    name="$1"
    want_rc="$2"
    rm -f "$work/"*.rc
    [ "$3" = none ] || echo 1 >"$work/$3.rc"
    shift 3
    options=""
    while [ "$1" != "--" ]; do
        options="$options $1"
        shift
    done
    shift
    : >"$work/calls"
    # shellcheck disable=SC2086
    VUM_BENCH_BUILD="$work/build" PATH="$work/bin:$PATH" sh "$work/tree/scripts/bench.sh" $options \
        >"$work/$name.out" 2>&1
    rc="$?"
    [ "$rc" = "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc"
    calls="$(tr '\n' ';' <"$work/calls")"
    for pattern in "$@"; do
        echo "$calls" | grep -qE -- "$pattern" || fail "$name: the calls $calls do not match $pattern"
    done
}

case_ default 0 none --benchmark_repetitions=3 -- \
    "^codec_bench --benchmark_repetitions=3;transport_bench --benchmark_repetitions=3;transport_bench --benchmark_repetitions=3;$"
case_ short 0 none --short -x -- "^codec_bench --short -x;transport_bench --short -x;$"
case_ failing 1 codec_bench -- "^codec_bench ;transport_bench ;transport_bench ;$"
grep -q "error: a case of codec_bench" "$work/failing.out" || fail "failing: the program's error is not shown"
grep -qE "^  codec_bench \(exit status 1\)$" "$work/failing.out" ||
    fail "failing: the failed program is not named"
case_ failing_short 1 transport_bench --short -- "^codec_bench --short;transport_bench --short;$"
case_ failing_tuned_run_too 1 transport_bench -- "transport_bench ;transport_bench ;$"
grep -q "transport_bench, tuned heap (exit status 1)" "$work/failing_tuned_run_too.out" ||
    fail "failing_tuned_run_too: the tuned run is not named"
exit "$status"
