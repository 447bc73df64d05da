/*
 * Computes linear gain factors and scales samples in place as they are pulled from the inner
 * source; connect must precede read, since it stores the channel count.
 */
#include "commands/player/GainStage.hxx"

#include <algorithm>
#include <cmath>

namespace korvel::player {

float normalizedGain(float normalized) {
  float v = std::clamp(normalized, 0.0f, 1.0f);
  // A NaN counts as full level, so it never reaches the samples.
  if (std::isnan(normalized)) v = 1.0f;
  // e^(ln 1000 * v) / 1000 rounds to 1.0000001 at v = 1; the curve's value there is 1.
  if (v >= 1.0f) return 1.0f;
  float g = std::exp(6.9077554f * v) / 1000.0f;
  // At v = 0.05 the curve gives about 0.00141 and the factor 0.5 halves it; at 0.1 the factor is
  // 1, so both parts meet.
  if (v < 0.1f) g = (10.0f * v) * g;
  return g;
}

float decibelFactor(float db) {
  if (std::isnan(db)) return 1.0f;
  return std::exp2(db * 0.05f * 3.321928f);
}

GainStage::GainStage(std::unique_ptr<AudioSource> inner, float factor) : inner_(std::move(inner)), factor_(factor) {}

void GainStage::connect(int sampleRate, int channels) {
  channels_ = channels;
  inner_->connect(sampleRate, channels);
}

std::size_t GainStage::read(float* out, std::size_t frames) {
  std::size_t got = inner_->read(out, frames);
  if (factor_ != 1.0f) {
    std::size_t samples = got * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < samples; ++i) out[i] *= factor_;
  }
  return got;
}

}  // namespace korvel::player
