/*
 * The marks of the codec's internal code: hidden from the library's
 * exports, inlined where it is hot, its failures out of the straight line.
 * The internals themselves have headers named after them.
 */
#pragma once

#define HIX_IDL_INTERNAL __attribute__((visibility("hidden")))
/* Failures, which the compiled paths lay out of their straight line. */
#define HIX_IDL_UNLIKELY(x) __builtin_expect(!!(x), 0)
/* Hot helpers inlined into each coder, so their results stay in registers. */
#define HIX_IDL_INLINE static inline __attribute__((always_inline))
