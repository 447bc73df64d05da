#pragma once
// The amplification of a decoded track: the normalized-gain curve, the decibel factor, and the
// stage that multiplies every sample of an inner source by a fixed factor.
#include "commands/player/AudioSource.hxx"

#include <memory>

namespace korvel::player {

// 1000^(v - 1) for v = `normalized` clamped to 0..1, falling linearly to 0 below 0.1; exactly 1
// at v = 1 so that a track at full level passes unchanged.
float normalizedGain(float normalized);
// 10^(db / 20), computed as 2^(db * 0.05 * log2 10) in single precision.
float decibelFactor(float db);

class GainStage final : public AudioSource {
 public:
  GainStage(std::unique_ptr<AudioSource> inner, float factor);
  void connect(int sampleRate, int channels) override;
  std::size_t read(float* out, std::size_t frames) override;
  void seek(ClockDuration position) override { inner_->seek(position); }

 private:
  std::unique_ptr<AudioSource> inner_;
  float factor_;
  int channels_ = 0;
};

}  // namespace korvel::player
