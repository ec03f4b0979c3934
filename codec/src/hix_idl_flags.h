/*
 * The flags of the tables: element descriptor flags and types, the flag
 * sets of the coders' fast paths, and the header bits of a TLV list entry.
 */
#pragma once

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
