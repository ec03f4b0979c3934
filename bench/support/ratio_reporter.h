// Console output of Google Benchmark, keeping the time of each benchmark so
// that a program can print the ratios its targets are stated in, and the
// runs that reported an error. With repetitions the median stands for a
// benchmark, else the mean, else its run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vum_bench {

class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Coloured on a terminal only, so that a log holds plain lines.
  ratio_reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  enum class clock { real, cpu };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        errors_.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      const int rank = run.run_type == Run::RT_Iteration ? 1
                       : run.aggregate_name == "mean"    ? 2
                       : run.aggregate_name == "median"  ? 3
                                                         : 0;
      times& t = times_[run.run_name.str()];
      if (rank == 0 || rank < t.rank) continue;
      t = {rank, run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // a's time over b's; 0 when either is missing.
  double ratio(const std::string& a, const std::string& b, clock c = clock::real) const {
    const double x = time(a, c), y = time(b, c);
    return x > 0 && y > 0 ? x / y : 0;
  }

  // "<what> <ratio>x" for a over b, a ratio shown without a target.
  void print_ratio(const char* what, const std::string& a, const std::string& b,
                   clock c = clock::real) const {
    const double r = ratio(a, b, c);
    if (r == 0) return;
    print_value(what, r);
  }

  // "<what> <ratio>x (target <= <target>x) ok|ABOVE TARGET" for a over b.
  void print_target(const char* what, const std::string& a, const std::string& b, double target,
                    clock c = clock::real) const {
    const double r = ratio(a, b, c);
    if (r == 0) return;
    print_value(what, r, target);
  }

  // The same lines for a ratio `r` computed otherwise; no target when
  // `target` is 0.
  static void print_value(const char* what, double r, double target = 0) {
    if (target > 0) {
      std::printf("%-52s %6.2fx (target <= %.2fx) %s\n", what, r, target,
                  r <= target ? "ok" : "ABOVE TARGET");
    } else {
      std::printf("%-52s %6.2fx\n", what, r);
    }
  }

  // The time of a benchmark (its median with repetitions); 0 when missing.
  double time(const std::string& name, clock c = clock::real) const {
    auto it = times_.find(name);
    if (it == times_.end()) return 0;
    return c == clock::real ? it->second.real : it->second.cpu;
  }

  // "<name>: <message>" of each run shown with an error. Google Benchmark
  // shows only the aggregates of repetitions of which some succeeded, so
  // the failed ones among them are not here (see bench_program.h).
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  struct times {
    int rank = 0;
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, times> times_;
  std::vector<std::string> errors_;
};

}  // namespace vum_bench
