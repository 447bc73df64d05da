/*
 * Implements the transport commands: each reads its arguments, works on the AudioPlayer inside
 * withPlayer and answers with JSON, null when there is nothing to tell. Playing time is kept in
 * two parts, `accumulated` and `play_started`, and a command that changes one has to keep the
 * other in step. Several commands call keepOutput first, so that what follows sees the current
 * state of the output device.
 */
#include "commands/player/PlayerCommands.hxx"
#include "commands/player/PlayerOutput.hxx"
#include "commands/player/PlayerSteps.hxx"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace korvel::player {

namespace {

using shell::CommandContext;
using shell::CommandFailure;

// The steady clock does not jump when the system time is changed, so playing time measured with it
// stays right.
Instant now() { return std::chrono::steady_clock::now(); }

// Lets the clock run from now, or once the output opens again when it was lost.
void runClock(AudioPlayer& p) {
  if (p.output_lost()) {
    // Without an output nothing sounds, so no start time may remain that would count silence as
    // playing time.
    p.play_started.reset();
    p.clock_held = true;
  } else {
    p.play_started = now();
  }
}

boost::asio::awaitable<Answer> play(AudioPlayerState& state, CommandContext&) {
  state.withPlayer([](AudioPlayer& p) {
    keepOutput(p, now());
    // A player that is already running must keep its play_started: runClock would set it to now
    // and lose the time played since.
    if (!p.paused) return;
    if (p.sink) p.sink->setPaused(false);
    wakeOutput(p);
    p.paused = false;
    runClock(p);
  });
  co_return nullptr;
}

boost::asio::awaitable<Answer> pause(AudioPlayerState& state, CommandContext&) {
  pausePlayback(state);
  co_return nullptr;
}

boost::asio::awaitable<Answer> stop(AudioPlayerState& state, CommandContext&) {
  stopPlayback(state);
  co_return nullptr;
}

// Every check and the sink's own seek come before the clock is touched, so a rejected position or
// a SeekError leaves the reported position as it was.
boost::asio::awaitable<Answer> seek(AudioPlayerState& state, CommandContext& ctx) {
  double position = ctx.args.f64("position");
  state.withPlayer([&](AudioPlayer& p) {
    if (!p.seekable) throw CommandFailure(std::string("Seeking is not supported for this audio source"));
    auto target = ClockDuration::fromSeconds(position);
    if (!target) throw CommandFailure("Invalid seek position: " + Answer(position).dump() + " is not a duration");
    if (p.sink) {
      try {
        p.sink->seek(*target);
        wakeOutput(p);
      } catch (const SeekError& e) {
        throw CommandFailure("Seek failed: " + std::string(e.what()));
      }
    }
    // The target replaces the old total, and the clock then starts afresh or stays stopped, so
    // time played before the seek is not added on top.
    p.accumulated = *target;
    if (p.paused)
      p.play_started.reset();
    else
      runClock(p);
  });
  co_return nullptr;
}

boost::asio::awaitable<Answer> getPosition(AudioPlayerState& state, CommandContext& ctx) {
  auto [following, position, duration] = state.withPlayer([](AudioPlayer& p) {
    // One instant serves all the calls below, so the output check, the track advance and the
    // position agree. Duration and position are read after checkTrackAdvance, since that call may
    // change the current track.
    Instant at = now();
    keepOutput(p, at);
    auto following = checkTrackAdvance(p, at);
    double duration = p.current_duration ? p.current_duration->toSeconds() : 0.0;
    return std::make_tuple(following, p.position(at).toSeconds(), duration);
  });
  // Awaited outside the lambda, which is a plain function and cannot suspend. The values for the
  // answer have been taken by then.
  if (following) co_await queueFollowing(state, ctx.runtime, std::move(*following));
  co_return positionInfo(position, duration);
}

boost::asio::awaitable<Answer> getTransportInfo(AudioPlayerState& state, CommandContext&) {
  auto [text, error] = state.withPlayer([](AudioPlayer& p) {
    keepOutput(p, now());
    using Reply = std::pair<const char*, std::optional<std::string>>;
    // The order ranks the states: a stopped or empty player reports STOPPED even while an output
    // error is set, and PAUSED comes before ERROR.
    if (!p.sink || p.playlist.empty() || p.stopped) return Reply{"STOPPED", std::nullopt};
    // Nothing can sound while no output device opens: the state says so instead of PLAYING, and
    // a paused player stays PAUSED with the reason beside it, so that it can still be resumed.
    if (p.paused) return Reply{"PAUSED", p.output_error};
    if (p.output_error) return Reply{"ERROR", p.output_error};
    return Reply{"PLAYING", std::nullopt};
  });
  co_return transportInfo(text, error);
}

boost::asio::awaitable<Answer> setVolume(AudioPlayerState& state, CommandContext& ctx) {
  float volume = ctx.args.f32("volume");
  state.withPlayer([&](AudioPlayer& p) {
    if (!p.sink) return;
    // The sink works with a factor, the command with percent: 50 becomes 0.5.
    float factor = volume / 100.0f;
    // An infinite volume (a number beyond the float range) would turn every sample into noise or
    // NaN: it leaves the volume as it is.
    if (std::isfinite(factor)) p.sink->setVolume(factor);
    wakeOutput(p);
  });
  co_return nullptr;
}

boost::asio::awaitable<Answer> getVolume(AudioPlayerState& state, CommandContext&) {
  float volume = state.withPlayer([](AudioPlayer& p) {
    if (!p.sink) return 100.0f;
    // A very large factor times 100 can overflow to infinity, which JSON cannot hold and nlohmann
    // writes as null; the clamp keeps it a number.
    return std::clamp(p.sink->volume() * 100.0f, -FLT_MAX, FLT_MAX);
  });
  co_return volumeInfo(volume);
}

boost::asio::awaitable<Answer> getAmplifySettings(AudioPlayerState& state, CommandContext&) {
  auto [db, normalized] =
      state.withPlayer([](AudioPlayer& p) { return std::make_pair(p.amplify_decibel, p.amplify_normalized); });
  co_return amplifySettings(db, normalized);
}

boost::asio::awaitable<Answer> setAmplifySettings(AudioPlayerState& state, CommandContext& ctx) {
  float db = ctx.args.f32("db");
  float normalized = ctx.args.f32("normalized");
  state.withPlayer([&](AudioPlayer& p) {
    // Out-of-range values are pulled to the nearest limit, not rejected: 60 dB is stored as 40.
    // Only the settings change here; the sink is not touched.
    p.amplify_decibel = std::clamp(db, -40.0f, 40.0f);
    p.amplify_normalized = std::clamp(normalized, 0.0f, 1.0f);
  });
  co_return nullptr;
}

}  // namespace

// Built on the first call and kept until the process ends, so registerPlayerCommands may hold a
// pointer to it while it loops.
const std::vector<NamedCommand>& transportCommands() {
  static const std::vector<NamedCommand> commands = {
      {"play", &play},
      {"pause", &pause},
      {"stop", &stop},
      {"seek", &seek},
      {"get_position", &getPosition},
      {"get_transport_info", &getTransportInfo},
      {"set_volume", &setVolume},
      {"get_volume", &getVolume},
      {"get_amplify_settings", &getAmplifySettings},
      {"set_amplify_settings", &setAmplifySettings},
  };
  return commands;
}

}  // namespace korvel::player
