/*
 * The compiled path (hix_idl_plan.h): the coders of the compiled messages,
 * following each message's plan instead of reading its TLV list and
 * element descriptors. A TLV of the ELEMENT shape is left to the general
 * element coders. Every offset of a plan lies inside the record, so the
 * record is read and written here without the checks of the general path;
 * every read of the wire and write of the output is checked.
 *
 * And the entry points of both directions, which take the compiled path
 * for a compiled message and the general path (hix_idl_decode.c,
 * hix_idl_encode.c) for every other: the compiled coders are inlined into
 * them, the general path is a call.
 */
#include "hix_idl_plan.h"

#include <stddef.h>
#include <string.h>

#include "hix_idl_decode.h"
#include "hix_idl_encode.h"
#include "hix_idl_exit.h"
#include "hix_idl_internal.h"
#include "hix_idl_plan_lookup.h"
#include "hix_idl_wire.h"

/* Shape and width in one, for one dispatch per TLV. */
#define HIX_IDL_OP(shape, width) ((shape) << 4 | (width))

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
    case HIX_IDL_OP(HIX_IDL_SHAPE_PLAIN, width):                                                   \
        if (HIX_IDL_UNLIKELY(len != (width))) {                                                    \
            if (len > (width))                                                                     \
                memcpy(field, value, (width));                                                     \
            goto length;                                                                           \
        }                                                                                          \
        memcpy(field, value, (width));                                                             \
        continue

/* Decoding a compiled message as the general path (hix_idl_decode.c)
 * decodes it, with a status in place of the error exit. The record is
 * zero-filled first but for the array and its tail (with keep_tail, but
 * for the array alone). At the one exit, on success as on failure, the
 * array's bytes are copied if its TLV passed the checks of its count, and
 * without keep_tail the rest up to the tail's end is zero-filled. No other
 * field lies in the tail, so the record ends as the general path leaves
 * it. */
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
        switch (HIX_IDL_OP(t->shape, t->width)) {
            HIX_IDL_DECODE_PLAIN(1);
            HIX_IDL_DECODE_PLAIN(2);
            HIX_IDL_DECODE_PLAIN(4);
            HIX_IDL_DECODE_PLAIN(8);
        case HIX_IDL_OP(HIX_IDL_SHAPE_BYTES, 1):
            if (HIX_IDL_UNLIKELY(len < 1))
                goto length;
            count = value[0];
            break;
        case HIX_IDL_OP(HIX_IDL_SHAPE_BYTES, 2):
        case HIX_IDL_OP(HIX_IDL_SHAPE_BYTES, 4):
            /* Of a 4-byte count, the low 2 bytes count. */
            if (HIX_IDL_UNLIKELY(len < t->width))
                goto length;
            count = hix_idl_le16(value);
            break;
        default:
            status = hix_idl_decode_element_tlv(plan, t, value, len, record, &invalid);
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

/* One plain value of `width` bytes. */
#define HIX_IDL_ENCODE_PLAIN(width)                                                                \
    case HIX_IDL_OP(HIX_IDL_SHAPE_PLAIN, width):                                                   \
        if (HIX_IDL_UNLIKELY(value_room < (width)))                                                \
            goto length;                                                                           \
        memcpy(value, record + t->offset, (width));                                                \
        len = (width);                                                                             \
        break

/* Encoding a compiled message as the general path (hix_idl_encode.c)
 * encodes it, with a status in place of the error exit; `*written`
 * receives the number of bytes written, on success only. */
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
            status = hix_idl_encode_element_tlv(plan, t, record, &element_out, &element_room);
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
        switch (HIX_IDL_OP(t->shape, t->width)) {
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

/* The compiled coders on a plan given (hix_idl_plan.h). */
int32_t hix_idl_plan_decode(const hix_idl_message_plan *plan, uint32_t kind, const uint8_t *wire,
                            uint32_t wire_len, uint8_t *record, int keep_tail)
{
    return decode_planned(plan, kind, wire, wire_len, record, keep_tail);
}

int32_t hix_idl_plan_encode(const hix_idl_message_plan *plan, const uint8_t *record, uint8_t *out,
                            uint32_t out_len, uint32_t *written)
{
    return encode_planned(plan, record, out, out_len, written);
}

/* The entry points: a compiled message's plan, if the call names one and
 * its arguments are sound, else the general path, which reports on them. */
HIX_IDL_INLINE int32_t decode(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
                              const void *wire, uint32_t wire_len, void *record,
                              uint32_t record_len, int keep_tail)
{
    const hix_idl_message_plan *plan =
        hix_idl_find_plan(svc, kind, message_id, wire, wire_len, record, record_len, record_len);
    if (plan != NULL)
        return decode_planned(plan, kind, wire, wire_len, record, keep_tail);
    return hix_idl_decode_general(svc, kind, message_id, wire, wire_len, record, record_len);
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

int32_t hix_idl_message_encode(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *record, uint32_t record_len,
                               void *out, uint32_t out_len, uint32_t *out_written)
{
    const hix_idl_message_plan *plan =
        out_written == NULL ? NULL
                            : hix_idl_find_plan(svc, kind, message_id, record, record_len, out,
                                                out_len, record_len);
    if (plan == NULL)
        return hix_idl_encode_general(svc, kind, message_id, record, record_len, out, out_len,
                                      out_written);
    /* A plan's message has TLVs and a record size above 0. */
    if (out_len == 0) {
        *out_written = 0;
        return HIX_IDL_NO_ERR;
    }
    return encode_planned(plan, record, out, out_len, out_written);
}
