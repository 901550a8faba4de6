// The last good temperature reading of a camera.
//
// Sensor temperature reads fail now and then (the device is busy cooling, a
// request times out, the sensor answers nonsense); callers poll about once a
// second and should not see every glitch.  A failed read within a second of
// a good one reports the good one instead.
#ifndef ZECAM_API_TEMPERATURE_CACHE_H
#define ZECAM_API_TEMPERATURE_CACHE_H

#include <cstdint>
#include <optional>

#include "api/thread_annotations.h"

namespace zecam {

class TemperatureCache {
 public:
  // Readings outside -100.0 to 100.0 degrees are not believed.
  static constexpr int kLowest = -1000;
  static constexpr int kHighest = 1000;
  static constexpr uint32_t kMaxAgeMs = 1000;

  static constexpr bool Plausible(int tenths) { return tenths >= kLowest && tenths <= kHighest; }

  void Store(int16_t tenths, uint32_t now_ms) {
    MutexLock lock(mutex_);
    value_ = tenths;
    time_ms_ = now_ms;
  }

  // The stored reading when it is plausible and at most kMaxAgeMs old.
  std::optional<int16_t> Fresh(uint32_t now_ms) {
    MutexLock lock(mutex_);
    if (!Plausible(value_) || now_ms - time_ms_ > kMaxAgeMs) return std::nullopt;
    return value_;
  }

 private:
  Mutex mutex_;
  int16_t value_ ZECAM_GUARDED_BY(mutex_) = kHighest + 1;  // nothing read yet
  uint32_t time_ms_ ZECAM_GUARDED_BY(mutex_) = 0;
};

}  // namespace zecam

#endif  // ZECAM_API_TEMPERATURE_CACHE_H
