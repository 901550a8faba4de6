// Engine operations on the settings block: defaults, applying a record,
// reading a record back, loading from the configuration, and the set-up
// step that derives pixel rectangles, gains and tables from the settings.
//
// Every operation exists for both engines (8-bit and 16-bit samples).
#ifndef ZECAM_PIPELINE_PL_ENGINE_SETTINGS_H
#define ZECAM_PIPELINE_PL_ENGINE_SETTINGS_H

#include <cstdint>

#include "pipeline/pl_engine.h"
#include "pipeline/pl_settings.h"

namespace zecam {

// True when the engine's configuration keeps white balance as temperature
// and tint (the default without a configuration), false in RGB-gain mode.
template <typename T>
bool TempTintMode(const PlEngine<T>& engine);

// The defaults of a new engine's settings.
template <typename T>
void PL_DefaultSettings(const PlEngine<T>& engine, PlSettings* out);

// Applies a settings record: every field is clamped to its range; a record
// with a non-finite vignetting value is refused.  1 when applied, 0 for a
// null engine or record or a refused record.
template <typename T>
int PL_ApplySettings(PlEngine<T>* engine, const PlSettings* record);

// The engine's settings as a preset stores them: rectangles relative, white
// balance as packed gains in RGB-gain mode, padding zero.  1, or 0 for a
// null engine or record.
template <typename T>
int PL_GetPresetState(const PlEngine<T>* engine, PlSettings* out);

// Hue, saturation, brightness.  1, or 0 for a null engine.
template <typename T>
int PL_GetHSB(const PlEngine<T>* engine, int32_t out[3]);

// A non-zero time, capped at `expoMax`, becomes the automatic-exposure time
// limit when above `expoMin`; a non-zero gain, capped at the model's maximum
// gain, becomes the gain limit when above the model's minimum.
template <typename T>
void PL_SetAeLimits(PlEngine<T>* engine, uint32_t time, uint16_t gain);

// The lower limits: a non-zero time, raised to `expoMin`, becomes the
// automatic-exposure minimum time; a non-zero gain, raised to the model's
// minimum, the minimum gain.  The upper limits stay as they are.
template <typename T>
void PL_SetAeMinLimits(PlEngine<T>* engine, uint32_t time, uint16_t gain);

// The engine's three regions (as bits where several are meant): the
// automatic exposure's, the white balance's and the black balance's.  The
// engine keeps each in pixels of the processing size, written under
// `settingsLock` and read under it by the grab and fill threads.
enum PlRegion : uint32_t { kPlRegionAe = 1, kPlRegionAwb = 2, kPlRegionAbb = 4 };

// A copy of one region, taken under `settingsLock`.
template <typename T>
Rect PL_RegionNow(PlEngine<T>& engine, PlRegion which) {
  MutexLock lock(engine.settingsLock);
  if (which == kPlRegionAe) return engine.aeRectPx;
  return which == kPlRegionAwb ? engine.awbRectPx : engine.abbRectPx;
}

// Sets the regions of `which` (PlRegion bits) to `pixels`, each with its
// relative form.
template <typename T>
void PL_SetRegions(PlEngine<T>* engine, uint32_t which, const Rect& pixels);

// Fills the settings from the configuration tree, key by key, with a
// default for every absent or unparsable key and a clamp for every present
// one, then runs `PL_InitWhiteBalance`.  Without a tree the defaults apply.
template <typename T>
void PL_LoadSettings(PlEngine<T>* engine);

// Puts the engine's settings into the configuration tree, the keys
// `PL_LoadSettings` reads; the rectangles are first recomputed from the
// pixel rectangles.
template <typename T>
void PL_SaveSettings(PlEngine<T>* engine);

// Derives the pixel rectangles from the relative ones, the white-balance
// gains (from temperature and tint, or the RGB gains clamped to 1..255,
// unpacked from the settings words when `unpack_gains`) and rebuilds the
// tables that depend on them.
template <typename T>
void PL_InitWhiteBalance(PlEngine<T>* engine, int unpack_gains);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_ENGINE_SETTINGS_H
