// What every benchmark program shares: its command line, the run of its
// cases, the check of each case against its floor and its exit status.
//
// By default the cases run repeated in random interleaving, so that drifts
// of the machine fall on every case alike, and only their aggregates are
// shown. With --short each case runs once for a few milliseconds: a case is
// then judged by what it checks of its own work (its deliveries, a status),
// not by its time. Google Benchmark's flags given after these win.
//
// A case that finds its work short calls fail(); the program exits with 1
// once any case failed, in any repetition, or once a case costs less than
// its floor in the default mode.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.h"

namespace vum_bench {

// The errors the cases of this process reported through fail(). Cases run on
// the benchmark's thread, one at a time.
inline std::vector<std::string>& failures() {
  static std::vector<std::string> list;
  return list;
}

// Ends the case with `what` as its error: the run is shown with it and the
// program fails.
inline void fail(benchmark::State& state, const std::string& what) {
  failures().push_back(what);
  state.SkipWithError(what.c_str());
}

class program {
 public:
  // Initializes Google Benchmark with the defaults of the mode before the
  // program's own arguments; exits with 1 for an argument it does not know.
  program(int argc, char** argv, int repetitions = 30) {
    args_.push_back(argv[0]);
    for (int i = 1; i < argc; i++) short_ = short_ || std::strcmp(argv[i], "--short") == 0;
    if (short_) {
      defaults_ = {"--benchmark_repetitions=1", "--benchmark_enable_random_interleaving=false",
                   "--benchmark_min_time=0.002"};
    } else {
      defaults_ = {"--benchmark_repetitions=" + std::to_string(repetitions),
                   "--benchmark_enable_random_interleaving=true",
                   "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.02"};
    }
    for (std::string& d : defaults_) args_.push_back(d.data());
    for (int i = 1; i < argc; i++)
      if (std::strcmp(argv[i], "--short") != 0) args_.push_back(argv[i]);
    args_.push_back(nullptr);
    int n = static_cast<int>(args_.size()) - 1;
    benchmark::Initialize(&n, args_.data());
    if (benchmark::ReportUnrecognizedArguments(n, args_.data())) std::exit(1);
  }

  bool short_mode() const { return short_; }
  ratio_reporter& reporter() { return reporter_; }

  void run() { ran_ = benchmark::RunSpecifiedBenchmarks(&reporter_); }

  // After run(), in the default mode: `name` costing less than `floor_name`
  // (both by real time) is an error. Nothing when either did not run.
  void check_floor(const std::string& name, const std::string& floor_name) {
    if (short_) return;
    const double t = reporter_.time(name), floor = reporter_.time(floor_name);
    if (t > 0 && floor > 0 && t < floor) {
      floor_errors_.push_back(name + ": costs less than its floor " + floor_name + " (" +
                              std::to_string(t) + " < " + std::to_string(floor) + ")");
    }
  }

  // Prints every error and shuts Google Benchmark down: 0, or 1 once a case
  // failed or none ran.
  int finish() {
    std::vector<std::string> errors = reporter_.errors();
    // Those of failed repetitions that the reporter was not shown.
    for (const std::string& f : failures()) {
      bool shown = false;
      for (const std::string& e : reporter_.errors())
        shown = shown || e.find(f) != std::string::npos;
      if (!shown) errors.push_back(f);
    }
    errors.insert(errors.end(), floor_errors_.begin(), floor_errors_.end());
    if (ran_ == 0) errors.push_back("no case ran");
    std::fflush(stdout);
    for (const std::string& e : errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    benchmark::Shutdown();
    return errors.empty() ? 0 : 1;
  }

 private:
  bool short_ = false;
  std::vector<std::string> defaults_;
  std::vector<char*> args_;
  ratio_reporter reporter_;
  size_t ran_ = 0;
  std::vector<std::string> floor_errors_;
};

}  // namespace vum_bench
