/*
 * Reads, stores and deletes text secrets through libsecret's blocking calls, each item found by
 * its service and key. Every operation builds a fresh schema from the stored name and turns a
 * reported error into a SecretStoreUnavailable exception, so an absent item stays distinct from a
 * failed request.
 */
#include "wrap/secret/SecretStore.hxx"

#include <libsecret/secret.h>

namespace korvel::secret {

namespace {
// Keeps only a pointer into `name`, which must outlive it. With no flags set, lookups match the
// schema name too, so changing it hides items already stored.
struct Schema {
  SecretSchema schema{};
  explicit Schema(const std::string& name) {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
  }
};

// Takes ownership of `error`; the message is copied before the free.
[[noreturn]] void fail(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  throw SecretStoreUnavailable("Protected storage is not available (no Secret Service answered): " + message);
}
}  // namespace

SecretStore::SecretStore(std::string schema, std::string label)
    : schemaName_(std::move(schema)), label_(std::move(label)) {}

std::optional<std::string> SecretStore::get(const std::string& service, const std::string& key) const {
  Schema s(schemaName_);
  GError* error = nullptr;
  gchar* value =
      secret_password_lookup_sync(&s.schema, nullptr, &error, "service", service.c_str(), "key", key.c_str(), nullptr);
  if (error) fail(error);
  // Null without an error means nothing matched.
  if (!value) return std::nullopt;
  std::string out = value;
  secret_password_free(value);
  return out;
}

void SecretStore::set(const std::string& service, const std::string& key, const std::string& value) const {
  Schema s(schemaName_);
  GError* error = nullptr;
  std::string label = label_ + ": " + service + " " + key;
  // An item with the same attributes is replaced.
  if (!secret_password_store_sync(&s.schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                                  "service", service.c_str(), "key", key.c_str(), nullptr) ||
      error)
    fail(error);
}

bool SecretStore::remove(const std::string& service, const std::string& key) const {
  Schema s(schemaName_);
  GError* error = nullptr;
  gboolean removed =
      secret_password_clear_sync(&s.schema, nullptr, &error, "service", service.c_str(), "key", key.c_str(), nullptr);
  if (error) fail(error);
  // False when nothing matched.
  return removed;
}

}  // namespace korvel::secret
