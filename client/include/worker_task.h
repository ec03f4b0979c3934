// The task of the library's worker: a callable stored in place.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// A callable of at most `kCapacity` bytes, aligned no more than a pointer
// and moved without throwing, such as the transport's report task or a
// std::function. Empty when default-built or built from an empty
// std::function.
class worker_task {
 public:
  static constexpr std::size_t kCapacity = 4 * sizeof(void*);
  template <typename F>
  static constexpr bool fits =
      sizeof(F) <= kCapacity &&
      alignof(F) <= alignof(void*) && std::is_nothrow_move_constructible_v<F>;

  worker_task() noexcept = default;
  template <typename F, typename Fn = std::decay_t<F>,
            std::enable_if_t<fits<Fn> && !std::is_same_v<Fn, worker_task>, int> = 0>
  explicit worker_task(F&& f) {
    if constexpr (std::is_same_v<Fn, std::function<void()>>) {
      if (!f) return;
    }
    ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
    manage_ = &manage_as<Fn>;
  }
  worker_task(worker_task&& other) noexcept { take(other); }
  worker_task& operator=(worker_task&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  ~worker_task() { reset(); }

  explicit operator bool() const noexcept { return manage_ != nullptr; }
  // Calls a task that is not empty.
  void operator()() { manage_(op::call, this, nullptr); }

 private:
  enum class op { call, move_to, destroy };
  template <typename Fn>
  static void manage_as(op o, worker_task* self, worker_task* to) {
    Fn* fn = std::launder(reinterpret_cast<Fn*>(self->storage_));
    switch (o) {
      case op::call:
        (*fn)();
        break;
      case op::move_to:
        ::new (static_cast<void*>(to->storage_)) Fn(std::move(*fn));
        fn->~Fn();
        break;
      case op::destroy:
        fn->~Fn();
        break;
    }
  }
  void take(worker_task& other) noexcept {
    if (other.manage_ != nullptr) {
      other.manage_(op::move_to, &other, this);
      manage_ = other.manage_;
      other.manage_ = nullptr;
    }
  }
  void reset() noexcept {
    if (manage_ != nullptr) {
      manage_(op::destroy, this, nullptr);
      manage_ = nullptr;
    }
  }

  alignas(void*) unsigned char storage_[kCapacity];
  void (*manage_)(op, worker_task*, worker_task*) = nullptr;
};
