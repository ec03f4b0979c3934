#!/bin/sh
# example_script_test.sh SOURCE_DIR WORK_DIR VUM_STREAM VUM_LOOKUP: runs a
# copy of scripts/example.sh in WORK_DIR with stand-ins of cmake, the
# bootstrap and the two programs, and checks that an unknown option is
# refused before anything is built, and that every option that the real
# programs' --help lists reaches the program.
set -u
source_dir="$1"
work="$2"
real_stream="$3"
real_lookup="$4"
rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build/examples" "$work/bin"
cp "$source_dir/scripts/example.sh" "$source_dir/scripts/quiet_build.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/bootstrap.sh"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/bin/cmake"
for program in vum_stream vum_lookup; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$program" "$work" \
        >"$work/tree/build/examples/$program"
done
chmod +x "$work/tree/scripts/"*.sh "$work/bin/"* "$work/tree/build/examples/"*
status=0

fail() {
    echo "example_script_test: $*" >&2
    status=1
}

# run NAME ARG...: example.sh ARG..., its output in NAME.out, its exit code
# in $rc.
run() {
    name="$1"
    shift
    : >"$work/calls"
    PATH="$work/bin:$PATH" sh "$work/tree/scripts/example.sh" "$@" >"$work/$name.out" 2>&1
    rc="$?"
}

for row in 'stream_unknown|--bogus|--count 5 --bogus' 'stream_operand|accel|--type gyro accel' \
    'lookup_unknown|--bogus|lookup gyro --bogus'; do
    name="${row%%|*}"
    rest="${row#*|}"
    option="${rest%%|*}"
    # shellcheck disable=SC2086
    run "$name" ${rest#*|}
    [ "$rc" = 2 ] || fail "$name: exit code $rc, expected 2"
    [ "$(head -n 1 "$work/$name.out")" = "scripts/example.sh: $option: unknown option" ] ||
        fail "$name: first line $(head -n 1 "$work/$name.out")"
    [ ! -s "$work/calls" ] || fail "$name: built or ran: $(cat "$work/calls")"
done

# Every option of each program's help, with a value where it takes one.
options_of() {
    "$1" --help | sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z-]*\)\( [A-Z]*\)\{0,1\}.*/\2\3/p'
}
for program in stream lookup; do
    real="$real_stream"
    [ "$program" = lookup ] && real="$real_lookup"
    before=""
    after=""
    if [ "$program" = lookup ]; then
        before=lookup
        after=gyro
    fi
    options_of "$real" | while read -r option value; do
        [ -n "$value" ] && value=1
        # shellcheck disable=SC2086
        run "${program}_$option" $before "$option" $value $after
        grep -q "^vum_$program $option" "$work/calls" ||
            echo "$program $option did not reach the program: $(cat "$work/${program}_$option.out")"
    done >"$work/$program.missing"
    [ -s "$work/$program.missing" ] && fail "$(cat "$work/$program.missing")"
    grep -q "^--timeout-ms MS$" <<END || fail "$program: no options read from its --help"
$(options_of "$real")
END
done
exit "$status"
