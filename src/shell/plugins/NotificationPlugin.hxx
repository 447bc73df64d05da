#pragma once
// Plugin "notification": registered so that its commands answer, but Korvel shows no desktop
// notifications. The permission queries (is_permission_granted -> false; permission_state,
// check_permissions, request_permission -> "denied") and the lists (get_active, get_pending,
// list_channels -> []) answer; every command that would show or change a notification fails
// with "notifications are not available".
#include "shell/Plugin.hxx"

namespace korvel::shell {

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

}  // namespace korvel::shell
