/*
 * The formats that both directions read: a TLV on the wire and the
 * little-endian fields of the wire and of a record's count fields; and
 * the tables' TLV lists and element descriptors, with their flags, the
 * readers of one entry and one descriptor, and the walks past a
 * descriptor and into the structure type of a type reference.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"

/* ---- The wire: TLVs and little-endian fields ---- */

/* A TLV is a type byte, a uint16 little-endian value length and the value. */
#define HIX_IDL_TLV_HEADER_LEN 3u
/* The largest value a TLV's uint16 length can announce. */
#define HIX_IDL_MAX_TLV_LEN 0xFFFFu

/* A TLV of a type that the message does not define fails the decode below
 * this type and is skipped from it up. */
#define HIX_IDL_FIRST_OPTIONAL_TYPE 0x10u
/* The standard response TLV, which opens every response message. */
#define HIX_IDL_STD_RESP_TYPE 0x02u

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

/* ---- The tables: element descriptors and TLV list entries ---- */

/* Structure types nested inside one another, at most. */
#define HIX_IDL_MAX_NESTING 16u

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

/* Flags of the element coders' two fast paths: a byte array with its count
 * on the wire (1, 2 or 4 bytes), the payload of most messages, and a
 * single plain value; neither with a range check. */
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

/* The descriptor after `desc` (past the END marker when given one). */
static inline const uint8_t *hix_idl_next_element(const uint8_t *desc)
{
    hix_idl_element el;
    if (*desc == HIX_IDL_END_MARKER)
        return desc + 1;
    return hix_idl_read_element(desc, &el);
}

/* The structure type named by a type-7 element, resolved from `table`,
 * entered one level deeper in `*depth` (bounded against types that nest
 * themselves). */
static inline const hix_idl_type_table_entry *
hix_idl_enter_type(const hix_idl_type_table_object *table, const hix_idl_element *el,
                   hix_idl_exit *err, unsigned *depth, const hix_idl_type_table_object **out_table)
{
    const hix_idl_type_table_object *ref = NULL;
    if (++*depth > HIX_IDL_MAX_NESTING)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (table != NULL && table->tables != NULL)
        ref = table->tables[el->table_index];
    if (ref == NULL || ref->types == NULL || ref->types[el->type_index].elements == NULL)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    *out_table = ref;
    return &ref->types[el->type_index];
}

/* The range-check function of an element, or null when it has none. */
static inline hix_idl_range_check_fn hix_idl_range_check_of(const hix_idl_type_table_object *table,
                                                            const hix_idl_element *el)
{
    if (!(el->flags & HIX_IDL_F_RANGE) || table->range_checks == NULL)
        return NULL;
    return table->range_checks[el->range_index];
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
