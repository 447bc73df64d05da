#include "commands/player/TrackFetch.hxx"

#include "commands/player/PlayerLog.hxx"
#include "shell/CommandFailure.hxx"
#include "wrap/curl/CurlEasy.hxx"

#include <boost/beast/http/status.hpp>

#include <vector>

namespace korvel::player {

bool isDownloadAddress(const std::string& address) { return address.rfind("http", 0) == 0; }

std::string statusText(long status) {
  namespace http = boost::beast::http;
  std::string text = std::to_string(status) + " ";
  auto known = status >= 0 && status <= 999 ? http::int_to_status(static_cast<unsigned>(status))
                                            : http::status::unknown;
  if (known == http::status::unknown) return text + "<unknown status code>";
  return text + std::string(http::obsolete_reason(known));
}

namespace {

// Either the body or the failure's text; CommandFailure is thrown on the async side.
struct Download {
  std::vector<std::uint8_t> body;
  long status = 0;
  std::string failure;
};

Download download(const std::string& address) {
  Download result;
  try {
    curl::Easy easy;
    easy.url(address).followRedirects(true);
    easy.onWrite([&](std::string_view chunk) {
      long status = easy.responseCode();
      if (status < 200 || status > 299) return false; // the error page is not wanted
      result.body.insert(result.body.end(), chunk.begin(), chunk.end());
      return true;
    });
    try {
      easy.perform();
      result.status = easy.responseCode();
    } catch (const curl::CurlError& e) {
      result.status = easy.responseCode();
      if (result.status >= 200 && result.status <= 299)
        result.failure = "Download error: " + std::string(e.what());
      else if (result.status == 0)
        result.failure = "Network error: " + std::string(e.what());
    }
  } catch (const curl::CurlError& e) {
    result.failure = "Network error: " + std::string(e.what());
  }
  return result;
}

} // namespace

boost::asio::awaitable<std::optional<ffmpeg::Bytes>> fetchTrackSource(shell::Runtime& runtime,
                                                                      std::string address) {
  if (!isDownloadAddress(address)) co_return std::nullopt;
  printLine("Fetch | " + address);
  // The closure holds only a reference : GCC 12 destroys a temporary inside a
  // co_await expression twice.
  const std::string& target = address;
  Download result = co_await runtime.onBlocking([&target] { return download(target); });
  if (!result.failure.empty()) throw shell::CommandFailure(result.failure);
  if (result.status < 200 || result.status > 299) {
    std::string status = statusText(result.status);
    printErrorLine("HTTP " + status + " | " + address);
    throw shell::CommandFailure("HTTP " + status + " for " + address);
  }
  printLine("Fetched | " + std::to_string(result.body.size()) + " bytes | " + address);
  co_return std::make_shared<const std::vector<std::uint8_t>>(std::move(result.body));
}

} // namespace korvel::player
