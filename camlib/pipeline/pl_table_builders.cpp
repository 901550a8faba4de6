// The engine's table builders and setters; see the header.

#include "pipeline/pl_table_builders.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "api/clamp.h"
#include "api/log.h"
#include "pipeline/color_adjust.h"
#include "pipeline/tone_curve.h"
#include "pipeline/vignet_table.h"

namespace zecam {

// --- The update -------------------------------------------------------------

template <typename T>
PlTableUpdate<T>::PlTableUpdate(PlEngine<T>& engine)
    : engine_(engine), lock_(engine.tableLock), published_(engine.tables.Snapshot()) {
  // The initialiser list has already taken the table lock, so no other update can publish between
  // the snapshot and this copy. The settings lock is taken inside it and held only for the copy.
  MutexLock lock(engine.settingsLock);
  settings_ = engine.settings;
}

// The body runs before the members are destroyed, so the new groups are published while the table
// lock is still held and the next update starts from them.
template <typename T>
PlTableUpdate<T>::~PlTableUpdate() {
  if (!tone_ && !colour_ && !vignetChanged_) return;
  engine_.tables.Update([this](PlTableSet<T>& set) {
    if (tone_) set.tone = std::move(tone_);
    if (colour_) set.colour = std::move(colour_);
    // The flag decides, not the pointer: after DropVignet the pointer is null, and publishing that
    // null is what switches vignetting off.
    if (vignetChanged_) set.vignet = std::move(vignet_);
  });
}

// A new group starts from its default content, not from a copy of the published one, so a builder
// must fill every field it wants kept. Later calls in the same update return the same group.
template <typename T>
template <typename Group>
Group* PlTableUpdate<T>::Make(std::shared_ptr<Group>& group) {
  if (!group) {
    try {
      group = std::make_shared<Group>();
    } catch (const std::bad_alloc&) {
      ZLOG_ERROR("%s: no memory for a table group", "PlTableUpdate");
    }
  }
  return group.get();
}

template <typename T>
PlVignetTables* PlTableUpdate<T>::Vignet() {
  PlVignetTables* v = Make(vignet_);
  // When the allocation fails the flag must stay clear, or the destructor would publish a null
  // group and turn vignetting off.
  vignetChanged_ = v != nullptr;
  return v;
}

template <typename T>
void PlTableUpdate<T>::DropVignet() {
  vignet_.reset();
  vignetChanged_ = true;
}

template <typename T>
void PlTableUpdate<T>::KeepVignet() {
  vignet_.reset();
  vignetChanged_ = false;
}

template <typename T>
const PlToneTables<T>* PlTableUpdate<T>::CurrentTone() const {
  return tone_ ? tone_.get() : published_.tone.get();
}

template <typename T>
const PlColorTables<T>* PlTableUpdate<T>::CurrentColor() const {
  return colour_ ? colour_.get() : published_.colour.get();
}

namespace {

bool ModelHasIsp(uint64_t flags) { return (flags & kModelIsp) != 0; }

// The curve of curve mode `proc_flags` for `bits`-bit samples.
template <typename S, typename T>
const S* CurveFor(const PlEngine<T>& e, uint32_t proc_flags, int bits) {
  // The result points into storage owned elsewhere and is not copied. An installed user curve wins
  // over both modes, but only while one of the mode bits is set.
  if (!(proc_flags & kProcCurveMask)) return nullptr;
  const bool fixed = (proc_flags & kProcCurve1) != 0;
  if constexpr (sizeof(S) == 1) {
    if (bits != 8) return nullptr;
    if (const uint8_t* user = e.userCurve8.load()) return user;
    if (fixed) return FixedToneCurve8();
    return e.acesCurve8.size() == 256 ? e.acesCurve8.data() : nullptr;
  } else {
    if (bits <= 8 || bits > 16) return nullptr;
    if (const uint16_t* user = e.userCurve16.load()) return user;
    // The filmic curve exists for one depth only, the sensor's. Asking for 12 bits needs exactly
    // 4096 entries; any other size gives null instead of a read past the end.
    if (!fixed) return e.acesCurve16.size() == (size_t{1} << bits) ? e.acesCurve16.data() : nullptr;
    return FixedToneCurve16(bits == 10 || bits == 12 || bits == 14 ? bits : 16);
  }
}

// Builds a tone table at the engine's working depth; the entries above it
// repeat the last one, so an over-range sample reads the maximum's value.
template <typename T>
void FillToneTable(PlEngine<T>& e, PlToneTables<T>& t, const ToneSettings& tone, const T* curve) {
  // A 16-bit engine working at 12 bits computes entries 0 to 4095 and copies entry 4095 into 4096
  // to 65535. At 8 bits in the byte engine the table is already full and the fill does nothing.
  // The engine's scratch buffer is shared by the builders, which the update's table lock keeps
  // apart.
  const int bits = e.workBits;
  const size_t built = size_t{1} << bits;
  CalcToneCurveLut(t.lut.data(), bits, tone, curve, e.toneScratch.data());
  std::fill(t.lut.begin() + static_cast<std::ptrdiff_t>(built), t.lut.end(), t.lut[built - 1]);
  // Due() reads these three values to tell whether the tone stage has work, so they must match the
  // table beside them.
  t.contrast = tone.contrast;
  t.brightness = tone.brightness;
  t.gamma = tone.gamma;
}

// Runs `Build` on an update of its own.
template <typename T, void (*Build)(PlEngine<T>&, PlTableUpdate<T>&)>
void OnOwnUpdate(PlEngine<T>& e) {
  // Publishing happens when `update` goes out of scope. Code that already has an update passes it
  // to the two-argument builder instead of coming here, since this one takes the table lock
  // itself.
  PlTableUpdate<T> update(e);
  Build(e, update);
}

}  // namespace

// --- Builders ---------------------------------------------------------------

template <typename T>
void PL_BuildColorTables(PlEngine<T>& e, PlTableUpdate<T>& u) {
  PlColorTables<T>* t = u.Color();
  if (!t) return;
  const PlSettings& s = u.Settings();
  t->hue = s.hue;
  t->saturation = s.saturation;
  t->matrixEnabled = e.matrixEnabled;
  HueSaturationMatrix(s.hue, s.saturation, t->hsMatrix);
  FixedColorMatrix(t->hsMatrix, e.colorMatrix, t->matrixFixed);
  FillMatrixTables(t->matrixFixed, e.MaxSample(), kTableEntries<T>, t->matrix.data());
  if (ModelHasIsp(e.ModelFlags()) && e.host) {
    double combined[9];
    // Undoes the 14 fraction bits: a fixed value of 8192 becomes 0.5. The device is called under
    // the table lock, so concurrent updates reach it in the order they publish.
    for (int i = 0; i < 9; ++i) combined[i] = t->matrixFixed[i] / 16384.0;
    e.host->IspColorMatrix(combined);
  }
}

template <typename T>
void PL_UpdateToneLut(PlEngine<T>& e, PlTableUpdate<T>& u) {
  const PlSettings& s = u.Settings();
  const ToneSettings tone{s.contrast, s.brightness, s.gamma};
  // Folding the curve in here as well would apply it twice, hence the null curve.
  if (!ModelHasIsp(e.ModelFlags()) || e.skipIspGamma) {
    if (PlToneTables<T>* t = u.Tone()) FillToneTable<T>(e, *t, tone, nullptr);
    return;
  }
  const bool curves = e.model->curve_supported != 0;
  if (e.workBits == 8 && e.sensorBits > 8) {
    // The device takes the sensor's depth; the engine's own byte table is
    // not used on this path and stays, unless there is none yet.
    const int bits = e.sensorBits;
    const uint16_t* curve = curves ? CurveFor<uint16_t>(e, s.procFlags, bits) : nullptr;
    CalcToneCurveLut<uint16_t>(e.ispToneLut.data(), bits, tone, curve, e.toneScratch.data());
    if (e.host) e.host->IspGamma(e.ispToneLut.data(), static_cast<uint32_t>(bits));
    // Once a table exists this path leaves it alone, so its recorded contrast, brightness and
    // gamma remain those of its last build, not the values just sent to the device.
    if (!u.CurrentTone())
      if (PlToneTables<T>* t = u.Tone()) FillToneTable<T>(e, *t, tone, nullptr);
    return;
  }
  PlToneTables<T>* t = u.Tone();
  if (!t) return;
  FillToneTable(e, *t, tone, curves ? CurveFor<T>(e, s.procFlags, e.workBits) : nullptr);
  if (e.host) e.host->IspGamma(t->lut.data(), e.workBits);
}

// Does not look at vignetEnable: publishing a group is itself what turns vignetting on, so callers
// check the setting first.
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& e, PlTableUpdate<T>& u) {
  PlVignetTables* t = u.Vignet();
  if (!t) return;
  const PlSettings& s = u.Settings();
  try {
    // The processing size is fixed for the engine's life: the index is
    // built once and shared by every group.
    if (!e.vignetIndex) {
      // Filled in a local and stored only when complete, so running out of memory leaves the
      // engine without an index and the next build tries again.
      auto index = std::make_shared<std::vector<int32_t>>();
      BuildVignetIndex(e.rawWidth, e.rawHeight, *index);
      e.vignetIndex = std::move(index);
    }
    BuildVignetGain(s.vignetAmount, s.vignetMidPoint, VignetRadiusCount(e.rawWidth, e.rawHeight),
                    t->gain);
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: out of memory, %dx%d", "PL_BuildVignetTable", e.rawWidth, e.rawHeight);
    // Discards the half-filled group, so frames go on with the published one.
    u.KeepVignet();
    return;
  }
  t->index = e.vignetIndex;
  t->amount = s.vignetAmount;
  t->midPoint = s.vignetMidPoint;
}

template <typename T>
void PL_GenerateAcesCurves(PlEngine<T>& e) {
  if (!e.model->curve_supported) return;
  // The deeper fixed curves are interpolated once per process, here rather
  // than in the first frame that uses one.
  FixedToneCurve16(16);
  // CurveFor hands out raw pointers into these vectors, so they must be filled before a frame asks
  // for a curve. While they are empty its size checks answer null.
  e.acesCurve8.resize(256);
  GenerateACESCurve(8, e.acesCurve8.data());
  if (e.sensorBits > 8) {
    e.acesCurve16.resize(size_t{1} << e.sensorBits);
    GenerateACESCurve(e.sensorBits, e.acesCurve16.data());
  }
}

template <typename S, typename T>
const S* PL_CurveTable(PlEngine<T>& e, int bits) {
  uint32_t proc_flags;
  {
    MutexLock lock(e.settingsLock);
    proc_flags = e.settings.procFlags;
  }
  return CurveFor<S>(e, proc_flags, bits);
}

template <typename T>
void PL_BuildColorTables(PlEngine<T>& e) {
  // The template parameter's function type selects the two-argument overload of the same name.
  OnOwnUpdate<T, PL_BuildColorTables<T>>(e);
}
template <typename T>
void PL_UpdateToneLut(PlEngine<T>& e) {
  OnOwnUpdate<T, PL_UpdateToneLut<T>>(e);
}
template <typename T>
void PL_BuildVignetTable(PlEngine<T>& e) {
  OnOwnUpdate<T, PL_BuildVignetTable<T>>(e);
}

// --- Setters -----------------------------------------------------------------

template <typename T>
int PL_SetContrastGamma(PlEngine<T>* e, int32_t contrast, int32_t gamma) {
  if (!e) return 0;
  ZLOG_DEBUG("%s: %d, %d", "PL_SetContrastGamma", contrast, gamma);
  // Clamping comes before the comparison, so asking for contrast 150 when 100 is stored counts as
  // no change.
  gamma = Clamp(gamma, kGammaMin, kGammaMax);
  contrast = Clamp(contrast, kContrastMin, kContrastMax);
  PlTableUpdate<T> update(*e);
  if (contrast == update.Settings().contrast && gamma == update.Settings().gamma) return 1;
  // The settings change first because the builder reads them from the update.
  update.ChangeSettings([&](PlSettings& s) {
    s.contrast = contrast;
    s.gamma = gamma;
  });
  PL_UpdateToneLut(*e, update);
  return 1;
}

template <typename T>
int PL_SetHSB(PlEngine<T>* e, const int32_t hsb[3]) {
  if (!e) return 0;
  if (e->IsMono()) return 1;
  PlTableUpdate<T> update(*e);
  const PlSettings& s = update.Settings();
  if (hsb[0] == s.hue && hsb[1] == s.saturation && hsb[2] == s.brightness) return 1;
  ZLOG_DEBUG("%s: %d, %d, %d", "PL_SetHSB", hsb[0], hsb[1], hsb[2]);
  const int32_t hue = Clamp(hsb[0], kHueMin, kHueMax);
  const int32_t saturation = Clamp(hsb[1], 0, kSaturationMax);
  const int32_t brightness = Clamp(hsb[2], kBrightnessMin, kBrightnessMax);
  // Must be worked out before ChangeSettings: `s` refers to the update's own copy, which that call
  // overwrites, and the comparison would then always find them equal.
  const bool brightness_changed = brightness != s.brightness;
  update.ChangeSettings([&](PlSettings& settings) {
    settings.hue = hue;
    settings.saturation = saturation;
    settings.brightness = brightness;
  });
  PL_BuildColorTables(*e, update);
  if (brightness_changed) PL_UpdateToneLut(*e, update);
  return 1;
}

template <typename T>
int PL_SetVignet(PlEngine<T>* e, double amount, double mid_point) {
  if (!e) return 0;
  PlTableUpdate<T> update(*e);
  update.ChangeSettings([&](PlSettings& s) {
    if (!std::isnan(amount)) s.vignetAmount = Clamp(amount, -kVignetAmountMax, kVignetAmountMax);
    if (!std::isnan(mid_point)) s.vignetMidPoint = Clamp(mid_point, 0.0, kVignetMidPointMax);
  });
  // While vignetting is off the values are only stored; switching it on builds the tables from
  // them.
  if (update.Settings().vignetEnable) PL_BuildVignetTable(*e, update);
  return 1;
}

template <typename T>
int PL_SetVignetEnable(PlEngine<T>* e, bool enable) {
  if (!e) return 0;
  PlTableUpdate<T> update(*e);
  update.ChangeSettings([&](PlSettings& s) { s.vignetEnable = enable ? 1 : 0; });
  if (enable)
    PL_BuildVignetTable(*e, update);
  else
    update.DropVignet();
  return 1;
}

// The templates are defined in this source file, so other files can link only to what is
// instantiated here. A new builder or setter needs its own entry.
#define ZECAM_INSTANTIATE_BUILDERS(T)                                     \
  template class PlTableUpdate<T>;                                        \
  template void PL_BuildColorTables<T>(PlEngine<T>&, PlTableUpdate<T>&);  \
  template void PL_BuildColorTables<T>(PlEngine<T>&);                     \
  template void PL_UpdateToneLut<T>(PlEngine<T>&, PlTableUpdate<T>&);     \
  template void PL_UpdateToneLut<T>(PlEngine<T>&);                        \
  template void PL_BuildVignetTable<T>(PlEngine<T>&, PlTableUpdate<T>&);  \
  template void PL_BuildVignetTable<T>(PlEngine<T>&);                     \
  template void PL_GenerateAcesCurves<T>(PlEngine<T>&);                   \
  template const uint8_t* PL_CurveTable<uint8_t, T>(PlEngine<T>&, int);   \
  template const uint16_t* PL_CurveTable<uint16_t, T>(PlEngine<T>&, int); \
  template int PL_SetContrastGamma<T>(PlEngine<T>*, int32_t, int32_t);    \
  template int PL_SetHSB<T>(PlEngine<T>*, const int32_t*);                \
  template int PL_SetVignet<T>(PlEngine<T>*, double, double);             \
  template int PL_SetVignetEnable<T>(PlEngine<T>*, bool);
ZECAM_INSTANTIATE_BUILDERS(uint8_t)
ZECAM_INSTANTIATE_BUILDERS(uint16_t)
#undef ZECAM_INSTANTIATE_BUILDERS

}  // namespace zecam
