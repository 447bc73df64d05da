#pragma once
// The value a command call is rejected with: a text for most commands, an object for the SMB
// commands' error record. Thrown by command bodies and by the argument reader.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace korvel::shell {

using Json = nlohmann::json;

class CommandFailure : public std::runtime_error {
 public:
  explicit CommandFailure(const std::string& text) : std::runtime_error(text), value_(text) {}
  explicit CommandFailure(const char* text) : CommandFailure(std::string(text)) {}
  explicit CommandFailure(Json value)
      : std::runtime_error(value.is_string() ? value.get<std::string>() : value.dump()), value_(std::move(value)) {}
  const Json& value() const noexcept { return value_; }

 private:
  Json value_;
};

}  // namespace korvel::shell
