// The USB back-end's controls: the value slots the dock wires to the
// panels, the level and histogram operations, and the white-balance and
// automatic-exposure regions.
//
// Each value slot hands the new value to the camera library and records it
// in the current parameter set, which is stored at close whatever the
// device answered; a few tell the panels through `sendEvent`.  While the
// stream restarts at a new resolution a slot is kept, with its arguments,
// and made when the stream runs again (VxCamera::keptForRestart).
//
// Regions are kept as the user sees them on the unflipped image, with
// inclusive right and bottom edges; the library takes rectangles of the
// frame it delivers with exclusive ones.  The conversions are exact
// inverses: a region handed to the library and read back, or stored and
// loaded, comes back as it was, flipped or not.
#include <algorithm>
#include <array>
#include <cstring>

#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "shell/main.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"
#include "views/vxpresentview.h"

namespace {

// Numbered options of the camera library the controls use.
enum Option : uint32_t {
  kOptionHistogram = 5,
  kOptionBitDepth = 6,
  kOptionFanSpeed = 7,
  kOptionTec = 8,
  kOptionConversionGain = 25,
  kOptionSharpening = 30,
  kOptionFocusPosition = 36,
  kOptionDenoise = 53,
  kOptionLightSource = 67,
};

// The region defaults: a 320 x 240 region in the middle of the frame.
constexpr int kDefaultRegionWidth = 320;
constexpr int kDefaultRegionHeight = 240;

// The settings keys of one region: left, top, right, bottom.
struct RegionKeys {
  const char* edge[4];
};
constexpr RegionKeys kWhiteBalanceKeys = {
    {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"}};
constexpr RegionKeys kExposureKeys = {
    {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"}};

// Reads one stored region of a frame of `size`: edges clamped into the
// frame, an empty or inverted region replaced by the default one.
QRect readRegion(const char* group, const RegionKeys& keys, const QSize& size) {
  const int w = size.width(), h = size.height();
  const int left = (w - kDefaultRegionWidth) / 2;
  const int top = (h - kDefaultRegionHeight) / 2;
  // A frame smaller than the default region is covered whole.
  const QRect fallback(QPoint(std::max(left, 0), std::max(top, 0)),
                       QPoint(std::min(left + kDefaultRegionWidth, w) - 1,
                              std::min(top + kDefaultRegionHeight, h) - 1));
  const QRect stored(QPoint(int(cfgRead(group, keys.edge[0], fallback.left(), 0, w - 1)),
                            int(cfgRead(group, keys.edge[1], fallback.top(), 0, h - 1))),
                     QPoint(int(cfgRead(group, keys.edge[2], fallback.right(), 0, w - 1)),
                            int(cfgRead(group, keys.edge[3], fallback.bottom(), 0, h - 1))));
  return stored.isEmpty() ? fallback : stored;
}

void writeRegion(const char* group, const RegionKeys& keys, const QRect& region) {
  cfgWrite(group, keys.edge[0], region.left());
  cfgWrite(group, keys.edge[1], region.top());
  cfgWrite(group, keys.edge[2], region.right());
  cfgWrite(group, keys.edge[3], region.bottom());
}

// The library's rectangle of a region of a w x h frame: right and bottom
// exclusive, mirrored as the library delivers a flipped frame.
VexocamRect toLibrary(const QRect& r, const QSize& size, bool hflip, bool vflip) {
  VexocamRect out{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  if (hflip) {
    out.left = size.width() - 1 - r.right();
    out.right = size.width() - r.left();
  }
  if (vflip) {
    out.top = size.height() - 1 - r.bottom();
    out.bottom = size.height() - r.top();
  }
  return out;
}

// The inverse of toLibrary.
QRect fromLibrary(const VexocamRect& r, const QSize& size, bool hflip, bool vflip) {
  QRect out(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  if (hflip) {
    out.setLeft(size.width() - r.right);
    out.setRight(size.width() - 1 - r.left);
  }
  if (vflip) {
    out.setTop(size.height() - r.bottom);
    out.setBottom(size.height() - 1 - r.top);
  }
  return out;
}

// The live view when it is the main window's current tab.
VxVideoView* currentLiveView() {
  return qobject_cast<VxVideoView*>(VxAppContext::current().currentView());
}

}  // namespace

// --- Value slots -------------------------------------------------------------------------------

void VxUCamera::onAutoExpStateChanged(int state) {
  if (keptForRestart([this, state] { onAutoExpStateChanged(state); })) return;
  if (!handle) return;
  const bool on = state == Qt::Checked;
  currentParams[eParamAutoExpo].val = on;
  g_lib->Zecam_put_AutoExpoEnable(handle, on);
  // The event of the last step automatic exposure took may still be queued,
  // and it is dropped once the switch is off; the library takes no step
  // after the switch returns, so its values are the ones the camera keeps
  // (and those trigger mode gives back when it ends).
  if (!on) followAutoExposure();
  // The exposure region means something only while automatic exposure runs.
  if (VxVideoView* live = currentLiveView()) live->hideAuxRect(eAuxRectExposure, !on);
}

void VxUCamera::onExpTgtValueChanged(int value) {
  if (keptForRestart([this, value] { onExpTgtValueChanged(value); })) return;
  if (!handle) return;
  emit sendEvent(eEvtExpoTarget, value);
  g_lib->Zecam_put_AutoExpoTarget(handle, static_cast<uint16_t>(value));
  currentParams[eParamAutoExpoTarget].val = value;
}

void VxUCamera::onExpTimeValueChanged(int value) {
  if (keptForRestart([this, value] { onExpTimeValueChanged(value); })) return;
  if (!handle) return;
  emit sendEvent(eEvtExpoTimeLabel, value);
  g_lib->Zecam_put_ExpoTime(handle, static_cast<uint32_t>(value));
  currentParams[eParamExpoTime].val = value;
}

void VxUCamera::onExpGainValueChanged(int value) {
  if (keptForRestart([this, value] { onExpGainValueChanged(value); })) return;
  if (!handle) return;
  emit sendEvent(eEvtGainLabel, value);
  g_lib->Zecam_put_ExpoAGain(handle, static_cast<uint16_t>(value));
  currentParams[eParamExpoGain].val = value;
}

void VxUCamera::onExpDftClicked(bool) {}

void VxUCamera::onWBClicked(bool) {
  if (keptForRestart([this] { onWBClicked(); })) return;
  if (handle) g_lib->Zecam_AwbOnce(handle, &whiteBalanceCallback, this);
}

void VxUCamera::onWBDftClicked(bool) {
  if (keptForRestart([this] { onWBDftClicked(); })) return;
  if (!handle) return;
  const int temp = static_cast<int>(defaultParams[eParamWbTemp].val);
  const int tint = static_cast<int>(defaultParams[eParamWbTint].val);
  g_lib->Zecam_put_TempTint(handle, temp, tint);
  emit sendEvent(eEvtTint, tint);
  emit sendEvent(eEvtTemperature, temp);
  emit sendEvent(eEvtRepaint, 2);
}

void VxUCamera::onWBTempValueChanged(int value) {
  if (keptForRestart([this, value] { onWBTempValueChanged(value); })) return;
  if (!handle) return;
  // The tint stays; a failing read keeps the one in force.
  int32_t temp = 0, tint = static_cast<int32_t>(currentParams[eParamWbTint].val);
  g_lib->Zecam_get_TempTint(handle, &temp, &tint);
  g_lib->Zecam_put_TempTint(handle, value, tint);
  emit sendEvent(eEvtTemperature, value);
  currentParams[eParamWbTemp].val = value;
}

void VxUCamera::onWBTintValueChanged(int value) {
  if (keptForRestart([this, value] { onWBTintValueChanged(value); })) return;
  if (!handle) return;
  int32_t temp = static_cast<int32_t>(currentParams[eParamWbTemp].val), tint = 0;
  g_lib->Zecam_get_TempTint(handle, &temp, &tint);
  g_lib->Zecam_put_TempTint(handle, temp, value);
  emit sendEvent(eEvtTint, value);
  currentParams[eParamWbTint].val = value;
}

// White balance by gains is not a setting of this library's cameras.
void VxUCamera::onWBRValueChanged(int) {}
void VxUCamera::onWBGValueChanged(int) {}
void VxUCamera::onWBBValueChanged(int) {}

void VxUCamera::onColorDftClicked(bool) {
  if (keptForRestart([this] { onColorDftClicked(); })) return;
  if (!handle) return;
  struct Row {
    HRESULT (*put)(HZecam, int32_t);
    eCamParam slot;
    eEvent event;
  };
  const Row rows[] = {
      {g_lib->Zecam_put_Hue, eParamHue, eEvtHue},
      {g_lib->Zecam_put_Saturation, eParamSaturation, eEvtSaturation},
      {g_lib->Zecam_put_Brightness, eParamBrightness, eEvtBrightness},
      {g_lib->Zecam_put_Contrast, eParamContrast, eEvtContrast},
      {g_lib->Zecam_put_Gamma, eParamGamma, eEvtGamma},
  };
  for (const Row& row : rows) {
    const int value = static_cast<int>(defaultParams[row.slot].val);
    row.put(handle, value);
    emit sendEvent(row.event, value);
  }
  emit sendEvent(eEvtRepaint, 3);
}

namespace {

// One colour slot: the library's setter, the event told and the slot kept.
void putColour(VxUCamera& camera, HRESULT (*put)(HZecam, int32_t), eEvent event, eCamParam slot,
               int value) {
  if (!camera.handle) return;
  if (camera.keptForRestart([&camera, put, event, slot, value] {
        putColour(camera, put, event, slot, value);
      }))
    return;
  put(camera.handle, value);
  emit camera.sendEvent(event, value);
  camera.currentParams[slot].val = value;
}

}  // namespace

void VxUCamera::onHueValueChanged(int value) {
  putColour(*this, g_lib->Zecam_put_Hue, eEvtHue, eParamHue, value);
}
void VxUCamera::onSatValueChanged(int value) {
  putColour(*this, g_lib->Zecam_put_Saturation, eEvtSaturation, eParamSaturation, value);
}
void VxUCamera::onBriValueChanged(int value) {
  putColour(*this, g_lib->Zecam_put_Brightness, eEvtBrightness, eParamBrightness, value);
}
void VxUCamera::onContrastValueChanged(int value) {
  putColour(*this, g_lib->Zecam_put_Contrast, eEvtContrast, eParamContrast, value);
}
void VxUCamera::onGammaValueChanged(int value) {
  putColour(*this, g_lib->Zecam_put_Gamma, eEvtGamma, eParamGamma, value);
}

void VxUCamera::onSharpnessValueChanged(int value) {
  if (keptForRestart([this, value] { onSharpnessValueChanged(value); })) return;
  if (!handle || !currentParams[eParamSharpness].supported) return;
  // The sharpening value lives in the option's lower 16 bits; the upper
  // ones are kept (none when the read fails).
  int32_t current = 0;
  if (g_lib->Zecam_get_Option(handle, kOptionSharpening, &current) != 0) current = 0;
  const uint32_t sharpening =
      (static_cast<uint32_t>(current) & 0xFFFF0000u) | (static_cast<uint32_t>(value) & 0xFFFFu);
  g_lib->Zecam_put_Option(handle, kOptionSharpening, static_cast<int32_t>(sharpening));
  emit sendEvent(eEvtSharpness, value);
  currentParams[eParamSharpness].val = value;
}

void VxUCamera::onDenoiseValueChanged(int value) {
  if (keptForRestart([this, value] { onDenoiseValueChanged(value); })) return;
  if (!handle || !currentParams[eParamDenoise].supported) return;
  g_lib->Zecam_put_Option(handle, kOptionDenoise, value);
  emit sendEvent(eEvtDenoise, value);
  currentParams[eParamDenoise].val = value;
}

void VxUCamera::onMiscDftClicked() {
  onSharpnessValueChanged(static_cast<int>(defaultParams[eParamSharpness].val));
  onDenoiseValueChanged(static_cast<int>(defaultParams[eParamDenoise].val));
}

void VxUCamera::onLightFrequencyClicked(int index, bool) {
  if (keptForRestart([this, index] { onLightFrequencyClicked(index); })) return;
  if (!handle || index == -1) return;
  g_lib->Zecam_put_HZ(handle, index);
  currentParams[eParamPowerFrequency].val = index;
}

void VxUCamera::onFrameSpeedLevelChanged(int level) {
  if (keptForRestart([this, level] { onFrameSpeedLevelChanged(level); })) return;
  if (!handle) return;
  g_lib->Zecam_put_Speed(handle, static_cast<uint16_t>(level));
  currentParams[eParamFrameSpeed].val = level;
}

void VxUCamera::onColorModeClicked(int, bool checked) {
  if (keptForRestart([this, checked] { onColorModeClicked(0, checked); })) return;
  if (!handle) return;
  // The grey choice is the one checked: colour is then off.
  const int colour = checked ? 0 : 1;
  g_lib->Zecam_put_Chrome(handle, colour);
  emit sendEvent(eEvtHistogramMode, colour);
  currentParams[eParamChrome].val = colour;
}

void VxUCamera::onSubsampleClicked(int mode, bool) {
  if (keptForRestart([this, mode] { onSubsampleClicked(mode); })) return;
  if (!handle || mode == -1) return;
  g_lib->Zecam_put_Mode(handle, mode);
  currentParams[eParamBinSkip].val = mode;
}

void VxUCamera::onBitdepthClicked(int mode, bool) {
  if (keptForRestart([this, mode] { onBitdepthClicked(mode); })) return;
  if (!handle || mode == -1) return;
  g_lib->Zecam_put_Option(handle, kOptionBitDepth, mode);
  currentParams[eParamBitDepth].val = mode;
}

void VxUCamera::onGainClicked(int mode, bool) {
  if (keptForRestart([this, mode] { onGainClicked(mode); })) return;
  if (!handle || mode == -1) return;
  g_lib->Zecam_put_Option(handle, kOptionConversionGain, mode);
  currentParams[eParamConversionGain].val = mode;
}

void VxUCamera::onVFlipClicked(bool checked) {
  if (keptForRestart([this, checked] { onVFlipClicked(checked); })) return;
  if (!handle) return;
  currentParams[eParamVFlip].val = checked;
  g_lib->Zecam_put_VFlip(handle, checked);
  reCalAuxRect();
}

void VxUCamera::onHFlipClicked(bool checked) {
  if (keptForRestart([this, checked] { onHFlipClicked(checked); })) return;
  if (!handle) return;
  currentParams[eParamHFlip].val = checked;
  g_lib->Zecam_put_HFlip(handle, checked);
  reCalAuxRect();
}

void VxUCamera::onTecStatusChanged(bool on, int target) {
  if (keptForRestart([this, on, target] { onTecStatusChanged(on, target); })) return;
  if (!handle || !currentParams[eParamTecSwitch].supported) return;
  g_lib->Zecam_put_Option(handle, kOptionTec, on ? 1 : 0);
  currentParams[eParamTecSwitch].val = on ? 1 : 0;
  // The panel gives whole degrees; the library and the set keep tenths.
  if (on) onTecTempChanged(target);
}

void VxUCamera::onTecTempChanged(int target) {
  if (keptForRestart([this, target] { onTecTempChanged(target); })) return;
  if (!handle || !currentParams[eParamTecSwitch].supported) return;
  g_lib->Zecam_put_Temperature(handle, static_cast<int16_t>(target * 10));
  currentParams[eParamTecTarget].val = target * 10;
}

void VxUCamera::onFanSpeedLevelChanged(int level) {
  if (keptForRestart([this, level] { onFanSpeedLevelChanged(level); })) return;
  if (!handle || !currentParams[eParamFanSpeed].supported) return;
  g_lib->Zecam_put_Option(handle, kOptionFanSpeed, level);
  currentParams[eParamFanSpeed].val = level;
}

// The focus and the light source answer without an open device too: the
// value is kept, and the library refuses the null handle.
void VxUCamera::onFocusValueChanged(int value) {
  if (keptForRestart([this, value] { onFocusValueChanged(value); })) return;
  const CameraParamSlot& focus = currentParams[eParamFocusPosition];
  if (value < focus.min || value > focus.max) return;
  currentParams[eParamFocusPosition].val = value;
  g_lib->Zecam_put_Option(handle, kOptionFocusPosition, value);
}

void VxUCamera::onLightValueChanged(int value) {
  if (keptForRestart([this, value] { onLightValueChanged(value); })) return;
  const CameraParamSlot& light = currentParams[eParamLightSource];
  if (value < light.min || value > light.max) return;
  currentParams[eParamLightSource].val = value;
  g_lib->Zecam_put_Option(handle, kOptionLightSource, value);
}

void VxUCamera::setLightStatus(const bool& on) {
  if (keptForRestart([this, on] { setLightStatus(on); })) return;
  if (!handle) return;
  g_lib->Zecam_put_Option(handle, kOptionLightSource,
                          on ? static_cast<int32_t>(currentParams[eParamLightSource].val) : 0);
}

double VxUCamera::getResolutionRatio(unsigned int index) {
  if (!handle || index >= static_cast<unsigned int>(resList.size())) return 1.0;
  int32_t numerator = 0, denominator = 0;
  if (g_lib->Zecam_get_ResolutionRatio(handle, index, &numerator, &denominator) != 0 ||
      numerator <= 0)
    return 1.0;
  return static_cast<double>(denominator) / numerator;
}

// --- Levels and the histogram ------------------------------------------------------------------

void VxUCamera::installHistCb(HistogramCallback callback, void* context) {
  if (keptForRestart([this, callback, context] { installHistCb(callback, context); })) return;
  if (!handle) return;
  g_lib->Zecam_put_Option(handle, kOptionHistogram, callback ? 1 : 0);
  g_lib->Zecam_GetHistogram(handle, callback, context);
}

void VxUCamera::onLevelChanged(ushort* low, ushort* high) {
  if (!handle || !low || !high) return;
  if (restarting()) {
    // The levels are the emitter's: a copy is kept.
    std::array<ushort, 8> levels{};
    std::copy(low, low + 4, levels.begin());
    std::copy(high, high + 4, levels.begin() + 4);
    keptForRestart([this, levels]() mutable { onLevelChanged(&levels[0], &levels[4]); });
    return;
  }
  g_lib->Zecam_put_LevelRange(handle, low, high);
}

void VxUCamera::onCurHistChanneltIndexChanged(int index) {
  if (keptForRestart([this, index] { onCurHistChanneltIndexChanged(index); })) return;
  if (!handle || index < 0) return;
  int32_t grey = 0;
  g_lib->Zecam_get_Chrome(handle, &grey);
  // A grey picture has one channel, the grey one.
  emit sendEvent(eEvtHistogramChannel, grey ? 4 : index);
}

void VxUCamera::onHistDftClicked(bool) {
  if (keptForRestart([this] { onHistDftClicked(); })) return;
  if (!handle) return;
  ushort low[4] = {0, 0, 0, 0};
  ushort high[4] = {255, 255, 255, 255};
  emit histLevelChanged(low, high);
  g_lib->Zecam_put_LevelRange(handle, low, high);
}

void VxUCamera::onHistAutoClicked(bool) {
  if (keptForRestart([this] { onHistAutoClicked(); })) return;
  if (!handle) return;
  g_lib->Zecam_LevelRangeAuto(handle);
  ushort low[4] = {0, 0, 0, 0};
  ushort high[4] = {255, 255, 255, 255};
  g_lib->Zecam_get_LevelRange(handle, low, high);
  emit histLevelChanged(low, high);
}

// --- Regions -------------------------------------------------------------------------------------

void VxUCamera::getRects(QRect& exposureRegion, QRect& whiteBalanceRegion) {
  exposureRegion = aeRect;
  whiteBalanceRegion = wbRect;
}

void VxUCamera::onAuxRectChanged(const QRect& rect, eAuxRectType type) {
  if (keptForRestart([this, rect, type] { onAuxRectChanged(rect, type); })) return;
  if (!handle || (type != eAuxRectWhiteBalance && type != eAuxRectExposure)) return;
  const VexocamRect r = toLibrary(rect, currentFrameSize(), currentParams[eParamHFlip].val != 0,
                                  currentParams[eParamVFlip].val != 0);
  if (type == eAuxRectWhiteBalance) {
    wbRect = rect;
    g_lib->Zecam_put_AWBAuxRect(handle, &r);
  } else {
    aeRect = rect;
    g_lib->Zecam_put_AEAuxRect(handle, &r);
  }
}

void VxUCamera::onPanelHideStatusChanged(int type) {
  if (keptForRestart([this, type] { onPanelHideStatusChanged(type); })) return;
  if (handle && (type == 1 || type == 2)) reCalAuxRect();
}

void VxUCamera::loadAuxRects() {
  const QByteArray group = settingsGroup();
  if (!handle || group.isEmpty()) return;
  const QSize size = currentFrameSize();
  if (size.isEmpty()) return;
  const QRect whiteBalance = readRegion(group.constData(), kWhiteBalanceKeys, size);
  const QRect exposure = readRegion(group.constData(), kExposureKeys, size);
  onAuxRectChanged(whiteBalance, eAuxRectWhiteBalance);
  onAuxRectChanged(exposure, eAuxRectExposure);
}

void VxUCamera::reCalAuxRect() {
  if (!handle) return;
  const QSize size = currentFrameSize();
  const bool hflip = currentParams[eParamHFlip].val != 0;
  const bool vflip = currentParams[eParamVFlip].val != 0;
  // A region the library does not tell stays the null rectangle.
  VexocamRect r{};
  aeRect = g_lib->Zecam_get_AEAuxRect(handle, &r) == 0 ? fromLibrary(r, size, hflip, vflip) : QRect();
  r = VexocamRect{};
  wbRect = g_lib->Zecam_get_AWBAuxRect(handle, &r) == 0 ? fromLibrary(r, size, hflip, vflip) : QRect();
  emit auxRectChanged();
}

void VxUCamera::saveAuxRects() {
  const QByteArray group = settingsGroup();
  int32_t width = 0, height = 0;
  if (!handle || group.isEmpty() || g_lib->Zecam_get_Size(handle, &width, &height) != 0 ||
      width <= 0 || height <= 0)
    return;
  if (!wbRect.isEmpty()) writeRegion(group.constData(), kWhiteBalanceKeys, wbRect);
  if (!aeRect.isEmpty()) writeRegion(group.constData(), kExposureKeys, aeRect);
}
