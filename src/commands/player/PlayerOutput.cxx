#include "commands/player/PlayerOutput.hxx"

#include "commands/player/PlayerLog.hxx"

#include <algorithm>
#include <string>
#include <utility>

namespace korvel::player {

namespace {

using namespace std::chrono_literals;
constexpr auto kRetryEvery = 250ms;

sdl::AudioDevice::Render renderInto(std::shared_ptr<AudioSink> sink) {
  return [sink = std::move(sink)](float* out, std::size_t frames) { sink->render(out, frames); };
}

sdl::AudioDevice::Rewind rewindOf(std::shared_ptr<AudioSink> sink) {
  return [sink = std::move(sink)](const sdl::AudioDevice::RewindOffer& offer) { return sink->rewind(offer); };
}

// What SDL keeps queued at the sound server, and the server's own latency on top.
std::chrono::nanoseconds heldBy(const sdl::AudioFormat& format) {
  return std::chrono::nanoseconds(std::int64_t{1'200'000'000} * format.serverFrames / std::max(format.sampleRate, 1));
}

}  // namespace

void ensureSink(AudioPlayer& player, std::function<void()> sourceEnded) {
  if (player.sink) {
    keepOutput(player, std::chrono::steady_clock::now());
    return;
  }
  // The render function reaches the sink through this slot; it is filled before the device runs.
  auto slot = std::make_shared<std::shared_ptr<AudioSink>>();
  try {
    sdl::AudioDevice device = sdl::AudioDevice::openDefault(
        [slot](float* out, std::size_t frames) { (*slot)->render(out, frames); }, nullptr,
        [slot](const sdl::AudioDevice::RewindOffer& offer) { return (*slot)->rewind(offer); });
    *slot = std::make_shared<AudioSink>(device.format().sampleRate, device.format().channels);
    (*slot)->onSourceEnded(std::move(sourceEnded));
    (*slot)->setOutputLatency(heldBy(device.format()));
    device.start();
    player.output_stream.emplace(std::move(device));
    player.sink = *slot;
  } catch (const sdl::AudioError& e) {
    throw shell::CommandFailure(std::string(e.what()));
  }
}

void wakeOutput(AudioPlayer& player) noexcept {
  if (player.output_stream) player.output_stream->wake();
}

void keepOutput(AudioPlayer& player, Instant now) {
  if (!player.sink) return;
  if (!player.output_stream && !player.lost_output) return;  // a sink rendered by its owner
  if (player.output_stream) {
    if (!player.output_stream->lost()) return;
    printLine("Output lost | reopening the default device");
    // The sound stopped when the device went, not when this poll noticed; what the device still
    // held then is played again on the next one.
    const Instant lostAt = std::min(player.output_stream->lostAt().value_or(now), now);
    const auto& format = player.output_stream->format();
    const auto held = heldBy(format);
    player.output_stream.reset();  // closes it, and SDL's audio with it, so that it reconnects
    ClockDuration replayed = player.sink->replayUnheard(lostAt, held);
    printLine("Output lost | playing again " + std::to_string(replayed.toSeconds()) + " s");
    if (player.play_started) {
      ClockDuration played =
          player.accumulated + ClockDuration::since(*player.play_started, std::max(lostAt, *player.play_started));
      player.accumulated = ClockDuration::fromNanos(std::max<std::int64_t>(0, played.toNanos() - replayed.toNanos()));
      player.clock_held = true;
    }
    player.play_started.reset();
    player.output_retry.reset();
    player.lost_output = true;
  }
  if (player.output_retry && now - *player.output_retry < kRetryEvery) return;
  player.output_retry = now;
  const sdl::AudioFormat format{player.sink->sampleRate(), player.sink->channels(), 0};
  try {
    sdl::AudioDevice device = sdl::AudioDevice::openDefault(renderInto(player.sink), &format, rewindOf(player.sink));
    player.sink->setOutputLatency(heldBy(device.format()));
    device.start();
    player.output_stream.emplace(std::move(device));
  } catch (const sdl::AudioError& e) {
    if (!player.output_error) printLine(std::string("Output | ") + e.what());
    player.output_error = std::string("Output device lost: ") + e.what();
    return;
  }
  printLine("Output | reopened");
  player.output_error.reset();
  player.output_retry.reset();
  player.lost_output = false;
  if (player.clock_held && !player.paused) player.play_started = now;
  player.clock_held = false;
}

}  // namespace korvel::player
