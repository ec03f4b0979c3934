/*
 * Releases an owned client handle, waiting for a callback still running.
 */
#include "hix_handle_owner.h"

void hix_handle_release::operator()(hix_client_struct* handle) const { hix_client_release(handle); }
