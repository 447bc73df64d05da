#include "shell/plugins/SecretsPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "wrap/secret/SecretStore.hxx"

#include <boost/asio/post.hpp>

namespace korvel::shell {

namespace {

// What a call names: the secret's service and key, and the value it stores.
struct SecretRequest {
  std::string service, key, value;
};

struct SecretCommand {
  bool takesValue;
  // Runs on the blocking pool: the D-Bus round trips block.
  Json (*run)(secret::SecretStore& store, const SecretRequest& request);
};

Json loadSecret(secret::SecretStore& store, const SecretRequest& r) {
  auto v = store.get(r.service, r.key);
  return v ? Json(*v) : Json(nullptr);
}

Json storeSecret(secret::SecretStore& store, const SecretRequest& r) {
  store.set(r.service, r.key, r.value);
  return nullptr;
}

Json deleteSecret(secret::SecretStore& store, const SecretRequest& r) {
  store.remove(r.service, r.key);
  return nullptr;
}

const PluginCommands<SecretCommand> kCommands{
    {"store", {true, storeSecret}},
    {"load", {false, loadSecret}},
    {"delete", {false, deleteSecret}},
};

}  // namespace

bool SecretsPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  const SecretCommand* handler = kCommands.find(command);
  if (!handler) return false;
  SecretRequest request;
  try {
    request.service = args.optionalText("service").value_or("korvel");
    request.key = args.text("key");
    if (request.key.empty()) throw CommandFailure(args.argumentError("key", "the key is empty"));
    if (handler->takesValue) request.value = args.text("value");
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return true;
  }
  std::string schema = shell.context().config.identifier + ".Secret";
  std::string label = shell.context().product.name;
  boost::asio::post(shell.runtime().blockingPool(), [=] {
    try {
      secret::SecretStore store(schema, label);
      reply.ok(handler->run(store, request));
    } catch (const std::exception& e) {
      reply.fail(std::string(e.what()));
    }
  });
  return true;
}

}  // namespace korvel::shell
