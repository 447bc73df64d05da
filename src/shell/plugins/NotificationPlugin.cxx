#include "shell/plugins/NotificationPlugin.hxx"

#include <set>

namespace korvel::shell {

bool NotificationPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  static const std::set<std::string> refused{"batch",
                                             "cancel",
                                             "create_channel",
                                             "delete_channel",
                                             "notify",
                                             "register_action_types",
                                             "register_listener",
                                             "remove_active",
                                             "show"};
  if (command == "is_permission_granted")
    reply.ok(false);
  else if (command == "permission_state" || command == "check_permissions" || command == "request_permission")
    reply.ok("denied");
  else if (command == "get_active" || command == "get_pending" || command == "list_channels")
    reply.ok(Json::array());
  else if (refused.count(command))
    reply.fail("notifications are not available");
  else
    return false;
  return true;
}

}  // namespace korvel::shell
