/*
 * The wire form's TLVs (a type byte, a uint16 little-endian value length,
 * the value) and the little-endian fields that the coders read and write,
 * on the wire and in a record's count fields.
 */
#pragma once

#include <stdint.h>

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
