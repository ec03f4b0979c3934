/*
 * Runs queued functions on one pthread, with a single mutex over the task queue, the buffer queue
 * and the wake lock pointer. add_task appends and signals; run takes the front task, calls it
 * unlocked, then locks again to free its buffer, drop the wake lock count and pop it. Stopping
 * lets the running task finish and leaves the rest unrun, so the destructor joins first and then
 * frees their buffers.
 */
#include "worker.h"

#include "vum_log.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

worker::worker()
    : running(true), thread(), unsuspendable(false), running_mem(nullptr) {
  std::strcpy(thread_status, "create");
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&cond, nullptr);
  int rc = pthread_create(&thread, nullptr, thread_execute, this);
  if (rc != 0) {
    // A throwing constructor gets no destructor call, so the mutex and condition are destroyed
    // here.
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
    throw std::system_error(rc, std::generic_category(), "could not start the worker thread");
  }
}

worker::~worker() {
  pthread_mutex_lock(&mutex);
  // Cleared under the mutex so that the thread cannot test the flag, miss the signal and then wait
  // forever.
  running.store(false, std::memory_order_release);
  pthread_cond_signal(&cond);
  pthread_mutex_unlock(&mutex);
  pthread_join(thread, nullptr);
  remaining_ind_mem_cleanup();
  wakelock.reset();
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

void* worker::thread_execute(void* p) {
  if (p == nullptr) {
    return nullptr;
  }
  worker* self = static_cast<worker*>(p);
  self->run();
  std::strcpy(self->thread_status, "exit");
  return self->thread_status;  // the thread's exit value
}

void worker::run() {
  while (running.load(std::memory_order_acquire)) {
    pthread_mutex_lock(&mutex);
    // Rechecked in a loop because a condition wait may wake spuriously.
    while (tasks.empty() && running.load(std::memory_order_acquire)) {
      pthread_cond_wait(&cond, &mutex);
    }
    pthread_mutex_unlock(&mutex);

    while (running.load(std::memory_order_acquire)) {
      pthread_mutex_lock(&mutex);
      // Only this thread removes tasks, and appending to the deque under the
      // queue does not move queued ones, so the reference stays valid.
      std::function<void()>* task = tasks.empty() ? nullptr : &tasks.front();
      pthread_mutex_unlock(&mutex);
      if (task == nullptr) {
        break;
      }

      // An empty function is skipped but still goes through the release and pop below.
      if (*task) {
        try {
          (*task)();
        } catch (const std::exception& e) {
          VUM_LOGE("task failed, %s", e.what());
        } catch (...) {
          VUM_LOGE("task failed, %s", "unknown exception");
        }
      }

      pthread_mutex_lock(&mutex);
      release_running_mem();
      if (wakelock) {
        wakelock->put(true);
      }
      // Popping destroys the task's captures with the mutex held, so their destructors must not
      // call back into the worker.
      tasks.pop();
      pthread_mutex_unlock(&mutex);
    }
  }
}

void worker::add_task(void* ind_mem_ptr, std::function<void()> task) {
  if (ind_mem_ptr != nullptr) {
    // The running task's buffer is the oldest queued one; mark it as the
    // running task's so that the worker can free it if the task does not.
    task = [this, inner = std::move(task)] {
      // With buffers a and c queued by the first and third of three tasks, the first marks a; once
      // a is gone, the third finds c in front.
      pthread_mutex_lock(&mutex);
      running_mem = ind_mem.empty() ? nullptr : ind_mem.front();
      pthread_mutex_unlock(&mutex);
      if (inner) {
        inner();
      }
    };
  }
  // Buffer and task go in under one lock, so concurrent callers cannot leave the two queues in
  // different orders.
  pthread_mutex_lock(&mutex);
  if (ind_mem_ptr != nullptr) {
    ind_mem.push(ind_mem_ptr);
  }
  if (wakelock) {
    wakelock->get();
  }
  tasks.push(std::move(task));
  pthread_cond_signal(&cond);
  pthread_mutex_unlock(&mutex);
}

void worker::ind_mem_free() {
  pthread_mutex_lock(&mutex);
  if (!ind_mem.empty()) {
    void* mem = ind_mem.front();
    ind_mem.pop();
    // Clearing the mark keeps release_running_mem from popping and freeing a second time.
    if (mem == running_mem) {
      running_mem = nullptr;
    }
    std::free(mem);
  }
  pthread_mutex_unlock(&mutex);
}

void worker::release_running_mem() {
  if (running_mem != nullptr) {
    // Still the oldest queued buffer: nothing frees buffers out of order.
    ind_mem.pop();
    std::free(running_mem);
    running_mem = nullptr;
  }
}

void worker::remaining_ind_mem_cleanup() {
  pthread_mutex_lock(&mutex);
  while (!ind_mem.empty()) {
    std::free(ind_mem.front());
    ind_mem.pop();
  }
  running_mem = nullptr;
  pthread_mutex_unlock(&mutex);
}

int worker::make_unsuspendable(std::string name) {
  if (unsuspendable) {
    VUM_LOGE("already set, must not set more than once");
    return -1;
  }
  unsuspendable = true;
  auto lock = std::make_unique<sns_wakelock>(std::move(name));
  // The thread and add_task test this pointer under the mutex, so it is installed under it too.
  pthread_mutex_lock(&mutex);
  wakelock = std::move(lock);
  pthread_mutex_unlock(&mutex);
  return 0;
}
