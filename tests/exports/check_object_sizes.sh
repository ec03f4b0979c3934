#!/bin/sh
# Usage: check_object_sizes.sh <libvum.so>
# The data objects that libvum.so exports and whose sizes its interfaces
# fix have those sizes, as the dynamic symbol table gives them (nm -S):
# each row below is a name pattern, the size in bytes of every object it
# matches and the number of such objects. Prints each object of another
# size and each row with another count; fails when there is one.
set -eu
lib="$1"

nm -DSC --defined-only "$lib" | awk '
BEGIN {
    # pattern, size, count
    n = 0
    rows[++n] = "^static_descriptor_initializer_[A-Za-z0-9_]+_$ 1 93"     # one byte each
    rows[++n] = "^[A-Za-z0-9_]+::default_instance_$ 8 132"                # a pointer each
    rows[++n] = "^vum_hix_connection::_service_accessed$ 1 1"             # atomic bools
    rows[++n] = "^sns_trace_enabled$ 1 1"
    rows[++n] = "^vum_rt_task_enabled$ 1 1"
    rows[++n] = "^nanopb(_fileopt|_msgopt|_enumopt)?$ 16 4"               # number, default
    rows[++n] = "^SNS_CLIENT_SVC_hix_idl_service_object_v01$ 72 1"        # the service object
    rows[++n] = "^common_hix_idl_type_table_object_v01$ 40 1"             # a type table
    for (i = 1; i <= n; i++) {
        split(rows[i], f, " ")
        pattern[i] = f[1]
        bytes[i] = f[2]
        size[i] = sprintf("%016x", f[2])
        want[i] = f[3]
        seen[i] = 0
    }
    status = 0
}
# "<address> <size> <type> <name>": objects only, which have a size.
NF >= 4 && $3 ~ /^[BDGRSVu]$/ {
    name = $0
    sub(/^[0-9a-f]+ [0-9a-f]+ . /, "", name)
    for (i = 1; i <= n; i++) {
        if (name ~ pattern[i]) {
            seen[i]++
            if ($2 != size[i]) {
                print name ": 0x" $2 " bytes, not " bytes[i]
                status = 1
            }
        }
    }
}
END {
    for (i = 1; i <= n; i++) {
        if (seen[i] != want[i]) {
            print pattern[i] ": " seen[i] " objects, not " want[i]
            status = 1
        }
    }
    if (status == 0)
        print "libvum exports its fixed-size objects with their sizes"
    exit status
}'
