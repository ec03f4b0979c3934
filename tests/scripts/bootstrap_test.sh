#!/bin/sh
# bootstrap_test.sh SOURCE_DIR WORK_DIR: runs scripts/bootstrap.sh LOG with
# stand-ins of dpkg-query (nothing installed), id (root) and apt-get (40
# lines of output; it fails when APT_FAILS is set), and checks that a
# successful installation shows one line and keeps apt-get's output in LOG,
# and that a failed one shows that output and where the log is.
set -u
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
cat >"$work/bin/apt-get" <<'END'
#!/bin/sh
i=0
while [ "$i" -lt 20 ]; do
    echo "apt-get $1 line $i"
    echo "apt-get $1 warning $i" >&2
    i=$((i + 1))
done
[ -z "${APT_FAILS:-}" ]
END
chmod +x "$work/bin/"*
status=0

fail() {
    echo "bootstrap_test: $*" >&2
    status=1
}

PATH="$work/bin:$PATH" sh "$source_dir/scripts/bootstrap.sh" "$work/ok.log" >"$work/ok.out" 2>&1
rc="$?"
[ "$rc" = 0 ] || fail "success: exit code $rc"
[ "$(grep -c . "$work/ok.out")" = 1 ] || fail "success: more than one line: $(cat "$work/ok.out")"
grep -q "^bootstrap: installing cmake .* (log: $work/ok.log)$" "$work/ok.out" ||
    fail "success: $(cat "$work/ok.out")"
[ "$(grep -c '^apt-get ' "$work/ok.log")" = 80 ] || fail "success: the log lacks apt-get's lines"

APT_FAILS=1 PATH="$work/bin:$PATH" sh "$source_dir/scripts/bootstrap.sh" "$work/bad.log" \
    >"$work/bad.out" 2>&1
rc="$?"
[ "$rc" = 1 ] || fail "failure: exit code $rc"
grep -q "^apt-get update warning 19$" "$work/bad.out" || fail "failure: apt-get's output not shown"
grep -q "$work/bad.log" "$work/bad.out" || fail "failure: the log not named"
exit "$status"
