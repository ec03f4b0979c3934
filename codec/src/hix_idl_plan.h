/*
 * Compiled messages: what the coders would otherwise derive from a
 * message's TLV list and element descriptors on every call (the entries
 * walked, each descriptor read, the mandatory types), kept as constant
 * data beside the service tables it was derived from. A service's file
 * compiles its messages into a plan set and hands it to the coders
 * through hix_idl_plan_sets. The coders follow a plan when the service
 * object holds the type table of a plan set and that set's id tables (the
 * same arrays, of the same counts), and its own id table lists the
 * message (hix_idl_find_plan, hix_idl_lookup.h); every other message, and
 * every message of any other object, takes the general path over its
 * descriptors. Both paths give the same record, wire bytes and status for
 * every input.
 *
 * The data contract between the coders, the service files and the tests:
 * plain C, also read by C++.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a TLV's value is coded. */
#define HIX_IDL_SHAPE_PLAIN   0u /* one plain value of `width` bytes */
#define HIX_IDL_SHAPE_BYTES   1u /* a byte array, its count on the wire in `width` bytes */
#define HIX_IDL_SHAPE_ELEMENT 2u /* anything else: the general element coder */
/* Shape and width in one, for the coders' one dispatch per TLV. */
#define HIX_IDL_PLAN_OP(shape, width) ((shape) << 4 | (width))

/* One TLV of a message, in the order of its TLV list. Every offset lies
 * inside the record, with room for the value (for a byte array, for its
 * maximum). A byte array's tail, which the decoder zero-fills past its
 * count, ends at `tail_end`: past the array's maximum, the bytes up to the
 * next field or the record's end (padding, which nothing writes). */
typedef struct hix_idl_tlv_plan {
    const uint8_t *element; /* the element descriptor, for the general coder */
    uint32_t offset;        /* the field */
    uint32_t presence;      /* the presence flag, when has_presence */
    uint32_t count_offset;  /* BYTES: the uint32 count field */
    uint32_t max_count;     /* BYTES */
    uint32_t tail_end;      /* BYTES */
    uint8_t type;           /* TLV type */
    uint8_t shape;
    uint8_t width; /* PLAIN: value bytes; BYTES: 1, 2 or 4 count bytes (of 4, the low 2 count) */
    uint8_t has_presence; /* an optional TLV with a presence distance of 1 or more */
    uint8_t distance;     /* the presence distance, 0 for none */
} hix_idl_tlv_plan;

/* A message whose TLV types differ and lie below 32, with at most one
 * byte array. */
typedef struct hix_idl_message_plan {
    const hix_idl_type_table_object *table; /* the table holding the message */
    const hix_idl_message_table_entry *msg;
    const hix_idl_tlv_plan *tlvs;
    uint32_t c_size; /* the message's, held here for one load less */
    uint32_t tlv_count;
    uint32_t mandatory; /* bit t: type t is mandatory, listed before the first optional TLV */
    uint8_t array;      /* entry index + 1 of the byte array; 0 for none */
    uint8_t slot[32];   /* entry index + 1 of each TLV type; 0 for a type not defined */
} hix_idl_message_plan;

/* Id table entries a plan set resolves, per kind. */
#define HIX_IDL_PLAN_MAX_IDS 4u

/* The messages of one service type table, compiled, and the service's id
 * tables resolved: while a service object holds these id tables and this
 * type table, entry i of kind k is the message of id_plans[k][i] (null for
 * a message of another table). */
typedef struct hix_idl_plan_set {
    const hix_idl_type_table_object *table;
    const hix_idl_message_plan *plans; /* indexed as the table's messages */
    uint32_t count;
    const hix_idl_service_message_table_entry *ids[3];
    uint16_t id_counts[3]; /* at most HIX_IDL_PLAN_MAX_IDS */
    const hix_idl_message_plan *id_plans[3][HIX_IDL_PLAN_MAX_IDS];
} hix_idl_plan_set;

/* The plan sets that the service files hand to the coders, ended by a
 * set without a table; defined by the service file
 * (sns_client_api_v01.c). */
extern HIX_IDL_INTERNAL const hix_idl_plan_set hix_idl_plan_sets[];

/* The plan set of a service type table, or null for a table without one. */
HIX_IDL_INLINE const hix_idl_plan_set *hix_idl_plan_set_of(const hix_idl_type_table_object *table)
{
    for (const hix_idl_plan_set *set = hix_idl_plan_sets; set->table != NULL; set++) {
        if (set->table == table)
            return set;
    }
    return NULL;
}

/* The plan of message `index` of `table`, or null for a message without
 * one. The coders find a plan through the id tables (hix_idl_find_plan). */
static inline const hix_idl_message_plan *hix_idl_plan_of(const hix_idl_type_table_object *table,
                                                          uint32_t index)
{
    const hix_idl_plan_set *set = hix_idl_plan_set_of(table);
    if (set == NULL || index >= set->count)
        return NULL;
    return &set->plans[index];
}

/* The compiled coders on a plan given, as the entry points follow the
 * plans of a set, inlined, and as the tests follow plans of their own: the
 * message decoded from `wire` into its record, of at least plan->c_size
 * bytes, as hix_idl_message_decode decodes it (as
 * hix_idl_message_decode_keep_tail does, with keep_tail; hix_idl_decode.c);
 * and encoded from its record into `out_len` bytes, 1 or more, `*written`
 * set on success only (hix_idl_encode.c). Each returns the status the
 * general path gives. */
HIX_IDL_INTERNAL int32_t hix_idl_plan_decode(const hix_idl_message_plan *plan, uint32_t kind,
                                             const uint8_t *wire, uint32_t wire_len,
                                             uint8_t *record, int keep_tail);
HIX_IDL_INTERNAL int32_t hix_idl_plan_encode(const hix_idl_message_plan *plan,
                                             const uint8_t *record, uint8_t *out, uint32_t out_len,
                                             uint32_t *written);

#ifdef __cplusplus
}
#endif
