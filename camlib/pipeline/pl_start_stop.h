// Starting, stopping and deleting an engine.
#ifndef ZECAM_PIPELINE_PL_START_STOP_H
#define ZECAM_PIPELINE_PL_START_STOP_H

#include "pipeline/pl_engine.h"

namespace zecam {

// Starts the engine's worker threads for a machine of `cpu_count`
// processors (see `SelectWorkerCount`) and re-applies its automatic
// exposure when that is on.
template <typename T>
void PL_Start(PlEngine<T>* engine, unsigned cpu_count);

// Stops the worker threads; nothing for a null engine or one whose workers
// are not running.
template <typename T>
void PL_Stop(PlEngine<T>* engine);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_START_STOP_H
