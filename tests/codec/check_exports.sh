#!/bin/sh
# Usage: check_exports.sh <shared library>
# Fails when a public codec name is not exported or an internal one is.
set -eu
symbols="$(nm -D --defined-only "$1" | awk '{ print $3 }')"

public="hix_idl_get_idl_version hix_idl_get_idl_minor_version hix_idl_get_service_id
hix_idl_get_max_service_len hix_idl_get_max_message_len hix_idl_get_message_c_struct_len
hix_idl_get_max_c_struct_len hix_idl_get_inherited_service_object hix_idl_inherit_service_object
hix_idl_encode_resp_tlv hix_idl_get_std_resp_tlv_len hix_idl_find_msg hix_idl_message_decode
hix_idl_message_decode_v6 hix_idl_decode_find_tlv hix_idl_decode_verify_mandatory
hix_idl_message_encode SNS_CLIENT_SVC_get_service_object_internal_v01
SNS_CLIENT_SVC_hix_idl_service_object_v01 common_hix_idl_type_table_object_v01"

status=0
for name in $public; do
    if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
        echo "not exported: $name"
        status=1
    fi
done
# Every other codec name is internal (the encoder proper, the element
# coders, the descriptor readers, the service's own tables).
for name in $(printf '%s\n' "$symbols" | grep -E '^(hix_idl_|sns_client_|SNS_CLIENT_|common_hix_idl_)' || true); do
    if ! printf '%s\n' $public | grep -qx "$name"; then
        echo "exported but internal: $name"
        status=1
    fi
done
exit $status
