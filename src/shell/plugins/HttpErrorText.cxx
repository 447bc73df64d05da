/*
 * Turns a classified libcurl failure into one line of text, with the URL before the phrase for its
 * class and libcurl's own text after it.
 */
#include "shell/plugins/HttpErrorText.hxx"

#include <cerrno>
#include <strings.h>

namespace korvel::shell {

std::string httpFailureText(const std::string& url, const curl::Failure& failure) {
  using Kind = curl::Failure::Kind;
  // Stays in place for Kind::Other and for a kind the switch does not list.
  const char* phrase = "request failed";
  switch (failure.kind) {
    case Kind::Cancelled:
      return kRequestCancelled;
    case Kind::NameResolution:
      phrase = "dns error: the host name could not be resolved";
      break;
    case Kind::TimedOut:
      phrase = "connection timed out";
      break;
    case Kind::Refused:
      phrase = "connection refused";
      break;
    case Kind::Unreachable:
      // Any errno but EHOSTUNREACH, 0 included, reads as a network failure; both phrases contain
      // "unreachable".
      phrase = failure.osErrno == EHOSTUNREACH ? "host unreachable" : "network unreachable";
      break;
    case Kind::Other:
      break;
  }
  return "error sending request for url (" + url + "): " + phrase + ": " + failure.text;
}

bool isHttpUrl(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

std::string bodyTooLargeText(const std::string& url, std::uint64_t maxBytes) {
  return "error reading the body of " + url + ": the answer is larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace korvel::shell
