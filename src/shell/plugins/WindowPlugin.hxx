#pragma once
// "plugin:window|...": what the interface may do with its window "main" (hide, close, show,
// focus, minimise, maximise, centre) and the read-only queries. Commands that would move,
// resize or retitle the window are not granted and not built. Arguments: {label} names the
// window; only "main" exists.
#include "shell/Plugin.hxx"

namespace korvel::shell {

class WindowPlugin : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

// "plugin:app|...": product name, version, identifier and the like.
class AppPlugin : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

// "plugin:event|...": page events are delivered inside the page itself; the native side only
// acknowledges the subscriptions.
class EventPlugin : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

}  // namespace korvel::shell
