/*
 * Reads one HTTP request and writes its answer on the same socket, with a deadline armed around
 * each transfer. The request takes what it needs from the parsed header at once and leaves the
 * body unread until readBody. The responder goes either through send, or through beginBody,
 * writeBody and endBody in that order. Its `started_` and `complete_` flags enforce that order
 * and, with `bodyRead_` and `keepAlive_`, tell the connection loop whether another request may
 * follow.
 */
#include "net/HttpExchange.hxx"

#include "base/PercentDecode.hxx"

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>

#include <charconv>

namespace korvel::net {

namespace asio = boost::asio;
using asio::use_awaitable;

// The header is copied because readBody moves the parser away, while handlers may still ask for
// headers afterwards. The socket, deadline, buffer and parser are only referenced and must outlive
// the request.
HttpRequest::HttpRequest(asio::ip::tcp::socket& socket, IoDeadline& deadline, boost::beast::flat_buffer& buffer,
                         http::request_parser<http::empty_body>& parser)
    : socket_(socket), deadline_(deadline), buffer_(buffer), parser_(parser), header_(parser.get().base()) {
  std::string_view target = header_.target();
  // An absolute-form target ("http://host/path") names its path after the authority.
  if (!target.empty() && target.front() != '/') {
    const auto scheme = target.find("://");
    if (scheme != std::string_view::npos) {
      const auto slash = target.find('/', scheme + 3);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
  }
  const auto question = target.find('?');
  path_ = std::string(target.substr(0, question));
  if (question != std::string_view::npos) query_ = std::string(target.substr(question + 1));
  const auto& message = parser.get();
  const auto length = header_.find(http::field::content_length);
  hasBody_ = message.chunked() || (length != header_.end() && length->value() != "0");
  keepAlive_ = message.keep_alive();
  bodyRead_ = !hasBody_;
}

std::optional<std::string_view> HttpRequest::headerValue(std::string_view name) const {
  const auto it = header_.find(name);
  if (it == header_.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::string> HttpRequest::queryParameter(std::string_view name) const {
  std::string_view rest = query_;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const auto equals = pair.find('=');
    const auto key = pair.substr(0, equals);
    // The key is decoded before the comparison, so an escaped name matches too. For "a=1&b",
    // asking for b gives empty text, while asking for c gives nothing.
    if (base::percentDecodeQuery(key) != name) continue;
    return equals == std::string_view::npos ? std::string() : base::percentDecodeQuery(pair.substr(equals + 1));
  }
  return std::nullopt;
}

const std::string& HttpRequest::param(std::string_view name) const {
  const auto it = params_.find(name);
  if (it == params_.end()) throw std::out_of_range("no path parameter " + std::string(name));
  return it->second;
}

// If the socket can no longer name its peer, this returns a default endpoint and does not throw.
asio::ip::tcp::endpoint HttpRequest::remoteEndpoint() const {
  boost::system::error_code ec;
  return socket_.remote_endpoint(ec);
}

asio::awaitable<std::string> HttpRequest::readBody(std::size_t limit) {
  if (bodyAsked_) throw std::logic_error("request body read twice");
  // Set before any check, so a failed read also bars a second one: the parser may have been moved
  // from by then.
  bodyAsked_ = true;
  if (!hasBody_) co_return std::string();
  // An announced length over the limit is refused before "100 Continue" would invite the peer to
  // send it. A chunked body has no length here and is caught by body_limit below.
  if (const auto length = parser_.content_length(); length && *length > limit) throw BodyTooLarge();
  const auto expect = header_.find(http::field::expect);
  if (expect != header_.end() && boost::beast::iequals(expect->value(), "100-continue")) {
    http::response<http::empty_body> proceed(http::status::continue_, header_.version());
    deadline_.armIo();
    co_await http::async_write(socket_, proceed, use_awaitable);
    deadline_.disarm();
  }
  // Beast lets a parser change its body type only before any of the body has been parsed. Body
  // bytes that arrived with the header are still in `buffer_`, so the reads must go on using it.
  http::request_parser<http::string_body> body(std::move(parser_));
  body.body_limit(limit);
  try {
    // Piece by piece, so a body that keeps arriving is read however slowly it comes.
    while (!body.is_done()) {
      deadline_.armIo();
      co_await http::async_read_some(socket_, buffer_, body, use_awaitable);
    }
    deadline_.disarm();
  } catch (const boost::system::system_error& e) {
    deadline_.disarm();
    if (e.code() == http::error::body_limit) throw BodyTooLarge();
    throw;
  }
  // Stays false when reading throws, so the connection is not reused with body bytes still
  // pending.
  bodyRead_ = true;
  co_return std::move(body.get().body());
}

HttpResponder::HttpResponder(asio::ip::tcp::socket& socket, IoDeadline& deadline, unsigned version, bool keepAlive,
                             bool head)
    : socket_(socket), deadline_(deadline), version_(version), keepAlive_(keepAlive), head_(head) {}

// Every write step re-arms the I/O time-out: a peer that takes the answer slowly is served, one
// that stops taking it is dropped.
template <class Serializer>
Awaitable HttpResponder::writeSerialized(Serializer& serializer, bool headerOnly) {
  // Splitting makes the serializer stop after the header, which is_header_done then reports.
  if (headerOnly) serializer.split(true);
  while (headerOnly ? !serializer.is_header_done() : !serializer.is_done()) {
    deadline_.armIo();
    co_await http::async_write_some(socket_, serializer, use_awaitable);
  }
  deadline_.disarm();
}

template <class Buffers>
Awaitable HttpResponder::writeBuffers(const Buffers& buffers) {
  // async_write consults progress() between its partial writes, so one large block needs no loop
  // here.
  co_await asio::async_write(socket_, buffers, deadline_.progress(), use_awaitable);
  deadline_.disarm();
}

Awaitable HttpResponder::send(http::response<http::string_body> response) {
  if (started_) throw std::logic_error("answer sent twice");
  // Set before the first write: if that write fails, the server sees an answer started but not
  // complete and closes, without trying to send a 500.
  started_ = true;
  response.version(version_);
  response.keep_alive(keepAlive_);
  // Runs for HEAD too, so Content-Length gives the size of the body that is then left out.
  response.prepare_payload();
  http::response_serializer<http::string_body> serializer(response);
  co_await writeSerialized(serializer, head_);
  complete_ = true;
}

Awaitable HttpResponder::sendText(http::status status, std::string body, std::string_view contentType) {
  http::response<http::string_body> response(status, version_);
  response.set(http::field::content_type, contentType);
  response.body() = std::move(body);
  co_await send(std::move(response));
}

Awaitable HttpResponder::sendStatus(http::status status) {
  co_await send(http::response<http::string_body>(status, version_));
}

Awaitable HttpResponder::beginBody(http::response_header<> header) {
  if (started_) throw std::logic_error("answer sent twice");
  started_ = true;
  header.version(version_);
  // Chooses how the peer finds the end of the body: by the given length, by chunks from HTTP/1.1
  // on, or by the close of the connection.
  if (const auto length = header.find(http::field::content_length); length != header.end()) {
    std::uint64_t value = 0;
    const auto text = length->value();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("bad Content-Length");
    remaining_ = value;
  } else if (version_ >= 11) {
    // A HEAD answer still announces chunked coding below, but no chunk may follow it.
    chunked_ = !head_;
  } else {
    keepAlive_ = false;  // an HTTP/1.0 body without a length ends with the connection
  }
  http::response<http::empty_body> message(std::move(header));
  if (!remaining_ && version_ >= 11) message.chunked(true);
  message.keep_alive(keepAlive_);
  http::response_serializer<http::empty_body> serializer(message);
  co_await writeSerialized(serializer, true);
}

Awaitable HttpResponder::writeBody(asio::const_buffer block) {
  if (!started_ || complete_) throw std::logic_error("body written outside a streamed answer");
  if (remaining_) {
    // Checked before anything is subtracted or sent: with 10 bytes announced and 8 written, a
    // block of 5 is refused whole and 2 remain.
    if (block.size() > *remaining_) throw std::logic_error("body longer than its Content-Length");
    *remaining_ -= block.size();
  }
  // An empty block must not reach make_chunk, because a chunk of size zero marks the end of a
  // chunked body. HEAD blocks are counted above but not sent.
  if (head_ || block.size() == 0) co_return;
  if (chunked_)
    co_await writeBuffers(http::make_chunk(block));
  else
    co_await writeBuffers(block);
}

Awaitable HttpResponder::endBody() {
  if (!started_ || complete_) throw std::logic_error("body ended outside a streamed answer");
  // With 10 bytes announced and 7 written, 3 remain and `complete_` stays false, so the server
  // closes the connection. HEAD is exempt, as its handler may skip the body altogether.
  if (remaining_ && *remaining_ != 0 && !head_) {
    keepAlive_ = false;  // fewer bytes than announced: the connection has to end the answer
    co_return;
  }
  if (chunked_) co_await writeBuffers(http::make_chunk_last());
  complete_ = true;
}

}  // namespace korvel::net
