// What the tests send to a sensor of the simulated framework, and where the
// samples of the stream it starts fall.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "framework_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"

namespace vum_test {

// One sns_client_request_msg for `to`, with `payload` in its standard
// request and, when not 0, a batch period.
inline std::string request(framework_sim::suid to, uint32_t msg_id, const std::string& payload = "",
                           uint32_t batch_period_us = 0) {
  sns_client_request_msg req;
  req.mutable_suid()->set_suid_low(to.low);
  req.mutable_suid()->set_suid_high(to.high);
  req.set_msg_id(msg_id);
  req.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
  req.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
  req.mutable_request()->set_payload(payload);
  if (batch_period_us != 0) {
    req.mutable_request()->mutable_batching()->set_batch_period(batch_period_us);
  }
  return req.SerializeAsString();
}

// floor(n * 1e9 / rate), the offset of sample n from sample 0.
inline uint64_t offset_ns(uint64_t n, double rate_hz) {
  return n * 1000000000000ull / static_cast<uint64_t>(std::llround(rate_hz * 1000));
}

}  // namespace vum_test
