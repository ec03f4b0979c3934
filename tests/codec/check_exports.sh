#!/bin/sh
# Usage: check_exports.sh <shared library> <file of the codec's public names>
# Fails when a public codec name is not exported or an internal one is. The
# names are those of tests/exports/codec_public_names, one a line, which
# the check of libvum's whole surface (tests/exports) reads too.
set -eu
symbols="$(nm -D --defined-only "$1" | awk '{ print $3 }')"
public="$(cat "$2")"

status=0
for name in $public; do
    if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
        echo "not exported: $name"
        status=1
    fi
done
# Every other codec name is internal (the element coders, the compiled
# path, the descriptor readers, the service's own tables).
for name in $(printf '%s\n' "$symbols" | grep -E '^(hix_idl_|sns_client_|SNS_CLIENT_|common_hix_idl_)' || true); do
    if ! printf '%s\n' $public | grep -qx "$name"; then
        echo "exported but internal: $name"
        status=1
    fi
done
exit $status
