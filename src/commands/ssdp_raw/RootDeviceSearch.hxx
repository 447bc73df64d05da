#pragma once
// The UPnP root-device search behind start_ssdp_raw_scan: one multicast M-SEARCH from a socket
// on the default route's address, then every answer with a LOCATION within the 5 s window as an
// `ssdp-response` event. Progress and failures are console lines beginning "Multicast".
#include "shell/Events.hxx"

#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <string_view>

namespace korvel::ssdp_raw {

// The 101-byte search for root devices.
inline constexpr std::string_view kRootDeviceSearch =
    "M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\nST: upnp:rootdevice\r\nMX: "
    "2\r\n\r\n";
inline constexpr std::chrono::seconds kSearchWindow{5};

// Runs one search on a strand of its own and ends when the window has closed. Throws
// shell::CommandFailure with "Failed to bind socket to {}: {}" or "Failed to send M-SEARCH
// multicast packet: {}" (the latter also emitted as `ssdp-error`).
boost::asio::awaitable<void> searchRootDevices(boost::asio::io_context& io, shell::Events& events);

}  // namespace korvel::ssdp_raw
