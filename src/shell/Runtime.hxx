#pragma once
// The async runtime that task commands run on: a multi-threaded Boost.Asio io_context, plus a
// separate pool for blocking work (decoding, folder walks, libsmbclient, file reads).
#include <utility> // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>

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
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> onBlocking(F f) {
    using R = std::invoke_result_t<F>;
    co_return co_await boost::asio::co_spawn(
        blocking_.get_executor(),
        [f = std::move(f)]() mutable -> boost::asio::awaitable<R> {
          if constexpr (std::is_void_v<R>) {
            f();
            co_return;
          } else {
            co_return f();
          }
        },
        boost::asio::use_awaitable);
  }

  // Stops the threads; pending work is dropped. Used by tests; the program never stops it.
  void shutdown();

private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

} // namespace korvel::shell
