/*
 * The decoder's entry besides those of hix_idl_codec.h: the decode of
 * libvum's own records (hix_idl_decode.c).
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"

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
 * hix_idl_message_decode. */
HIX_IDL_INTERNAL int32_t hix_idl_message_decode_keep_tail(const hix_idl_service_object *svc,
                                                          uint32_t kind, uint16_t message_id,
                                                          const void *wire, uint32_t wire_len,
                                                          void *record, uint32_t record_len);

#ifdef __cplusplus
}
#endif
