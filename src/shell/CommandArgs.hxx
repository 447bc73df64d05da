#pragma once
// Reads the JSON arguments of one command call by key. Every reader throws CommandFailure with
// the argument-error text when the key is missing or its value has the wrong kind or range, so a
// command body never runs on bad arguments.
#include "shell/Channel.hxx"
#include "shell/CommandFailure.hxx"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {

class CommandArgs {
 public:
  // Turns the channel reference the page sent (its numeric id) into a channel.
  using ChannelResolver = std::function<ChannelPtr(std::uint64_t id)>;

  CommandArgs(std::string command, Json body, bool bytesPayload = false, ChannelResolver channels = {});

  const std::string& command() const noexcept { return command_; }
  const Json& body() const noexcept { return body_; }

  std::string text(std::string_view key) const;
  // A string, null or an absent key (null and absent both mean "not given").
  std::optional<std::string> optionalText(std::string_view key) const;
  bool boolean(std::string_view key) const;
  // A boolean, or `fallback` when the key is absent.
  bool booleanOr(std::string_view key, bool fallback) const;
  std::uint16_t u16(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  float f32(std::string_view key) const;
  double f64(std::string_view key) const;
  // The raw member, for records the command reads itself; throws when absent.
  const Json& member(std::string_view key) const;
  ChannelPtr channel(std::string_view key) const;

  // The argument-error text for `key` with the given cause.
  std::string argumentError(std::string_view key, std::string_view cause) const;

 private:
  const Json& require(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, std::string_view cause) const;

  std::string command_;
  Json body_;
  bool bytesPayload_;
  ChannelResolver channels_;
};

}  // namespace korvel::shell
