// Exposure operations of the engine that the start step and the controller
// use.  The automatic-exposure stages fill in their state handling; until
// then they only record the values.
#ifndef ZECAM_PIPELINE_PL_EXPOSURE_H
#define ZECAM_PIPELINE_PL_EXPOSURE_H

#include <cstdint>

#include "pipeline/pl_engine.h"

namespace zecam {

template <typename T>
void PL_SetAutoExpoEnable(PlEngine<T>* engine, int32_t mode);

template <typename T>
void PL_SetExpoTime(PlEngine<T>* engine, uint32_t microseconds);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_EXPOSURE_H
