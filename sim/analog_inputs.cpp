/*
 * Turns a channel, a time and an input range into a simulated reading, and a reading into 16-bit
 * converter counts. A pinned channel skips the drift model. Unpinned readings depend only on the
 * time since the last recalibrate, so two calls with equal arguments give equal results.
 */
#include "sim/analog_inputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daxo {

std::int32_t AnalogInputs::fullScaleMicrovolts(int rangeCode) {
  static constexpr std::int32_t kFullScale[6] = {100000, 55000, 25000, 1000000, 5000000, 2500000};
  // Codes outside 0..5 clamp to the nearest end, so code 7 reads as 2.5 V and code -1 as 100 mV.
  return kFullScale[std::clamp(rangeCode, 0, 5)];
}

std::int32_t AnalogInputs::microvolts(int channel, Millis now, int rangeCode, bool unipolar) const {
  // A channel outside 0..kChannelCount-1 reads 0 µV instead of indexing past pinned_.
  if (channel < 0 || channel >= kChannelCount) {
    return 0;
  }
  if (pinned_[static_cast<std::size_t>(channel)]) {
    return *pinned_[static_cast<std::size_t>(channel)];
  }
  const double fullScale = fullScaleMicrovolts(rangeCode);
  // Each channel has its own level and a period of 20 s and more.
  const double level = static_cast<double>((channel * 37) % 100) / 100.0;
  const double periodMs = 20000.0 + 1500.0 * channel;
  const double t = static_cast<double>((now - origin_).count());
  const double wave = 0.05 * fullScale * std::sin(2.0 * std::numbers::pi * t / periodMs);
  // Worked example for channel 3: its level is 111 % 100 / 100 = 0.11 and its period is 24500 ms.
  // On range 3 (1 V) bipolar, the centre is 1e6 × (0.132 − 0.6) = −468000 µV, and the sine adds up
  // to ±50000 µV.
  double value = unipolar ? fullScale * (0.2 + 0.6 * level) : fullScale * (1.2 * level - 0.6);
  value += wave;
  // A centre near an end of the range flattens the sine's peaks against the limit.
  value = std::clamp(value, unipolar ? 0.0 : -fullScale, fullScale);
  return static_cast<std::int32_t>(std::lround(value));
}

std::uint16_t AnalogInputs::counts(std::int32_t microvolts, int rangeCode, bool unipolar) {
  const double fullScale = fullScaleMicrovolts(rangeCode);
  // Bipolar maps −full scale..+full scale onto 0..1. On range 0, −25000 µV gives 75000 / 200000 =
  // 0.375, which becomes 24576 counts after rounding.
  const double fraction =
      unipolar ? microvolts / fullScale : (microvolts + fullScale) / (2 * fullScale);
  return static_cast<std::uint16_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
}

void AnalogInputs::pin(int channel, std::optional<std::int32_t> microvolts) {
  if (channel >= 0 && channel < kChannelCount) {
    pinned_[static_cast<std::size_t>(channel)] = microvolts;
  }
}

}  // namespace daxo
