/*
 * HIX client library: service discovery, client open and release, the
 * synchronous send and the indication, notification and error callbacks.
 *
 * Every call returns HIX_NO_ERR (0) on success and a negative code otherwise.
 * Callbacks run on threads of the library, never on the thread that made a
 * call; after hix_client_release() has returned no callback of that handle
 * runs any more.
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define HIX_NO_ERR 0
#define HIX_INTERNAL_ERR (-1)
#define HIX_SERVICE_ERR (-2)
#define HIX_TIMEOUT_ERR (-3)
#define HIX_BUSY_ERR (-21)

/* A notifier or client handle; its content belongs to the library. */
typedef struct hix_client_struct hix_client_struct;

/* What a service notification reports. */
typedef enum hix_client_notify_event_type {
  HIX_CLIENT_SERVICE_COUNT_INC = 1,
  HIX_CLIENT_SERVICE_COUNT_DEC = 2
} hix_client_notify_event_type;

/* One instance of a service, as filled in by hix_client_get_service_list(). */
typedef struct hix_service_info {
  uint32_t service_id;
  uint32_t instance_id;
  uint64_t address;
} hix_service_info;

/* Operating-system parameters of a client; the library fills them in. */
typedef struct hix_os_params {
  uint32_t flags;
  int32_t signal_fd;
  uint32_t reserved[2];
} hix_os_params;

typedef void (*hix_client_notify_cb)(hix_client_struct* handle, hix_idl_service_object* service,
                                     hix_client_notify_event_type event, void* data);
typedef void (*hix_client_ind_cb)(hix_client_struct* handle, unsigned int msg_id, void* buf,
                                  unsigned int len, void* data);
typedef void (*hix_client_error_cb)(hix_client_struct* handle, int error, void* data);

/* A notifier for `service`; its callback reports when the service is present. */
int hix_client_notifier_init(hix_idl_service_object* service, hix_os_params* os_params,
                             hix_client_struct** notifier);

/* Runs `cb` on a library thread once the service is present, and again on
 * each later change of its instances. */
int hix_client_register_notify_cb(hix_client_struct* notifier, hix_client_notify_cb cb, void* data);

/* Fills at most *num_entries entries; *num_entries becomes the number filled,
 * *num_services the number of instances there are. */
int hix_client_get_service_list(hix_idl_service_object* service, hix_service_info* entries,
                                unsigned int* num_entries, unsigned int* num_services);

/* Opens a client on one instance. `ind_cb` runs for every indication, in the
 * order sent, from the moment this call returns. On failure *client stays
 * as it was. */
int hix_client_init(hix_service_info* info, hix_idl_service_object* service,
                    hix_client_ind_cb ind_cb, void* ind_cb_data, hix_os_params* os_params,
                    hix_client_struct** client);

/* Runs `cb` with a non-zero error when the client's connection breaks. */
int hix_client_register_error_cb(hix_client_struct* client, hix_client_error_cb cb, void* data);

/* Encodes the request record, sends it and decodes the response into the
 * response record; HIX_TIMEOUT_ERR when no response came within
 * `timeout_msecs`. */
int hix_client_send_msg_sync(hix_client_struct* client, unsigned int msg_id, void* req,
                             unsigned int req_len, void* resp, unsigned int resp_len,
                             unsigned int timeout_msecs);

/* Releases a notifier or client handle; returns once none of its callbacks
 * runs or can start any more. Called from one of the handle's own
 * callbacks, it returns at once and the handle's thread ends when that
 * callback returns. */
int hix_client_release(hix_client_struct* handle);

#ifdef __cplusplus
}
#endif
