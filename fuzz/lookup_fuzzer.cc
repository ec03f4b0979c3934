// Arbitrary bytes as an event batch to the sensor lookup, delivered as a
// report indication to the lookup's own client (a jumbo report beyond 1000
// bytes). Every callback must name a data type and identifiers that a parse
// of the input holds, in the order of the batch.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end.h"
#include "hix_sim.h"
#include "sensor_uid.h"
#include "sns_client.pb.h"
#include "sns_suid.pb.h"
#include "suid_lookup.h"

namespace {

using namespace std::chrono_literals;
using end_to_end::fail;

constexpr size_t kReportMax = 1000;

struct answer {
  std::string data_type;
  std::vector<std::pair<uint64_t, uint64_t>> suids;
  bool operator==(const answer& o) const { return data_type == o.data_type && suids == o.suids; }
};

std::mutex answers_mutex;
std::vector<answer> answers;
suid_lookup* lookup;
uint64_t client;

void set_up() {
  end_to_end::start_quietly();
  lookup = new suid_lookup([](const std::string& data_type, const std::vector<sensor_uid>& ids) {
    answer a{data_type, {}};
    for (const sensor_uid& id : ids) a.suids.emplace_back(id.low, id.high);
    std::lock_guard<std::mutex> lock(answers_mutex);
    answers.push_back(std::move(a));
  });
  client = end_to_end::only_client("the lookup has no client");
}

// The lookup events the input holds, as far as it parses.
std::vector<answer> held(const uint8_t* data, size_t size) {
  sns_client_event_msg msg;
  (void)msg.ParsePartialFromArray(data, static_cast<int>(size));
  std::vector<answer> out;
  for (const sns_client_event_msg_sns_client_event& ev : msg.events()) {
    if (ev.msg_id() != SNS_SUID_MSGID_SNS_SUID_EVENT) continue;
    sns_suid_event suid_event;
    if (!suid_event.ParsePartialFromString(ev.payload())) continue;
    answer a{suid_event.data_type(), {}};
    for (const sns_std_suid& id : suid_event.suid())
      a.suids.emplace_back(id.suid_low(), id.suid_high());
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  const std::string batch(reinterpret_cast<const char*>(data), size);
  const int rc = size <= kReportMax ? hix_sim::push_report(client, batch)
                                    : hix_sim::push_jumbo_report(client, batch);
  if (rc != 0) return 0;  // more than a jumbo report holds
  if (!hix_sim::flush(client, 10s)) fail("batch not delivered");

  std::vector<answer> got;
  {
    std::lock_guard<std::mutex> lock(answers_mutex);
    got.swap(answers);
  }
  // Each callback matches a later event of the input than the one before.
  const std::vector<answer> events = held(data, size);
  size_t next = 0;
  for (const answer& a : got) {
    while (next < events.size() && !(events[next] == a)) ++next;
    if (next == events.size()) fail("callback not held by the batch");
    ++next;
  }
  return 0;
}
