// A thread that runs queued tasks one at a time, in the order they were
// queued, each after the previous one has returned.
//
// Event buffers: a task queued with a buffer (add_task with a non-null
// ind_mem_ptr) owns that buffer, a block from malloc/calloc. Buffers are
// queued in task order, so while such a task runs its buffer is the oldest
// in the queue. The task may release it with ind_mem_free() once it is done
// with it (the worker thread then frees it as the task returns); if it does
// not (it returned without doing so, or it threw), the worker frees it when
// the task ends all the same. Either way each buffer is freed exactly once.
// Buffers of tasks that never ran are freed by the destructor. Only a task
// that owns a buffer calls ind_mem_free(), at most once.
//
// With make_unsuspendable() the worker holds a counted wake lock from the
// queueing of each task until it has run; each task gives back only the
// hold it took (none when it was queued before).
//
// Lock order: the worker mutex before the wake lock's own mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>

#include "sns_wakelock.h"

// Internal to the library: the type is complete here because
// vum_hix_connection holds its worker by value, but none of its symbols is
// exported.
class worker {
 public:
  // Starts the thread; throws std::system_error when it cannot be started.
  worker();
  // Stops and joins the thread (a running task finishes first), frees the
  // buffers still queued, deletes the wake lock and destroys queued tasks
  // unrun. A task may destroy its own worker: the thread is then not joined
  // but ends as the task returns, and the task, its closure and its buffer
  // stay whole until then.
  ~worker();

  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Thread entry: runs p->run(), which sets thread_status to "exit" as it
  // ends (unless a task destroyed the worker).
  static void* thread_execute(void* p);
  // The thread loop.
  void run();
  // Queues `task` and, when `ind_mem_ptr` is not null, its event buffer.
  // When the queues cannot grow it throws std::bad_alloc with nothing
  // queued and no wake-lock hold taken; the caller keeps the buffer.
  void add_task(void* ind_mem_ptr, std::function<void()> task);
  // Frees the oldest queued buffer (the running task's own, see above).
  void ind_mem_free();
  // Frees every queued buffer.
  void remaining_ind_mem_cleanup();
  // Installs the wake lock `name`; 0 on success, -1 when already done.
  int make_unsuspendable(std::string name);

  // The thread handle, for naming the thread.
  pthread_t native_handle() const { return thread; }

 private:
  // Removes the running task's buffer from ind_mem unless it was freed
  // before, and returns it (or null) for freeing outside the mutex. Worker
  // mutex held.
  void* release_running_mem();
  // Looks for a task queued after the count `seen` for a few microseconds,
  // without the mutex; true when one was queued.
  bool spin_for_task(unsigned seen) const;

  // Keeps a few of the blocks that the queues below give back for the next
  // ones they need, so that queueing and removing under the worker mutex
  // seldom waits for the heap's own lock. Used under the worker mutex, or by
  // one thread once the worker thread has ended.
  class recycled_blocks : public std::pmr::memory_resource {
   public:
    recycled_blocks() = default;
    ~recycled_blocks() override;
    recycled_blocks(const recycled_blocks&) = delete;
    recycled_blocks& operator=(const recycled_blocks&) = delete;

   private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
      return this == &other;
    }

    static constexpr std::size_t max_kept = 8;
    std::size_t kept_size = 0;  // the size of every kept block
    std::size_t kept = 0;
    void* blocks[max_kept];
  };
  template <typename T>
  using fifo = std::pmr::deque<T>;  // oldest first

  // Declared before the queues, which give their blocks back to it.
  recycled_blocks queue_blocks;
  std::atomic<bool> running;
  fifo<std::function<void()>> tasks;
  fifo<void*> ind_mem;
  // Guards tasks, ind_mem, marks, running_mem, waiting and the use of
  // wakelock.
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // signalled when a task is queued while waiting, or at stop
  pthread_t thread;
  char thread_status[20];
  bool unsuspendable;
  std::unique_ptr<sns_wakelock> wakelock;
  // The buffer of the running task while it is still queued in ind_mem.
  void* running_mem;
  // What a destructor called by the running task leaves to the thread.
  struct running_frame {
    bool destroyed = false;  // the worker is gone: touch nothing of it
    void* mem = nullptr;     // the task's buffer, freed as it returns
    // The wake lock, which keeps the device awake until the task has
    // returned and is deleted then.
    std::unique_ptr<sns_wakelock> wakelock;
  };
  // The running task's frame on the thread's stack; null between tasks.
  // Touched only on the worker thread.
  running_frame* frame;
  // What each queued task took at queueing, in task order (beside tasks).
  struct task_marks {
    bool owns_mem;   // a buffer in ind_mem
    bool took_hold;  // a wake-lock hold, given back once it has run
  };
  fifo<task_marks> marks;
  // The thread is waiting on cond: only then does add_task signal it.
  bool waiting;
  // Tasks queued so far (wrapping), counted after the task is queued; read
  // without the mutex while the thread looks for work. A cache line of its
  // own (the last member, so the rest of it is padding), so that looking
  // does not take away the lines that queueing writes.
  alignas(64) std::atomic<unsigned> queued_count;
};
