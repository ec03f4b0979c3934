/*
 * Bounds checks: the bounds that keep malformed tables from being walked
 * forever, and the record bounds that every read and write of a record is
 * checked against, whatever the tables say.
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"

/* Inheritance levels walked beyond the object itself, and structure types
 * nested inside one another. */
#define HIX_IDL_MAX_INHERITANCE 16u
#define HIX_IDL_MAX_NESTING     16u

/* `len` bytes at offset `pos` must lie in a record of `size` bytes. */
static inline void hix_idl_check_span(hix_idl_exit *err, uint64_t size, uint64_t pos, uint64_t len)
{
    if (pos > size || len > size - pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
}

/* The offset of a presence flag or count field `distance` bytes before a
 * field at `pos`, which must not lie before the record. */
static inline uint64_t hix_idl_before(hix_idl_exit *err, uint64_t pos, uint32_t distance)
{
    if (distance > pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
    return pos - distance;
}
