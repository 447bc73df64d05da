#pragma once
// One answer to an SSDP search: the four headers that the interface wants, parsed from the
// datagram's text, and the event payload made from them. Never throws but for memory.
#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>

namespace korvel::ssdp_raw {

struct SsdpAnswer {
  std::string location;
  std::string searchTarget;
  std::string server;
  std::string usn;
};

// Splits at CR LF only; for each line with a colon the name (before the first colon, trimmed of
// Unicode white space, lower-cased) selects LOCATION, ST, SERVER or USN, whose value (after the
// colon, trimmed) replaces the one kept so far. Other lines are ignored.
SsdpAnswer parseSsdpAnswer(std::string_view text);

// Compact JSON with the keys location, search_target, server, usn in this order.
std::string ssdpResponseJson(const SsdpAnswer& answer);

// Whether an answer is worth reading: its sender is on loopback, a link-local or a private
// address, and its LOCATION is an http address whose host is that same address as an IP literal
// (so one device cannot point the interface at another host).
bool answerIsFromItsLocation(std::string_view location, const boost::asio::ip::address& sender);

// `text` without Unicode white space at either end (UTF-8 in, UTF-8 out).
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace korvel::ssdp_raw
