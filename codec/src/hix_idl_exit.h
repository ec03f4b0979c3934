/*
 * The error exit of one operation: its entry point sets a jump buffer, and
 * a failure anywhere below leaves through it with the status.
 */
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "hix_idl_internal.h"

/* The jump buffer of the entry point and the status it leaves with. Each
 * entry point keeps its own, so that it tests its setjmp only against 0
 * and reads the status from here; the status is volatile, being written
 * between the setjmp and the longjmp. */
typedef struct hix_idl_exit {
    jmp_buf *env;
    volatile int32_t status;
} hix_idl_exit;

/* Leaves the operation through its error exit with the status (never 0),
 * which is also the value the jump hands to the exit's setjmp. */
HIX_IDL_INTERNAL _Noreturn __attribute__((cold)) void hix_idl_fail(hix_idl_exit *err,
                                                                   int32_t status);
