// Loading the library: a fresh process (load_probe) loads libvum with
// dlopen and unloads it with dlclose. Loading runs only the schema
// registration: it starts no thread and opens no file or device, and
// unloading and the process's exit are clean (under ASan, LSan finds no
// leak at exit).
//
// dlclose leaves libvum mapped: the loader never unloads an object that
// defines unique symbols (libstdc++'s inline statics), nor libprotobuf for
// the same reason, and libprotobuf binds to libvum's copies of protobuf's
// inline functions. The static destructors therefore run at exit, and the
// generated pool never points into an unmapped library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

struct probe_report {
  int exit_status = -1;
  std::string output;
  std::map<std::string, int> values;  // "name value" lines

  int value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? -1 : it->second;
  }
};

probe_report run_probe() {
  probe_report report;
  const std::string command = std::string("'") + VUM_LOAD_PROBE + "' '" + VUM_LIBRARY + "' 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return report;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
    report.output.append(buffer, n);
  int status = pclose(out);
  report.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(report.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    int value;
    if (words >> name >> value && words.eof()) report.values[name] = value;
  }
  return report;
}

TEST(LoadTest, StartsNoThread) {
  probe_report report = run_probe();
  ASSERT_EQ(report.exit_status, 0) << report.output;
  ASSERT_GE(report.value("threads_before"), 1) << report.output;
  EXPECT_EQ(report.value("threads_loaded"), report.value("threads_before")) << report.output;
  EXPECT_EQ(report.value("threads_closed"), report.value("threads_before")) << report.output;
}

TEST(LoadTest, OpensNoFileOrDevice) {
  probe_report report = run_probe();
  ASSERT_EQ(report.exit_status, 0) << report.output;
  EXPECT_EQ(report.value("open_calls"), 0) << report.output;
  EXPECT_EQ(report.value("fds_left_open"), 0) << report.output;
}

TEST(LoadTest, UnloadsAndExitsCleanly) {
  probe_report report = run_probe();
  EXPECT_EQ(report.exit_status, 0) << report.output;
  EXPECT_EQ(report.value("dlclose"), 0) << report.output;
}

}  // namespace
