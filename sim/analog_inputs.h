// The board's 64 simulated analog inputs: each channel drifts slowly around
// a level of its own within the selected input range. Readings are a pure
// function of time, so tests see the same values for the same clock; a
// channel can be pinned to a fixed reading.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "sim/object_dictionary.h"

namespace daxo {

using Millis = std::chrono::milliseconds;

class AnalogInputs {
 public:
  // Full scale of a range code (0 = 100 mV, 1 = 55 mV, 2 = 25 mV, 3 = 1 V,
  // 4 = 5 V, 5 = 2.5 V) in µV.
  static std::int32_t fullScaleMicrovolts(int rangeCode);

  // The reading of a channel at time now, in µV. A pinned channel gives its
  // pinned value whatever the range.
  std::int32_t microvolts(int channel, Millis now, int rangeCode, bool unipolar) const;

  // The 16-bit converter counts of a reading: 0..65535 across the range
  // (-full scale..+full scale bipolar, 0..full scale unipolar), clamped.
  static std::uint16_t counts(std::int32_t microvolts, int rangeCode, bool unipolar);

  // Pins a channel to a reading, or releases it (nullopt).
  void pin(int channel, std::optional<std::int32_t> microvolts);

  // ADC reset and calibrate: the drift starts again from its origin.
  void recalibrate(Millis now) { origin_ = now; }

 private:
  Millis origin_{0};
  std::array<std::optional<std::int32_t>, kChannelCount> pinned_{};
};

}  // namespace daxo
