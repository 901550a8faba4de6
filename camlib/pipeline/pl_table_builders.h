// Table builders of the engine that the tone, colour, level and vignetting
// stages own.
//
// The engine set-up calls them in a fixed order after the settings change.
// Until those builders are written they fill neutral tables, so that the
// live stages that read them leave the image unchanged whatever the
// settings say: identity level, tone and colour-matrix tables, an identity
// hue/saturation matrix, no vignetting and no fixed or filmic curves.
// Each stage replaces its own body.  The white-balance tables are built
// with the balance (balance.h).
#ifndef ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
#define ZECAM_PIPELINE_PL_TABLE_BUILDERS_H

#include <cstdint>
#include <vector>

#include "pipeline/pl_engine.h"

namespace zecam {

template <typename T>
void PL_BuildLevelTables(PlEngine<T>& engine);
template <typename T>
void PL_BuildColorTables(PlEngine<T>& engine);
template <typename T>
void PL_UpdateToneLut(PlEngine<T>& engine);
// The engine's vignetting tables, for its processing size.
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& engine);
// Vignetting tables of a `width` x `height` image under the engine's
// settings: a radius index per pixel (rows of `width` entries) and a
// factor per radius index.
template <typename T>
void PL_BuildVignetTable(const PlEngine<T>& engine, int width, int height,
                         std::vector<int32_t>& index, std::vector<double>& gain);
// The filmic tone curves of models that support tone curves.
template <typename T>
void PL_BuildAcesCurves(PlEngine<T>& engine);

// The curve table of the settings' curve mode at the engine's sample width,
// or null: none without a curve mode; else the caller's curve when one is
// installed, or the fixed curve (mode 1) or the filmic one (mode 2) when it
// has been built.
template <typename T>
const T* PL_CurveTable(const PlEngine<T>& engine);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
