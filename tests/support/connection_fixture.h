// The base of the fixtures whose tests open connections: the stand-ins at
// their start (fixture), the simulated service attached, and the transport's
// process-wide state as at the start of a process.
#pragma once

#include <cstdint>

#include "fixture.h"
#include "hix_sim.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"

namespace vum_test {

class connection_fixture : public fixture {
 protected:
  void SetUp() override {
    hix_sim::attach();
    clear_process_state();
    fixture::SetUp();
  }

  // The transport's process-wide state as at the start of a process: the
  // service not yet seen, no failed sends counted. A successful send is what
  // clears the count.
  static void clear_process_state() {
    reset_all();
    voskel_sim::set_level(0);
    {
      vum_hix_connection conn([](const uint8_t*, size_t) {});
      conn.send_request("");
    }
    vum_hix_connection::_service_accessed = false;
  }
};

}  // namespace vum_test
