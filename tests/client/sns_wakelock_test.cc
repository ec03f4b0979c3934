#include "sns_wakelock.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <voskel/voskel.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client_fixture.h"

// voskel::get_level in front of the logging library's: it changes errno, as
// a library call may, so that a log line that reads errno late shows it.
namespace voskel {
int get_level() {
  using level_fn = int (*)();
  static level_fn real = reinterpret_cast<level_fn>(dlsym(RTLD_NEXT, "_ZN6voskel9get_levelEv"));
  const int level = real();
  errno = EINTR;
  return level;
}
}  // namespace voskel

namespace {

const char kLock[] = "/sys/power/wake_lock";
const char kUnlock[] = "/sys/power/wake_unlock";

class SnsWakelockTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    write_file(kLock);
    write_file(kUnlock);
  }
  // The wake lock's own lines, without their heads.
  static std::vector<std::string> lines() { return bodies("wl"); }
};

// One call on a wake lock, and the lock and unlock files after it.
struct step {
  char call;           // 'g' get(), 'r' put(true), 'k' put(false), 'd' the destructor
  const char* lock;    // what the lock file holds after it
  const char* unlock;  // what the unlock file holds after it
};

struct HoldCase {
  const char* name;
  std::vector<step> steps;
  std::vector<std::string> lines;  // the wake lock's own lines, in all
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

// Holds taken and given back on one object: only the first hold writes the
// lock and only the last one given back, with release, writes the unlock;
// the destructor gives back what is still held.
const HoldCase kHoldCases[] = {
    {"TwoHoldsWriteLockAndUnlockOnce",
     {{'g', "wl", ""},
      {'g', "wl", ""},
      {'r', "wl", ""},
      {'r', "wl", "wl"},
      {'r', "wl", "wl"},  // not held any more, count 0
      {'d', "wl", "wl"}},
     {"sucess wakelock get:wl", "set count(:2l)is > 1 for wl", " _heldwakelock:1 count:1l for wl",
      "sucess release wl wakelock", " _heldwakelock:0 count:0l for wl"}},
    {"PutOnFreshLockWritesNothing",
     {{'r', "", ""}, {'d', "", ""}},
     {" _heldwakelock:0 count:0l for wl"}},
    {"PutWithoutReleaseKeepsTheLock",
     {{'g', "wl", ""},
      {'k', "wl", ""},
      {'g', "wlwl", ""},  // the count was back to 0: the lock is written again
      {'d', "wlwl", "wl"}},
     {"sucess wakelock get:wl", " _heldwakelock:1 count:0l for wl", "sucess wakelock get:wl",
      "sucess release wl wakelock"}},
    {"DestructorReleasesHeldLockOnce",
     {{'g', "wl", ""}, {'g', "wl", ""}, {'d', "wl", "wl"}},
     {"sucess wakelock get:wl", "set count(:2l)is > 1 for wl", "sucess release wl wakelock"}},
    {"DestructorOfReleasedLockWritesNothing",
     {{'g', "wl", ""}, {'r', "wl", "wl"}, {'d', "wl", "wl"}},
     {"sucess wakelock get:wl", "sucess release wl wakelock"}},
};

class SnsWakelockHoldTest : public SnsWakelockTest,
                            public ::testing::WithParamInterface<HoldCase> {};

TEST_P(SnsWakelockHoldTest, WritesTheLockFilesAsHoldsComeAndGo) {
  auto wl = std::make_unique<sns_wakelock>("wl");
  size_t n = 0;
  for (const step& st : GetParam().steps) {
    switch (st.call) {
      case 'g':
        wl->get();
        break;
      case 'r':
        wl->put(true);
        break;
      case 'k':
        wl->put(false);
        break;
      default:
        wl.reset();
        break;
    }
    EXPECT_EQ(read_file(kLock), st.lock) << "after step " << n << " (" << st.call << ")";
    EXPECT_EQ(read_file(kUnlock), st.unlock) << "after step " << n << " (" << st.call << ")";
    ++n;
  }
  EXPECT_EQ(wl, nullptr) << "the case ends with the destructor";
  EXPECT_EQ(lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Holds, SnsWakelockHoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                           return std::string(info.param.name);
                         });

// The kernel lock is one per name: objects of one name count its holds
// together, and only the last hold given back writes the unlock; another
// name counts apart.
TEST_F(SnsWakelockTest, ObjectsOfOneNameShareOneCount) {
  auto a = std::make_unique<sns_wakelock>("wl");
  sns_wakelock b("wl");
  sns_wakelock other("other");
  a->get();
  a->get();
  b.get();
  other.get();
  EXPECT_EQ(log_sim::count("sucess wakelock get:other"), 1u);
  other.put(true);
  EXPECT_EQ(log_sim::count("sucess release other wakelock"), 1u);
  a.reset();  // gives back its two holds
  {
    sns_wakelock c("wl");
    c.put(true);  // took none, gives none back
  }
  EXPECT_EQ(read_file(kUnlock), "other");  // written by the other name only
  b.put(true);
  b.put(true);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "sucess wakelock get:wl",
                         "set count(:2l)is > 1 for wl",
                         "set count(:3l)is > 1 for wl",
                         " _heldwakelock:1 count:1l for wl",
                         "sucess release wl wakelock",
                         " _heldwakelock:0 count:0l for wl",
                     }));
  EXPECT_EQ(read_file(kUnlock), "wlher");  // "wl" written over "other"
}

TEST_F(SnsWakelockTest, MissingFilesMakeGetAndPutNoOps) {
  ASSERT_EQ(unlink(at(kLock).c_str()), 0);
  ASSERT_EQ(unlink(at(kUnlock).c_str()), 0);
  voskel_sim::set_stderr_logging(true);
  testing::internal::CaptureStderr();
  sns_wakelock wl("wl");
  std::string err = testing::internal::GetCapturedStderr();
  voskel_sim::set_stderr_logging(false);
  wl.get();
  wl.put(true);
  EXPECT_EQ(bodies("fatal error"),
            (std::vector<std::string>{
                "fatal error opening \"/sys/power/wake_lock\": No such file or directory\n",
                "fatal error opening \"/sys/power/wake_unlock\": No such file or directory\n",
            }));
  // Logged by the constructor, under its own name.
  EXPECT_EQ(vum_test::log_heads("fatal error"),
            (std::vector<std::string>{"sns_wakelock", "sns_wakelock"}));
  // The line carries its own newline, so its copy on standard error ends in two.
  EXPECT_NE(err.find("wake_lock\": No such file or directory\n\n"), std::string::npos) << err;
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "open wakelock fd(-1) failed for wl",
                         "open release lock fd(-1) failed for wl",
                     }));
  EXPECT_FALSE(exists(kLock));
}

// Makes writes to files of this process fail (EFBIG) once they would grow a
// file past `limit` bytes, until destroyed.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

// A failed lock write keeps the count of holds; the next get writes the lock
// again, and the error line is logged once per run of failures.
TEST_F(SnsWakelockTest, FailedLockWriteIsWrittenAgainByTheNextGet) {
  sns_wakelock wl("wl");
  {
    file_size_limit full(0);
    wl.get();
    wl.get();
    wl.get();
    wl.put(true);
  }
  EXPECT_EQ(read_file(kLock), "");
  wl.get();  // not held: written now
  EXPECT_EQ(read_file(kLock), "wl");
  wl.put(true);
  wl.put(true);
  wl.put(true);  // the last of the three holds
  EXPECT_EQ(read_file(kUnlock), "wl");
  {
    file_size_limit full(2);
    wl.get();  // the first failure after a success is logged again
    wl.put(true);
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "write fail wakelock get:wl",
                         " _heldwakelock:0 count:2l for wl",
                         "sucess wakelock get:wl",
                         " _heldwakelock:1 count:2l for wl",
                         " _heldwakelock:1 count:1l for wl",
                         "sucess release wl wakelock",
                         "write fail wakelock get:wl",
                         " _heldwakelock:0 count:0l for wl",
                     }));
  EXPECT_EQ(read_file(kLock), "wl");
  EXPECT_EQ(read_file(kUnlock), "wl");
}

TEST_F(SnsWakelockTest, FailedUnlockWriteKeepsTheLockHeld) {
  ASSERT_EQ(unlink(at(kUnlock).c_str()), 0);
  link_file(kUnlock, "/dev/full");
  {
    sns_wakelock wl("wl");
    wl.get();
    wl.put(true);
    wl.get();  // the count went back to 0, so the lock is written again
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "sucess wakelock get:wl", "failed in write:wl wake unlock",
                         "sucess wakelock get:wl",
                         "failed in write:wl wake unlock",  // the destructor's attempt
                     }));
  EXPECT_EQ(read_file(kLock), "wlwl");
}

}  // namespace
