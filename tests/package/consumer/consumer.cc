// Attaches the simulated sensor processor and opens a connection to it.
#include <cstdio>

#include "framework_sim.h"
#include "suid_lookup.h"
#include "vum_connection.h"
#include "vum_hix_connection.h"

int main() {
  framework_sim::install();
  vum_connection conn([](const uint8_t*, size_t) {});
  std::puts("vum_connection open");
}
