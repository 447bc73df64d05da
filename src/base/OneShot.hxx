#pragma once
// A one-shot channel between a waiting request and the command that answers it: the sending end
// completes it once with a value, or closes it by being dropped; the receiving end waits for
// either, bounded by a time limit. The receiver waits on a strand; send and drop may come from
// any thread.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel::base {

// The value of a channel that carries none.
struct Signal {};

enum class WaitOutcome { Value, Dropped, TimedOut };

template <class T>
class OneShot {
  struct State {
    explicit State(boost::asio::any_io_executor executor) : timer(std::move(executor)) {}
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;
    boost::asio::steady_timer timer;  // touched only on the receiver's strand
  };

  // Wakes the receiver on its strand: a wait that has begun ends, one that has not yet begun
  // ends at once.
  static void wake(const std::shared_ptr<State>& state) {
    boost::asio::post(state->timer.get_executor(),
                      [state] { state->timer.expires_at(std::chrono::steady_clock::time_point::min()); });
  }

 public:
  class Receiver;

  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // Completes the channel; a receiver that is gone is not told of it.
    void send(T value) {
      auto state = std::move(state_);
      if (!state) return;
      {
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
      }
      wake(state);
    }
    bool belongsTo(const Receiver& receiver) const noexcept { return state_ && state_ == receiver.state_; }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void drop() noexcept {
      auto state = std::move(state_);
      if (!state) return;
      {
        std::lock_guard lock(state->mutex);
        state->closed = true;
      }
      wake(state);
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    // Waits for the value, the sender's drop, or the time limit, whichever comes first. Must be
    // awaited on the strand that the channel was made with.
    template <class Rep, class Period>
    boost::asio::awaitable<std::pair<WaitOutcome, std::optional<T>>> wait(std::chrono::duration<Rep, Period> limit) {
      state_->timer.expires_after(limit);
      if (auto done = outcome(false)) co_return *done;
      boost::system::error_code ec;
      co_await state_->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      co_return *outcome(true);
    }

   private:
    friend class OneShot;
    friend class Sender;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<std::pair<WaitOutcome, std::optional<T>>> outcome(bool waited) {
      std::lock_guard lock(state_->mutex);
      if (state_->value) return std::pair{WaitOutcome::Value, state_->value};
      if (state_->closed) return std::pair{WaitOutcome::Dropped, std::optional<T>()};
      if (waited) return std::pair{WaitOutcome::TimedOut, std::optional<T>()};
      return std::nullopt;
    }
    std::shared_ptr<State> state_;
  };

  // `executor`: the strand that the receiver will wait on.
  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor) {
    auto state = std::make_shared<State>(std::move(executor));
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace korvel::base
