#pragma once
// One request of an HTTP connection and the writer of its answer. A handler gets both: it reads
// what it needs of the request (headers, path parameters, query, and the body only when it asks
// for it) and writes the answer itself, whole or as a stream of body blocks.
//
// Both objects live on the connection's strand and are used by one handler at a time; they are
// not thread-safe. Every awaitable here may throw boost::system::system_error when the peer goes
// away; the connection is closed then.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "net/IoDeadline.hxx"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::net {

namespace http = boost::beast::http;
using Awaitable = boost::asio::awaitable<void>;

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

// The request body was longer than the limit that the handler gave.
class BodyTooLarge : public std::runtime_error {
 public:
  BodyTooLarge() : std::runtime_error("length limit exceeded") {}
};

class HttpRequest {
 public:
  using Params = std::map<std::string, std::string, std::less<>>;

  HttpRequest(boost::asio::ip::tcp::socket& socket, IoDeadline& deadline, boost::beast::flat_buffer& buffer,
              http::request_parser<http::empty_body>& parser);

  // The method as sent (a HEAD request served by a GET route says HEAD).
  http::verb method() const { return header_.method(); }
  const http::request_header<>& header() const noexcept { return header_; }
  // A header's first value; nothing when absent. Names compare without regard to case.
  std::optional<std::string_view> headerValue(std::string_view name) const;
  // The target's path and query (the text after "?"), both undecoded.
  std::string_view path() const noexcept { return path_; }
  std::string_view query() const noexcept { return query_; }
  // The first query parameter of this name, percent-decoded ("+" as a blank).
  std::optional<std::string> queryParameter(std::string_view name) const;
  // The route's path parameters, percent-decoded; set by the router.
  const Params& params() const noexcept { return params_; }
  // Throws std::out_of_range for a name that the route does not have.
  const std::string& param(std::string_view name) const;
  void setParams(Params params) { params_ = std::move(params); }
  boost::asio::ip::tcp::endpoint remoteEndpoint() const;

  // Whether the request announces a body (a Content-Length above 0 or a chunked body).
  bool hasBody() const noexcept { return hasBody_; }
  // Whether the peer allows another request on this connection.
  bool keepAlive() const noexcept { return keepAlive_; }
  // Whether the whole body has been read (always true without a body), so the connection may
  // carry the next request.
  bool bodyRead() const noexcept { return bodyRead_; }
  // Reads the whole body, at most `limit` bytes; answers "100 Continue" first when the peer waits
  // for it. Throws BodyTooLarge when the body is longer (nothing more is read then), or
  // boost::system::system_error for a broken or malformed body. Call at most once.
  boost::asio::awaitable<std::string> readBody(std::size_t limit);

 private:
  boost::asio::ip::tcp::socket& socket_;
  IoDeadline& deadline_;
  boost::beast::flat_buffer& buffer_;
  http::request_parser<http::empty_body>& parser_;
  http::request_header<> header_;
  std::string path_;
  std::string query_;
  Params params_;
  bool hasBody_ = false;
  bool keepAlive_ = false;
  bool bodyRead_ = false;
  bool bodyAsked_ = false;
};

class HttpResponder {
 public:
  // `head`: the request was HEAD, so every body is left out (headers stay as for the GET).
  HttpResponder(boost::asio::ip::tcp::socket& socket, IoDeadline& deadline, unsigned version, bool keepAlive,
                bool head);

  bool isHead() const noexcept { return head_; }
  // Whether the status line has been sent, and whether the answer is complete.
  bool started() const noexcept { return started_; }
  bool complete() const noexcept { return complete_; }
  // Whether the connection may carry another request after this answer.
  bool keepAlive() const noexcept { return keepAlive_; }
  // Ends the connection after this answer.
  void closeAfter() noexcept { keepAlive_ = false; }

  // A whole answer; Content-Length is set from the body.
  Awaitable send(http::response<http::string_body> response);
  // A status with a text body of the given content type.
  Awaitable sendText(http::status status, std::string body, std::string_view contentType = kTextPlain);
  // A status with an empty body and no content type.
  Awaitable sendStatus(http::status status);

  // A streamed answer: the header first (with Content-Length when the handler knows it, else the
  // body goes chunked), then blocks, then the end. writeBody refuses bytes past a Content-Length
  // (std::logic_error); endBody before all announced bytes were written ends the connection.
  Awaitable beginBody(http::response_header<> header);
  Awaitable writeBody(boost::asio::const_buffer block);
  Awaitable endBody();

 private:
  template <class Serializer>
  Awaitable writeSerialized(Serializer& serializer, bool headerOnly);
  template <class Buffers>
  Awaitable writeBuffers(const Buffers& buffers);

  boost::asio::ip::tcp::socket& socket_;
  IoDeadline& deadline_;
  unsigned version_;
  bool keepAlive_;
  bool head_;
  bool started_ = false;
  bool complete_ = false;
  bool chunked_ = false;
  std::optional<std::uint64_t> remaining_;
};

}  // namespace korvel::net
