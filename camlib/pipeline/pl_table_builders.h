// The engine's tone, colour and vignetting table builders and the setters
// that run them.
//
// A builder writes into a `PlTableUpdate`: the update holds the engine's
// `tableLock` (so builders on different threads take turns), reads the
// settings once under the settings lock, hands out new groups that no frame
// sees yet, and publishes every group it made in one swap when it ends
// (pl_tables.h).  A setter that rebuilds several groups (hue with
// brightness rebuilds the colour and the tone tables) does so in one
// update, so no frame sees one without the other.  Each builder also has a
// form that makes its own update.
//
// Out-of-range values are clamped, never refused; the setters answer 1, or
// 0 without an engine.  On models with an image signal processor the tone
// table and the colour matrix are also handed to the device through the
// engine's host.  The level tables are built in level_range.h.
#ifndef ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
#define ZECAM_PIPELINE_PL_TABLE_BUILDERS_H

#include <cstdint>
#include <memory>

#include "api/thread_annotations.h"
#include "pipeline/pl_engine.h"
#include "pipeline/pl_tables.h"

namespace zecam {

template <typename T>
class PlTableUpdate {
 public:
  explicit PlTableUpdate(PlEngine<T>& engine);
  // Publishes the new groups.
  ~PlTableUpdate();
  PlTableUpdate(const PlTableUpdate&) = delete;
  PlTableUpdate& operator=(const PlTableUpdate&) = delete;

  PlEngine<T>& Engine() { return engine_; }
  // The engine's settings as they were when the update began, with the
  // update's own changes.
  const PlSettings& Settings() const { return settings_; }
  // Changes the engine's settings under its settings lock, and the
  // update's copy.
  template <typename F>
  void ChangeSettings(F&& change) {
    MutexLock lock(engine_.settingsLock);
    change(engine_.settings);
    settings_ = engine_.settings;
  }

  // The update's new groups, made on first call with default content; null
  // only when memory runs out (the published group then stays).
  PlToneTables<T>* Tone() { return Make(tone_); }
  PlColorTables<T>* Color() { return Make(colour_); }
  PlVignetTables* Vignet();
  // Publishes no vignetting group: vignetting is off.
  void DropVignet();
  // Publishes no new vignetting group after all.
  void KeepVignet();

  // A group as the update leaves it: its new one, else the published one.
  const PlToneTables<T>* CurrentTone() const;
  const PlColorTables<T>* CurrentColor() const;

 private:
  template <typename Group>
  Group* Make(std::shared_ptr<Group>& group);

  PlEngine<T>& engine_;
  MutexLock lock_;
  PlSettings settings_;
  PlTableSet<T> published_;
  std::shared_ptr<PlToneTables<T>> tone_;
  std::shared_ptr<PlColorTables<T>> colour_;
  std::shared_ptr<PlVignetTables> vignet_;
  bool vignetChanged_ = false;
};

// --- Builders ---------------------------------------------------------------
// The hue/saturation matrix, the fixed-point product with the colour
// matrix and its nine tables; on ISP models the product goes to the device.
template <typename T>
void PL_BuildColorTables(PlEngine<T>& engine, PlTableUpdate<T>& update);
template <typename T>
void PL_BuildColorTables(PlEngine<T>& engine);
// The tone table.  Without an ISP in use (no ISP, or the device skips its
// gamma) the software table, without the curve: the curve stage applies
// that.  With one, the table with the curve folded in goes to the device:
// at the sensor's depth when the engine works on bytes of a deeper sensor
// (the engine's own table then stays), else as the engine's own table.
template <typename T>
void PL_UpdateToneLut(PlEngine<T>& engine, PlTableUpdate<T>& update);
template <typename T>
void PL_UpdateToneLut(PlEngine<T>& engine);
// The engine's vignetting tables for its processing size: the radius
// index once, the gains from the present amount and mid point.
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& engine, PlTableUpdate<T>& update);
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& engine);

// Generates the filmic curves of a new engine on models that support tone
// curves: 8-bit always, at the sensor's depth when that is above 8; and
// makes sure the fixed curves exist.
template <typename T>
void PL_GenerateAcesCurves(PlEngine<T>& engine);

// The curve in force for samples of `bits` bits, or null: none unless a
// curve mode is set (procFlags bit 7 fixed, bit 8 filmic); else the caller's
// curve of that width when installed, else the fixed or the filmic curve.
// Byte entries at 8 bits (`S` uint8_t), 16-bit entries above (`S`
// uint16_t).  The curve mode is read under the settings lock.
template <typename S, typename T>
const S* PL_CurveTable(PlEngine<T>& engine, int bits);

// --- Setters -----------------------------------------------------------------
// Contrast (-100..100) and gamma (20..180): the tone table is rebuilt when
// either changes.
template <typename T>
int PL_SetContrastGamma(PlEngine<T>* engine, int32_t contrast, int32_t gamma);
// Hue (-180..180), saturation (0..255) and brightness (-64..64): the colour
// tables, and the tone table when brightness changed, are rebuilt.  Nothing
// changes on monochrome models.
template <typename T>
int PL_SetHSB(PlEngine<T>* engine, const int32_t hsb[3]);
// Vignetting amount (-100..100) and mid point (0..0.25); the gains are
// rebuilt while vignetting is on.  A value that is not a number keeps the
// stored one.
template <typename T>
int PL_SetVignet(PlEngine<T>* engine, double amount, double mid_point);
// Switches vignetting on (building the tables for the processing size) or
// off.
template <typename T>
int PL_SetVignetEnable(PlEngine<T>* engine, bool enable);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_TABLE_BUILDERS_H
