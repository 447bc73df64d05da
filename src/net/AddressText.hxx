#pragma once
// Text forms of IP addresses: dotted decimal for IPv4, RFC 5952 for IPv6 (lower case, leading
// zeros dropped, the first longest run of two or more zero groups as "::", IPv4-mapped addresses
// as "::ffff:" and dotted decimal). Zone indexes are never part of the text. Never throws.
#include <boost/asio/ip/address.hpp>
#include <string>

namespace korvel::net {

std::string addressText(const boost::asio::ip::address& address);
std::string addressText(const boost::asio::ip::address_v6& address);

}  // namespace korvel::net
