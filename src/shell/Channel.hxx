#pragma once
// A streaming channel that the page created for one command call. Messages sent while the
// command runs reach the page in order, and all of them before the command's reply.
#include <nlohmann/json.hpp>
#include <memory>

namespace korvel::shell {

class Channel {
 public:
  virtual ~Channel() = default;
  // Thread-safe; never blocks on the page.
  virtual void send(const nlohmann::json& message) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace korvel::shell
