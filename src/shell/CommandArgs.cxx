/*
 * Turns the JSON body of a command call into typed values and any misfit into a CommandFailure.
 * Most readers get their member through require, which reports a bytes payload or a missing key,
 * then check the kind and hand a cause to fail, which wraps it with the key and the command name.
 * The references that require and member return point into the stored body, so they live no longer
 * than this object.
 */
#include "shell/CommandArgs.hxx"

#include <cmath>
#include <limits>

namespace korvel::shell {

CommandArgs::CommandArgs(std::string command, Json body, bool bytesPayload, ChannelResolver channels)
    : command_(std::move(command)),
      body_(std::move(body)),
      bytesPayload_(bytesPayload),
      channels_(std::move(channels)) {}

std::string CommandArgs::argumentError(std::string_view key, std::string_view cause) const {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command_).append("`: ").append(cause);
  return out;
}

void CommandArgs::fail(std::string_view key, std::string_view cause) const {
  throw CommandFailure(argumentError(key, cause));
}

// The bytes payload is checked first because such a call has no keys to look up. A body that is
// not an object counts as one without the key.
const Json& CommandArgs::require(std::string_view key) const {
  if (bytesPayload_)
    fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  if (body_.is_object()) {
    auto it = body_.find(key);
    if (it != body_.end()) return *it;
  }
  fail(key, "command " + command_ + " missing required key " + std::string(key));
}

namespace {
// The JSON library calls every number "number", so integers and floating point are told apart here
// for the error text.
std::string kindName(const Json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return "integer";
  if (v.is_number_float()) return "floating point";
  return v.type_name();
}
// Scalars are shown with their value, as in "invalid type: integer 5, expected a string"; arrays,
// objects and null only by their kind.
std::string mismatch(const Json& v, std::string_view expected) {
  std::string out = "invalid type: ";
  out += kindName(v);
  if (v.is_number() || v.is_string() || v.is_boolean()) out += " " + v.dump();
  out += ", expected ";
  out += expected;
  return out;
}
}  // namespace

std::string CommandArgs::text(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) fail(key, mismatch(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> CommandArgs::optionalText(std::string_view key) const {
  // Called only for its exception: with a bytes payload require never returns.
  if (bytesPayload_) require(key);
  if (!body_.is_object()) return std::nullopt;
  auto it = body_.find(key);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(key, mismatch(*it, "a string"));
  return it->get<std::string>();
}

bool CommandArgs::boolean(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_boolean()) fail(key, mismatch(v, "a boolean"));
  return v.get<bool>();
}

// Only an absent key gives the fallback. An explicit null is present and fails as a wrong kind,
// unlike in optionalText.
bool CommandArgs::booleanOr(std::string_view key, bool fallback) const {
  return body_.contains(key) ? boolean(key) : fallback;
}

namespace {
// An integral JSON number within [0, max]: parsed numbers are unsigned, literals may be signed.
std::optional<std::uint64_t> unsignedValue(const Json& v, std::uint64_t max) {
  // The unsigned test comes first because the library's integer test is true for unsigned numbers
  // as well.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= max) return u;
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0 && static_cast<std::uint64_t>(i) <= max) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}
}  // namespace

// An integer outside the range and a value of another kind get different texts: 65536 gives
// "invalid value: integer `65536`, expected u16", while 1.5 gives "invalid type: floating point
// 1.5, expected u16".
std::uint16_t CommandArgs::u16(std::string_view key) const {
  const Json& v = require(key);
  if (auto u = unsignedValue(v, 65535)) return static_cast<std::uint16_t>(*u);
  if (v.is_number_integer()) fail(key, "invalid value: integer `" + v.dump() + "`, expected u16");
  fail(key, mismatch(v, "u16"));
}

std::uint64_t CommandArgs::u64(std::string_view key) const {
  const Json& v = require(key);
  if (auto u = unsignedValue(v, std::numeric_limits<std::uint64_t>::max())) return *u;
  if (v.is_number_integer()) fail(key, "invalid value: integer `" + v.dump() + "`, expected u64");
  fail(key, mismatch(v, "u64"));
}

double CommandArgs::f64(std::string_view key) const {
  const Json& v = require(key);
  // Integers are accepted too, so 3 reads as 3.0.
  if (!v.is_number()) fail(key, mismatch(v, "f64"));
  return v.get<double>();
}

float CommandArgs::f32(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_number()) fail(key, mismatch(v, "f32"));
  return static_cast<float>(v.get<double>());
}

const Json& CommandArgs::member(std::string_view key) const { return require(key); }

ChannelPtr CommandArgs::channel(std::string_view key) const {
  const Json& v = require(key);
  // The page sends a channel as the text "__CHANNEL__:<id>".
  static constexpr std::string_view prefix = "__CHANNEL__:";
  if (v.is_string()) {
    auto s = v.get<std::string>();
    if (s.rfind(prefix, 0) == 0 && channels_) {
      try {
        std::size_t used = 0;
        auto id = std::stoull(s.substr(prefix.size()), &used);
        // The id must use up the rest of the text: "__CHANNEL__:12" leaves "12" and is looked up,
        // but "12x" stops after two of three characters and is refused. Missing digits, overflow,
        // an exception from the resolver and an unknown id all end in the same failure below.
        if (used == s.size() - prefix.size())
          if (auto ch = channels_(id)) return ch;
      } catch (const std::exception&) {
      }
    }
  }
  fail(key, "invalid value: " + v.dump() + ", expected a channel reference");
}

}  // namespace korvel::shell
