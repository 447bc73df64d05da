#pragma once
// Secrets drawn from the kernel's cryptographically strong random source, and their comparison
// in constant time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::net {

// `bytes` random bytes as lower-case hex. Throws std::system_error when the random source fails;
// blocks only until the kernel's random source is initialised (at boot).
std::string randomHex(std::size_t bytes);

// A uniformly drawn 32-bit word. Throws and blocks as randomHex.
std::uint32_t randomWord();

// Equal lengths and every byte compared, so the time taken tells nothing of where they differ.
bool equalInConstantTime(std::string_view a, std::string_view b) noexcept;

}  // namespace korvel::net
