#include "shell/plugins/SecretsPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "wrap/secret/SecretStore.hxx"

#include <boost/asio/post.hpp>

namespace korvel::shell {

bool SecretsPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  if (command != "store" && command != "load" && command != "delete") return false;
  std::string service, key, value;
  try {
    service = args.optionalText("service").value_or("korvel");
    key = args.text("key");
    if (key.empty()) throw CommandFailure(args.argumentError("key", "the key is empty"));
    if (command == "store") value = args.text("value");
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return true;
  }
  std::string schema = shell.context().config.identifier + ".Secret";
  std::string label = shell.context().product.name;
  // D-Bus round trips block: they run on the blocking pool.
  boost::asio::post(shell.runtime().blockingPool(), [=] {
    try {
      secret::SecretStore store(schema, label);
      if (command == "load") {
        auto v = store.get(service, key);
        reply.ok(v ? Json(*v) : Json(nullptr));
      } else if (command == "store") {
        store.set(service, key, value);
        reply.ok();
      } else {
        store.remove(service, key);
        reply.ok();
      }
    } catch (const std::exception& e) {
      reply.fail(std::string(e.what()));
    }
  });
  return true;
}

}  // namespace korvel::shell
