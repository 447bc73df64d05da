#pragma once
// Whole-buffer brotli compression and decompression. Both throw std::runtime_error on failure.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvel::brotli {

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> plain, int quality = 11);
// Decompresses one complete stream.
std::string decompress(std::span<const std::uint8_t> compressed);

}  // namespace korvel::brotli
