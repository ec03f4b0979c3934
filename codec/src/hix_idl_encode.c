/*
 * Encoding: writes the TLVs of a record in the order of the message's TLV
 * list (mandatory ones first). An optional TLV whose presence flag is 0 is
 * left out. Each TLV is a type byte, a uint16 little-endian value length
 * and the value; arrays carry a 1-, 2- or 4-byte count before their data
 * unless the descriptor says otherwise.
 *
 * Top to bottom: the entry points, which take the compiled path for a
 * compiled message (hix_idl_plan.h) and the general path for every other;
 * the compiled path, inlined into them, which follows the message's plan;
 * and the general path, a call, which reads the message's TLV list and
 * element descriptors and which the compiled path also calls for a TLV it
 * leaves to the general element coder.
 */
#include <stddef.h>
#include <string.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"
#include "hix_idl_format.h"
#include "hix_idl_lookup.h"
#include "hix_idl_plan.h"

/* The compiled path and the general path, defined below. */
HIX_IDL_INLINE int32_t encode_planned(const hix_idl_message_plan *plan, const uint8_t *record,
                                      uint8_t *out, uint32_t out_len, uint32_t *written);
static int32_t encode_general(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *record, uint32_t record_len, void *out, uint32_t out_len,
                              uint32_t *out_written);
static int32_t encode_element_tlv(const hix_idl_message_plan *plan, const hix_idl_tlv_plan *t,
                                  const uint8_t *record, uint8_t **out, uint32_t *room);

/* ---- The entry points ---- */

/* A compiled message's plan, if the call names one and its arguments are
 * sound, else the general path, which reports on them. */
int32_t hix_idl_message_encode(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *record, uint32_t record_len,
                               void *out, uint32_t out_len, uint32_t *out_written)
{
    const hix_idl_message_plan *plan =
        out_written == NULL ? NULL
                            : hix_idl_find_plan(svc, kind, message_id, record, record_len, out,
                                                out_len, record_len);
    if (plan == NULL)
        return encode_general(svc, kind, message_id, record, record_len, out, out_len, out_written);
    /* A plan's message has TLVs and a record size above 0. */
    if (out_len == 0) {
        *out_written = 0;
        return HIX_IDL_NO_ERR;
    }
    return encode_planned(plan, record, out, out_len, out_written);
}

/* The standard response TLV that opens every response message: type
 * 0x02, length 4, then result and error as uint16 each. */
#define HIX_IDL_STD_RESP_VALUE_LEN 4u

int32_t hix_idl_encode_resp_tlv(uint16_t result, uint16_t error, uint8_t *buf, uint32_t buf_len)
{
    if (buf == NULL || buf_len < HIX_IDL_STD_RESP_TLV_LEN)
        return HIX_IDL_ERR_BAD_PARAMETER;
    buf[0] = HIX_IDL_STD_RESP_TYPE;
    hix_idl_put16(buf + 1, HIX_IDL_STD_RESP_VALUE_LEN);
    hix_idl_put16(buf + 3, result);
    hix_idl_put16(buf + 5, error);
    return HIX_IDL_NO_ERR;
}

uint32_t hix_idl_get_std_resp_tlv_len(void)
{
    return HIX_IDL_STD_RESP_TLV_LEN;
}

/* ---- The compiled path ----
 *
 * The coder of the compiled messages, following each message's plan
 * instead of reading its TLV list and element descriptors. A TLV of the
 * ELEMENT shape is left to the general element coder. Every offset of a
 * plan lies inside the record, so the record is read here without the
 * checks of the general path; every write of the output is checked.
 */

/* One plain value of `width` bytes. */
#define HIX_IDL_ENCODE_PLAIN(width)                                                                \
    case HIX_IDL_PLAN_OP(HIX_IDL_SHAPE_PLAIN, width):                                              \
        if (HIX_IDL_UNLIKELY(value_room < (width)))                                                \
            goto length;                                                                           \
        memcpy(value, record + t->offset, (width));                                                \
        len = (width);                                                                             \
        break

/* Encoding a compiled message as the general path (below) encodes it,
 * with a status in place of the error exit; `*written` receives the number
 * of bytes written, on success only. */
HIX_IDL_INLINE int32_t encode_planned(const hix_idl_message_plan *plan, const uint8_t *record,
                                      uint8_t *out, uint32_t out_len, uint32_t *written)
{
    uint8_t *o = out;
    uint32_t room = out_len;
    int32_t status;
    for (uint32_t i = 0; i < plan->tlv_count; i++) {
        const hix_idl_tlv_plan *t = &plan->tlvs[i];
        if (t->shape == HIX_IDL_SHAPE_ELEMENT) {
            /* Through copies, so that the cursor and room stay in registers. */
            uint8_t *element_out = o;
            uint32_t element_room = room;
            status = encode_element_tlv(plan, t, record, &element_out, &element_room);
            if (HIX_IDL_UNLIKELY(status != HIX_IDL_NO_ERR))
                goto done;
            o = element_out;
            room = element_room;
            continue;
        }

        if (t->has_presence && record[t->presence] == 0)
            continue;
        if (HIX_IDL_UNLIKELY(room < HIX_IDL_TLV_HEADER_LEN)) {
            status = HIX_IDL_ERR_BUFFER_TOO_SMALL;
            goto done;
        }
        uint8_t *value = o + HIX_IDL_TLV_HEADER_LEN;
        uint32_t value_room = room - HIX_IDL_TLV_HEADER_LEN;
        uint32_t len;
        uint32_t count;
        switch (HIX_IDL_PLAN_OP(t->shape, t->width)) {
            HIX_IDL_ENCODE_PLAIN(1);
            HIX_IDL_ENCODE_PLAIN(2);
            HIX_IDL_ENCODE_PLAIN(4);
            HIX_IDL_ENCODE_PLAIN(8);
        default:
            /* A byte array: its count (1, 2, or 4 bytes of which the low 2
             * count), then the bytes. */
            count = hix_idl_le32(record + t->count_offset);
            if (HIX_IDL_UNLIKELY(count > t->max_count)) {
                status = HIX_IDL_ERR_ARRAY_TOO_LONG;
                goto done;
            }
            if (HIX_IDL_UNLIKELY(value_room < t->width))
                goto length;
            if (t->width == 1) {
                value[0] = (uint8_t)count;
            } else {
                hix_idl_put16(value, count);
                if (t->width == 4) {
                    value[2] = 0;
                    value[3] = 0;
                }
            }
            if (HIX_IDL_UNLIKELY(value_room - t->width < count))
                goto length;
            memcpy(value + t->width, record + t->offset, count);
            len = t->width + count;
            if (HIX_IDL_UNLIKELY(len > HIX_IDL_MAX_TLV_LEN))
                goto length;
            break;
        }
        o[0] = t->type;
        hix_idl_put16(o + 1, len);
        o = value + len;
        room = value_room - len;
    }
    *written = out_len - room;
    return HIX_IDL_NO_ERR;

length:
    status = HIX_IDL_ERR_LENGTH_MISMATCH;
done: /* the one error exit */
    return status;
}

/* The compiled coder on a plan given (hix_idl_plan.h). */
int32_t hix_idl_plan_encode(const hix_idl_message_plan *plan, const uint8_t *record, uint8_t *out,
                            uint32_t out_len, uint32_t *written)
{
    return encode_planned(plan, record, out, out_len, written);
}

/* ---- The general path ----
 *
 * Reads the record through the message's TLV list and element
 * descriptors. Every read is checked against the record and every write
 * against the output's room, whatever the tables say.
 */

/* Flags under which a count goes on the wire: a variable-length array
 * without implicit count and not data only. */
#define HIX_IDL_COUNT_MASK                                                                         \
    (HIX_IDL_F_DATA_ONLY | HIX_IDL_F_IMPLICIT | HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN)
#define HIX_IDL_COUNT_ON_WIRE (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN)

typedef struct hix_idl_encoder {
    hix_idl_exit *err;
    const uint8_t *record;
    uint64_t record_size; /* the message's c_size */
    uint8_t *out;         /* output cursor */
    uint32_t room;        /* output bytes left */
    unsigned depth;       /* structure nesting */
} hix_idl_encoder;

static const uint8_t *record_span(hix_idl_encoder *e, uint64_t pos, uint64_t len)
{
    hix_idl_check_span(e->err, e->record_size, pos, len);
    return e->record + pos;
}

/* Claims `len` bytes of output. */
static uint8_t *put(hix_idl_encoder *e, uint64_t len)
{
    uint8_t *p = e->out;
    if (len > e->room)
        hix_idl_fail(e->err, HIX_IDL_ERR_LENGTH_MISMATCH);
    e->out += len;
    e->room -= (uint32_t)len;
    return p;
}

/* An array count: 2 bytes, 4 bytes (the low 16 bits, then two zero bytes)
 * or 1 byte. */
HIX_IDL_INLINE void hix_idl_encode_length(hix_idl_encoder *e, uint32_t flags, uint32_t count)
{
    if (flags & HIX_IDL_F_COUNT16) {
        hix_idl_put16(put(e, 2), count);
    } else if (flags & HIX_IDL_F_COUNT32) {
        uint8_t *p = put(e, 4);
        hix_idl_put16(p, count);
        p[2] = 0;
        p[3] = 0;
    } else {
        *put(e, 1) = (uint8_t)count;
    }
}

/* Units of `unit` bytes before the first zero unit, looking no further
 * than one unit past `max`; the terminator must lie in the record. */
static uint32_t string_length(hix_idl_encoder *e, uint64_t pos, uint32_t unit, uint32_t max)
{
    const uint8_t *s = record_span(e, pos, 0);
    uint64_t in_record = (e->record_size - pos) / unit;
    uint64_t limit = (uint64_t)max + 1;
    if (limit > in_record)
        limit = in_record;
    uint32_t n = 0;
    while (n < limit && (unit == 1 ? s[n] : hix_idl_le16(s + 2 * n)) != 0)
        n++;
    if (n == in_record && n <= max)
        hix_idl_fail(e->err, HIX_IDL_ERR_LENGTH_MISMATCH);
    return n;
}

static void check_value(hix_idl_encoder *e, hix_idl_range_check_fn check, const void *value,
                        size_t size)
{
    uint64_t scratch = 0;
    memcpy(&scratch, value, size);
    if (check(&scratch) != 0)
        hix_idl_fail(e->err, HIX_IDL_ERR_RANGE_CHECK);
}

static void encode_structures(hix_idl_encoder *e, const hix_idl_type_table_object *table,
                              const hix_idl_element *el, uint64_t pos, uint32_t count);

/* Everything of an element after its presence flag and TLV header, for
 * the elements the fast paths of hix_idl_encode_element leave. */
static void encode_value(hix_idl_encoder *e, uint64_t pos, int32_t distance,
                         const hix_idl_element *el, const hix_idl_type_table_object *table)
{
    int varlen =
        (el->flags & (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN)) == (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN);
    uint32_t count = 1;
    if (el->type == HIX_IDL_TYPE_STRING) {
        count = string_length(e, pos, 1, el->max_count);
        if (count > el->max_count)
            hix_idl_fail(e->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
        /* A TLV's string has no count: its TLV length says it. */
        if (distance < 0) {
            if (!(el->flags & (HIX_IDL_F_DATA_ONLY | HIX_IDL_F_IMPLICIT)))
                hix_idl_encode_length(e, el->flags, count);
            if (el->flags & HIX_IDL_F_COUNT_ONLY)
                return;
        }
    } else if (el->flags & HIX_IDL_F_STRING16) {
        count = string_length(e, pos, 2, el->max_count);
        if (count > el->max_count)
            hix_idl_fail(e->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
    } else if (el->flags & HIX_IDL_F_ARRAY) {
        count = el->max_count;
        if (varlen) {
            const uint8_t *field =
                record_span(e, hix_idl_offset_before(e->err, pos, el->count_distance), 4);
            count = hix_idl_le32(field);
            if (count > el->max_count)
                hix_idl_fail(e->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
        }
    }

    hix_idl_range_check_fn check = hix_idl_range_check_of(table, el);
    if (el->type != HIX_IDL_TYPE_STRING) {
        if ((el->flags & HIX_IDL_COUNT_MASK) == HIX_IDL_COUNT_ON_WIRE)
            hix_idl_encode_length(e, el->flags, count);
        if (varlen && (el->flags & HIX_IDL_F_COUNT_ONLY))
            return;
    }

    switch (el->type) {
    case HIX_IDL_TYPE_UINT8:
    case HIX_IDL_TYPE_UINT16:
    case HIX_IDL_TYPE_UINT32:
    case HIX_IDL_TYPE_UINT64: {
        size_t size = (size_t)1 << el->type;
        uint64_t len = (uint64_t)count * size;
        const uint8_t *src = record_span(e, pos, len);
        memcpy(put(e, len), src, (size_t)len);
        for (uint32_t i = 0; check != NULL && i < count; i++)
            check_value(e, check, src + i * size, size);
        break;
    }
    case HIX_IDL_TYPE_ENUM8:
    case HIX_IDL_TYPE_ENUM16: {
        /* The low 8 or 16 bits of each int32 of the record. */
        const uint8_t *src = record_span(e, pos, (uint64_t)count * 4);
        uint32_t wire_size = el->type == HIX_IDL_TYPE_ENUM8 ? 1 : 2;
        uint8_t *dst = put(e, (uint64_t)count * wire_size);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t value = hix_idl_le32(src + 4 * i);
            if (wire_size == 1)
                dst[i] = (uint8_t)value;
            else
                hix_idl_put16(dst + 2 * i, value);
            if (check != NULL)
                check_value(e, check, src + 4 * i, 4);
        }
        break;
    }
    case HIX_IDL_TYPE_STRING:
        memcpy(put(e, count), record_span(e, pos, count), count);
        break;
    default:
        encode_structures(e, table, el, pos, count);
        break;
    }
}

/* Encodes one element of the container at `base`; `distance` is the TLV's
 * presence distance, or -1 inside a structure. A TLV's own element first
 * reserves the 3 bytes of the TLV header. Returns the descriptor after the
 * element's. */
HIX_IDL_INLINE const uint8_t *hix_idl_encode_element(hix_idl_encoder *e, uint64_t base,
                                                     int32_t distance, const uint8_t *desc,
                                                     const hix_idl_type_table_object *table)
{
    hix_idl_element el;
    const uint8_t *next = hix_idl_read_element(desc, &el);
    uint64_t pos = base + el.offset;
    /* A TLV's element that is an END byte reads as flags 0x20 and an
     * offset, but every walk of the list steps over it as one byte. */
    if (*desc == HIX_IDL_END_MARKER)
        next = desc + 1;

    if (distance >= 1 &&
        *record_span(e, hix_idl_offset_before(e->err, pos, (uint32_t)distance), 1) == 0)
        return next;
    if (distance >= 0) {
        if (e->room < HIX_IDL_TLV_HEADER_LEN)
            hix_idl_fail(e->err, HIX_IDL_ERR_BUFFER_TOO_SMALL);
        e->out += HIX_IDL_TLV_HEADER_LEN;
        e->room -= HIX_IDL_TLV_HEADER_LEN;
    }

    if ((el.flags & HIX_IDL_BYTES_MASK) == HIX_IDL_BYTES) {
        const uint8_t *field =
            record_span(e, hix_idl_offset_before(e->err, pos, el.count_distance), 4);
        uint32_t count = hix_idl_le32(field);
        if (count > el.max_count)
            hix_idl_fail(e->err, HIX_IDL_ERR_ARRAY_TOO_LONG);
        hix_idl_encode_length(e, el.flags, count);
        const uint8_t *src = record_span(e, pos, count);
        memcpy(put(e, count), src, count);
    } else if ((el.flags & HIX_IDL_SCALAR_MASK) == 0) {
        size_t size = (size_t)1 << el.type;
        const uint8_t *src = record_span(e, pos, size);
        uint8_t *dst = put(e, size);
        hix_idl_copy_plain(dst, src, el.type);
    } else {
        /* Through copies, so that the fast paths keep theirs in registers. */
        hix_idl_encoder state = *e;
        hix_idl_element copy = el;
        encode_value(&state, pos, distance, &copy, table);
        *e = state;
    }
    return next;
}

static void encode_structures(hix_idl_encoder *e, const hix_idl_type_table_object *table,
                              const hix_idl_element *el, uint64_t pos, uint32_t count)
{
    const hix_idl_type_table_object *ref_table;
    const hix_idl_type_table_entry *type =
        hix_idl_enter_type(table, el, e->err, &e->depth, &ref_table);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t base = pos + (uint64_t)i * type->c_size;
        for (const uint8_t *d = type->elements; *d != HIX_IDL_END_MARKER;)
            d = hix_idl_encode_element(e, base, -1, d, ref_table);
    }
    e->depth--;
}

/* A TLV's header before its value of `len` bytes. */
static void put_header(hix_idl_exit *err, uint8_t *header, uint8_t type, uint32_t len)
{
    if (len > HIX_IDL_MAX_TLV_LEN)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
    header[0] = type;
    hix_idl_put16(header + 1, len);
}

/* One TLV of type `type`, header and value, from the element at `element`;
 * nothing when its presence flag is 0 (the element leaves the room as it
 * was). Returns the descriptor after the element's. */
static const uint8_t *encode_tlv(hix_idl_encoder *e, const uint8_t *element, uint32_t distance,
                                 uint8_t type, const hix_idl_type_table_object *table)
{
    uint32_t room = e->room;
    uint8_t *header = e->out;
    const uint8_t *next = hix_idl_encode_element(e, 0, (int32_t)distance, element, table);
    if (e->room != room)
        put_header(e->err, header, type, room - HIX_IDL_TLV_HEADER_LEN - e->room);
    return next;
}

/* The plan's TLV `t`, header and value, encoded from the plan's record
 * from its element descriptor as the general path encodes it, at `*out`
 * with `*room` bytes left, under an error exit of its own; nothing when
 * its presence flag is 0. On success both move past what it wrote;
 * returns the status. */
static int32_t encode_element_tlv(const hix_idl_message_plan *plan, const hix_idl_tlv_plan *t,
                                  const uint8_t *record, uint8_t **out, uint32_t *room)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    hix_idl_encoder e = {
        .err = &err,
        .record = record,
        .record_size = plan->c_size,
        .out = *out,
        .room = *room,
    };
    encode_tlv(&e, t->element, t->distance, t->type, plan->table);
    *out = e.out;
    *room = e.room;
    return HIX_IDL_NO_ERR;
}

/* The encoder proper; returns the number of bytes written. */
static uint32_t encode_message(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *record, uint32_t record_len,
                               void *out, uint32_t out_len, hix_idl_exit *err)
{
    const hix_idl_type_table_object *table;
    hix_idl_check_args(svc, kind, record, record_len, out, out_len, err);
    const hix_idl_message_table_entry *msg = hix_idl_lookup(svc, kind, message_id, err, &table);
    if (msg->c_size > record_len)
        hix_idl_fail(err, HIX_IDL_ERR_BUFFER_TOO_SMALL);
    if (msg->tlvs == NULL || out_len == 0 || msg->c_size == 0)
        return 0;

    hix_idl_encoder e = {
        .err = err,
        .record = record,
        .record_size = msg->c_size,
        .out = out,
        .room = out_len,
    };
    hix_idl_tlv_entry entry;
    for (const uint8_t *p = msg->tlvs; p != NULL;) {
        const uint8_t *element = hix_idl_read_tlv_entry(p, &entry);
        const uint8_t *next = encode_tlv(&e, element, entry.presence_distance, entry.type, table);
        p = entry.last ? NULL : next;
    }
    return out_len - e.room;
}

/* hix_idl_message_encode on the general path, whatever the message. */
static int32_t encode_general(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *record, uint32_t record_len, void *out, uint32_t out_len,
                              uint32_t *out_written)
{
    jmp_buf env;
    hix_idl_exit err = {.env = &env};
    if (setjmp(env) != 0)
        return err.status;
    if (out_written == NULL)
        hix_idl_fail(&err, HIX_IDL_ERR_BAD_PARAMETER);
    *out_written = encode_message(svc, kind, message_id, record, record_len, out, out_len, &err);
    return HIX_IDL_NO_ERR;
}
