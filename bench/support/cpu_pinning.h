// Where a benchmark's threads run: the near CPU (the benchmark thread's) and
// the far one, another core chosen by the topology in sysfs, and the pinning
// of the calling thread to one of them. VUM_BENCH_CPUS=near,far chooses
// them. On a machine with one CPU the far CPU is the near one.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vum_bench {

// Runs the calling thread on `cpu` only; threads it starts later inherit
// that. Aborts when it cannot.
inline void pin_self(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
    std::fprintf(stderr, "cannot run on CPU %d\n", cpu);
    std::abort();
  }
}

// The first line of `what` below /sys/devices/system/cpu/cpuCPU/, "?" when
// there is none.
inline std::string sysfs_cpu(int cpu, const char* what) {
  std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/" + what);
  std::string line;
  std::getline(in, line);
  return line.empty() ? "?" : line;
}

// The CPUs of the near and the far thread.
struct cpu_choice {
  int near = 0;
  int far = 0;
  bool two() const { return near != far; }
};

// The near CPU is one this program may run on; the far one another, whose
// second-level cache and core the near one does not share (the first such
// in the allowed set), else simply another; the near one again when there
// is no other.
inline cpu_choice choose_cpus() {
  cpu_choice c;
  if (const char* env = std::getenv("VUM_BENCH_CPUS")) {
    if (std::sscanf(env, "%d,%d", &c.near, &c.far) == 2) return c;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
  c.near = cpus[0];
  c.far = cpus[0];
  if (cpus.size() < 2) return c;
  c.far = cpus[1];
  const std::string l2 = sysfs_cpu(c.near, "cache/index2/shared_cpu_list");
  const std::string core = sysfs_cpu(c.near, "topology/thread_siblings_list");
  for (size_t i = 1; i < cpus.size(); ++i) {
    if (sysfs_cpu(cpus[i], "cache/index2/shared_cpu_list") != l2 &&
        sysfs_cpu(cpus[i], "topology/thread_siblings_list") != core) {
      c.far = cpus[i];
      break;
    }
  }
  return c;
}

// One line per chosen CPU on stdout: its core siblings and the CPUs it
// shares its second- and last-level caches with.
inline void print_topology(const cpu_choice& c) {
  for (int cpu : {c.near, c.far}) {
    if (cpu == c.far && !c.two()) break;
    std::printf("cpu %d: core siblings %s, L2 shared with %s, L3 shared with %s\n", cpu,
                sysfs_cpu(cpu, "topology/thread_siblings_list").c_str(),
                sysfs_cpu(cpu, "cache/index2/shared_cpu_list").c_str(),
                sysfs_cpu(cpu, "cache/index3/shared_cpu_list").c_str());
  }
}

}  // namespace vum_bench
