/*
 * The element readers that the decoder and the encoder share: an element
 * descriptor, a TLV list entry, the walks past a descriptor and to the
 * structure type of a type reference, and an element's range check.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"
#include "hix_idl_flags.h"
#include "hix_idl_internal.h"
#include "hix_idl_wire.h"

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

/* The descriptor after `desc` (past the END marker when given one). */
HIX_IDL_INTERNAL const uint8_t *hix_idl_next_element(const uint8_t *desc);

/* The structure type named by a type-7 element, resolved from `table`,
 * entered one level deeper in `*depth` (bounded against types that nest
 * themselves). */
HIX_IDL_INTERNAL const hix_idl_type_table_entry *
hix_idl_enter_type(const hix_idl_type_table_object *table, const hix_idl_element *el,
                   hix_idl_exit *err, unsigned *depth, const hix_idl_type_table_object **out_table);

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
