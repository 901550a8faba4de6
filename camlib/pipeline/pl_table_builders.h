// Table builders of the engine that the tone, colour, level and vignetting
// stages own.
//
// The engine set-up calls them in a fixed order after the settings change.
// Until those stages are built they leave the tables as the engine was
// created with (identity white balance, zero tone, level and matrix tables)
// and the gains as 256 each; each stage replaces its own body.
#ifndef ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
#define ZECAM_PIPELINE_PL_TABLE_BUILDERS_H

#include <cstdint>

#include "pipeline/pl_engine.h"

namespace zecam {

// White-balance gains (256 = 1.0) of a colour temperature and tint.
void PL_TempTintToGains(uint32_t temp, uint32_t tint, int32_t gains[3]);

template <typename T>
void PL_BuildLevelTables(PlEngine<T>& engine);
template <typename T>
void PL_UpdateWbGain(PlEngine<T>& engine);
template <typename T>
void PL_BuildColorTables(PlEngine<T>& engine);
template <typename T>
void PL_UpdateToneLut(PlEngine<T>& engine);
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& engine);
// The filmic tone curves of models that support tone curves.
template <typename T>
void PL_BuildAcesCurves(PlEngine<T>& engine);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
