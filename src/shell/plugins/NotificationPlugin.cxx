#include "shell/plugins/NotificationPlugin.hxx"

#include "shell/plugins/PluginCommands.hxx"

namespace korvel::shell {

namespace {

// Korvel shows no desktop notifications: the queries answer "none granted, none shown" and
// every request fails.
using NotificationCommand = Json (*)();

Json notGranted() { return false; }
Json denied() { return "denied"; }
Json noneShown() { return Json::array(); }
Json refused() { throw CommandFailure("notifications are not available"); }

const PluginCommands<NotificationCommand> kCommands{
    {"is_permission_granted", notGranted},
    {"permission_state", denied},
    {"check_permissions", denied},
    {"request_permission", denied},
    {"get_active", noneShown},
    {"get_pending", noneShown},
    {"list_channels", noneShown},
    {"batch", refused},
    {"cancel", refused},
    {"create_channel", refused},
    {"delete_channel", refused},
    {"notify", refused},
    {"register_action_types", refused},
    {"register_listener", refused},
    {"remove_active", refused},
    {"show", refused},
};

}  // namespace

bool NotificationPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  return kCommands.answer(command, reply);
}

}  // namespace korvel::shell
