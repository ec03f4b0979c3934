/*
 * Decoding: fills a record from a message body. A body is a sequence of
 * TLVs, each a type byte, a uint16 little-endian value length and the
 * value, in any order. A type the message defines may occur once; an
 * undefined type below 0x10 is an error, one from 0x10 up is skipped.
 *
 * Top to bottom: the entry points, which take the compiled path for a
 * compiled message (hix_idl_plan.h) and the general path for every other;
 * the compiled path, inlined into them, which follows the message's plan;
 * and the general path, a call, which reads the message's TLV list and
 * element descriptors and which the compiled path also calls for a TLV it
 * leaves to the general element coder.
 */
#include "hix_idl_decode.h"

#include <stddef.h>
#include <string.h>

#include "hix_idl_exit.h"
#include "hix_idl_format.h"
#include "hix_idl_lookup.h"
#include "hix_idl_plan.h"

/* The compiled path and the general path, defined below. */
HIX_IDL_INLINE int32_t decode_planned(const hix_idl_message_plan *plan, uint32_t kind,
                                      const uint8_t *wire, uint32_t wire_len, uint8_t *record,
                                      int keep_tail);
static int32_t decode_general(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *wire, uint32_t wire_len, void *record,
                              uint32_t record_len);
static int32_t decode_element_tlv(const hix_idl_message_plan *plan, const hix_idl_tlv_plan *t,
                                  const uint8_t *value, uint32_t len, uint8_t *record,
                                  int *invalid);

/* ---- The entry points ---- */

/* A compiled message's plan, if the call names one and its arguments are
 * sound, else the general path, which reports on them. */
HIX_IDL_INLINE int32_t decode(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *wire, uint32_t wire_len, void *record,
                              uint32_t record_len, int keep_tail)
{
    const hix_idl_message_plan *plan =
        hix_idl_find_plan(svc, kind, message_id, wire, wire_len, record, record_len, record_len);
    if (plan != NULL)
        return decode_planned(plan, kind, wire, wire_len, record, keep_tail);
    return decode_general(svc, kind, message_id, wire, wire_len, record, record_len);
}

void hix_idl_message_decode_v6(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *wire, uint32_t wire_len,
                               void *record, uint32_t record_len, jmp_buf *env)
{
    hix_idl_exit err = {.env = env};
    int32_t status = decode(svc, kind, message_id, wire, wire_len, record, record_len, 0);
    if (status != HIX_IDL_NO_ERR)
        hix_idl_fail(&err, status);
}

int32_t hix_idl_message_decode(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *wire, uint32_t wire_len,
                               void *record, uint32_t record_len)
{
    return decode(svc, kind, message_id, wire, wire_len, record, record_len, 0);
}

int32_t hix_idl_message_decode_keep_tail(const hix_idl_service_object *svc, uint32_t kind,
                                         uint16_t message_id, const void *wire, uint32_t wire_len,
                                         void *record, uint32_t record_len)
{
    return decode(svc, kind, message_id, wire, wire_len, record, record_len, 1);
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

/* ---- The compiled path ----
 *
 * The coder of the compiled messages, following each message's plan
 * instead of reading its TLV list and element descriptors. A TLV of the
 * ELEMENT shape is left to the general element coder. Every offset of a
 * plan lies inside the record, so the record is written here without the
 * checks of the general path; every read of the wire is checked.
 */

/* Zero-fills `n` bytes at `p`; the short spans around an array without a call. */
HIX_IDL_INLINE void zero(uint8_t *p, uint32_t n)
{
    static const uint8_t zeros[8];
    if (n >= 8 && n <= 16) {
        memcpy(p, zeros, 8);
        memcpy(p + n - 8, zeros, 8);
    } else if (n >= 4 && n < 8) {
        memcpy(p, zeros, 4);
        memcpy(p + n - 4, zeros, 4);
    } else if (n != 0) {
        memset(p, 0, n);
    }
}

/* One plain value of `width` bytes, which must fill its TLV: a longer TLV
 * has its value copied before it fails, as the general coder does. */
#define HIX_IDL_DECODE_PLAIN(width)                                                                \
    case HIX_IDL_PLAN_OP(HIX_IDL_SHAPE_PLAIN, width):                                              \
        if (HIX_IDL_UNLIKELY(len != (width))) {                                                    \
            if (len > (width))                                                                     \
                memcpy(field, value, (width));                                                     \
            goto length;                                                                           \
        }                                                                                          \
        memcpy(field, value, (width));                                                             \
        continue

/* Decoding a compiled message as the general path (below) decodes it,
 * with a status in place of the error exit. The record is zero-filled
 * first but for the array and its tail (with keep_tail, but for the array
 * alone). At the one exit, on success as on failure, the array's bytes are
 * copied if its TLV passed the checks of its count, and without keep_tail
 * the rest up to the tail's end is zero-filled. No other field lies in the
 * tail, so the record ends as the general path leaves it. */
HIX_IDL_INLINE int32_t decode_planned(const hix_idl_message_plan *plan, uint32_t kind,
                                      const uint8_t *wire, uint32_t wire_len, uint8_t *record,
                                      int keep_tail)
{
    const hix_idl_tlv_plan *tlvs = plan->tlvs;
    const hix_idl_tlv_plan *array = plan->array != 0 ? &tlvs[plan->array - 1] : NULL;
    const uint8_t *array_src = NULL; /* the array's bytes on the wire, once its count passed */
    uint32_t array_count = 0;
    uint32_t seen = 0; /* bit t: type t seen */
    /* A response whose standard response reports failure needs no other
     * mandatory TLV. */
    uint32_t resp_type = kind == HIX_IDL_RESPONSE ? HIX_IDL_STD_RESP_TYPE : 0x100u;
    int failed_response = 0;
    int invalid = 0;
    int32_t status;
    if (array == NULL) {
        zero(record, plan->c_size);
    } else {
        zero(record, array->offset);
        if (keep_tail)
            zero(record + array->offset + array->max_count,
                 array->tail_end - array->offset - array->max_count);
        if (array->tail_end != plan->c_size)
            zero(record + array->tail_end, plan->c_size - array->tail_end);
    }

    const uint8_t *p = wire;
    uint32_t left = wire_len;
    while (left != 0) {
        if (HIX_IDL_UNLIKELY(left < HIX_IDL_TLV_HEADER_LEN))
            goto length;
        uint32_t type = p[0];
        uint32_t len = hix_idl_le16(p + 1);
        const uint8_t *value = p + HIX_IDL_TLV_HEADER_LEN;
        left -= HIX_IDL_TLV_HEADER_LEN;
        if (HIX_IDL_UNLIKELY(len > left))
            goto length;
        left -= len;
        p = value + len;

        uint32_t slot = type < sizeof plan->slot ? plan->slot[type] : 0;
        if (slot == 0) {
            if (HIX_IDL_UNLIKELY(type < HIX_IDL_FIRST_OPTIONAL_TYPE)) {
                status = HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV;
                goto done;
            }
            continue;
        }
        uint32_t bit = (uint32_t)1 << type;
        if (HIX_IDL_UNLIKELY(seen & bit)) {
            status = HIX_IDL_ERR_TLV_REPEATED;
            goto done;
        }
        seen |= bit;
        if (type == resp_type && len != 0 && value[0] != 0)
            failed_response = 1;

        /* The presence flag first, as the general coder sets it. */
        const hix_idl_tlv_plan *t = &tlvs[slot - 1];
        if (t->has_presence)
            record[t->presence] = 1;
        uint8_t *field = record + t->offset;
        uint32_t count;
        switch (HIX_IDL_PLAN_OP(t->shape, t->width)) {
            HIX_IDL_DECODE_PLAIN(1);
            HIX_IDL_DECODE_PLAIN(2);
            HIX_IDL_DECODE_PLAIN(4);
            HIX_IDL_DECODE_PLAIN(8);
        case HIX_IDL_PLAN_OP(HIX_IDL_SHAPE_BYTES, 1):
            if (HIX_IDL_UNLIKELY(len < 1))
                goto length;
            count = value[0];
            break;
        case HIX_IDL_PLAN_OP(HIX_IDL_SHAPE_BYTES, 2):
        case HIX_IDL_PLAN_OP(HIX_IDL_SHAPE_BYTES, 4):
            /* Of a 4-byte count, the low 2 bytes count. */
            if (HIX_IDL_UNLIKELY(len < t->width))
                goto length;
            count = hix_idl_le16(value);
            break;
        default:
            status = decode_element_tlv(plan, t, value, len, record, &invalid);
            if (HIX_IDL_UNLIKELY(status != HIX_IDL_NO_ERR))
                goto done;
            continue;
        }

        /* The array: its count, stored before it is checked, then its bytes. */
        memcpy(record + t->count_offset, &count, 4);
        if (HIX_IDL_UNLIKELY(count > t->max_count)) {
            status = HIX_IDL_ERR_ARRAY_TOO_LONG;
            goto done;
        }
        uint32_t data_len = len - t->width;
        if (HIX_IDL_UNLIKELY(count > data_len))
            goto length;
        array_src = value + t->width;
        array_count = count;
        if (HIX_IDL_UNLIKELY(data_len != count))
            goto length;
    }
    status = HIX_IDL_ERR_MANDATORY_TLV_MISSING;
    if (failed_response || (plan->mandatory & ~seen) == 0)
        status = HIX_IDL_NO_ERR;
    goto done;

length:
    status = HIX_IDL_ERR_LENGTH_MISMATCH;
done: /* the one exit, on success as on failure: the array */
    if (array != NULL) {
        uint8_t *bytes = record + array->offset;
        if (array_src != NULL)
            memcpy(bytes, array_src, array_count);
        if (!keep_tail)
            memset(bytes + array_count, 0, array->tail_end - array->offset - array_count);
    }
    return status;
}

/* The compiled coder on a plan given (hix_idl_plan.h). */
int32_t hix_idl_plan_decode(const hix_idl_message_plan *plan, uint32_t kind, const uint8_t *wire,
                            uint32_t wire_len, uint8_t *record, int keep_tail)
{
    return decode_planned(plan, kind, wire, wire_len, record, keep_tail);
}

/* ---- The general path ----
 *
 * Fills a zero-filled record from the message's TLV list and element
 * descriptors. Every read is checked against the bytes left in its TLV and
 * every write against the record, whatever the tables say.
 */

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
    return hix_idl_offset_before(d->err, pos, distance);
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

/* The `len` bytes at `value`, the value of the plan's TLV `t`, decoded
 * into the plan's record from its element descriptor as the general path
 * decodes them, under an error exit of its own; returns the status. A
 * range check's finding that a value is invalid is carried in `*invalid`
 * from one TLV to the next. */
static int32_t decode_element_tlv(const hix_idl_message_plan *plan, const hix_idl_tlv_plan *t,
                                  const uint8_t *value, uint32_t len, uint8_t *record, int *invalid)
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

/* hix_idl_message_decode on the general path, whatever the message. */
static int32_t decode_general(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *wire, uint32_t wire_len, void *record,
                              uint32_t record_len)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    decode_message(svc, kind, message_id, wire, wire_len, record, record_len, &err);
    return HIX_IDL_NO_ERR;
}
