// libFuzzer target over the decode path: any bytes, as if downloaded, are opened, decoded to the
// output format, sought and decoded again. Failures must be CommandFailure texts; nothing may
// crash, hang or leak.
#include "commands/player/TrackDecode.hxx"
#include "shell/CommandFailure.hxx"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel::player;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  try {
    DecodedTrack track = decodeTrackBlocking(bytes, "", 6.0f, 0.8f);
    track.source->connect(48000, 2);
    std::vector<float> buffer(1024 * 2);
    // Bounded: at most ten minutes of output per input.
    for (int i = 0; i < 28125 && track.source->read(buffer.data(), 1024) == 1024; ++i) {
    }
    if (track.seekable) {
      try {
        track.source->seek(ClockDuration{0, 100'000'000});
        track.source->read(buffer.data(), 1024);
      } catch (const SeekError&) {
      }
    }
  } catch (const korvel::shell::CommandFailure&) {
  }
  return 0;
}
