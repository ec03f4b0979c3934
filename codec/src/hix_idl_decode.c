/*
 * Decoding: fills a zero-filled record from a message body, reading the
 * message's TLV list and element descriptors (the general path). The
 * entry points (hix_idl_plan.c) take it for every message but the
 * compiled ones.
 *
 * A body is a sequence of TLVs, each a type byte, a uint16 little-endian
 * value length and the value, in any order. A type the message defines may
 * occur once; an undefined type below 0x10 is an error, one from 0x10 up
 * is skipped. Every read is checked against the bytes left in its TLV and
 * every write against the record, whatever the tables say.
 */
#include "hix_idl_decode.h"

#include <stddef.h>
#include <string.h>

#include "hix_idl_bounds.h"
#include "hix_idl_element.h"
#include "hix_idl_exit.h"
#include "hix_idl_message_lookup.h"
#include "hix_idl_plan.h"
#include "hix_idl_wire.h"

typedef struct hix_idl_decoder {
    hix_idl_exit *err;
    uint8_t *record;
    uint64_t record_size; /* the message's c_size */
    const uint8_t *wire;  /* cursor in the current TLV's value */
    uint32_t budget;      /* bytes of the value not yet read */
    uint64_t presence;    /* offset of the TLV's presence flag */
    int has_presence;
    int invalid;    /* a range check found an invalid value */
    unsigned depth; /* structure nesting */
} hix_idl_decoder;

static uint8_t *record_span(hix_idl_decoder *d, uint64_t pos, uint64_t len)
{
    hix_idl_check_span(d->err, d->record_size, pos, len);
    return d->record + pos;
}

static uint64_t before(hix_idl_decoder *d, uint64_t pos, uint32_t distance)
{
    return hix_idl_before(d->err, pos, distance);
}

/* Takes `len` bytes of the current TLV's value. */
static const uint8_t *take(hix_idl_decoder *d, uint64_t len)
{
    const uint8_t *p = d->wire;
    if (len > d->budget)
        hix_idl_fail(d->err, HIX_IDL_ERR_LENGTH_MISMATCH);
    d->wire += len;
    d->budget -= (uint32_t)len;
    return p;
}

/* Runs the element's range check on `size` bytes at `value`: the function
 * may keep, replace or reject the value, or end the decode with its
 * positive verdict. */
static void range_check(hix_idl_decoder *d, hix_idl_range_check_fn check, uint8_t *value,
                        size_t size, int32_t distance, uint64_t pos)
{
    uint64_t scratch = 0;
    memcpy(&scratch, value, size);
    int8_t verdict = check(&scratch);
    if (verdict == -1) {
        memcpy(value, &scratch, size);
    } else if (verdict == -2) {
        if (distance >= 1)
            *record_span(d, before(d, pos, (uint32_t)distance), 1) = 0;
        else
            d->invalid = 1;
    } else if (verdict >= 1) {
        hix_idl_fail(d->err, verdict);
    }
}

/* The array count of a variable-length array: from the TLV's size, from
 * the record (data only) or from the wire. */
static uint32_t read_count(hix_idl_decoder *d, const hix_idl_element *el, int32_t distance,
                           uint64_t pos)
{
    uint32_t flags = el->flags;
    if (el->type == HIX_IDL_TYPE_STRING && distance >= 0)
        return d->budget;
    if (flags & HIX_IDL_F_IMPLICIT) {
        if (el->type <= HIX_IDL_TYPE_UINT64)
            return d->budget >> el->type;
        if (el->type == HIX_IDL_TYPE_ENUM16)
            return d->budget / 2;
        return d->budget;
    }
    if (flags & HIX_IDL_F_DATA_ONLY) {
        const uint8_t *field = record_span(d, before(d, pos, el->count_distance), 4);
        return hix_idl_le32(field);
    }
    if (flags & HIX_IDL_F_COUNT32)
        return hix_idl_le16(take(d, 4)); /* the low 16 bits */
    if (flags & HIX_IDL_F_COUNT16)
        return hix_idl_le16(take(d, 2));
    return *take(d, 1);
}

static void decode_structures(hix_idl_decoder *d, const hix_idl_type_table_object *table,
                              const hix_idl_element *el, uint64_t pos, uint32_t count);

/* Everything of an element after its presence flag, for the elements the
 * fast paths of hix_idl_decode_element leave. */
static void decode_value(hix_idl_decoder *d, uint64_t pos, int32_t distance,
                         const hix_idl_element *el, const hix_idl_type_table_object *table)
{
    uint32_t count = 1;
    if (el->flags & HIX_IDL_F_ARRAY) {
        count = el->max_count;
        if (el->flags & HIX_IDL_F_VARLEN) {
            count = read_count(d, el, distance, pos);
            if (el->type != HIX_IDL_TYPE_STRING && !(el->flags & HIX_IDL_F_STRING16)) {
                uint8_t *field = record_span(d, before(d, pos, el->count_distance), 4);
                memcpy(field, &count, 4);
            }
            if (count > el->max_count)
                hix_idl_fail(d->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
            if (el->flags & HIX_IDL_F_COUNT_ONLY)
                return;
        }
    }

    hix_idl_range_check_fn check = hix_idl_range_check_of(table, el);
    switch (el->type) {
    case HIX_IDL_TYPE_UINT8:
    case HIX_IDL_TYPE_UINT16:
    case HIX_IDL_TYPE_UINT32:
    case HIX_IDL_TYPE_UINT64: {
        /* Plain values travel as they stand in the record. */
        size_t size = (size_t)1 << el->type;
        uint64_t len = (uint64_t)count * size;
        const uint8_t *src = take(d, len);
        uint8_t *dst = record_span(d, pos, len);
        memcpy(dst, src, (size_t)len);
        for (uint32_t i = 0; check != NULL && i < count; i++)
            range_check(d, check, dst + i * size, size, distance, pos);
        if (el->flags & HIX_IDL_F_STRING16)
            *record_span(d, pos + len, 1) = 0;
        break;
    }
    case HIX_IDL_TYPE_ENUM8:
    case HIX_IDL_TYPE_ENUM16: {
        /* Enums are 1 or 2 bytes on the wire and int32 in the record. */
        size_t wire_size = el->type == HIX_IDL_TYPE_ENUM8 ? 1 : 2;
        const uint8_t *src = take(d, (uint64_t)count * wire_size);
        uint8_t *dst = record_span(d, pos, (uint64_t)count * 4);
        int zero_extend = (el->flags & HIX_IDL_F_UNSIGNED) != 0;
        for (uint32_t i = 0; i < count; i++) {
            int32_t value;
            if (wire_size == 1)
                value = zero_extend ? (int32_t)src[i] : (int32_t)(int8_t)src[i];
            else
                value = zero_extend ? (int32_t)hix_idl_le16(src + 2 * i)
                                    : (int32_t)(int16_t)hix_idl_le16(src + 2 * i);
            memcpy(dst + 4 * i, &value, 4);
            if (check != NULL)
                range_check(d, check, dst + 4 * i, 4, distance, pos);
        }
        break;
    }
    case HIX_IDL_TYPE_STRING: {
        const uint8_t *src = take(d, count);
        uint8_t *dst = record_span(d, pos, (uint64_t)count + 1);
        memcpy(dst, src, count);
        dst[count] = '\0';
        break;
    }
    default:
        decode_structures(d, table, el, pos, count);
        break;
    }
}

/* Decodes one element, read from its descriptor, into the container at
 * `base`; `distance` is the TLV's presence distance, or -1 inside a
 * structure. */
HIX_IDL_INLINE void hix_idl_decode_element(hix_idl_decoder *d, uint64_t base, int32_t distance,
                                           const hix_idl_element *el,
                                           const hix_idl_type_table_object *table)
{
    uint64_t pos = base + el->offset;

    if (distance >= 1) {
        d->presence = before(d, pos, (uint32_t)distance);
        d->has_presence = 1;
        *record_span(d, d->presence, 1) = 1;
    }

    if ((el->flags & HIX_IDL_BYTES_MASK) == HIX_IDL_BYTES) {
        uint32_t count;
        if (el->flags & HIX_IDL_F_COUNT32)
            count = hix_idl_le16(take(d, 4)); /* the low 16 bits */
        else if (el->flags & HIX_IDL_F_COUNT16)
            count = hix_idl_le16(take(d, 2));
        else
            count = *take(d, 1);
        uint8_t *field = record_span(d, before(d, pos, el->count_distance), 4);
        memcpy(field, &count, 4);
        if (count > el->max_count)
            hix_idl_fail(d->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
        const uint8_t *src = take(d, count);
        memcpy(record_span(d, pos, count), src, count);
    } else if ((el->flags & HIX_IDL_SCALAR_MASK) == 0) {
        size_t size = (size_t)1 << el->type;
        const uint8_t *src = take(d, size);
        uint8_t *dst = record_span(d, pos, size);
        hix_idl_copy_plain(dst, src, el->type);
    } else {
        /* Through copies, so that the fast paths keep theirs in registers. */
        hix_idl_decoder state = *d;
        hix_idl_element copy = *el;
        decode_value(&state, pos, distance, &copy, table);
        *d = state;
    }
}

/* `count` structures of the element's type, one after the other. */
static void decode_structures(hix_idl_decoder *d, const hix_idl_type_table_object *table,
                              const hix_idl_element *el, uint64_t pos, uint32_t count)
{
    const hix_idl_type_table_object *ref_table;
    const hix_idl_type_table_entry *type =
        hix_idl_enter_type(table, el, d->err, &d->depth, &ref_table);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t base = pos + (uint64_t)i * type->c_size;
        for (const uint8_t *e = type->elements; *e != HIX_IDL_END_MARKER;) {
            hix_idl_element member;
            e = hix_idl_read_element(e, &member);
            hix_idl_decode_element(d, base, -1, &member, ref_table);
            /* Once a value was found invalid, an optional TLV holding
             * structures is dropped. */
            if (d->has_presence && d->invalid)
                *record_span(d, d->presence, 1) = 0;
        }
    }
    d->depth--;
}

/* The value of one TLV, from its element descriptor; returns the
 * descriptor that follows the element's. */
static const uint8_t *decode_tlv(hix_idl_decoder *d, const uint8_t *desc, uint32_t distance,
                                 const hix_idl_type_table_object *table)
{
    hix_idl_element el;
    const uint8_t *after = hix_idl_read_element(desc, &el);
    hix_idl_decode_element(d, 0, (int32_t)distance, &el, table);
    return after;
}

const uint8_t *hix_idl_decode_find_tlv(const uint8_t *tlv_list, uint8_t type,
                                       uint32_t *presence_distance)
{
    hix_idl_tlv_entry entry;
    for (const uint8_t *p = tlv_list; p != NULL;) {
        const uint8_t *element = hix_idl_read_tlv_entry(p, &entry);
        if (entry.type == type) {
            if (presence_distance != NULL)
                *presence_distance = entry.presence_distance;
            return element;
        }
        p = entry.last ? NULL : hix_idl_next_element(element);
    }
    return NULL;
}

/* The mandatory entries come first in a TLV list. */
void hix_idl_decode_verify_mandatory(const uint8_t *tlv_list, const uint8_t *seen, jmp_buf *env)
{
    hix_idl_exit err = {.env = env};
    hix_idl_tlv_entry entry;
    for (const uint8_t *p = tlv_list; p != NULL;) {
        const uint8_t *element = hix_idl_read_tlv_entry(p, &entry);
        if (entry.optional)
            return;
        if (seen == NULL || !seen[entry.type])
            hix_idl_fail(&err, HIX_IDL_ERR_MANDATORY_TLV_MISSING);
        p = entry.last ? NULL : hix_idl_next_element(element);
    }
}

/* The message's TLV list, read in step with the body: TLVs mostly arrive
 * in list order, so a lookup reads on from the last entry read. While no
 * entry has been passed over, every entry read was found by an earlier
 * TLV, so a type not yet seen can only lie ahead; once one was, lookups
 * search the whole list. */
typedef struct hix_idl_tlv_walk {
    const uint8_t *next;    /* the first entry not yet read, null past the last */
    const uint8_t *pending; /* the element of the entry just read, whose end
                               is the next entry; null when `next` is known */
    uint32_t required;      /* mandatory types before the first optional entry */
    uint8_t prefix_done;    /* the walk passed an optional entry or the last one */
    uint8_t passed_over;    /* an entry was read that no TLV matched */
} hix_idl_tlv_walk;

/* Seen-marks, one bit per TLV type. */
static inline int is_seen(const uint64_t *seen, uint8_t type)
{
    return (seen[type >> 6] >> (type & 63u)) & 1u;
}

/* The entry after the one whose element began at `element` and ended at
 * `after`. A walk steps over an END marker as one byte, as
 * hix_idl_next_element does. */
static inline void step(hix_idl_tlv_walk *w, const uint8_t *element, const uint8_t *after)
{
    w->next = *element == HIX_IDL_END_MARKER ? element + 1 : after;
    w->pending = NULL;
}

/* Moves the walk past an entry whose element was not decoded. */
static inline void settle(hix_idl_tlv_walk *w)
{
    if (w->pending != NULL)
        step(w, w->pending, hix_idl_next_element(w->pending));
}

/* Reads the entry at the front of the walk; returns its element. */
static inline const uint8_t *read_next(hix_idl_tlv_walk *w, hix_idl_tlv_entry *entry)
{
    settle(w);
    const uint8_t *element = hix_idl_read_tlv_entry(w->next, entry);
    if (entry->optional)
        w->prefix_done = 1;
    else if (!w->prefix_done)
        w->required |= (uint32_t)1 << entry->type;
    if (entry->last) {
        w->next = NULL;
        w->prefix_done = 1;
    } else {
        w->pending = element;
    }
    return element;
}

/* The element of the first entry of a type not yet seen and its presence
 * distance, as hix_idl_decode_find_tlv finds them, or null. */
static inline const uint8_t *find_entry(hix_idl_tlv_walk *w, const uint8_t *tlv_list, uint8_t type,
                                        uint32_t *distance)
{
    if (w->passed_over)
        return hix_idl_decode_find_tlv(tlv_list, type, distance);
    while (w->next != NULL || w->pending != NULL) {
        settle(w);
        if (w->next == NULL)
            break;
        hix_idl_tlv_entry entry;
        const uint8_t *element = read_next(w, &entry);
        if (entry.type == type) {
            *distance = entry.presence_distance;
            return element;
        }
        w->passed_over = 1;
    }
    return NULL;
}

/* hix_idl_decode_verify_mandatory: every mandatory type before the first
 * optional entry must have been seen. Mandatory types are 0 to 15. */
static void verify_mandatory(hix_idl_tlv_walk *w, const uint64_t *seen, hix_idl_exit *err)
{
    while (!w->prefix_done) {
        hix_idl_tlv_entry entry;
        read_next(w, &entry);
    }
    if (w->required & ~(uint32_t)seen[0])
        hix_idl_fail(err, HIX_IDL_ERR_MANDATORY_TLV_MISSING);
}

int32_t hix_idl_decode_element_tlv(const hix_idl_message_plan *plan, const hix_idl_tlv_plan *t,
                                   const uint8_t *value, uint32_t len, uint8_t *record,
                                   int *invalid)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    hix_idl_decoder d = {
        .err = &err,
        .record = record,
        .record_size = plan->c_size,
        .wire = value,
        .budget = len,
        .invalid = *invalid,
    };
    decode_tlv(&d, t->element, t->distance, plan->table);
    *invalid = d.invalid;
    return d.budget != 0 ? HIX_IDL_ERR_LENGTH_MISMATCH : HIX_IDL_NO_ERR;
}

static void decode_message(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                           const void *wire, uint32_t wire_len, void *record, uint32_t record_len,
                           hix_idl_exit *err)
{
    const hix_idl_type_table_object *table;
    hix_idl_check_args(svc, kind, wire, wire_len, record, record_len, err);
    const hix_idl_message_table_entry *msg = hix_idl_lookup(svc, kind, message_id, err, &table);
    if (msg->c_size > record_len)
        hix_idl_fail(err, HIX_IDL_ERR_BUFFER_TOO_SMALL);
    if (msg->c_size != 0)
        memset(record, 0, msg->c_size);

    hix_idl_decoder d = {
        .err = err,
        .record = record,
        .record_size = msg->c_size,
    };
    hix_idl_tlv_walk walk = {
        .next = msg->tlvs,
        .prefix_done = msg->tlvs == NULL,
    };
    uint64_t seen[4] = {0};
    int failed_response = 0;
    const uint8_t *p = wire;
    uint32_t left = wire_len;
    while (left != 0) {
        if (left < HIX_IDL_TLV_HEADER_LEN)
            hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
        uint8_t type = p[0];
        uint32_t len = hix_idl_le16(p + 1);
        p += HIX_IDL_TLV_HEADER_LEN;
        left -= HIX_IDL_TLV_HEADER_LEN;
        if (len > left)
            hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);

        /* A type seen before is defined: found again, it is repeated. */
        if (is_seen(seen, type))
            hix_idl_fail(err, HIX_IDL_ERR_TLV_REPEATED);
        uint32_t distance = 0;
        const uint8_t *element = find_entry(&walk, msg->tlvs, type, &distance);
        if (element == NULL) {
            if (type < HIX_IDL_FIRST_OPTIONAL_TYPE)
                hix_idl_fail(err, HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV);
        } else {
            seen[type >> 6] |= (uint64_t)1 << (type & 63u);
            /* The low byte of the standard response's result: not 0 for a
             * failed request, which need not carry its other TLVs. */
            if (type == HIX_IDL_STD_RESP_TYPE && kind == HIX_IDL_RESPONSE && len != 0 && p[0] != 0)
                failed_response = 1;
            d.wire = p;
            d.budget = len;
            d.has_presence = 0;
            const uint8_t *after = decode_tlv(&d, element, distance, table);
            if (walk.pending == element)
                step(&walk, element, after);
            if (d.budget != 0)
                hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
        }
        p += len;
        left -= len;
    }
    if (!failed_response)
        verify_mandatory(&walk, seen, err);
}

int32_t hix_idl_decode_general(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *wire, uint32_t wire_len,
                               void *record, uint32_t record_len)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    decode_message(svc, kind, message_id, wire, wire_len, record, record_len, &err);
    return HIX_IDL_NO_ERR;
}
