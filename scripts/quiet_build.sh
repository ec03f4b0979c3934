# Sourced by example.sh and test.sh: runs the configure and build commands
# of a build folder with their output in FOLDER/build.log and, in its place,
# one progress line on stderr (kept up to date on a terminal, written once at
# the end otherwise). Nothing goes to stdout. When a command fails, the end
# of the log (from ninja's first FAILED line when there is one) and where the
# log is go to stderr, and the script exits 1.
#   quiet_build_start FOLDER           a new log in FOLDER (created)
#   quiet_build_step WHAT COMMAND...   runs COMMAND ("configuring", "building"),
#                                      its output appended to the log
#   quiet_build_done                   the last progress line

quiet_build_start() {
    quiet_build_dir="$1"
    quiet_build_log="$1/build.log"
    mkdir -p "$quiet_build_dir"
    : >"$quiet_build_log"
    quiet_build_tty=0
    if [ -t 2 ]; then
        quiet_build_tty=1
    fi
}

quiet_build_step() {
    quiet_build_what="$1"
    shift
    quiet_build_status="$quiet_build_dir/build.status"
    # The command's own status through the pipe (sh has no pipefail). On a
    # terminal, ninja's "[N/M]" lines become the progress.
    {
        quiet_build_rc=0
        "$@" 2>&1 || quiet_build_rc="$?"
        echo "$quiet_build_rc" >"$quiet_build_status"
    } |
        awk -v logfile="$quiet_build_log" -v label="$quiet_build_dir: $quiet_build_what" \
            -v tty="$quiet_build_tty" '
            BEGIN { if (tty) { printf "\r\033[K%s", label; fflush() } }
            { print >>logfile }
            tty && /^\[[0-9]+\/[0-9]+\] / {
                printf "\r\033[K%s %s", label, substr($1, 2, length($1) - 2); fflush()
            }' >&2
    quiet_build_rc="$(cat "$quiet_build_status")"
    rm -f "$quiet_build_status"
    if [ "$quiet_build_tty" = 1 ]; then
        printf '\r\033[K' >&2
    fi
    if [ "$quiet_build_rc" -ne 0 ]; then
        if grep -q '^FAILED: ' "$quiet_build_log"; then
            sed -n '/^FAILED: /,$p' "$quiet_build_log" | head -n 60 >&2
        else
            tail -n 40 "$quiet_build_log" >&2
        fi
        echo "$quiet_build_dir: $quiet_build_what failed (exit $quiet_build_rc); the whole output is in $quiet_build_log" >&2
        exit 1
    fi
}

quiet_build_done() {
    # The steps of the last "[N/M]" line, unless ninja found nothing to do
    # (after re-checking globs or re-running cmake).
    quiet_build_steps="$(sed -n 's/^\[[0-9]*\/\([0-9]*\)\] .*/\1/p' "$quiet_build_log" | tail -n 1)"
    if grep -q '^ninja: no work to do\.$' "$quiet_build_log"; then
        quiet_build_steps=""
    fi
    if [ -n "$quiet_build_steps" ]; then
        echo "$quiet_build_dir: built ($quiet_build_steps steps; log: $quiet_build_log)" >&2
    else
        echo "$quiet_build_dir: up to date (log: $quiet_build_log)" >&2
    fi
}
