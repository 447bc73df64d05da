#pragma once
// The error record of the SMB commands, {message, source, context}, thrown as the rejection value
// of a command call.
#include "shell/CommandFailure.hxx"

#include <string>

namespace korvel::smb_scan {

inline constexpr const char* kErrorSource = "native";
inline constexpr const char* kErrorContext = "smb_scan";

// {"message", "source", "context"} with the fixed source word.
shell::Json commandError(const std::string& message, const std::string& context = kErrorContext);

class SmbCommandError : public shell::CommandFailure {
 public:
  explicit SmbCommandError(const std::string& message)
      : shell::CommandFailure(commandError(message)), message_(message) {}
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace korvel::smb_scan
