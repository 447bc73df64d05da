#pragma once
// The player's output device: opening it with the sink at the first load, and opening it again
// when it is lost (device removed, sound server restarted), for the same sink, so that playback
// goes on from the next unplayed sample.
#include "commands/player/AudioPlayerState.hxx"

#include <functional>

namespace korvel::player {

// Opens the default output and creates the sink when there is none; `sourceEnded` becomes the
// sink's end-of-source notice. With a sink whose device was lost, tries to open one again (see
// keepOutput). Called with the lock held; blocks while the device opens. Throws CommandFailure
// with the output's text when no sink could be created.
void ensureSink(AudioPlayer& player, std::function<void()> sourceEnded);

// With the lock held: when the output device has been lost, closes it, stops the clock and opens
// the default device again (at most every 250 ms); while none opens, `output_error` says why.
// Once one opens, a clock that was running runs again unless paused. Blocks while a device opens.
void keepOutput(AudioPlayer& player, Instant now);

// With the lock held, after a pause, resume, seek or volume change of the sink: lets the output
// carry it out now rather than at its next render pass, where it can.
void wakeOutput(AudioPlayer& player) noexcept;

}  // namespace korvel::player
