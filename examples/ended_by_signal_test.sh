#!/bin/sh
# ended_by_signal_test.sh VUM_STREAM SIGNAL WORK_DIR: runs vum_stream --csv
# --restart (a host root in WORK_DIR, as TMPDIR) with its CSV going to a file,
# checks that the file holds its first lines while the program still runs
# (each line is written as it is made, not in blocks of 4096 bytes), sends
# SIGNAL (INT or TERM) and checks the exit code 128 + the signal and that no
# vum_stream.* folder is left in WORK_DIR.
set -u
program="$1"
signal="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work/tmp"
# A background job of a script starts with SIGINT ignored; vum_stream takes
# SIGINT and SIGTERM in a thread of its own, where they stay pending.
status=0
fail() {
    echo "ended_by_signal_test: $*" >&2
    status=1
}

TMPDIR="$work/tmp" "$program" --csv --restart --rate 10 --count 1000 \
    >"$work/out" 2>"$work/err" &
pid=$!
# The lines of the output so far: 0 before the program has opened it.
lines_of_out() {
    if [ -f "$work/out" ]; then
        grep -c . "$work/out"
    else
        echo 0
    fi
}
# Up to 60 s for the header and the first sample.
tries=0
while [ "$(lines_of_out)" -lt 2 ] && [ "$tries" -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
size="$(wc -c <"$work/out" 2>/dev/null || echo 0)"
lines="$(lines_of_out)"
if [ "$lines" -lt 2 ]; then
    fail "no CSV lines within 60 s"
elif [ "$size" -ge 4096 ]; then
    fail "the first lines came in a block of $size bytes"
fi
kill -0 "$pid" 2>/dev/null || fail "vum_stream ended before the signal"
ls -d "$work/tmp/vum_stream."* >/dev/null 2>&1 || fail "no host root while streaming"
if [ "$status" -ne 0 ]; then
    # Not streaming yet: the signal would find the program before it takes it.
    kill -s KILL "$pid" 2>/dev/null
    wait "$pid"
    cat "$work/out" "$work/err" 2>/dev/null
    exit 1
fi
kill -s "$signal" "$pid"
wait "$pid"
rc=$?
case "$signal" in
INT) want=130 ;;
TERM) want=143 ;;
esac
[ "$rc" = "$want" ] || fail "exit code $rc after SIG$signal, expected $want"
left="$(ls -d "$work/tmp/vum_stream."* 2>/dev/null)"
[ -z "$left" ] || fail "left behind: $left"
if [ "$status" -ne 0 ]; then
    cat "$work/out" "$work/err"
fi
exit "$status"
