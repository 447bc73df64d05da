#pragma once
// One slot of AppState: a mutex around an optional value, shared by reference count between the
// commands and the export server's handlers. The lock is held only for one take, swap or put.
#include "shell/CommandFailure.hxx"

#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace korvel::transfer {

template <class T>
class Slot {
 public:
  // Runs `f` on the slot's optional value under the lock. Throws shell::CommandFailure with
  // `lockError` when the lock cannot be taken.
  template <class F>
  decltype(auto) locked(const char* lockError, F&& f) {
    std::unique_lock lock(mutex_, std::defer_lock);
    try {
      lock.lock();
    } catch (const std::system_error&) {
      throw shell::CommandFailure(std::string(lockError));
    }
    return f(value_);
  }

  // Takes the value out, leaving the slot empty.
  std::optional<T> take(const char* lockError) {
    return locked(lockError, [](std::optional<T>& value) {
      std::optional<T> taken = std::move(value);
      value.reset();
      return taken;
    });
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace korvel::transfer
