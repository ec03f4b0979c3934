// A thread that runs queued tasks one at a time, in the order they were
// queued, each after the previous one has returned.
//
// Event buffers: a task queued with a buffer (add_task with a non-null
// ind_mem_ptr) owns that buffer, a block from malloc/calloc. Buffers are
// queued in task order, so while such a task runs its buffer is the oldest
// in the queue. The task may free it with ind_mem_free() once it is done
// with it; if it does not (it returned without doing so, or it threw), the
// worker frees it when the task ends. Either way each buffer is freed
// exactly once. Buffers of tasks that never ran are freed by the destructor.
// Only a task that owns a buffer calls ind_mem_free(), at most once.
//
// With make_unsuspendable() the worker holds a counted wake lock from the
// queueing of each task until it has run.
//
// Lock order: the worker mutex before the wake lock's own mutex.
#pragma once

#include "sns_wakelock.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <queue>
#include <string>

class __attribute__((visibility("default"))) worker {
 public:
  // Starts the thread; throws std::system_error when it cannot be started.
  worker();
  // Stops and joins the thread (a running task finishes first), frees the
  // buffers still queued, deletes the wake lock and destroys queued tasks
  // unrun.
  ~worker();

  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Thread entry: runs p->run(), then sets thread_status to "exit".
  static void* thread_execute(void* p);
  // The thread loop.
  void run();
  // Queues `task` and, when `ind_mem_ptr` is not null, its event buffer.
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
  // Frees the running task's buffer unless it did so itself. Worker mutex
  // held.
  void release_running_mem();
  // Looks for a task queued after the count `seen` for a few microseconds,
  // without the mutex; true when one was queued or the worker stops.
  bool spin_for_task(unsigned seen) const;

  std::atomic<bool> running;
  std::queue<std::function<void()>> tasks;
  std::queue<void*> ind_mem;
  // Guards tasks, ind_mem, owns_mem, running_mem, waiting and the use of
  // wakelock.
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // signalled when a task is queued while waiting, or at stop
  pthread_t thread;
  char thread_status[20];
  bool unsuspendable;
  std::unique_ptr<sns_wakelock> wakelock;
  // The buffer of the running task while it is still queued in ind_mem.
  void* running_mem;
  // Whether each queued task owns a buffer, in task order (beside tasks).
  std::queue<bool> owns_mem;
  // The thread is waiting on cond: only then does add_task signal it.
  bool waiting;
  // Tasks queued so far (wrapping); written under the mutex, read without it
  // while the thread looks for work.
  std::atomic<unsigned> queued_count;
};
