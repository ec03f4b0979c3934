/*
 * The error exit of one operation and the record bounds that leave through
 * it, with the marks of the codec's internal code. Plain C that C++ reads
 * too, since the plan header (hix_idl_plan.h) takes the marks from here.
 */
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "hix_idl_codec.h"

/* Hidden from the library's exports. */
#define HIX_IDL_INTERNAL __attribute__((visibility("hidden")))
/* Failures, which the compiled paths lay out of their straight line. */
#define HIX_IDL_UNLIKELY(x) __builtin_expect(!!(x), 0)
/* Hot helpers inlined into each coder, so their results stay in registers. */
#define HIX_IDL_INLINE static inline __attribute__((always_inline))

/* The jump buffer of the entry point and the status it leaves with. Each
 * entry point keeps its own, so that it tests its setjmp only against 0
 * and reads the status from here; the status is volatile, being written
 * between the setjmp and the longjmp. */
typedef struct hix_idl_exit {
    jmp_buf *env;
    volatile int32_t status;
} hix_idl_exit;

/* Leaves the operation through its error exit with the status (never 0),
 * which is also the value the jump hands to the exit's setjmp. Out of
 * line, off every coder's straight line; unused in a file that only reads
 * the formats. */
static __attribute__((noinline, cold, noreturn, unused)) void hix_idl_fail(hix_idl_exit *err,
                                                                           int32_t status)
{
    err->status = status;
    longjmp(*err->env, status);
}

/* `len` bytes at offset `pos` must lie in a record of `size` bytes,
 * whatever the tables say. */
static inline void hix_idl_check_span(hix_idl_exit *err, uint64_t size, uint64_t pos, uint64_t len)
{
    if (pos > size || len > size - pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
}

/* The offset of a presence flag or count field that lies `distance` bytes
 * before a field at `pos`; it must not lie before the record. */
static inline uint64_t hix_idl_offset_before(hix_idl_exit *err, uint64_t pos, uint32_t distance)
{
    if (distance > pos)
        hix_idl_fail(err, HIX_IDL_ERR_LENGTH_MISMATCH);
    return pos - distance;
}
