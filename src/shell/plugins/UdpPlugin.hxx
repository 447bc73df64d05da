#pragma once
// Plugin "udp": registered so that its commands answer; the interface opens no UDP sockets
// (discovery runs natively), so bind, send and unbind fail with "UDP sockets are not available
// to the page".
#include "shell/Plugin.hxx"

namespace korvel::shell {

class UdpPlugin : public Plugin {
 public:
  std::string_view name() const override { return "udp"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override {
    if (command != "bind" && command != "send" && command != "unbind") return false;
    reply.fail("UDP sockets are not available to the page");
    return true;
  }
};

}  // namespace korvel::shell
