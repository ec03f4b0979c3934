#include "worker_block_cache.h"

#include <new>

worker_block_cache::~worker_block_cache() { release_kept(); }

void worker_block_cache::release_kept() {
  while (kept_ > 0) {
    ::operator delete(blocks_[--kept_], kept_size_);
  }
}

void* worker_block_cache::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (kept_ > 0 && bytes == kept_size_ && alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return blocks_[--kept_];
  }
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return ::operator new(bytes, std::align_val_t(alignment));
  }
  return ::operator new(bytes);
}

void worker_block_cache::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p, bytes, std::align_val_t(alignment));
    return;
  }
  if (bytes != kept_size_) {
    // The chunks of the queues all have one size; a map that grew and was
    // given back has another. Keep the latest size.
    release_kept();
    kept_size_ = bytes;
  }
  if (kept_ < kMaxKept) {
    blocks_[kept_++] = p;
    return;
  }
  ::operator delete(p, bytes);
}
