// The sends and the response callbacks under way on a connection.
#pragma once

#include <condition_variable>
#include <mutex>

// Internal to the library, complete here because vum_hix_connection holds
// it by value. Every call is made with the connection mutex held; each count
// has a condition of its own for the one waiter it has.
class vum_hix_call_count {
 public:
  // A send has taken the open client / has given it back.
  void send_began() { ++sends_; }
  void send_ended() {
    if (--sends_ == 0) {
      sends_done_.notify_all();
    }
  }
  // Until no send uses the client: a release of the client waits for it.
  void wait_for_sends(std::unique_lock<std::mutex>& lock) {
    sends_done_.wait(lock, [this] { return sends_ == 0; });
  }

  // A response callback is about to run / has returned.
  void response_began() { ++responses_; }
  void response_ended() {
    --responses_;
    response_done_.notify_all();
  }
  // Until `own` response callbacks are left, those that the caller runs
  // inside: the destructor waits for the others.
  void wait_for_responses(std::unique_lock<std::mutex>& lock, int own) {
    response_done_.wait(lock, [this, own] { return responses_ == own; });
  }

 private:
  int sends_ = 0;
  int responses_ = 0;
  std::condition_variable sends_done_;
  std::condition_variable response_done_;
};
