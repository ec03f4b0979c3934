// A thread that runs queued tasks one at a time, in the order they were
// queued, each after the previous one has returned.
//
// Tasks are stored in their queue entries (worker_task, worker_task.h): a
// callable of up to four pointers that moves without throwing, such as the transport's
// report task or a std::function, is queued without an allocation of its
// own; add_task takes anything larger as a std::function.
//
// Event buffers: a task queued with a buffer (add_task with a non-null
// ind_mem_ptr) owns that buffer, a block from malloc/calloc, kept in its
// queue entry. Buffers are queued in task order, so while such a task runs
// its buffer is the oldest queued. The task may release it with
// ind_mem_free() once it is done with it (the worker thread then frees it
// as the task returns); if it does not (it returned without doing so, or it
// threw), the worker frees it when the task ends all the same. Either way
// each buffer is freed exactly once. Buffers of tasks that never ran are
// freed as the worker stops. Only a task that owns a buffer calls
// ind_mem_free(), at most once.
//
// With make_unsuspendable() the worker holds a counted wake lock from the
// queueing of each task until it has run; each task gives back only the
// hold it took (none when it was queued before). A delayed task
// (add_delayed_task) holds nothing while it waits for its time and enters
// the queue without a hold when it is due; a running task can take one
// (hold_running_task), given back as it returns.
//
// Lock order: the worker mutex before the wake lock's own mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sns_wakelock.h"
#include "worker_block_cache.h"
#include "worker_mutex.h"
#include "worker_task.h"

// Internal to the library: the type is complete here because
// vum_hix_connection holds its worker by value, but none of its symbols is
// exported.
class worker {
 public:
  // Starts the thread; throws std::system_error when it cannot be started.
  worker();
  // Stops and joins the thread (a running task finishes first, and the
  // thread drops the tasks it had taken from the queue with it unrun,
  // freeing their buffers), frees the buffers still queued, deletes the wake
  // lock and destroys queued tasks unrun. A task may destroy its own worker: the thread is then not
  // joined but ends as the task returns, and the task, its closure and its buffer stay whole until
  // then.
  ~worker();

  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Thread entry: runs p->run(), which sets thread_status to "exit" as it
  // ends (unless a task destroyed the worker).
  static void* thread_execute(void* p);
  // The thread loop.
  void run();
  // Queues `task` and, when `ind_mem_ptr` is not null, its event buffer.
  // When the queue cannot grow it throws std::bad_alloc with nothing
  // queued and no wake-lock hold taken; the caller keeps the buffer.
  void add_task(void* ind_mem_ptr, std::function<void()> task_fn);
  // The same for a callable that fits a task, stored as it is (no
  // allocation of its own).
  template <typename F, typename Fn = std::decay_t<F>,
            std::enable_if_t<worker_task::fits<Fn> && !std::is_same_v<Fn, std::function<void()>>,
                             int> = 0>
  void add_task(void* ind_mem_ptr, F&& f) {
    queue(ind_mem_ptr, worker_task(std::forward<F>(f)));
  }
  // Called by the owner on another thread, before it destroys the worker,
  // while the running task waits for that thread to return (and so cannot
  // return before the worker is gone): the destructor then does not join
  // the thread, which ends as the task returns, touching nothing of the
  // worker; the task, its buffer and the wake lock stay whole until then.
  // The task learns it through the owner's own state.
  void leave_running_task();
  // Queues `task_fn` once `delay` has passed (on the monotonic clock), at the
  // back of the queue as it is then, without a wake-lock hold; nothing runs
  // or waits on its behalf meanwhile. When the queue cannot grow then, it
  // stays delayed and is tried again shortly after. Throws std::bad_alloc
  // with nothing kept.
  void add_delayed_task(std::chrono::milliseconds delay, std::function<void()> task_fn);
  // Drops every delayed task that has not entered the queue yet.
  void cancel_delayed_tasks();
  // On the worker thread, inside a task that took no hold: takes one for it
  // (with the wake lock installed), given back as it returns.
  void hold_running_task();
  // Frees the oldest queued buffer (the running task's own, see above).
  void ind_mem_free();
  // Frees every queued buffer.
  void remaining_ind_mem_cleanup();
  // Installs the wake lock `name`; 0 on success, -1 when already done.
  int make_unsuspendable(std::string name);

  // The thread handle, for naming the thread.
  pthread_t native_handle() const { return thread; }

 private:
  // One queued task.
  struct entry {
    worker_task run;
    void* mem = nullptr;     // its event buffer; null for none, or once freed
    bool took_hold = false;  // a wake-lock hold, given back once it has run
  };

  // add_task for a task built.
  void queue(void* ind_mem_ptr, worker_task t);
  // Runs a task taken from the queue, frees its buffer and gives back its
  // hold; false when the task destroyed the worker.
  bool run_one(entry& e);
  // Drops tasks taken from the queue unrun, freeing their buffers.
  static void drop(entry* first, entry* last);
  // Moves the delayed tasks that are due into the queue; those the queue
  // cannot grow for stay delayed a little longer (admit_after_). Mutex held.
  void admit_due_tasks();
  // Waits on cond until a task is queued or the first delayed task is due
  // (and may enter). Mutex held.
  void wait_for_work();
  // Looks for a task queued after the count `seen` for a few microseconds,
  // without the mutex; true when one was queued.
  bool poll_for_task(unsigned seen) const;

  template <typename T>
  using fifo = std::pmr::deque<T>;  // oldest first

  // The members without a trailing underscore are the worker's named state
  // (running, tasks, its mutex, cond, thread, thread_status, unsuspendable,
  // wakelock); those it keeps beside them for its own bookkeeping end in one.

  // Declared before the queue, which gives its blocks back to it.
  worker_block_cache queue_blocks_;
  std::atomic<bool> running;
  // Signalled when a task is queued or delayed while waiting, or at stop; on
  // the monotonic clock.
  pthread_cond_t cond;
  pthread_t thread;
  char thread_status[20];
  bool unsuspendable;
  std::unique_ptr<sns_wakelock> wakelock;
  // The buffer of the running task until it is freed. Set and taken by the
  // thread; taken by ind_mem_free and the destructor.
  std::atomic<void*> running_mem_;
  // What a destructor called by the running task, or one that left it
  // (leave_running_task), leaves to the thread.
  struct running_frame {
    entry* running = nullptr;            // the task's entry, which hold_running_task marks
    std::atomic<bool> destroyed{false};  // the worker is gone: touch nothing of it
    void* mem = nullptr;                 // the task's buffer, freed as it returns
    // The wake lock, which keeps the device awake until the task has
    // returned and is deleted then.
    std::unique_ptr<sns_wakelock> wakelock;
  };
  // Hands the running task's buffer and the wake lock to its frame and marks
  // the worker gone. Worker mutex held.
  void leave_to_frame();

  // The running task's frame on the thread's stack; null between tasks.
  // Set on the worker thread; read by leave_running_task, which the running
  // task's own state orders after it.
  running_frame* running_frame_;
  // leave_running_task was called: the destructor detaches the thread
  // instead of joining it.
  bool detach_thread_;

  // What both queueing and taking a task write, from here to the end, on
  // cache lines of their own: the mutex, the count and the flag in one line,
  // the queue's ends in the next.
  //
  // Guards tasks, delayed_, admit_after_, admit_failed_, waiting_ and the use
  // of wakelock.
  alignas(64) worker_mutex mutex;
  // Tasks queued so far (wrapping), counted just after the unlock; read
  // without the mutex while the thread looks for work, on the line that
  // queueing writes anyway.
  std::atomic<unsigned> queued_count_;
  // The thread is waiting on cond and no task has signalled it yet: only
  // then does add_task signal.
  bool waiting_;
  fifo<entry> tasks;
  // Tasks waiting for their time, in the order they fall due; seldom any.
  struct delayed_task {
    std::chrono::steady_clock::time_point due;
    std::function<void()> run;
  };
  std::vector<delayed_task> delayed_;
  // The queue could not grow for a delayed task: none enters before this
  // time. The failure has been logged since the last one entered.
  std::chrono::steady_clock::time_point admit_after_{};
  bool admit_failed_ = false;
};
