#pragma once
// An asynchronous mutual-exclusion lock for coroutines on Boost.Asio: a task that waits is
// suspended, not its thread, and the lock may be held across waits. Waiters are served in the
// order they came. AsyncLocked<T> is a value that is only reachable through its lock.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>

namespace korvel::base {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }

   private:
    AsyncMutex* m_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Suspends until the lock is free, then holds it until the guard goes.
  boost::asio::awaitable<Guard> lock() {
    {
      std::lock_guard g(m_);
      if (!locked_) {
        locked_ = true;
        co_return Guard(this);
      }
    }
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this](auto handler) {
          std::unique_lock g(m_);
          if (!locked_) {  // released between the first look and now
            locked_ = true;
            g.unlock();
            auto ex = boost::asio::get_associated_executor(handler);
            boost::asio::post(ex, std::move(handler));
            return;
          }
          waiters_.push_back(std::make_unique<Waiter<decltype(handler)>>(std::move(handler)));
        },
        boost::asio::use_awaitable);
    co_return Guard(this);  // ownership was handed over by unlock()
  }

 private:
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void resume() = 0;
  };
  template <class H>
  struct Waiter final : WaiterBase {
    explicit Waiter(H h) : handler(std::move(h)) {}
    void resume() override {
      auto ex = boost::asio::get_associated_executor(handler);
      boost::asio::post(ex, std::move(handler));
    }
    H handler;
  };

  // Hands the lock straight to the first waiter, or frees it.
  void unlock() {
    std::unique_ptr<WaiterBase> next;
    {
      std::lock_guard g(m_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next->resume();
  }

  std::mutex m_;
  bool locked_ = false;
  std::deque<std::unique_ptr<WaiterBase>> waiters_;
};

template <class T>
class AsyncLocked {
 public:
  class Access {
   public:
    Access(AsyncMutex::Guard guard, T& value) : guard_(std::move(guard)), value_(&value) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  boost::asio::awaitable<Access> lock() { co_return Access(co_await mutex_.lock(), value_); }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace korvel::base
