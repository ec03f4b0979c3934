#include "worker.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "gate.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VUM_TEST_SANITIZER_HEAP 1
// The sanitizer allocator's count of bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The test program provides pthread_create and pthread_join in front of the
// C library's, so that a test can make the start of a thread fail and see
// when a destructor has begun to join.
namespace hooks {
std::atomic<bool> fail_next_create{false};
std::mutex mutex;
std::condition_variable joined;
bool join_entered = false;
}  // namespace hooks

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*),
                              void* arg) {
  using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static create_fn real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
  if (hooks::fail_next_create.exchange(false)) {
    return EAGAIN;
  }
  return real(t, attr, fn, arg);
}

extern "C" int pthread_join(pthread_t t, void** ret) {
  using join_fn = int (*)(pthread_t, void**);
  static join_fn real = reinterpret_cast<join_fn>(dlsym(RTLD_NEXT, "pthread_join"));
  {
    std::lock_guard<std::mutex> lock(hooks::mutex);
    hooks::join_entered = true;
  }
  hooks::joined.notify_all();
  return real(t, ret);
}

// operator new in front of the library's, so that a test can make the n-th
// allocation of its own thread fail.
namespace hooks {
thread_local int fail_allocation_in = 0;  // 0: never; n: the n-th from now
}  // namespace hooks

// GCC sees the malloc/free pair behind these and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (hooks::fail_allocation_in > 0 && --hooks::fail_allocation_in == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using vum_test::gate;
using vum_test::kWait;
using vum_test::wait_until;

// Block size of the buffers whose release a test checks on the heap. For
// the C library's heap: above the thread caches, below the mmap threshold,
// so that a free shows in the main arena's bytes in use.
constexpr size_t kBlock = 64 * 1024;

// Bytes in use on the heap of blocks that this thread allocates.
size_t heap_in_use() {
#if defined(VUM_TEST_SANITIZER_HEAP)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

class WorkerTest : public ClientTest {};

TEST_F(WorkerTest, TasksRunInOrderOneAfterTheOther) {
  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<int> active{0};
  bool overlap = false;
  gate start;
  gate done;
  worker w;
  auto task = [&](int i) {
    return [&, i] {
      if (i == 0) {
        start.pass();  // all three are queued before the first one runs on
      }
      if (active.fetch_add(1) != 0) {
        overlap = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("begin " + std::to_string(i));
      }
      std::this_thread::yield();
      {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("end " + std::to_string(i));
      }
      active.fetch_sub(1);
      if (i == 2) {
        done.open();
      }
    };
  };
  for (int i = 0; i < 3; ++i) {
    w.add_task(nullptr, task(i));
  }
  start.open();
  ASSERT_TRUE(done.pass());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_FALSE(overlap);
  EXPECT_EQ(events,
            (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1", "begin 2", "end 2"}));
}

TEST_F(WorkerTest, ThrowingTasksAreLoggedAndSurvived) {
  gate done;
  worker w;
  w.add_task(nullptr, [] { throw std::runtime_error("boom"); });
  w.add_task(nullptr, [] { throw 42; });
  w.add_task(nullptr, std::function<void()>());  // empty: skipped
  w.add_task(nullptr, [&] { done.open(); });
  ASSERT_TRUE(done.pass());
  EXPECT_EQ(bodies("task failed"),
            (std::vector<std::string>{"task failed, boom", "task failed, unknown exception"}));
}

TEST_F(WorkerTest, ReportTasksFreeTheirOwnBuffers) {
  gate done;
  std::vector<std::string> seen;
  worker w;
  for (int i = 0; i < 3; ++i) {
    char* buf = static_cast<char*>(calloc(1, 8));
    std::snprintf(buf, 8, "ev%d", i);
    w.add_task(buf, [&w, &seen, buf] {
      seen.push_back(buf);
      w.ind_mem_free();
    });
  }
  w.add_task(nullptr, [&] { done.open(); });
  ASSERT_TRUE(done.pass());
  EXPECT_EQ(seen, (std::vector<std::string>{"ev0", "ev1", "ev2"}));
}

// A queue that cannot grow: add_task throws with nothing queued and the
// mutex free, the caller keeps its buffer, and the worker goes on. The queue
// allocates only now and then (a new chunk), so the test queues 0 to 70
// report tasks first and fails each of the next allocations in turn.
TEST_F(WorkerTest, QueueingWithoutMemoryQueuesNothing) {
  int failures = 0;
  for (int queued = 0; queued <= 70; ++queued) {
    for (int nth = 1; nth <= 2; ++nth) {
      SCOPED_TRACE(testing::Message() << queued << " queued, allocation " << nth);
      std::atomic<int> ran{0};
      gate hold;
      gate done;
      worker w;
      w.add_task(nullptr, [&] { hold.pass(); });
      for (int i = 0; i < queued; ++i) {
        w.add_task(calloc(1, 8), [&w, &ran] {
          ++ran;
          w.ind_mem_free();
        });
      }
      char* buf = static_cast<char*>(calloc(1, 8));
      bool threw = false;
      hooks::fail_allocation_in = nth;
      try {
        w.add_task(buf, [&w, &ran] {
          ++ran;
          w.ind_mem_free();
        });
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      hooks::fail_allocation_in = 0;
      if (threw) {
        ++failures;
        std::free(buf);  // still the caller's
      }
      w.add_task(nullptr, [&] { done.open(); });
      hold.open();
      ASSERT_TRUE(done.pass());
      EXPECT_EQ(ran.load(), queued + (threw ? 0 : 1));
    }
  }
  EXPECT_GT(failures, 0);  // the hook reached the queues
}

// A delayed task falls due when the queue cannot grow: it stays delayed and
// enters a little later, the failure is logged, and the worker goes on. The
// queue allocates only now and then (a new chunk), so 0 to 20 tasks run
// before the one that makes the delayed task due and fails the worker
// thread's next allocation.
TEST_F(WorkerTest, DelayedTaskThatCannotEnterTheQueueEntersLater) {
  constexpr const char* kFailure = "could not queue a delayed task, std::bad_alloc";
  size_t failures = 0;
  for (int before = 0; before <= 20; ++before) {
    SCOPED_TRACE(testing::Message() << before << " tasks before");
    std::atomic<bool> ran{false};
    gate hold;
    gate done;
    worker w;
    w.add_task(nullptr, [&] { hold.pass(); });
    ASSERT_TRUE(hold.wait_reached());
    for (int i = 0; i < before; ++i) {
      w.add_task(nullptr, [] {});
    }
    w.add_task(nullptr, [&] {
      w.add_delayed_task(std::chrono::milliseconds(0), [&] {
        hooks::fail_allocation_in = 0;  // not reached: the queue had room
        ran = true;
      });
      hooks::fail_allocation_in = 1;
    });
    hold.open();
    ASSERT_TRUE(wait_until([&] { return ran.load(); }));
    w.add_task(nullptr, [&] { done.open(); });
    ASSERT_TRUE(done.pass());
    const size_t logged = log_sim::count(kFailure);
    EXPECT_LE(logged, failures + 1);
    failures = logged;
  }
  EXPECT_GT(failures, 0u);  // the hook reached the queue
}

// The same as a report is queued: the report is queued all the same, and the
// delayed task enters later. Where the report alone would need a new chunk,
// the delayed task due before it needs that chunk and cannot have it; the
// report then can.
TEST_F(WorkerTest, ReportIsQueuedWhenTheDueDelayedTaskCannotBe) {
  // Whether add_task threw; the report ran unless it did, the delayed task
  // in any case.
  auto queue_report = [](int queued, bool delayed) {
    std::atomic<bool> report{false};
    std::atomic<bool> delayed_ran{false};
    gate hold;
    gate done;
    worker w;
    w.add_task(nullptr, [&] { hold.pass(); });
    EXPECT_TRUE(hold.wait_reached());
    for (int i = 0; i < queued; ++i) {
      w.add_task(nullptr, [] {});
    }
    if (delayed) {
      w.add_delayed_task(std::chrono::milliseconds(0), [&] { delayed_ran = true; });
    }
    bool threw = false;
    hooks::fail_allocation_in = 1;
    try {
      w.add_task(nullptr, [&] { report = true; });
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    hooks::fail_allocation_in = 0;
    w.add_task(nullptr, [&] { done.open(); });
    hold.open();
    EXPECT_TRUE(done.pass());
    EXPECT_TRUE(wait_until([&] { return delayed_ran.load() || !delayed; }));
    EXPECT_EQ(report.load(), !threw);
    return threw;
  };
  int chunks = 0;
  for (int queued = 0; queued <= 40; ++queued) {
    SCOPED_TRACE(testing::Message() << queued << " queued");
    if (queue_report(queued, false)) {
      ++chunks;
      EXPECT_FALSE(queue_report(queued, true)) << "the report was lost with the delayed task";
    }
  }
  EXPECT_GT(chunks, 0);  // the hook reached the queue
}

TEST_F(WorkerTest, ThrowingReportTaskFreesItsOwnBufferOnce) {
  gate release;
  gate done;
  std::vector<std::string> seen;
  worker w;
  w.add_task(nullptr, [&] { release.pass(); });
  // Report tasks as the transport builds them: the callback, then
  // ind_mem_free(); these callbacks throw before it.
  std::vector<void*> thrown = {malloc(kBlock), malloc(kBlock)};
  w.add_task(thrown[0], [] { throw std::runtime_error("callback failed"); });
  w.add_task(thrown[1], [] { throw 7; });
  char* next = static_cast<char*>(calloc(1, 8));
  std::strcpy(next, "next");
  w.add_task(next, [&w, &seen, next] {
    seen.push_back(next);  // its own buffer, still intact
    w.ind_mem_free();
  });
  size_t in_use = heap_in_use();
  size_t in_use_after = in_use;
  w.add_task(nullptr, [&] {
    in_use_after = heap_in_use();
    done.open();
  });
  release.open();
  ASSERT_TRUE(done.pass());
  // Both blocks are back (small allocations of the logging aside).
  EXPECT_LE(in_use_after + thrown.size() * kBlock, in_use + kBlock / 2)
      << "the buffers of the throwing tasks outlived them";
  EXPECT_EQ(seen, std::vector<std::string>{"next"});
  EXPECT_EQ(bodies("task failed"), (std::vector<std::string>{"task failed, callback failed",
                                                             "task failed, unknown exception"}));
}

TEST_F(WorkerTest, DestructionDropsQueuedTasksAndFreesTheirBuffers) {
  gate started;
  gate release;
  std::atomic<int> ran{0};
  auto w = std::make_unique<worker>();
  w->add_task(nullptr, [&] {
    started.open();
    release.pass();
  });
  for (int i = 0; i < 5; ++i) {
    worker* self = w.get();
    w->add_task(malloc(100), [&ran, self] {
      ran++;
      self->ind_mem_free();
    });
  }
  ASSERT_TRUE(started.pass());
  {
    std::lock_guard<std::mutex> lock(hooks::mutex);
    hooks::join_entered = false;
  }
  std::thread destroyer([&] { w.reset(); });
  {
    // The destructor has cleared `running` once it joins the thread.
    std::unique_lock<std::mutex> lock(hooks::mutex);
    ASSERT_TRUE(hooks::joined.wait_for(lock, kWait, [] { return hooks::join_entered; }));
  }
  release.open();
  destroyer.join();
  EXPECT_EQ(ran.load(), 0);  // the five buffers are freed (the sanitizer build checks)
}

TEST_F(WorkerTest, WakeLockHeldWhileTasksWait) {
  write_file("/sys/power/wake_lock");
  write_file("/sys/power/wake_unlock");
  gate release;
  gate done;
  worker w;
  ASSERT_EQ(w.make_unsuspendable("sensor_vum_worker"), 0);
  EXPECT_EQ(w.make_unsuspendable("other"), -1);
  EXPECT_EQ(log_sim::count("already set, must not set more than once"), 1u);
  w.add_task(nullptr, [&] { release.pass(); });
  w.add_task(nullptr, [&] { done.open(); });
  EXPECT_EQ(read_file("/sys/power/wake_lock"), "sensor_vum_worker");
  release.open();
  ASSERT_TRUE(done.pass());
  ASSERT_TRUE(log_sim::wait_for("sucess release sensor_vum_worker wakelock", kWait));
  EXPECT_EQ(read_file("/sys/power/wake_lock"), "sensor_vum_worker");
  EXPECT_EQ(read_file("/sys/power/wake_unlock"), "sensor_vum_worker");
}

// A delayed task enters the queue when due, behind what was queued before
// and ahead of what is queued after, and holds no wake lock until it asks
// for one; a cancelled one, or one still waiting when the worker goes, never
// runs.
TEST_F(WorkerTest, DelayedTasksWaitWithoutAHold) {
  write_file("/sys/power/wake_lock");
  write_file("/sys/power/wake_unlock");
  constexpr const char* kOnce = "sensor_vum_worker";
  const std::string twice = std::string(kOnce) + kOnce;
  std::vector<std::string> order;
  gate release;
  gate done;
  auto w = std::make_unique<worker>();
  ASSERT_EQ(w->make_unsuspendable(kOnce), 0);
  w->add_delayed_task(std::chrono::hours(1), [&] { order.push_back("cancelled"); });
  w->cancel_delayed_tasks();
  w->add_task(nullptr, [&] {
    order.push_back("queued first");
    release.pass();
  });
  w->add_delayed_task(std::chrono::milliseconds(0), [&] { order.push_back("delayed"); });
  w->add_task(nullptr, [&] {
    order.push_back("queued after");
    done.open();
  });
  release.open();
  ASSERT_TRUE(done.pass());
  ASSERT_TRUE(wait_until([&] { return read_file("/sys/power/wake_unlock") == kOnce; }));
  EXPECT_EQ(order, (std::vector<std::string>{"queued first", "delayed", "queued after"}));

  // Run alone: no lock written until it asks, one hold given back as it
  // returns.
  std::string lock_before;
  std::string lock_after;
  gate asked;
  w->add_delayed_task(std::chrono::milliseconds(0), [&] {
    lock_before = read_file("/sys/power/wake_lock");
    w->hold_running_task();
    w->hold_running_task();  // one hold at most
    lock_after = read_file("/sys/power/wake_lock");
    asked.open();
  });
  ASSERT_TRUE(asked.pass());
  ASSERT_TRUE(wait_until([&] { return read_file("/sys/power/wake_unlock") == twice; }));
  EXPECT_EQ(lock_before, kOnce);
  EXPECT_EQ(lock_after, twice);
  w->add_delayed_task(std::chrono::hours(1), [&] { order.push_back("never due"); });
  w.reset();
  EXPECT_EQ(order.size(), 3u);
  EXPECT_EQ(read_file("/sys/power/wake_unlock"), twice);
}

// A task that destroys its worker: the queued tasks are dropped unrun and
// their buffers freed, the wake lock is released once, as the task returns,
// and the task itself, its closure and its buffer stay whole until then.
TEST_F(WorkerTest, DestructionFromItsOwnTask) {
  write_file("/sys/power/wake_lock");
  write_file("/sys/power/wake_unlock");
  gate all_queued;
  // Held by the closure too: the thread is still in open() as the test ends.
  auto done = std::make_shared<gate>();
  std::atomic<int> later{0};
  auto w = std::make_unique<worker>();
  ASSERT_EQ(w->make_unsuspendable("sensor_vum_worker"), 0);
  char* own = static_cast<char*>(calloc(1, 8));
  std::strcpy(own, "own");
  w->add_task(own, [&, own, done, label = std::string("the task that destroys its worker")] {
    all_queued.pass();
    w.reset();
    EXPECT_STREQ(own, "own");
    EXPECT_EQ(label, "the task that destroys its worker");
    EXPECT_EQ(read_file("/sys/power/wake_unlock"), "");  // still awake for this task
    done->open();
  });
  for (int i = 0; i < 3; ++i) {
    w->add_task(malloc(100), [&later] { ++later; });
  }
  all_queued.open();
  ASSERT_TRUE(done->pass());
  ASSERT_TRUE(log_sim::wait_for("sucess release sensor_vum_worker wakelock", kWait));
  EXPECT_EQ(later.load(), 0);
  EXPECT_EQ(read_file("/sys/power/wake_unlock"), "sensor_vum_worker");
  EXPECT_EQ(log_sim::count("sucess release sensor_vum_worker wakelock"), 1u);
}

// The thread takes the tasks queued while it was busy together and runs
// them one by one: when the worker is destroyed during the first of them,
// from another thread or from that task, the others are dropped unrun and
// their buffers freed.
TEST_F(WorkerTest, DestructionDropsTheTasksTakenWithTheRunningOne) {
  for (bool from_task : {false, true}) {
    SCOPED_TRACE(from_task ? "destroyed by the running task" : "destroyed by another thread");
    std::atomic<int> later{0};
    gate busy;
    // Shared with the task, which may still be leaving pass() when the test
    // moves on: nothing joins the thread of a worker that its task destroyed.
    auto running = std::make_shared<gate>();
    auto w = std::make_unique<worker>();
    w->add_task(nullptr, [&] { busy.pass(); });
    ASSERT_TRUE(busy.wait_reached());
    // Queued while the thread is busy, so that it takes them at once.
    w->add_task(nullptr, [&w, from_task, running] {
      if (from_task) {
        w.reset();
      }
      running->pass();
    });
    const size_t in_use = heap_in_use();
    for (int i = 0; i < 3; ++i) {
      w->add_task(malloc(kBlock), [&later] { ++later; });
    }
    {
      std::lock_guard<std::mutex> lock(hooks::mutex);
      hooks::join_entered = false;
    }
    busy.open();
    ASSERT_TRUE(running->wait_reached());
    if (from_task) {
      running->open();
    } else {
      std::thread destroyer([&] { w.reset(); });
      {
        // The destructor has cleared `running` once it joins the thread.
        std::unique_lock<std::mutex> lock(hooks::mutex);
        ASSERT_TRUE(hooks::joined.wait_for(lock, kWait, [] { return hooks::join_entered; }));
      }
      running->open();
      destroyer.join();
    }
    // Freed by the thread as it ends (small allocations of the logging aside).
    EXPECT_TRUE(vum_test::wait_until([&] { return heap_in_use() <= in_use + kBlock / 2; }));
    EXPECT_EQ(later.load(), 0);
  }
}

// A task of four pointers is stored in its queue entry: queueing it
// allocates nothing, where a std::function holding it would.
TEST_F(WorkerTest, TaskOfFourPointersIsQueuedWithoutAnAllocation) {
  gate done;
  int a = 0, b = 0, c = 0;
  auto task = [&a, &b, &c, &done] {
    a = b = c = 1;
    done.open();
  };
  hooks::fail_allocation_in = 1;
  EXPECT_THROW(std::function<void()>{task}, std::bad_alloc);
  worker w;
  hooks::fail_allocation_in = 1;
  EXPECT_NO_THROW(w.add_task(nullptr, task));
  hooks::fail_allocation_in = 0;
  ASSERT_TRUE(done.pass());
  EXPECT_EQ(a + b + c, 3);
}

// A task queued before the wake lock was installed took no hold and gives
// none back: the lock stays held for the task queued after it.
TEST_F(WorkerTest, TaskQueuedBeforeTheWakeLockGivesBackNoHold) {
  write_file("/sys/power/wake_lock");
  write_file("/sys/power/wake_unlock");
  gate first_running;
  gate release_first;
  gate second_running;
  gate release_second;
  worker w;
  w.add_task(nullptr, [&] {
    first_running.open();
    release_first.pass();
  });
  ASSERT_TRUE(first_running.pass());
  ASSERT_EQ(w.make_unsuspendable("sensor_vum_worker"), 0);
  w.add_task(nullptr, [&] {
    second_running.open();
    release_second.pass();
  });
  EXPECT_EQ(read_file("/sys/power/wake_lock"), "sensor_vum_worker");
  release_first.open();
  ASSERT_TRUE(second_running.pass());
  EXPECT_EQ(read_file("/sys/power/wake_unlock"), "");
  release_second.open();
  ASSERT_TRUE(log_sim::wait_for("sucess release sensor_vum_worker wakelock", kWait));
  EXPECT_EQ(read_file("/sys/power/wake_unlock"), "sensor_vum_worker");
}

TEST_F(WorkerTest, ThreadThatCannotStartThrows) {
  hooks::fail_next_create = true;
  EXPECT_THROW(worker w, std::system_error);
  hooks::fail_next_create = false;
  // The next one starts normally.
  gate done;
  worker w;
  w.add_task(nullptr, [&] { done.open(); });
  EXPECT_TRUE(done.pass());
}

}  // namespace
