/*
 * Reads the system's interface list and derives addresses from it. One path collects, sorts and
 * deduplicates the addresses, and the LAN choice ranks that result by private range. The
 * default-route choice instead takes interface names from the kernel's route table and looks them
 * up in a fresh interface list. The peer check at the end works on the address bytes alone and
 * queries nothing.
 */
#include "net/LocalAddresses.hxx"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace korvel::net {

namespace ip = boost::asio::ip;

namespace {

struct IfaddrsFree {
  void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsFree>;

IfaddrsList queryInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw InterfaceQueryError(errno);
  return IfaddrsList(list);
}

// The address of one entry without its zone index, or nothing for other families.
std::optional<ip::address> entryAddress(const ifaddrs& entry) {
  // getifaddrs may list an interface without an address, so the pointer has to be tested before
  // its family is read.
  if (entry.ifa_addr == nullptr) return std::nullopt;
  if (entry.ifa_addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
    return ip::address(ip::address_v4(ntohl(in->sin_addr.s_addr)));
  }
  if (entry.ifa_addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
    // Built from the bytes alone, the address has scope 0, so the same link-local address on two
    // interfaces compares equal and is merged in listLocalAddresses().
    return ip::address(ip::address_v6(bytes));
  }
  return std::nullopt;
}

bool numericLess(const ip::address& a, const ip::address& b) {
  if (a.is_v4() != b.is_v4()) return a.is_v4();
  if (a.is_v4()) return a.to_v4().to_uint() < b.to_v4().to_uint();
  return a.to_v6().to_bytes() < b.to_v6().to_bytes();
}

// A lower rank is preferred; -1 marks an address outside the three private ranges, which
// pickLanIpv4() skips.
int lanRank(const ip::address_v4& address) {
  const auto bytes = address.to_bytes();
  if (bytes[0] == 192 && bytes[1] == 168) return 0;
  if (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31) return 1;
  if (bytes[0] == 10) return 2;
  return -1;
}

}  // namespace

InterfaceQueryError::InterfaceQueryError(int systemError)
    : std::runtime_error(std::string("An error occurred executing the underlying strategy error.\n") +
                         std::strerror(systemError)) {}

std::vector<ip::address> listLocalAddresses() {
  const auto list = queryInterfaces();
  std::vector<ip::address> addresses;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (auto address = entryAddress(*entry)) addresses.push_back(*address);
  }
  std::sort(addresses.begin(), addresses.end(), numericLess);
  // std::unique removes only neighbouring duplicates, so it depends on the sort above.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

ip::address_v4 pickLanIpv4(std::span<const ip::address> addresses) {
  std::optional<ip::address_v4> best;
  int bestRank = 3;
  for (const auto& address : addresses) {
    if (!address.is_v4()) continue;
    const auto v4 = address.to_v4();
    const int rank = lanRank(v4);
    if (rank < 0) continue;
    if (rank < bestRank || (rank == bestRank && v4.to_uint() < best->to_uint())) {
      best = v4;
      bestRank = rank;
    }
  }
  if (!best) throw NoAddressFound("No LAN IP found");
  return *best;
}

ip::address_v4 pickLanIpv4() {
  const auto addresses = listLocalAddresses();
  return pickLanIpv4(addresses);
}

std::vector<std::string> defaultRouteInterfaces(const std::string& routeTable) {
  std::vector<std::string> names;
  std::istringstream lines(routeTable);
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination;
    if (!(fields >> name >> destination)) continue;
    // The table writes destinations in hexadecimal, so eight zeros mean 0.0.0.0. An interface with
    // several such rows is listed once.
    if (destination == "00000000" && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

ip::address_v4 defaultRouteIpv4() {
  std::ifstream file("/proc/net/route");
  if (!file) throw InterfaceQueryError(errno);
  std::stringstream table;
  table << file.rdbuf();
  const auto candidates = defaultRouteInterfaces(table.str());

  const auto list = queryInterfaces();
  // The order of the interface list decides here, not that of the route table: the first IPv4
  // entry whose name is among the candidates is returned.
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // An address label such as "eth0:1" belongs to the interface "eth0".
    std::string_view name(entry->ifa_name);
    name = name.substr(0, name.find(':'));
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) continue;
    // The family was checked above, so entryAddress() surely holds an IPv4 value.
    return entryAddress(*entry)->to_v4();
  }
  throw NoAddressFound("The Local IP Address wasn't available in the network interfaces list/table");
}

bool isLocalNetworkPeer(const boost::asio::ip::address& address) {
  if (address.is_v6()) {
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return isLocalNetworkPeer(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    auto b = v6.to_bytes();
    return v6.is_loopback() || v6.is_link_local() || (b[0] & 0xFE) == 0xFC;  // fc00::/7
  }
  auto b = address.to_v4().to_bytes();
  // Masking with 0xF0 keeps second bytes 16 to 31: 20 gives 16 and matches, 32 stays 32 and does
  // not.
  return b[0] == 127 || b[0] == 10 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
         (b[0] == 192 && b[1] == 168);
}

}  // namespace korvel::net
