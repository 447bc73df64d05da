/*
 * Reads the text of a search answer, builds its event payload and judges whether its LOCATION
 * matches the sender. parseSsdpAnswer cuts the text into lines and trims names and values through
 * trimUnicodeSpace, which decodes UTF-8 at both ends. No state is kept between calls. The text
 * must be valid UTF-8 beforehand, since decodeAt does not check it and the JSON dump throws on bad
 * bytes.
 */
#include "commands/ssdp_raw/SsdpAnswer.hxx"

#include "net/LocalAddresses.hxx"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace korvel::ssdp_raw {

namespace {

bool isUnicodeSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point that starts at `i` and its length in bytes (the text is valid UTF-8).
std::pair<std::uint32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C2
  // A0 gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break space.
  std::uint32_t cp = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
    cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  return {cp, length};
}

std::string lowerAscii(std::string_view text) {
  // Header names only ever compare with ASCII names, and no other character lower-cases to an
  // ASCII letter of those names, so ASCII lower-casing finds exactly the same headers.
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    const auto [cp, length] = decodeAt(text, 0);
    if (!isUnicodeSpace(cp)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a multi-byte space
    // is decoded and removed whole.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const auto [cp, length] = decodeAt(text, start);
    if (!isUnicodeSpace(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

SsdpAnswer parseSsdpAnswer(std::string_view text) {
  SsdpAnswer answer;
  std::size_t begin = 0;
  // begin equals the size when the text ends in CR LF; that last line is empty and ends the loop.
  while (begin <= text.size()) {
    const auto end = text.find("\r\n", begin);
    const auto line = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    // Only the first colon divides, so those of a URL stay in the value. A status line such as
    // HTTP/1.1 200 OK has none and is passed over.
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string name = lowerAscii(trimUnicodeSpace(line.substr(0, colon)));
      const std::string value(trimUnicodeSpace(line.substr(colon + 1)));
      if (name == "location")
        answer.location = value;
      else if (name == "st")
        answer.searchTarget = value;
      else if (name == "server")
        answer.server = value;
      else if (name == "usn")
        answer.usn = value;
    }
    if (end == std::string_view::npos) break;
    begin = end + 2;
  }
  return answer;
}

std::string ssdpResponseJson(const SsdpAnswer& answer) {
  nlohmann::ordered_json json;
  json["location"] = answer.location;
  json["search_target"] = answer.searchTarget;
  json["server"] = answer.server;
  json["usn"] = answer.usn;
  return json.dump();
}

bool answerIsFromItsLocation(std::string_view location, const boost::asio::ip::address& sender) {
  if (!net::isLocalNetworkPeer(sender)) return false;
  constexpr std::string_view scheme = "http://";
  if (location.size() < scheme.size()) return false;
  std::string lowerScheme(location.substr(0, scheme.size()));
  for (auto& c : lowerScheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowerScheme != scheme) return false;
  std::string_view authority = location.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // [fe80::1]:80 gives fe80::1; the brackets keep the address's own colons apart from the
    // port's.
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  boost::system::error_code ec;
  // A host name fails to parse here and is refused without a lookup.
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  auto normal = [](boost::asio::ip::address a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
      return boost::asio::ip::address(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()));
    return a;
  };
  return normal(address) == normal(sender);
}

}  // namespace korvel::ssdp_raw
