#pragma once
// Named events from native code to the page (`listen` in the interface).
#include <nlohmann/json.hpp>
#include <string_view>

namespace korvel::shell {

class Events {
 public:
  virtual ~Events() = default;
  // Thread-safe; delivered on the GTK main thread in the order of the calls.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace korvel::shell
