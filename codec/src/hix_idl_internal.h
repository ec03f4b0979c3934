/*
 * Internals of the HIX IDL codec: the element-descriptor and TLV-list
 * readers shared by the decoder and the encoder, and the error exit.
 * Nothing declared here is exported from the library.
 */
#ifndef HIX_IDL_INTERNAL_H
#define HIX_IDL_INTERNAL_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "hix_idl_codec.h"
#include "hix_idl_plan.h"

#define HIX_IDL_INTERNAL __attribute__((visibility("hidden")))
/* Failures, which the compiled paths lay out of their straight line. */
#define HIX_IDL_UNLIKELY(x) __builtin_expect(!!(x), 0)
/* Hot helpers inlined into each coder, so their results stay in registers. */
#define HIX_IDL_INLINE static inline __attribute__((always_inline))

/* Element descriptor flags: bits 0-2 are the type, the rest modifiers. */
#define HIX_IDL_TYPE_MASK    0x07u
#define HIX_IDL_F_FLAGS2     0x08u /* a second flag byte follows */
#define HIX_IDL_F_VARLEN     0x10u /* variable-length array */
#define HIX_IDL_F_COUNT16    0x20u /* 2-byte maximum and wire count */
#define HIX_IDL_F_ARRAY      0x40u
#define HIX_IDL_F_OFFSET16   0x80u     /* 2-byte record offset */
#define HIX_IDL_F_STRING16   0x100u    /* 16-bit units ended by a zero unit */
#define HIX_IDL_F_OFFSET24   0x200u    /* 3-byte record offset */
#define HIX_IDL_F_UNSIGNED   0x400u    /* enum values zero-extended */
#define HIX_IDL_F_IMPLICIT   0x800u    /* array fills the rest of its TLV */
#define HIX_IDL_F_COUNT_ONLY 0x1000u   /* carries the count, no data */
#define HIX_IDL_F_DATA_ONLY  0x2000u   /* data, count from the record */
#define HIX_IDL_F_COUNT32    0x4000u   /* 4-byte maximum and wire count */
#define HIX_IDL_F_FLAGS3     0x8000u   /* a third flag byte follows */
#define HIX_IDL_F_RANGE      0x400000u /* a range-check index follows */

/* Element types. */
#define HIX_IDL_TYPE_UINT8     0u
#define HIX_IDL_TYPE_UINT16    1u
#define HIX_IDL_TYPE_UINT32    2u
#define HIX_IDL_TYPE_UINT64    3u
#define HIX_IDL_TYPE_ENUM8     4u
#define HIX_IDL_TYPE_ENUM16    5u
#define HIX_IDL_TYPE_STRING    6u
#define HIX_IDL_TYPE_AGGREGATE 7u

/* Flags of the coders' two fast paths: a byte array with its count on the
 * wire (1, 2 or 4 bytes), the payload of most messages, and a single
 * plain value; neither with a range check. */
#define HIX_IDL_BYTES_MASK                                                                         \
    (HIX_IDL_TYPE_MASK | HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN | HIX_IDL_F_STRING16 |                 \
     HIX_IDL_F_IMPLICIT | HIX_IDL_F_COUNT_ONLY | HIX_IDL_F_DATA_ONLY | HIX_IDL_F_RANGE)
#define HIX_IDL_BYTES     (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN)
#define HIX_IDL_NOT_PLAIN 0x04u /* types 4 to 7 */
#define HIX_IDL_SCALAR_MASK                                                                        \
    (HIX_IDL_NOT_PLAIN | HIX_IDL_F_ARRAY | HIX_IDL_F_STRING16 | HIX_IDL_F_RANGE)

/* Closes the element list of a structure type. */
#define HIX_IDL_END_MARKER 0x20u

/* TLV list entry header. */
#define HIX_IDL_TLV_LAST     0x80u
#define HIX_IDL_TLV_OPTIONAL 0x40u
#define HIX_IDL_TLV_LOW_MASK 0x0Fu

#define HIX_IDL_TLV_HEADER_LEN 3u
/* The largest value a TLV's uint16 length can announce. */
#define HIX_IDL_MAX_TLV_LEN 0xFFFFu

/* Bounds against malformed tables: inheritance levels walked beyond the
 * object itself, and structure types nested inside one another. */
#define HIX_IDL_MAX_INHERITANCE 16u
#define HIX_IDL_MAX_NESTING     16u

/* One element descriptor, read. */
typedef struct hix_idl_element {
    uint32_t flags;
    uint32_t type;
    uint32_t offset;
    uint32_t max_count;      /* 1 for a non-array */
    uint32_t count_distance; /* the count field lies this far before the field */
    uint32_t range_index;    /* valid with HIX_IDL_F_RANGE */
    uint16_t type_index;     /* type 7 */
    uint8_t table_index;     /* type 7 */
} hix_idl_element;

/* One TLV list entry, read. */
typedef struct hix_idl_tlv_entry {
    uint8_t type;
    uint8_t optional;
    uint8_t last;
    uint32_t presence_distance; /* 0 for a mandatory TLV */
    const uint8_t *element;
} hix_idl_tlv_entry;

/* The error exit of one operation: the jump buffer of its entry point and
 * the status it leaves with. Each entry point keeps its own, so that it
 * tests its setjmp only against 0 and reads the status from here; the
 * status is volatile, being written between the setjmp and the longjmp. */
typedef struct hix_idl_exit {
    jmp_buf *env;
    volatile int32_t status;
} hix_idl_exit;

/* Leaves the operation through its error exit with the status (never 0),
 * which is also the value the jump hands to the exit's setjmp. */
HIX_IDL_INTERNAL _Noreturn __attribute__((cold)) void hix_idl_fail(hix_idl_exit *err,
                                                                   int32_t status);

/* The descriptor after `desc` (past the END marker when given one). */
HIX_IDL_INTERNAL const uint8_t *hix_idl_next_element(const uint8_t *desc);

/* The structure type named by a type-7 element, resolved from `table`,
 * entered one level deeper in `*depth` (bounded against types that nest
 * themselves). */
HIX_IDL_INTERNAL const hix_idl_type_table_entry *
hix_idl_enter_type(const hix_idl_type_table_object *table, const hix_idl_element *el,
                   hix_idl_exit *err, unsigned *depth, const hix_idl_type_table_object **out_table);

/* The encoder proper; returns the number of bytes written. */
HIX_IDL_INTERNAL uint32_t hix_idl_message_encode_v6(const hix_idl_service_object *svc,
                                                    uint32_t kind, uint16_t message_id,
                                                    const void *record, uint32_t record_len,
                                                    void *out, uint32_t out_len, hix_idl_exit *err);

#define HIX_IDL_MIN_CODEC_VERSION 1u
#define HIX_IDL_MAX_CODEC_VERSION 6u
/* Minor version and inheritance exist from this table format on. */
#define HIX_IDL_INHERIT_CODEC_VERSION 5u

#define HIX_IDL_REF_TABLE_SHIFT 12u
#define HIX_IDL_REF_INDEX_MASK  0x0FFFu

/* Service objects and message lookup, inline for the coders' sake. */
static inline int hix_idl_version_supported(const hix_idl_service_object *svc)
{
    return svc->codec_version >= HIX_IDL_MIN_CODEC_VERSION &&
           svc->codec_version <= HIX_IDL_MAX_CODEC_VERSION;
}

/* Argument and version checks shared by the decoder, the encoder and the
 * accessors that take a kind. */
static inline void hix_idl_check_args(const hix_idl_service_object *svc, uint32_t kind,
                                      const void *in, uint32_t in_len, const void *out,
                                      uint32_t out_len, hix_idl_exit *err)
{
    if (svc == NULL || kind > HIX_IDL_INDICATION || (in == NULL && in_len != 0) ||
        (out == NULL && out_len != 0))
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (!hix_idl_version_supported(svc))
        hix_idl_fail(err, HIX_IDL_ERR_VERSION_UNSUPPORTED);
}

static inline const hix_idl_service_object *hix_idl_inherited(const hix_idl_service_object *svc)
{
    if (svc == NULL || svc->codec_version < HIX_IDL_INHERIT_CODEC_VERSION)
        return NULL;
    return svc->inherited_object;
}

/* The next object of the chain, or null past its end or past the bound
 * that keeps a cycle of hand-built objects from being walked forever. */
static inline const hix_idl_service_object *hix_idl_chain_next(const hix_idl_service_object *svc,
                                                               unsigned *level)
{
    if (++*level > HIX_IDL_MAX_INHERITANCE)
        return NULL;
    return hix_idl_inherited(svc);
}

/* Bits 12-15 of a message reference pick the table from the service type
 * table's list, bits 0-11 the message in it. */
static inline const hix_idl_message_table_entry *
hix_idl_resolve_message(const hix_idl_service_object *svc, uint16_t message_ref, hix_idl_exit *err,
                        const hix_idl_type_table_object **out_table)
{
    const hix_idl_type_table_object *table = NULL;
    if (svc->type_table != NULL && svc->type_table->tables != NULL)
        table = svc->type_table->tables[message_ref >> HIX_IDL_REF_TABLE_SHIFT];
    if (table == NULL || table->messages == NULL)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (out_table != NULL)
        *out_table = table;
    return &table->messages[message_ref & HIX_IDL_REF_INDEX_MASK];
}

/* Binary search of the kind's id table, sorted ascending by id. */
static inline const hix_idl_service_message_table_entry *
hix_idl_search_ids(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id)
{
    const hix_idl_service_message_table_entry *ids = svc->message_id_tables[kind];
    int32_t low = 0;
    int32_t high = (int32_t)svc->message_counts[kind] - 1;
    if (ids == NULL)
        return NULL;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        if (ids[middle].message_id < message_id)
            low = middle + 1;
        else if (ids[middle].message_id > message_id)
            high = middle - 1;
        else
            return &ids[middle];
    }
    return NULL;
}

/* The message of that kind and id in the object or the objects it
 * inherits from, nearest first. */
static inline const hix_idl_message_table_entry *
hix_idl_lookup(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
               hix_idl_exit *err, const hix_idl_type_table_object **out_table)
{
    unsigned level = 0;
    if (svc == NULL || kind > HIX_IDL_INDICATION)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    for (const hix_idl_service_object *o = svc; o != NULL; o = hix_idl_chain_next(o, &level)) {
        const hix_idl_service_message_table_entry *id = hix_idl_search_ids(o, kind, message_id);
        if (id != NULL)
            return hix_idl_resolve_message(o, id->message_ref, err, out_table);
    }
    hix_idl_fail(err, HIX_IDL_ERR_MSG_ID_NOT_FOUND);
}

/* The plan of the message, found without the error exit: null unless the
 * arguments are sound, the object holds the id tables and type table of a
 * plan set (hix_idl_plan.h) and itself lists the message (no inheritance),
 * the message has a plan and the record is long enough. On null the
 * general path looks the message up again and reports. */
HIX_IDL_INLINE const hix_idl_message_plan *hix_idl_find_plan(const hix_idl_service_object *svc,
                                                             uint32_t kind, uint16_t message_id,
                                                             const void *in, uint32_t in_len,
                                                             const void *out, uint32_t out_len,
                                                             uint32_t record_len)
{
    const hix_idl_plan_set *set = &hix_idl_plans;
    if (svc == NULL || kind > HIX_IDL_INDICATION || (in == NULL && in_len != 0) ||
        (out == NULL && out_len != 0) || !hix_idl_version_supported(svc))
        return NULL;
    const hix_idl_service_message_table_entry *ids = svc->message_id_tables[kind];
    uint32_t count = set->id_counts[kind];
    if (ids != set->ids[kind] || svc->message_counts[kind] != count ||
        svc->type_table != set->table)
        return NULL;
    /* The ids ascend, so this finds the entry the binary search finds. */
    for (uint32_t i = 0; i < count; i++) {
        if (ids[i].message_id == message_id) {
            const hix_idl_message_plan *plan = set->id_plans[kind][i];
            return plan != NULL && plan->c_size <= record_len ? plan : NULL;
        }
    }
    return NULL;
}

/* Record bounds: `len` bytes at offset `pos` must lie in a record of
 * `size` bytes, and a presence flag or count field `distance` bytes before
 * a field must not lie before the record. */
static inline void hix_idl_check_span(hix_idl_exit *err, uint64_t size, uint64_t pos, uint64_t len)
{
    if (pos > size || len > size - pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
}

static inline uint64_t hix_idl_before(hix_idl_exit *err, uint64_t pos, uint32_t distance)
{
    if (distance > pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
    return pos - distance;
}

static inline uint16_t hix_idl_le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t hix_idl_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void hix_idl_put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

/* One plain value of type 0 to 3, copied with a size the compiler knows. */
HIX_IDL_INLINE void hix_idl_copy_plain(uint8_t *dst, const uint8_t *src, uint32_t type)
{
    switch (type) {
    case HIX_IDL_TYPE_UINT8:
        *dst = *src;
        break;
    case HIX_IDL_TYPE_UINT16:
        memcpy(dst, src, 2);
        break;
    case HIX_IDL_TYPE_UINT32:
        memcpy(dst, src, 4);
        break;
    default:
        memcpy(dst, src, 8);
        break;
    }
}

/* Reads the descriptor at `p` into `el`; returns the descriptor after it.
 * A descriptor is, in order: one to three flag bytes, the record offset of
 * the field (1, 2 or 3 bytes), for an array its maximum count (1 byte,
 * 2 bytes, or 4 bytes of which the low 2 count), for a variable-length
 * array with a count field the count distance (1 byte), a range-check
 * index (4 bytes) and, for an aggregate, a type reference (2 bytes). */
HIX_IDL_INLINE const uint8_t *hix_idl_read_element(const uint8_t *p, hix_idl_element *el)
{
    uint32_t flags = *p++;
    if (flags & HIX_IDL_F_FLAGS2) {
        flags |= (uint32_t)*p++ << 8;
        if (flags & HIX_IDL_F_FLAGS3)
            flags |= (uint32_t)*p++ << 16;
    }
    el->flags = flags;
    el->type = flags & HIX_IDL_TYPE_MASK;

    if (flags & HIX_IDL_F_OFFSET16) {
        el->offset = hix_idl_le16(p);
        p += 2;
    } else if (flags & HIX_IDL_F_OFFSET24) {
        el->offset = hix_idl_le16(p) | ((uint32_t)p[2] << 16);
        p += 3;
    } else {
        el->offset = *p++;
    }

    el->max_count = 1;
    if (flags & HIX_IDL_F_ARRAY) {
        if (flags & (HIX_IDL_F_COUNT16 | HIX_IDL_F_COUNT32)) {
            el->max_count = hix_idl_le16(p);
            /* A 32-bit maximum: its high half is not used. */
            p += (flags & HIX_IDL_F_COUNT32) ? 4 : 2;
        } else {
            el->max_count = *p++;
        }
    }

    el->count_distance = 0;
    if ((flags & HIX_IDL_F_VARLEN) && !(flags & HIX_IDL_F_STRING16) &&
        el->type != HIX_IDL_TYPE_STRING)
        el->count_distance = *p++;

    el->range_index = 0;
    if (flags & HIX_IDL_F_RANGE) {
        el->range_index = hix_idl_le32(p);
        p += 4;
    }

    el->type_index = 0;
    el->table_index = 0;
    if (el->type == HIX_IDL_TYPE_AGGREGATE) {
        /* Byte 0: type index bits 0-7; byte 1: table index in bits 0-3,
         * type index bits 8-11 in bits 4-7. */
        el->type_index = (uint16_t)(p[0] | ((p[1] & 0xF0u) << 4));
        el->table_index = p[1] & 0x0Fu;
        p += 2;
    }
    return p;
}

/* Header byte: bit 7 marks the last entry; bit 6 an optional TLV, whose
 * type follows and whose presence distance is bits 0-3; otherwise the
 * mandatory TLV type is bits 0-3. The element descriptor comes next. */
HIX_IDL_INLINE const uint8_t *hix_idl_read_tlv_entry(const uint8_t *entry, hix_idl_tlv_entry *out)
{
    uint8_t header = entry[0];
    out->last = (header & HIX_IDL_TLV_LAST) != 0;
    out->optional = (header & HIX_IDL_TLV_OPTIONAL) != 0;
    if (out->optional) {
        out->type = entry[1];
        out->presence_distance = header & HIX_IDL_TLV_LOW_MASK;
        out->element = entry + 2;
    } else {
        out->type = header & HIX_IDL_TLV_LOW_MASK;
        out->presence_distance = 0;
        out->element = entry + 1;
    }
    return out->element;
}

/* The range-check function of an element, or null when it has none. */
static inline hix_idl_range_check_fn hix_idl_range_check_of(const hix_idl_type_table_object *table,
                                                            const hix_idl_element *el)
{
    if (!(el->flags & HIX_IDL_F_RANGE) || table->range_checks == NULL)
        return NULL;
    return table->range_checks[el->range_index];
}

#endif /* HIX_IDL_INTERNAL_H */
