#include "sns_wakelock.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <voskel/voskel.h>

#include <cerrno>
#include <memory>
#include <string>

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

TEST_F(SnsWakelockTest, TwoHoldsWriteLockAndUnlockOnce) {
  sns_wakelock wl("wl");
  wl.get();
  wl.get();
  EXPECT_EQ(read_file(kLock), "wl");
  wl.put(true);
  EXPECT_EQ(read_file(kUnlock), "");
  wl.put(true);
  EXPECT_EQ(read_file(kUnlock), "wl");
  wl.put(true);  // not held any more, count 0
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "sucess wakelock get:wl",
                         "set count(:2l)is > 1 for wl",
                         " _heldwakelock:1 count:1l for wl",
                         "sucess release wl wakelock",
                         " _heldwakelock:0 count:0l for wl",
                     }));
  EXPECT_EQ(read_file(kLock), "wl");
  EXPECT_EQ(read_file(kUnlock), "wl");
}

TEST_F(SnsWakelockTest, PutOnFreshLockWritesNothing) {
  sns_wakelock wl("wl");
  wl.put(true);
  EXPECT_EQ(lines(), std::vector<std::string>{" _heldwakelock:0 count:0l for wl"});
  EXPECT_EQ(read_file(kUnlock), "");
}

TEST_F(SnsWakelockTest, PutWithoutReleaseKeepsTheLock) {
  {
    sns_wakelock wl("wl");
    wl.get();
    wl.put(false);
    EXPECT_EQ(read_file(kUnlock), "");
    wl.get();  // count was back to 0: writes the lock again
    EXPECT_EQ(read_file(kLock), "wlwl");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "sucess wakelock get:wl",
                           " _heldwakelock:1 count:0l for wl",
                           "sucess wakelock get:wl",
                       }));
  }
  // The destructor releases the held lock.
  EXPECT_EQ(read_file(kUnlock), "wl");
}

TEST_F(SnsWakelockTest, DestructorReleasesHeldLockOnce) {
  auto wl = std::make_unique<sns_wakelock>("wl");
  wl->get();
  wl->get();
  wl.reset();
  EXPECT_EQ(read_file(kUnlock), "wl");
  EXPECT_EQ(log_sim::count("sucess release wl wakelock"), 1u);
}

TEST_F(SnsWakelockTest, DestructorOfReleasedLockWritesNothing) {
  {
    sns_wakelock wl("wl");
    wl.get();
    wl.put(true);
  }
  EXPECT_EQ(read_file(kUnlock), "wl");
}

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
