// The notifier set-up that the service wait and the retries share, and the
// service object they open.
#pragma once

#include <hix/hix_client.h>

#include "hix_error.h"
#include "hix_handle_owner.h"
#include "sns_client_api_v01.h"

// The sensor client service object of this library.
inline hix_idl_service_object* sns_client_service() {
  return SNS_CLIENT_SVC_get_service_object_internal_v01(
      SNS_CLIENT_V01_IDL_MAJOR_VERS, SNS_CLIENT_V01_IDL_MINOR_VERS, SNS_CLIENT_V01_IDL_CODEC_VERS);
}

// A notifier of the sensor client service whose notifications go to
// `cb(..., data)`; they may come before this returns. Throws hix_error
// naming the call that failed, with nothing left open.
inline hix_handle_owner watch_sns_client_service(hix_client_notify_cb cb, void* data) {
  hix_os_params params{};
  hix_client_struct* handle = nullptr;
  int rc = hix_client_notifier_init(sns_client_service(), &params, &handle);
  if (rc != 0) {
    throw hix_error(rc, "hix_client_notifier_init() failed");
  }
  hix_handle_owner notifier(handle);
  rc = hix_client_register_notify_cb(handle, cb, data);
  if (rc != 0) {
    throw hix_error(rc, "hix_client_register_notify_cb() failed");
  }
  return notifier;
}
