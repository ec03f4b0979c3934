/*
 * The service accessors: a service object's fields, its inheritance, the
 * message lookup by kind and id, and the lengths of its messages and
 * records.
 */
#include <assert.h>
#include <stddef.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"
#include "hix_idl_lookup.h"

/* Layouts shared with the HIX client library (LP64). */
static_assert(sizeof(hix_idl_service_message_table_entry) == 6, "id table entry");
/* A field that moves or changes size stops the build here, before an object laid out by separately
   built code could be misread at run time. */
static_assert(offsetof(hix_idl_service_message_table_entry, message_ref) == 2, "message_ref");
static_assert(offsetof(hix_idl_service_message_table_entry, max_length) == 4, "max_length");
static_assert(sizeof(hix_idl_type_table_entry) == 16, "type table entry");
static_assert(offsetof(hix_idl_type_table_entry, elements) == 8, "elements");
static_assert(sizeof(hix_idl_message_table_entry) == 16, "message table entry");
static_assert(offsetof(hix_idl_message_table_entry, tlvs) == 8, "tlvs");
static_assert(sizeof(hix_idl_type_table_object) == 40, "type table");
static_assert(offsetof(hix_idl_type_table_object, message_count) == 2, "message_count");
static_assert(offsetof(hix_idl_type_table_object, table_count) == 4, "table_count");
static_assert(offsetof(hix_idl_type_table_object, types) == 8, "types");
static_assert(offsetof(hix_idl_type_table_object, messages) == 16, "messages");
static_assert(offsetof(hix_idl_type_table_object, tables) == 24, "tables");
static_assert(offsetof(hix_idl_type_table_object, range_checks) == 32, "range_checks");
static_assert(sizeof(hix_idl_service_object) == 72, "service object");
static_assert(offsetof(hix_idl_service_object, idl_version) == 4, "idl_version");
static_assert(offsetof(hix_idl_service_object, service_id) == 8, "service_id");
static_assert(offsetof(hix_idl_service_object, max_service_len) == 12, "max_service_len");
/* Three 16-bit counts take bytes 16 to 21, then two bytes of padding align the three 8-byte table
   pointers, which fill bytes 24 to 47, so type_table starts at 48. Both arrays are indexed by
   message kind. */
static_assert(offsetof(hix_idl_service_object, message_counts) == 16, "message_counts");
static_assert(offsetof(hix_idl_service_object, message_id_tables) == 24, "message_id_tables");
static_assert(offsetof(hix_idl_service_object, type_table) == 48, "type_table");
/* This field and inherited_object exist only from codec version 5 on, so code must check the
   version before it reads either of them. */
static_assert(offsetof(hix_idl_service_object, idl_minor_version) == 56, "idl_minor_version");
static_assert(offsetof(hix_idl_service_object, inherited_object) == 64, "inherited_object");

/* Reads the uint32_t at `offset` bytes into the object, so callers may pass only the offset of a
   field of that type that exists in every supported version. On failure `*out` keeps its old
   value. */
static int32_t get_field(const hix_idl_service_object *svc, uint32_t *out, size_t offset)
{
    if (svc == NULL || out == NULL)
        return HIX_IDL_ERR_BAD_PARAMETER;
    if (!hix_idl_version_supported(svc))
        return HIX_IDL_ERR_VERSION_UNSUPPORTED;
    *out = *(const uint32_t *)((const uint8_t *)svc + offset);
    return HIX_IDL_NO_ERR;
}

int32_t hix_idl_get_idl_version(const hix_idl_service_object *svc, uint32_t *out)
{
    return get_field(svc, out, offsetof(hix_idl_service_object, idl_version));
}

int32_t hix_idl_get_service_id(const hix_idl_service_object *svc, uint32_t *out)
{
    return get_field(svc, out, offsetof(hix_idl_service_object, service_id));
}

int32_t hix_idl_get_max_service_len(const hix_idl_service_object *svc, uint32_t *out)
{
    return get_field(svc, out, offsetof(hix_idl_service_object, max_service_len));
}

int32_t hix_idl_get_idl_minor_version(const hix_idl_service_object *svc, uint32_t *out)
{
    if (svc == NULL || out == NULL)
        return HIX_IDL_ERR_BAD_PARAMETER;
    /* Tested before the general version check so that the two failures stay distinct: version 4 is
       reported as too old, while 0 and 7 are reported as unsupported. */
    if (svc->codec_version >= HIX_IDL_MIN_CODEC_VERSION &&
        svc->codec_version < HIX_IDL_INHERIT_CODEC_VERSION)
        return HIX_IDL_ERR_VERSION_TOO_OLD;
    if (!hix_idl_version_supported(svc))
        return HIX_IDL_ERR_VERSION_UNSUPPORTED;
    *out = svc->idl_minor_version;
    return HIX_IDL_NO_ERR;
}

/* Null stands for a null object, a codec version below 5 and an object without a parent alike; the
   caller cannot tell them apart. */
const hix_idl_service_object *
hix_idl_get_inherited_service_object(const hix_idl_service_object *svc)
{
    return hix_idl_inherited(svc);
}

int32_t hix_idl_inherit_service_object(hix_idl_service_object *child,
                                       const hix_idl_service_object *parent)
{
    if (child == NULL || parent == NULL)
        return HIX_IDL_ERR_BAD_PARAMETER;
    /* Must precede the read of parent->inherited_object below, a field that objects older than
       version 5 do not have. */
    if (child->codec_version < HIX_IDL_INHERIT_CODEC_VERSION ||
        parent->codec_version < HIX_IDL_INHERIT_CODEC_VERSION)
        return HIX_IDL_ERR_VERSION_TOO_OLD;
    /* A parent that inherits would make a chain; an object cannot be its own parent. */
    if (parent->inherited_object != NULL || child == parent)
        return HIX_IDL_ERR_BAD_PARAMETER;
    if (child->codec_version > HIX_IDL_MAX_CODEC_VERSION ||
        parent->codec_version > HIX_IDL_MAX_CODEC_VERSION)
        return HIX_IDL_ERR_VERSION_UNSUPPORTED;
    /* Only the pointer is kept, so the parent must outlive every use of the child. A parent set
       earlier is replaced. */
    child->inherited_object = parent;
    return HIX_IDL_NO_ERR;
}

/* Failure does not return but leaves through `env`, which the caller must have set with setjmp in
   a function that is still active. `out_table` may be null; otherwise it receives the table that
   holds the message. */
const hix_idl_message_table_entry *hix_idl_find_msg(const hix_idl_service_object *svc,
                                                    uint32_t kind, uint16_t message_id,
                                                    jmp_buf *env,
                                                    const hix_idl_type_table_object **out_table)
{
    hix_idl_exit err = {.env = env};
    return hix_idl_lookup(svc, kind, message_id, &err, out_table);
}

int32_t hix_idl_get_max_message_len(const hix_idl_service_object *svc, uint32_t kind,
                                    uint16_t message_id, uint32_t *out)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    /* Every hix_idl_fail below, including those in the helpers given `err`, lands here and becomes
       a plain return status. */
    if (setjmp(env) != 0)
        return err.status;
    /* The null input with length 0 passes the input check, and the output length of 1 is there
       only to make a null `out` fail. This also bounds `kind` before it indexes the tables. */
    hix_idl_check_args(svc, kind, NULL, 0, out, 1, &err); /* out must not be null */

    unsigned level = 0;
    /* `level` counts the steps beyond `svc`, so at most 17 objects are visited: the object itself
       and 16 inherited ones. The nearest object that lists the id wins. */
    for (const hix_idl_service_object *o = svc; o != NULL; o = hix_idl_chain_next(o, &level)) {
        const hix_idl_service_message_table_entry *ids = o->message_id_tables[kind];
        /* The length is in the id entry itself, so the message reference is never resolved and no
           type table is needed. */
        for (uint32_t i = 0; ids != NULL && i < o->message_counts[kind]; i++) {
            if (ids[i].message_id == message_id) {
                *out = ids[i].max_length;
                return HIX_IDL_NO_ERR;
            }
        }
    }
    hix_idl_fail(&err, HIX_IDL_ERR_MSG_ID_NOT_FOUND);
}

/* Gives the record size that a caller should allocate: a plan is followed only when the record is
   at least c_size bytes long. */
int32_t hix_idl_get_message_c_struct_len(const hix_idl_service_object *svc, uint32_t kind,
                                         uint16_t message_id, uint32_t *out)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    hix_idl_check_args(svc, kind, NULL, 0, out, 1, &err); /* out must not be null */
    *out = hix_idl_lookup(svc, kind, message_id, &err, NULL)->c_size;
    return HIX_IDL_NO_ERR;
}

/* Takes the maximum over all three kinds and over inherited objects too, so one buffer of this
   size holds any message's record. An object without messages gives 0 and success. */
int32_t hix_idl_get_max_c_struct_len(const hix_idl_service_object *svc, uint32_t *out)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    if (svc == NULL || out == NULL)
        hix_idl_fail(&err, HIX_IDL_ERR_BAD_PARAMETER);
    *out = 0;
    if (!hix_idl_version_supported(svc))
        hix_idl_fail(&err, HIX_IDL_ERR_VERSION_UNSUPPORTED);

    uint32_t largest = 0;
    unsigned level = 0;
    for (const hix_idl_service_object *o = svc; o != NULL; o = hix_idl_chain_next(o, &level)) {
        for (uint32_t kind = HIX_IDL_REQUEST; kind <= HIX_IDL_INDICATION; kind++) {
            const hix_idl_service_message_table_entry *ids = o->message_id_tables[kind];
            for (uint32_t i = 0; ids != NULL && i < o->message_counts[kind]; i++) {
                /* The reference must be resolved against `o`, the object that lists it, because it
                   indexes that object's own type tables: 0x1003 means message 3 of table 1 there.
                   A reference to a null table ends the whole call with an error, leaving `*out` at
                   0. */
                uint32_t size = hix_idl_resolve_message(o, ids[i].message_ref, &err, NULL)->c_size;
                if (size > largest)
                    largest = size;
            }
        }
    }
    *out = largest;
    return HIX_IDL_NO_ERR;
}
