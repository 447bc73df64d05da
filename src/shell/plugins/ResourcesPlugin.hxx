#pragma once
// Plugin "resources" (the page's resource handles):
//   plugin:resources|close {rid: number} -> null   closes an open file or an HTTP request/body;
//                                                   fails with "resource id {rid} is invalid"
#include "shell/Plugin.hxx"
#include "shell/plugins/ResourceTable.hxx"

#include <memory>

namespace korvel::shell {

class ResourcesPlugin : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> resources) : resources_(std::move(resources)) {}
  std::string_view name() const override { return "resources"; }
  bool invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) override;

 private:
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace korvel::shell
