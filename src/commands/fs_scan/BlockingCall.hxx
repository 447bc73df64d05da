#pragma once
// Runs a function on the runtime's blocking pool and resumes the awaiting coroutine on its own
// executor with the result or the exception.
//
// Used in place of Runtime::onBlocking, whose closure built inside a co_await expression is
// destroyed twice by GCC 12 (a double free for any closure that owns a string). Every closure
// here is a named object.
#include "shell/Runtime.hxx"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <optional>
#include <type_traits>

namespace korvel::fs_scan {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> runBlocking(shell::Runtime& runtime, F f) {
  using R = std::invoke_result_t<F&>;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::exception_ptr error;
  auto initiation = [&](auto handler) {
    auto job = [&, handler = std::move(handler)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
        } else {
          result.emplace(f());
        }
      } catch (...) {
        error = std::current_exception();
      }
      auto ex = boost::asio::get_associated_executor(handler);
      boost::asio::post(ex, std::move(handler));
    };
    boost::asio::post(runtime.blockingPool(), std::move(job));
  };
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(initiation,
                                                                                      boost::asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

} // namespace korvel::fs_scan
