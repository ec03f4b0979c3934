/*
 * The general path of the encoder (hix_idl_encode.c) that the entry point
 * and the compiled path (hix_idl_plan.c) call, for a whole message and for
 * one TLV.
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_internal.h"
#include "hix_idl_plan.h"

/* hix_idl_message_encode on the general path, whatever the message. */
HIX_IDL_INTERNAL int32_t hix_idl_encode_general(const hix_idl_service_object *svc, uint32_t kind,
                                                uint16_t message_id, const void *record,
                                                uint32_t record_len, void *out, uint32_t out_len,
                                                uint32_t *out_written);

/* The plan's TLV `t`, header and value, encoded from the plan's record
 * from its element descriptor as the general path encodes it, at `*out`
 * with `*room` bytes left, under an error exit of its own; nothing when
 * its presence flag is 0. On success both move past what it wrote;
 * returns the status. */
HIX_IDL_INTERNAL int32_t hix_idl_encode_element_tlv(const hix_idl_message_plan *plan,
                                                    const hix_idl_tlv_plan *t,
                                                    const uint8_t *record, uint8_t **out,
                                                    uint32_t *room);
