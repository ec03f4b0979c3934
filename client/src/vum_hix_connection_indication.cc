// Indications of the transport: report (0x21) and jumbo report (0x22)
// indications decoded into a buffer of the payload's exact length and
// handed to the event callback.

#include <cutils/trace.h>
#include <sched.h>
#include <utils/SystemClock.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "hix_handle.h"
#include "hix_idl_decode.h"
#include "sns_client_api_v01.h"
#include "vum_flags.h"
#include "vum_hix_connection.h"
#include "vum_hix_connection_callback_context.h"
#include "vum_log.h"

namespace {

constexpr int kCallbackThreadPriority = 10;
constexpr uint64_t kNsPerMs = 1000000;

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using heap_ptr = std::unique_ptr<T, free_deleter>;

// The trace section around one indication, ended on every way out.
class ind_trace_section {
 public:
  ind_trace_section() : on_(sns_trace_enabled.load()) {
    if (on_) {
      atrace_begin(ATRACE_TAG_ALWAYS, "sensors::handle_ind");
    }
  }
  ~ind_trace_section() {
    if (on_) {
      atrace_end(ATRACE_TAG_ALWAYS);
    }
  }
  ind_trace_section(const ind_trace_section&) = delete;
  ind_trace_section& operator=(const ind_trace_section&) = delete;

 private:
  const bool on_;
};

}  // namespace

void vum_hix_connection::hix_indication_cb(hix_client_struct* /*handle*/, unsigned int msg_id,
                                           void* buf, unsigned int len, void* data) {
  vum_hix_connection* self = static_cast<callback_context*>(data)->connection();
  if (self == nullptr) {
    return;  // destroyed from an earlier callback while its release was under way
  }
  const uint64_t ts = static_cast<uint64_t>(android::elapsedRealtimeNano());
  if (self->rt_enabled) {
    self->handle_indication_realtime(msg_id, buf, len, ts);
  } else {
    self->handle_indication(msg_id, buf, len, ts);
  }
}

void vum_hix_connection::handle_indication_realtime(unsigned int msg_id, void* buf,
                                                    unsigned int len, uint64_t ts) {
  if (rt_sched_pending) {
    rt_sched_pending = false;
    sched_param param{};
    param.sched_priority = kCallbackThreadPriority;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
      VUM_LOGE("could not set SCHED_FIFO for hix_cbk");
    } else {
      VUM_LOGI(" SCHED_FIFO(%d) for hix_cbk", kCallbackThreadPriority);
    }
  }
  decode_and_deliver(msg_id, buf, len, ts, delivery::on_this_thread, __func__);
}

void vum_hix_connection::handle_indication(unsigned int msg_id, void* buf, unsigned int len,
                                           uint64_t ts) {
  decode_and_deliver(msg_id, buf, len, ts, delivery::through_worker, __func__);
}

namespace {

// Decodes one report record and copies its payload into a buffer of
// exactly its length (at least one byte is allocated, so an empty payload
// is delivered with length 0 whatever the allocator does with a
// zero-length block). Null when the indication is dropped. The lines are
// logged under the name of the handler `caller`.
//
// Neither block is zero-filled: the decoder writes every byte of the record
// but the payload's tail past its length, which nothing reads, and the copy
// writes every byte of the buffer.
template <typename Record>
heap_ptr<uint8_t> decode_report(unsigned int msg_id, const void* buf, unsigned int len,
                                const char* kind, const char* record_name, const char* buf_kind,
                                uint32_t* size, const char* caller) {
  heap_ptr<Record> record(static_cast<Record*>(std::malloc(sizeof(Record))));
  if (!record) {
    VUM_LOGE_AS(caller, "Error while creating memory for %s", kind);
    return nullptr;
  }
  const int32_t status = hix_idl_message_decode_keep_tail(sns_client_service(), HIX_IDL_INDICATION,
                                                          static_cast<uint16_t>(msg_id), buf, len,
                                                          record.get(), sizeof(Record));
  if (status != 0) {
    VUM_LOGE_AS(caller, "hix_idl_message_decode() failed. hix_err=%d %s", status, record_name);
    return nullptr;
  }
  VUM_LOGV_AS(caller, "indication, payload_len=%u", record->payload_len);
  const size_t n = record->payload_len;
  heap_ptr<uint8_t> payload(static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1)));
  if (!payload) {
    VUM_LOGE_AS(caller, "buffer failed to creat %s", buf_kind);
    return nullptr;
  }
  std::memcpy(payload.get(), record->payload, n);
  *size = record->payload_len;
  return payload;
}

}  // namespace

void vum_hix_connection::decode_and_deliver(unsigned int msg_id, void* buf, unsigned int len,
                                            uint64_t ts, delivery d, const char* caller) {
  ind_trace_section section;

  if (atrace_delay_checktime_ms != 0) {
    const uint64_t gap = ts - last_ind_ts;
    if (gap > atrace_delay_checktime_ms * kNsPerMs) {
      atrace_int64(ATRACE_TAG_ALWAYS, "hix_ind_cbk jitter:", static_cast<int64_t>(gap));
      if (last_ind_ts != 0) {
        VUM_LOGI_AS(caller, "hix_ind_cbk jitter: %llu(us)",
                    static_cast<unsigned long long>(gap / 1000));
      }
    }
    last_ind_ts = ts;
  }

  VUM_LOGV_AS(caller, "msg_id %d ", static_cast<int>(msg_id));
  uint32_t size = 0;
  heap_ptr<uint8_t> buffer;
  if (msg_id == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01) {
    buffer = decode_report<SNS_CLIENT_JUMBO_REPORT_IND_V01>(msg_id, buf, len, "ind_jumbo",
                                                            "SNS_CLIENT_JUMBO_REPORT_IND_V01",
                                                            "ind_jumbo ", &size, caller);
  } else if (msg_id == SNS_CLIENT_MSG_ID_REPORT_IND_V01) {
    buffer = decode_report<SNS_CLIENT_REPORT_IND_V01>(
        msg_id, buf, len, "ind", "SNS_CLIENT_REPORT_IND_V01", "", &size, caller);
  } else {
    VUM_LOGE_AS(caller, "Unknown indication message ID %i", static_cast<int>(msg_id));
    return;
  }
  if (!buffer) {
    return;
  }

  if (d == delivery::on_this_thread) {
    // Nothing may leave through the library's thread: a throwing callback
    // is logged, and its buffer and trace section are finished all the same.
    // The callback may destroy the connection: nothing of it is used after
    // the call, and the callable is held until the call has returned.
    callback_ctx_->mark_rt_thread();  // see the destructor
    try {
      if (use_ts_cb) {
        shared_callback<void(const uint8_t*, size_t, uint64_t)> cb = event_ts_cb;
        (*cb)(buffer.get(), size, ts);
      } else {
        shared_callback<void(const uint8_t*, size_t)> cb = event_cb;
        (*cb)(buffer.get(), size);
      }
    } catch (const std::exception& e) {
      VUM_LOGE_AS(caller, "event callback failed, %s", e.what());
    } catch (...) {
      VUM_LOGE_AS(caller, "event callback failed, %s", "unknown exception");
    }
    return;
  }

  // Once queued, the worker owns the buffer and frees it as the task returns
  // (or when the task never runs). The callback may destroy the connection:
  // the task uses nothing of it after the call, and the callable is held
  // until the call has returned. The task is stored in its queue entry, with
  // no allocation of its own. Without memory to queue it, the batch is
  // dropped here.
  uint8_t* data = buffer.get();
  try {
    if (use_ts_cb) {
      auto task = [this, data, size, ts] {
        shared_callback<void(const uint8_t*, size_t, uint64_t)> cb = event_ts_cb;
        (*cb)(data, size, ts);
      };
      static_assert(worker_task::fits<decltype(task)>);
      task_worker.add_task(data, task);
    } else {
      auto task = [this, data, size] {
        shared_callback<void(const uint8_t*, size_t)> cb = event_cb;
        (*cb)(data, size);
      };
      static_assert(worker_task::fits<decltype(task)>);
      task_worker.add_task(data, task);
    }
  } catch (const std::exception& e) {
    VUM_LOGE_AS(caller, "could not queue the indication, %s", e.what());
    return;
  }
  (void)buffer.release();
}
