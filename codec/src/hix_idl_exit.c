/* The error exit (hix_idl_exit.h). */
#include "hix_idl_exit.h"

_Noreturn void hix_idl_fail(hix_idl_exit *err, int32_t status)
{
    err->status = status;
    longjmp(*err->env, status);
}
