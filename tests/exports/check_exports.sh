#!/bin/sh
# Usage: check_exports.sh <libvum.so> <folder of the generated .pb.h headers>
# libvum.so exports the names of its external interfaces, no more and no
# fewer: each required name below is exported, and every exported name is
# one of the client's, the codec's or the generated code's. Prints each name
# that is missing or should not be exported; fails when there is one.
set -eu
lib="$1"
generated="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "<type> <demangled name>" of every exported definition.
nm -DC --defined-only "$lib" | sed -E 's/^[0-9a-f]+ //' | sort -u >"$work/symbols"
cut -c3- "$work/symbols" | sort -u >"$work/names"

# The generated surface, read from the generated headers.
cat "$generated"/*.pb.h >"$work/headers"
sed -n -E 's/^class VUM_EXPORT ([A-Za-z0-9_]+) final.*/\1/p' "$work/headers" | sort -u >"$work/classes"
sed -n -E 's/^VUM_EXPORT bool ([A-Za-z0-9_]+)_IsValid\(int value\);/\1/p' "$work/headers" |
    sort -u >"$work/enums"
sed -n -E 's/^VUM_EXPORT extern const .*DescriptorTable descriptor_table_([A-Za-z0-9_]+);/\1/p' \
    "$work/headers" | sort -u >"$work/files"

status=0
count() {
    n="$(wc -l <"$work/$1")"
    if [ "$n" -ne "$2" ]; then
        echo "generated headers declare $n $1, not $2"
        status=1
    fi
}
count classes 132
count enums 129
count files 93

# ---- Required: each of these is exported ----
{
    cat <<'NAMES'
vum_connection::vum_connection(std::function<void (unsigned char const*, unsigned long)>)
vum_connection::vum_connection(std::function<void (unsigned char const*, unsigned long, unsigned long)>)
vum_connection::~vum_connection()
vum_connection::send_request(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)
vum_connection::register_error_cb(std::function<void (vum_error_type)>)
vum_connection::register_resp_cb(std::function<void (unsigned int)>)
vum_connection::set_unsuspendable_channel()
vum_hix_connection::vum_hix_connection(std::function<void (unsigned char const*, unsigned long)>)
vum_hix_connection::~vum_hix_connection()
vum_hix_connection::send_request(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)
vum_hix_connection::_service_accessed
suid_lookup::suid_lookup(std::function<void (std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, std::vector<sensor_uid, std::allocator<sensor_uid> > const&)>)
suid_lookup::request_suid(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >, bool)
typeinfo for hix_error
typeinfo name for hix_error
get_sns_settings()
check_direct_channel_support()
get_stats_support_flag()
get_vum_latency_support_flag()
check_vum_trace_support_flag()
get_atrace_delay_checktime_ms()
vum_enable_rt_task()
sns_trace_enabled
vum_rt_task_enabled
support_ssr_trigger()
trigger_ssr()
nanopb_fileopt
nanopb_msgopt
nanopb_enumopt
nanopb
NAMES
    cat "$(dirname "$0")/codec_public_names"
    grep -E '^sns_wakelock::' "$work/names" | head -n 1 || echo "sns_wakelock::<any member>"
    while read -r c; do
        echo "typeinfo for $c"
        echo "$c::default_instance_"
        echo "$c::default_instance()"
    done <"$work/classes"
    while read -r e; do
        echo "${e}_IsValid(int)"
        echo "${e}_descriptor()"
    done <"$work/enums"
    while read -r f; do
        echo "protobuf_AddDesc_$f()"
        echo "protobuf_AssignDesc_$f()"
        echo "protobuf_ShutdownFile_$f()"
        echo "static_descriptor_initializer_${f}_"
    done <"$work/files"
} >"$work/required"
# default_instance() is inline: it must not be required to be exported.
grep -v '::default_instance()$' "$work/required" >"$work/required.1"
mv "$work/required.1" "$work/required"
grep -vxF -f "$work/names" "$work/required" | sed 's/^/not exported: /' >"$work/missing" || true
if [ -s "$work/missing" ]; then
    cat "$work/missing"
    status=1
fi

# ---- Allowed: every exported name is one of these ----
# An owner is the class, namespace or function a name belongs to.
awk -v classes="$work/classes" -v enums="$work/enums" -v files="$work/files" \
    -v codec="$(dirname "$0")/codec_public_names" '
BEGIN {
    while ((getline l < classes) > 0) cls[l] = 1
    while ((getline l < enums) > 0) { fn[l "_IsValid"] = 1; fn[l "_descriptor"] = 1 }
    while ((getline l < files) > 0) {
        fn["protobuf_AddDesc_" l] = 1; fn["protobuf_AssignDesc_" l] = 1
        fn["protobuf_ShutdownFile_" l] = 1; fn["static_descriptor_initializer_" l "_"] = 1
        fn["descriptor_table_" l] = 1
        cls["StaticDescriptorInitializer_" l] = 1; cls["TableStruct_" l] = 1
    }
    for (c in cls) if (c !~ /^(StaticDescriptorInitializer|TableStruct)_/) fn["_" c "_default_instance_"] = 1
    while ((getline l < codec) > 0) fn[l] = 1
    n = split("vum_connection vum_hix_connection suid_lookup sns_wakelock hix_error", a, " ")
    for (i = 1; i <= n; i++) cls[a[i]] = 1
    n = split("get_sns_settings check_direct_channel_support get_stats_support_flag " \
              "get_vum_latency_support_flag check_vum_trace_support_flag " \
              "get_atrace_delay_checktime_ms vum_enable_rt_task support_ssr_trigger trigger_ssr " \
              "sns_trace_enabled vum_rt_task_enabled nanopb nanopb_fileopt nanopb_msgopt " \
              "nanopb_enumopt", a, " ")
    for (i = 1; i <= n; i++) fn[a[i]] = 1
}
{
    type = substr($0, 1, 1)
    name = substr($0, 3)
    # ASan marks each exported global with an indicator of its own.
    if (name ~ /^__odr_asan[._]/) next
    s = name
    sub(/^(typeinfo name for |typeinfo for |vtable for |VTT for |non-virtual thunk to |guard variable for )/, "", s)
    # Template instances of the standard library and of protobuf that the
    # compiler emits, weak or unique, wherever they are used: their own
    # headers give them default visibility.
    if (type ~ /^[VWu]$/ && (s ~ /^(std|google::protobuf)::/ || s ~ /^[^ (]+ (std|google::protobuf)::/))
        next
    # The arena constructors protoc declares for every generated class.
    if (match(s, /google::protobuf::Arena::CreateMaybeMessage<[A-Za-z0-9_]+>/)) {
        c = substr(s, RSTART + 44, RLENGTH - 45)
        if (c in cls) next
    }
    owner = s
    sub(/[(<].*/, "", owner)
    sub(/::.*/, "", owner)
    if (owner in cls || owner in fn) next
    print "exported but not an external interface: " name
}' "$work/symbols" >"$work/extra"
if [ -s "$work/extra" ]; then
    cat "$work/extra"
    status=1
fi

# Internal names of the library, of the stand-ins and of the simulation
# that an export would most likely show, listed for a readable failure.
for pattern in '^worker::' 'vum_property' 'host_path' 'hix_sim' 'hix_host' 'framework_sim'; do
    grep -E "$pattern" "$work/names" | head -n 3 | sed "s/^/internal: /" || true
done

[ "$status" -eq 0 ] && echo "libvum exports $(wc -l <"$work/names") names, all external interfaces"
exit "$status"
