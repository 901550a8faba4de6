// The engine's exposure setters.
//
// Each takes the engine's `settingsLock`, which the grab thread's
// automatic-exposure step holds while it reads and changes the same fields,
// so a setter and a running stream never see half of each other's work.
// Setters of the requested exposure, the target and the enable start the
// automatic-exposure search over; the policy, threshold, AE percent and AE
// rectangle take effect from the next frame without a reset.  The
// controller's operations that also reach the device are in plbase.h.
#ifndef ZECAM_PIPELINE_PL_EXPOSURE_H
#define ZECAM_PIPELINE_PL_EXPOSURE_H

#include <cstdint>

#include "api/rect.h"
#include "pipeline/pl_engine.h"

namespace zecam {

// The requested exposure time, clamped to the engine's range; also taken
// as handed on (`realExpoTime`), and the search starts over.  1, or 0
// without an engine.
template <typename T>
int PL_SetExpoTime(PlEngine<T>* engine, uint32_t microseconds);

// The requested analog gain, clamped to the model's range; also taken as
// handed on (`realGain`), and the search starts over.  1, or 0 without an
// engine.
template <typename T>
int PL_SetExpoGain(PlEngine<T>* engine, uint16_t percent);

// 0 off, 1 continuous, 2 once (other non-zero values run continuously).
// Switching on starts the search over and lets the next frame be
// evaluated at once.
template <typename T>
void PL_SetAutoExpoEnable(PlEngine<T>* engine, int32_t mode);

// The brightness target (the caller checks its range); a new target starts
// the search over and lets the next frame be evaluated at once.
template <typename T>
void PL_SetAutoExpoTarget(PlEngine<T>* engine, uint8_t target);

// 0 time only, 1 time then gain, 2 gain only, 3 gain then time.
template <typename T>
void PL_SetAutoExpoPolicy(PlEngine<T>* engine, uint8_t policy);

// Half-width of the stable band around the target (2 to 15).
template <typename T>
void PL_SetAutoExpoThreshold(PlEngine<T>* engine, uint32_t threshold);

// Which of the device's two brightness values the measurement takes.
template <typename T>
void PL_SetAutoExpoPercent(PlEngine<T>* engine, uint8_t percent);

// The AE rectangle in 1/10,000,000 of the frame; the pixel rectangle is
// derived from it.
template <typename T>
void PL_SetAeRect(PlEngine<T>* engine, const Rect& relative);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_EXPOSURE_H
