#pragma once
// Secrets in the desktop's Secret Service (libsecret), one per key, under the application's own
// schema. Every call blocks on D-Bus: run it off the main thread. When no Secret Service answers
// the calls throw SecretStoreUnavailable; nothing is ever kept anywhere else.
#include <optional>
#include <stdexcept>
#include <string>

namespace korvel::secret {

class SecretStoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  // `schema` names the secrets' schema, e.g. "org.korvel.Secret"; `label` prefixes item labels.
  SecretStore(std::string schema, std::string label);
  // A secret is named by a service (the area that keeps it) and a key within that service.
  std::optional<std::string> get(const std::string& service, const std::string& key) const;
  void set(const std::string& service, const std::string& key, const std::string& value) const;
  // True when a secret was removed.
  bool remove(const std::string& service, const std::string& key) const;

 private:
  std::string schemaName_;
  std::string label_;
};

}  // namespace korvel::secret
