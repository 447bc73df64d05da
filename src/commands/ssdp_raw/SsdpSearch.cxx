/*
 * Sends one multicast search datagram and passes each acceptable answer to a handler until the
 * window closes. The two public searches differ in their datagram and handler; both go through
 * multicastSearch, which runs search on a strand of its own and waits for it. search binds, sends
 * and then loops over receiveBefore, where a timer cancels the pending receive at the deadline.
 * Bind and send failures end the search with an exception, while receive and handler errors are
 * printed and the loop goes on.
 */
#include "commands/ssdp_raw/SsdpSearch.hxx"

#include "commands/ssdp_raw/SsdpAnswer.hxx"
#include "net/ConsoleLine.hxx"
#include "net/ListenSocket.hxx"
#include "net/LocalAddresses.hxx"
#include "net/SsdpSocket.hxx"
#include "base/Utf8.hxx"
#include "shell/CommandFailure.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace korvel::ssdp_raw {

namespace asio = boost::asio;
using asio::ip::udp;
using net::printErr;
using net::printOut;

namespace {

// Receives one datagram into `buffer` unless `deadline` passes first; nothing for a time-out.
asio::awaitable<std::optional<std::size_t>> receiveBefore(udp::socket& socket, asio::steady_timer& timer,
                                                          std::chrono::steady_clock::time_point deadline,
                                                          asio::mutable_buffer buffer, udp::endpoint& sender,
                                                          boost::system::error_code& ec) {
  bool timedOut = false;
  timer.expires_at(deadline);
  timer.async_wait([&socket, &timedOut](boost::system::error_code waitError) {
    // An error here means that the wait was cancelled because the receive ended first, so the
    // socket must be left alone.
    if (waitError) return;
    timedOut = true;
    boost::system::error_code ignored;
    socket.cancel(ignored);
  });
  const auto n = co_await socket.async_receive_from(buffer, sender, asio::redirect_error(asio::use_awaitable, ec));
  timer.cancel();
  // A timer handler that was already queued on this strand runs before this post completes, so
  // it never outlives the flag and the socket that it refers to.
  co_await asio::post(socket.get_executor(), asio::use_awaitable);
  // Both conditions count: a datagram that arrived just as the timer fired has no error and is
  // still returned, and an abort that the timer did not cause stays an error for the caller.
  if (timedOut && ec == asio::error::operation_aborted) co_return std::nullopt;
  co_return n;
}

// The datagram and the handler are taken by value so that they live in the coroutine frame across
// its suspensions.
asio::awaitable<void> search(shell::Events& events, std::string datagram, AnswerHandler onAnswer) {
  asio::ip::address_v4 local = asio::ip::address_v4::any();
  try {
    local = net::defaultRouteIpv4();
  } catch (const std::exception&) {
    // Without a default route the search goes out from every interface's address.
  }
  // Port 0 lets the system choose the port that answers return to.
  const udp::endpoint bindAddress(local, 0);
  const std::string bindText = net::endpointText(bindAddress);
  printOut("Multicast: Binding to local interface " + bindText);

  udp::socket socket(co_await asio::this_coro::executor);
  const auto setup = net::openSsdpSearcher(socket, bindAddress);
  if (setup.error) throw shell::CommandFailure(net::bindFailureText(bindText, setup.error.message()));
  if (setup.optionError) printErr("Multicast: Warning - Failed to set multicast TTL: " + setup.optionError.message());

  boost::system::error_code ec;
  co_await socket.async_send_to(asio::buffer(datagram), net::ssdpMulticastEndpoint(),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    const std::string text = "Failed to send M-SEARCH multicast packet: " + ec.message();
    printErr(text);
    // A failing emit is only printed, so the caller still gets the send failure thrown below.
    try {
      events.emit("ssdp-error", text);
    } catch (const std::exception& e) {
      printErr(std::string("Failed to emit ssdp-error: ") + e.what());
    }
    throw shell::CommandFailure(text);
  }

  // Fixed once, after the send: the receives share this deadline, so an arriving answer does not
  // restart the 5 s.
  const auto deadline = std::chrono::steady_clock::now() + kSearchWindow;
  asio::steady_timer timer(socket.get_executor());
  std::array<char, 2048> buffer;
  while (std::chrono::steady_clock::now() < deadline) {
    buffer.fill(0);
    udp::endpoint sender;
    const auto n = co_await receiveBefore(socket, timer, deadline, asio::buffer(buffer), sender, ec);
    if (!n) break;
    if (ec) {
      printErr("Multicast socket receive error: " + ec.message());
      continue;
    }
    const std::string_view text(buffer.data(), *n);
    // Parsing decodes without checking, and the JSON dump would throw on invalid UTF-8.
    if (!base::isValidUtf8(text)) continue;
    const auto answer = parseSsdpAnswer(text);
    if (answer.location.empty() || !answerIsFromItsLocation(answer.location, sender.address())) continue;
    try {
      onAnswer(answer, sender.address());
    } catch (const std::exception& e) {
      printErr(std::string("Failed to emit an SSDP answer: ") + e.what());
    }
  }
}

}  // namespace

// GCC 12 destroys a temporary with a destructor twice when it is part of a co_await expression,
// so what the awaited calls are given is built beforehand, as named locals.
asio::awaitable<void> multicastSearch(asio::io_context& io, shell::Events& events, std::string_view datagram,
                                      AnswerHandler onAnswer) {
  // The socket, its timer and the search share one strand, so the timer's cancel never races a
  // receive.
  auto strand = asio::make_strand(io);
  auto searching = search(events, std::string(datagram), std::move(onAnswer));
  // An awaitable starts lazily, so search first runs here, on the strand; an exception it throws
  // is rethrown to the caller.
  co_await asio::co_spawn(strand, std::move(searching), asio::use_awaitable);
}

asio::awaitable<void> searchRootDevices(asio::io_context& io, shell::Events& events) {
  // Capturing events by reference holds because the search is awaited to its end below. The search
  // target is not compared here, only passed on in the payload.
  AnswerHandler onAnswer = [&events](const SsdpAnswer& answer, const auto&) {
    events.emit("ssdp-response", ssdpResponseJson(answer));
  };
  co_await multicastSearch(io, events, kRootDeviceSearch, std::move(onAnswer));
}

asio::awaitable<void> searchExportServers(asio::io_context& io, shell::Events& events) {
  // If the listing fails, this stays empty and the search still runs, with no sender left out by
  // the address check below.
  std::vector<asio::ip::address> own;
  try {
    own = net::listLocalAddresses();
  } catch (const std::exception& e) {
    printErr(std::string("Multicast: Warning - This computer's addresses are unknown: ") + e.what());
  }
  AnswerHandler onAnswer = [&events, own = std::move(own)](const SsdpAnswer& answer, const asio::ip::address& sender) {
    // Compared exactly, case included, so an answer for another service type is dropped.
    if (answer.searchTarget != net::kExportServiceType) return;
    if (std::find(own.begin(), own.end(), sender) != own.end()) return;
    events.emit("korvel-server-found", nlohmann::json{{"location", answer.location}, {"code", ""}});
  };
  co_await multicastSearch(io, events, kExportServerSearch, std::move(onAnswer));
}

}  // namespace korvel::ssdp_raw
