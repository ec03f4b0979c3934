// The block cache of the library's worker queue.
#pragma once

#include <cstddef>
#include <memory_resource>

// Keeps a few of the blocks that a queue gives back for the next ones it
// needs, so that queueing and removing under the worker mutex seldom waits
// for the heap's own lock. Not thread-safe: used under the worker mutex, or
// by one thread once the worker thread has ended.
class worker_block_cache : public std::pmr::memory_resource {
 public:
  worker_block_cache() = default;
  ~worker_block_cache() override;
  worker_block_cache(const worker_block_cache&) = delete;
  worker_block_cache& operator=(const worker_block_cache&) = delete;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  // Gives every kept block back to the heap.
  void release_kept();

  static constexpr std::size_t kMaxKept = 8;
  std::size_t kept_size_ = 0;  // the size of every kept block
  std::size_t kept_ = 0;
  void* blocks_[kMaxKept];
};
