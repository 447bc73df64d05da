#pragma once
// A plugin registered by name whose commands the interface does not call.
#include "shell/Plugin.hxx"

#include <string>

namespace korvel::shell {

class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace korvel::shell
