#pragma once
// A move-only handle of one libcurl transfer ("easy handle") with the settings Korvel uses:
// method, headers, body, connect time-out, redirects, and a streaming write callback. Only the
// http and https protocols are allowed; a redirect keeps the scheme of the address asked for and,
// when the first peer was a public address, reaches only public addresses (as in Multi).
// perform() blocks the calling thread for the whole transfer, so callers run it on the blocking
// pool.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::curl {

// A failed transfer or setting; what() is libcurl's own description of the failure.
class CurlError : public std::runtime_error {
 public:
  CurlError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  // The CURLcode.
  int code() const noexcept { return code_; }
  // True when the write callback asked to stop the transfer.
  bool abortedByCallback() const noexcept;

 private:
  int code_;
};

class Easy {
 public:
  // Receives each chunk of the response body as it arrives; returning false stops the transfer.
  using WriteCallback = std::function<bool(std::string_view chunk)>;

  // Throws CurlError when libcurl cannot create a handle.
  Easy();
  ~Easy();
  Easy(Easy&&) noexcept;
  Easy& operator=(Easy&&) noexcept;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  // Every setter throws CurlError when libcurl refuses the value.
  Easy& url(const std::string& address);
  // "GET" (the default), "HEAD", "POST" or any other method name.
  Easy& method(const std::string& name);
  // One "Name: value" line; may be called repeatedly.
  Easy& header(const std::string& line);
  // The request body, sent as is (copied into the handle).
  Easy& body(std::string data);
  Easy& connectTimeout(std::chrono::milliseconds timeout);
  Easy& followRedirects(bool follow, long maxRedirects = 10);
  Easy& onWrite(WriteCallback callback);

  // Runs the transfer to its end. Blocks. Throws CurlError with libcurl's description when the
  // transfer fails (an HTTP error status is not a failure: read responseCode()).
  void perform();
  // The last response's status code, 0 when no response was received.
  long responseCode() const;
  // The size of the response body as received.
  std::size_t bytesReceived() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvel::curl
