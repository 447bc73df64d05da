#pragma once
// The error texts of the HTTP and download plugins. The interface's HTTP helper turns a text into
// an error code by the phrase it contains ("connection refused", "timed out", "dns error",
// "unreachable", "Request cancelled", "invalid args"), so each failure class of libcurl and of the
// system is mapped deliberately onto its phrase here.
#include "wrap/curl/CurlMulti.hxx"

#include <cstdint>
#include <string>

namespace korvel::shell {

inline constexpr const char* kRequestCancelled = "Request cancelled";

// "error sending request for url (<url>): <phrase>: <libcurl's text>", or kRequestCancelled.
std::string httpFailureText(const std::string& url, const curl::Failure& failure);

// "error reading the body of <url>: the answer is larger than <n> bytes": the body passed the cap
// its caller set and was stopped there.
std::string bodyTooLargeText(const std::string& url, std::uint64_t maxBytes);

// Whether `url` starts with "http://" or "https://" (any letter case).
bool isHttpUrl(const std::string& url);

}  // namespace korvel::shell
