#pragma once
// The async runtime that task commands run on: a multi-threaded Boost.Asio io_context, plus a
// separate pool for blocking work (decoding, folder walks, libsmbclient, file reads).
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <exception>

#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvel::shell {

class Runtime {
 public:
  explicit Runtime(unsigned ioThreads = 0, unsigned blockingThreads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() noexcept { return io_; }
  boost::asio::thread_pool& blockingPool() noexcept { return blocking_; }

  // Runs `f` on the blocking pool and resumes the awaiting coroutine with its result (or its
  // exception). Blocks nothing on the async threads.
  // GCC 12 destroys a lambda temporary that owns values twice when it stands inside a co_await
  // expression: name the callable first (`auto job = [...]{...}; co_await onBlocking(std::move(job));`)
  // or capture only references.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> onBlocking(F f) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>)
      return initiateBlocking(std::move(f));
    else
      return unwrap<R>(initiateBlocking(std::move(f)));
  }

  // Stops the threads; pending work is dropped. Used by tests; the program never stops it.
  void shutdown();

 private:
  template <class R>
  static boost::asio::awaitable<R> unwrap(boost::asio::awaitable<std::optional<R>> pending) {
    co_return std::move(*co_await std::move(pending));
  }

  template <class F>
  auto initiateBlocking(F f) {
    using R = std::invoke_result_t<F>;
    using Signature =
        std::conditional_t<std::is_void_v<R>, void(std::exception_ptr), void(std::exception_ptr, std::optional<R>)>;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
        [this](auto handler, F work) {
          boost::asio::post(blocking_, [handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr error;
            if constexpr (std::is_void_v<R>) {
              try {
                work();
              } catch (...) {
                error = std::current_exception();
              }
              auto executor = boost::asio::get_associated_executor(handler);
              boost::asio::dispatch(executor, [handler = std::move(handler), error]() mutable { handler(error); });
            } else {
              std::optional<R> result;
              try {
                result.emplace(work());
              } catch (...) {
                error = std::current_exception();
              }
              auto executor = boost::asio::get_associated_executor(handler);
              boost::asio::dispatch(executor,
                                    [handler = std::move(handler), error, result = std::move(result)]() mutable {
                                      handler(error, std::move(result));
                                    });
            }
          });
        },
        boost::asio::use_awaitable, std::move(f));
  }

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

}  // namespace korvel::shell
