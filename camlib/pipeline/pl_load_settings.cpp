// Loading a new engine's settings from the camera's configuration tree.
//
// Keys are read in a fixed order; an absent or unparsable key (or a missing
// tree) gives the key's default, a present value is clamped, minimum first.
// Defaults are never clamped.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"

namespace zecam {
namespace {

// The configuration of an engine, read as if every key were absent when
// there is none.
class SettingsReader {
 public:
  // The tree is borrowed and may be null; both readers below handle that case.
  explicit SettingsReader(const Implcfg* cfg) : cfg_(cfg) {}

  template <typename V>
  std::optional<V> Find(const char* key) const {
    if (!cfg_) return std::nullopt;
    return cfg_->Find<V>(key);
  }
  template <typename V>
  V Clamped(const char* key, V def, V lo, V hi) const {
    // Without a tree the default comes back as it is, even if it lies outside lo to hi.
    return cfg_ ? cfg_->Get<V>(key, def, lo, hi) : def;
  }

 private:
  const Implcfg* cfg_;
};

// Clearing as well as setting lets a key switch off a bit that the defaults had on.
void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

Rect LoadRect(const SettingsReader& cfg, const char* prefix) {
  static constexpr const char* kEdges[4] = {"Left", "Top", "Right", "Bottom"};
  const int32_t defaults[4] = {kDefaultRelativeRect.left, kDefaultRelativeRect.top,
                               kDefaultRelativeRect.right, kDefaultRelativeRect.bottom};
  int32_t edge[4];
  for (int i = 0; i < 4; ++i) {
    char key[32];
    // The prefix "AWB" and the first edge give "AWBRectLeft". The longest key, "AWBRectBottom",
    // takes 14 bytes with its terminator, so the buffer suffices.
    std::snprintf(key, sizeof key, "%sRect%s", prefix, kEdges[i]);
    // Each edge falls back on its own, so a tree may hold just one edge of a rectangle.
    edge[i] = cfg.Clamped<int32_t>(key, defaults[i], 0, kRelativeFull);
  }
  return Rect{edge[0], edge[1], edge[2], edge[3]};
}

}  // namespace

// Fields are written here without taking settingsLock, so this belongs to the set-up of an engine,
// before the grab and fill threads use it. Several keys have no default of their own here: when
// absent they leave the value the settings already hold, so the defaults must be in place first.
template <typename T>
void PL_LoadSettings(PlEngine<T>* e) {
  if (!e) return;
  const SettingsReader cfg(e->config);
  PlSettings& s = e->settings;
  const ModelDesc& model = *e->model;
  const uint64_t flags = e->ModelFlags();
  const bool colour = !e->IsMono();

  // 1, 2: demosaic methods.
  if (colour) {
    // An unknown method is not clamped to the nearest one: 7 gives 0, not 4.
    const auto method = [&](const char* key) -> uint8_t {
      const std::optional<uint8_t> v = cfg.Find<uint8_t>(key);
      return v && *v <= 4 ? *v : 0;
    };
    s.videoDemosaic = method("VideoDemosaic");
    s.stillDemosaic = method("StillDemosaic");
  }
  // 3, 4: automatic exposure.
  const std::optional<int32_t> ae = cfg.Find<int32_t>("AutoExposureEnable");
  // Only on or off is taken from the tree, so a stored 2 (once) loads as 1 (continuous) and a
  // negative value as 0. An absent key takes the tree's own ae_default, and a missing tree means
  // on.
  s.aeEnable = ae ? (*ae > 0 ? 1 : 0) : (e->config ? e->config->ae_default : 1);
  s.aeTarget =
      cfg.Clamped<uint8_t>("AutoExposureTarget", kAeTargetDefault, kAeTargetMin, kAeTargetMax);
  // 5, 6: device features.
  if (e->hasAePercent)
    s.aePercent = static_cast<uint8_t>(cfg.Clamped<uint32_t>("AePercent", 10, 0, 100));
  // Read at 32 bits and clamped before narrowing: 256 becomes 1, whereas narrowing it first would
  // give 0. AePercent is handled the same way.
  if (e->hasAntiShutter)
    s.antiShutter = static_cast<uint8_t>(cfg.Clamped<uint32_t>("AntiShutterEffect", 1, 0, 1));
  // 7: exposure time, per resolution when the controller keeps a table.
  char expo_key[32];
  // Resolution index 3 reads "ExposureTime3", so each resolution keeps its own time.
  if (e->hasResExpoTable)
    std::snprintf(expo_key, sizeof expo_key, "ExposureTime%d", e->resolutionIndex);
  else
    std::snprintf(expo_key, sizeof expo_key, "ExposureTime");
  // An absent key keeps the time already in the settings. With a range of 100 to 5000, a stored 50
  // becomes 100 and 9000 becomes 5000.
  if (const std::optional<uint32_t> t = cfg.Find<uint32_t>(expo_key))
    s.expoTime = *t < e->expoMin ? e->expoMin : std::min(*t, e->expoMax);
  // The handed-on time starts equal to the requested one, as PL_SetExpoTime also leaves it; the
  // gain below follows the same rule.
  e->realExpoTime = s.expoTime;
  // 8: analog gain.
  s.expoGain =
      cfg.Clamped<uint16_t>("ExposureAGain", model.gain_default, model.gain_min, model.gain_max);
  e->realGain = s.expoGain;
  // 9 to 13: black balance of monochrome models, or the colour settings.
  if (!colour) {
    char key[16];
    // The pixel format is part of the key because the black level is limited by the largest
    // sample, which depends on the format.
    std::snprintf(key, sizeof key, "BBG%u", static_cast<unsigned>(e->pixelFormat));
    const uint16_t black_max = static_cast<uint16_t>(e->MaxSample());
    const uint16_t black = cfg.Clamped<uint16_t>(key, 0, 0, black_max);
    // A monochrome model has one black level, copied to every channel so that code reading any of
    // them finds the same value.
    std::fill(std::begin(s.blackBalance), std::end(s.blackBalance), black);
    // Colour keys in the tree are ignored for monochrome models; these fields get fixed values
    // instead.
    s.wbTemp = kWbTempDefault;
    s.wbTint = kWbTintDefault;
    s.hue = 0;
    s.saturation = kSaturationDefault;
    s.brightness = 0;
    s.chrome = 1;
  } else {
    if (TempTintMode(*e)) {
      s.wbTemp = cfg.Clamped<uint32_t>("WhiteBalanceTemp", kWbTempDefault, kWbTempMin, kWbTempMax);
      s.wbTint = cfg.Clamped<uint32_t>("WhiteBalanceTint", kWbTintDefault, kWbTintMin, kWbTintMax);
    } else {
      static constexpr const char* kGainKeys[3] = {"WBGainR", "WBGainG", "WBGainB"};
      // The tree holds gains as offsets from neutral, so an absent key, read as 0, gives exactly
      // kWbGainNeutral.
      for (int c = 0; c < 3; ++c)
        e->wbGain[c] = cfg.Clamped<int32_t>(kGainKeys[c], 0, -127, 127) + kWbGainNeutral;
      // In RGB-gain mode the two white-balance words carry packed gains: red in the low 16 bits of
      // wbTemp, green in the high 16, blue in wbTint. Gains of 100, 128 and 90 give wbTemp
      // 0x00800064 and wbTint 90. Code reading these words must check TempTintMode first.
      s.wbTemp = (static_cast<uint32_t>(e->wbGain[0]) & 0xFFFF) |
                 static_cast<uint32_t>(e->wbGain[1]) << 16;
      s.wbTint = static_cast<uint32_t>(e->wbGain[2]);
    }
    s.hue = cfg.Clamped<int32_t>("Hue", 0, kHueMin, kHueMax);
    s.saturation = cfg.Clamped<int32_t>("Saturation", kSaturationDefault, 0, kSaturationMax);
    s.brightness = cfg.Clamped<int32_t>("Brightness", 0, kBrightnessMin, kBrightnessMax);
    const std::optional<int32_t> mono = cfg.Find<int32_t>("MonochromeEnable");
    // The field is 1 when MonochromeEnable is positive, and 0 when the key is absent, zero or
    // negative.
    s.chrome = mono && *mono > 0 ? 1 : 0;
  }
  // 14, 15: tone.
  s.contrast = cfg.Clamped<int32_t>("Contrast", 0, kContrastMin, kContrastMax);
  s.gamma = cfg.Clamped<int32_t>("Gamma", kGammaDefault, kGammaMin, kGammaMax);
  // 16 to 18: mirror and automatic-exposure policy.
  const std::optional<uint32_t> mirror = cfg.Find<uint32_t>("MirrorDirection");
  // The value is capped, not masked, so 6 gives 3 and not 2.
  s.flip = mirror ? static_cast<uint8_t>(std::min<uint32_t>(*mirror, 3)) : 0;
  if (const std::optional<uint8_t> policy = cfg.Find<uint8_t>("AePolicy"))
    s.aePolicy = std::min<uint8_t>(*policy, 3);
  // An absent key keeps the present threshold; 1 is raised to 2 and 20 lowered to 15.
  if (const std::optional<uint8_t> threshold = cfg.Find<uint8_t>("AeThreshold"))
    s.aeThreshold = std::clamp<uint8_t>(*threshold, 2, 15);
  // 19 to 21: the three rectangles.
  s.aeRect = LoadRect(cfg, "AE");
  s.awbRect = LoadRect(cfg, "AWB");
  s.abbRect = LoadRect(cfg, "ABB");
  // 22: light frequency.
  if (const std::optional<uint8_t> hz = cfg.Find<uint8_t>("HZ50"))
    s.lightFrequency = std::min(*hz, kLightFrequencyDc);
  // 23 to 28: bits of the flag word.
  if (const std::optional<uint32_t> negative = cfg.Find<uint32_t>("Negative"))
    SetBit(s.procFlags, kProcNegative, *negative != 0);
  // Models without the feature leave the bit untouched, whatever the tree says; with it, an absent
  // key falls back to the model's default.
  if (flags & kModelLowNoise) {
    const std::optional<uint32_t> low = cfg.Find<uint32_t>("LowNoise");
    SetBit(s.procFlags, kProcLowNoise, low ? *low != 0 : model.default_low_noise != 0);
  }
  if (flags & kModelCg) {
    const std::optional<uint32_t> cg = cfg.Find<uint32_t>("CG");
    const uint32_t level = cg ? std::min<uint32_t>(*cg, 2) : model.default_cg;
    // The level is spread over two bits: 1 sets only the first, 2 only the second, 0 clears both.
    SetBit(s.procFlags, kProcCgBit0, level & 1);
    SetBit(s.procFlags, kProcCgBit1, level & 2);
  }
  // Only these three angles have a bit; any other value, such as 0 or 45, changes nothing.
  if (const std::optional<uint32_t> rotate = cfg.Find<uint32_t>("Rotate")) {
    if (*rotate == 90) s.procFlags |= kProcRotate90;
    if (*rotate == 180) s.procFlags |= kProcRotate180;
    if (*rotate == 270) s.procFlags |= kProcRotate270;
  }
  const std::optional<uint32_t> tone = cfg.Find<uint32_t>("ToneMapping");
  // An absent key selects curve 2, as does any value above 2.
  const uint32_t curve = tone ? std::min<uint32_t>(*tone, 2) : 2;
  if (curve == 0) s.procFlags &= ~kProcCurveMask;
  if (curve == 1) s.procFlags |= kProcCurve1;
  if (curve == 2) s.procFlags |= kProcCurve2;
  const std::optional<uint32_t> usm = cfg.Find<uint32_t>("USM");
  // Without the key the strength is 0, and the OR below then leaves the flag word as it was.
  const uint32_t strength = usm ? std::min(*usm, kUsmStrengthMax) : 0;
  s.procFlags |= strength << kProcUsmShift;

  // This comes last because it derives the pixel rectangles, gains and tables from the fields
  // filled above. The 0 asks for no unpacking: in RGB-gain mode wbGain was already set directly
  // from the keys.
  PL_InitWhiteBalance(e, 0);
}

// Both engines need their own instantiation, since the template body is visible only in this
// source file.
template void PL_LoadSettings<uint8_t>(PlEngine<uint8_t>*);
template void PL_LoadSettings<uint16_t>(PlEngine<uint16_t>*);

}  // namespace zecam
