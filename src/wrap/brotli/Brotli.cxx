#include "wrap/brotli/Brotli.hxx"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>
#include <stdexcept>

namespace korvel::brotli {

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> plain, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size,
                             out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::runtime_error("brotli decoder could not be created");
  std::string out;
  std::size_t availIn = compressed.size();
  const std::uint8_t* nextIn = compressed.data();
  std::uint8_t buffer[65536];
  while (true) {
    std::size_t availOut = sizeof buffer;
    std::uint8_t* nextOut = buffer;
    auto result = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availOut);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      throw std::runtime_error("corrupt brotli stream");
  }
}

}  // namespace korvel::brotli
