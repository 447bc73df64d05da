#include "shell/plugins/ResourcesPlugin.hxx"

namespace korvel::shell {

bool ResourcesPlugin::invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  if (command != "close") return false;
  try {
    auto rid = args.u64("rid");
    if (rid > UINT32_MAX || !resources_->close(static_cast<std::uint32_t>(rid)))
      throw CommandFailure("resource id " + std::to_string(rid) + " is invalid");
    reply.ok();
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
  }
  return true;
}

}  // namespace korvel::shell
