/*
 * The decoder's entries besides those of hix_idl_codec.h: the decode of
 * libvum's own records, and the general path (hix_idl_decode.c) that the
 * entry points and the compiled path (hix_idl_plan.c) call, for a whole
 * message and for one TLV's value.
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_internal.h"
#include "hix_idl_plan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* hix_idl_message_decode for libvum's own records, which nothing reads
 * past an array's count nor after a failed decode, so that a record need
 * not be zero-filled first. For a message with a plan, its byte array is
 * not zero-filled: of the array, the decode writes only the bytes it
 * copies, the count's, once the array's TLV has passed the checks of its
 * count (at most the maximum, and no more than the bytes the TLV holds).
 * The whole array is left as it was when its TLV is absent or when the
 * decode fails before that (a count above the maximum, -42; a TLV shorter
 * than its count, -45; a failing TLV before it); otherwise, on success as
 * after a later failure, its bytes past the count are. Every other byte
 * (the count field too), the status and the general path are those of
 * hix_idl_message_decode. Defined with the other entry points, in
 * hix_idl_plan.c. */
HIX_IDL_INTERNAL int32_t hix_idl_message_decode_keep_tail(const hix_idl_service_object *svc,
                                                          uint32_t kind, uint16_t message_id,
                                                          const void *wire, uint32_t wire_len,
                                                          void *record, uint32_t record_len);

/* hix_idl_message_decode on the general path, whatever the message. */
HIX_IDL_INTERNAL int32_t hix_idl_decode_general(const hix_idl_service_object *svc, uint32_t kind,
                                                uint16_t message_id, const void *wire,
                                                uint32_t wire_len, void *record,
                                                uint32_t record_len);

/* The `len` bytes at `value`, the value of the plan's TLV `t`, decoded
 * into the plan's record from its element descriptor as the general path
 * decodes them, under an error exit of its own; returns the status. A
 * range check's finding that a value is invalid is carried in `*invalid`
 * from one TLV to the next. */
HIX_IDL_INTERNAL int32_t hix_idl_decode_element_tlv(const hix_idl_message_plan *plan,
                                                    const hix_idl_tlv_plan *t, const uint8_t *value,
                                                    uint32_t len, uint8_t *record, int *invalid);

#ifdef __cplusplus
}
#endif
