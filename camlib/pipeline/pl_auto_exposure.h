// Automatic exposure: one step per received raw frame, on the grab thread.
//
// The step measures the frame's brightness (0 to 255) in the engine's AE
// rectangle, or takes the device's own measurement, decides whether the
// exposure must change and leaves the new exposure time and gain in the
// engine's settings; it never talks to the device (the controller's
// hand-over does, plbase.h).  It is a bracketing search over at most four
// reference points (brightness, time, gain): from one point it
// extrapolates, between a darker and a brighter one it interpolates, and it
// starts over when the scene no longer fits the references.
//
// Search states (`aeStatus`): 0 no reference; 1 one reference; 2 a dark and
// a bright reference; 3 and 4 the gain stage of policy 1 (one reference, a
// bracket), entered once the time bracket has shrunk to one flicker step.
// Policies (`aePolicy`): 0 time only, 1 time first then gain, 2 gain only,
// 3 gain first then time.  Light frequency: 0 60 Hz and 1 50 Hz mains,
// whose exposure times are whole flicker periods, 2 DC.
//
// One body serves both engines; the sample depth of the engine tells the
// measurement how to scale.  Everything but the measurement runs under the
// engine's `settingsLock`, which the exposure setters take as well.
#ifndef ZECAM_PIPELINE_PL_AUTO_EXPOSURE_H
#define ZECAM_PIPELINE_PL_AUTO_EXPOSURE_H

#include <cstdint>
#include <optional>

#include "api/rect.h"
#include "pipeline/pl_engine.h"
#include "pipeline/raw_frame.h"

namespace zecam {

// What the step reports: nothing, a stable brightness (in once mode also
// the end of once mode) or the end of once mode without stability.
constexpr int kAeNothing = 0;
constexpr int kAeStable = 13;
constexpr int kAeOnceFailed = 14;

// Brightness above which a frame counts as over-exposed.
constexpr int32_t kAeOverExposed = 230;

// The flicker-safe exposure time for a light frequency: whole periods of
// 25000/3 us (60 Hz) or 10000 us (50 Hz), at least one, one period less
// when the nearest count of periods exceeds `expo_max`; unchanged with DC.
// Computed in 64 bits: the exposure range reaches 3.6e9 us.
uint64_t QuantizeExposure(uint8_t light_frequency, uint32_t expo_max, uint64_t time);

// `QuantizeExposure` with the engine's light frequency and maximum, capped
// at the largest 32-bit time.  The caller holds `settingsLock`.
template <typename T>
uint32_t AeQuantizeTime(const PlEngine<T>& engine, uint64_t time);

// The window the measurement reads, taken from the engine under its lock.
struct AeWindow {
  Rect rect;              // the AE rectangle, pixels of the frame
  uint8_t percent = 0;    // AE percent: which device value to take
};

// The frame's brightness, clamped to 0..255, or none when the frame cannot
// be measured (an AE rectangle outside the region, an empty rectangle, a
// pixel format without a measurement, a negative device value, or a frame
// shorter than the rows the rectangle covers).  `roi`: the region the
// buffer holds, in frame coordinates; none for a whole frame.
template <typename T>
std::optional<int32_t> AeMeasure(const PlEngine<T>& engine, const AeWindow& window,
                                 const RawFrame& frame, const Rect* roi);

// One automatic-exposure step on `frame` (its data, the region it holds
// and the exposure it was taken with): kAeNothing, kAeStable or
// kAeOnceFailed.  Takes `settingsLock`.
template <typename T>
int AutoExposure(PlEngine<T>& engine, const RawFrame& frame, const Rect* roi);

// --- The step's parts, exposed for their tests; the caller holds
// `settingsLock`. -------------------------------------------------------------

// The bounds of one step: the time limits through `AeQuantizeTime` and the
// gain limits.
struct AeBounds {
  uint32_t emin = 0, emax = 0;
  uint16_t gmin = 0, gmax = 0;
};

template <typename T>
AeBounds AeBoundsOf(const PlEngine<T>& engine);

// A proposed exposure time and gain; wider than the settings so that an
// extrapolation cannot wrap before it is clamped.
struct AeProposal {
  int64_t time = 0;
  int64_t gain = 0;
};

// The next time and gain of the current search state from its references.
template <typename T>
AeProposal AeCalcNext(const PlEngine<T>& engine, const AeBounds& bounds);

// True when the references no longer describe the scene.
template <typename T>
bool AeConditionChanged(const PlEngine<T>& engine, int32_t brightness, const AeBounds& bounds);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_AUTO_EXPOSURE_H
