#pragma once
// The SSDP searches: one multicast M-SEARCH from a socket on the default route's address, then
// every answer within the 5 s window whose LOCATION lies at its sender's own address is handed
// on as an event. Progress and failures are console lines beginning "Multicast".
#include "commands/ssdp_raw/SsdpAnswer.hxx"
#include "net/ExportServiceType.hxx"
#include "shell/Events.hxx"

#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <string_view>

namespace korvel::ssdp_raw {

// The 101-byte search for root devices.
inline constexpr std::string_view kRootDeviceSearch =
    "M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\nST: upnp:rootdevice\r\nMX: "
    "2\r\n\r\n";
// The search for Korvel export servers, by the service type their responders answer.
inline constexpr std::string_view kExportServerSearch =
    "M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\nST: "
    "urn:korvel-org:service:export:1\r\nMX: 2\r\n\r\n";
static_assert(kExportServerSearch.find(net::kExportServiceType) != std::string_view::npos);
inline constexpr std::chrono::seconds kSearchWindow{5};

// Each answer that passed the checks above, with its sender; it may throw, which is printed and
// skipped.
using AnswerHandler = std::function<void(const SsdpAnswer&, const boost::asio::ip::address&)>;

// Runs one search on a strand of its own and ends when the window has closed. Throws
// shell::CommandFailure with "Failed to bind socket to {}: {}" or "Failed to send M-SEARCH
// multicast packet: {}" (the latter also emitted as `ssdp-error`).
boost::asio::awaitable<void> multicastSearch(boost::asio::io_context& io, shell::Events& events,
                                             std::string_view datagram, AnswerHandler onAnswer);

// start_ssdp_raw_scan: every root device's answer as an `ssdp-response` event.
boost::asio::awaitable<void> searchRootDevices(boost::asio::io_context& io, shell::Events& events);

// start_korvel_server_scan: every other computer's export server answer as a `korvel-server-found`
// event {"location": its sync export address, "code": ""}; this computer's own server is left
// out. The answers carry no pairing code: the user types the one the other screen shows.
boost::asio::awaitable<void> searchExportServers(boost::asio::io_context& io, shell::Events& events);

}  // namespace korvel::ssdp_raw
