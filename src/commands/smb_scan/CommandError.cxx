/*
 * Builds the SMB error record; callers choose message and context, never the source.
 */
#include "commands/smb_scan/CommandError.hxx"

namespace korvel::smb_scan {

shell::Json commandError(const std::string& message, const std::string& context) {
  return {{"message", message}, {"source", kErrorSource}, {"context", context}};
}

}  // namespace korvel::smb_scan
