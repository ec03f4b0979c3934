// A HIX client or notifier handle that releases itself.
#pragma once

#include <hix/hix_client.h>

#include <memory>

// Internal to the library, declared here because vum_hix_connection holds
// an owner by value; none of its symbols is exported.
struct hix_handle_release {
  // hix_client_release(handle).
  void operator()(hix_client_struct* handle) const;
};
// A client or notifier handle, released once: when its owner goes, or at
// reset(). The release waits for a callback of the handle that is running,
// so an owner must not go while a lock that callback takes is held.
using hix_handle_owner = std::unique_ptr<hix_client_struct, hix_handle_release>;
