// The USB camera back-end: open, the parameter set, close and the library's
// events.
#include "camera/vxucamera.h"

#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "shell/main.h"

namespace {

// HRESULTs the back-end tells apart.
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001);

// Model capability flags.
constexpr uint64_t kFlagMonochrome = 0x10;
constexpr uint64_t kFlagBinSkip = 0x20;
constexpr uint64_t kFlagTecTarget = 0x80;
constexpr uint64_t kFlagFan = 0x10000;
constexpr uint64_t kFlagTecSwitch = 0x20000;
// This bit works in reverse: initialParams offers the trigger number slot only while it is clear.
constexpr uint64_t kFlagTriggerNoCount = 0x200000;
constexpr uint64_t kFlagAutoFocus = 1ULL << 23;
constexpr uint64_t kFlagConversionGain2 = 0x4000000;
constexpr uint64_t kFlagFocusMotor = 1ULL << 37;
constexpr uint64_t kFlagConversionGain3 = 0x800000000ULL;
constexpr uint64_t kFlagLightSource = 1ULL << 43;

// Numbered options of the camera library.
enum Option : uint32_t {
  kOptionBitDepth = 6,
  kOptionFanSpeed = 7,
  kOptionTec = 8,
  kOptionTecTarget = 15,
  kOptionFrameRateLimit = 17,
  kOptionConversionGain = 25,
  kOptionSharpening = 30,
  kOptionUpsideDown = 35,
  kOptionFocusPosition = 36,
  kOptionDenoise = 53,
  kOptionLightSourceMax = 66,
  kOptionLightSource = 67,
};

// The I/O control type that reads the trigger source.
constexpr uint32_t kIoReadTriggerSource = 13;

// The events of the library the back-end handles.
enum LibraryEvent : uint {
  kEventExposure = 1,
  kEventTempTint = 2,
  kEventImage = 4,
  kEventStillImage = 5,
  kEventError = 0x80,
};

// Puts one offered slot through a setter of one value.
template <typename T>
void putSlot(HZecam handle, HRESULT (*setter)(HZecam, T), const CameraParamSlot& slot) {
  // The cast brings the slot's wide value to the setter's own parameter type. The setter's result
  // is not looked at, so a refused value does not stop the slots that follow.
  if (slot.supported) setter(handle, static_cast<T>(slot.val));
}

// The preview resolutions of a model the record can describe.
int modelResolutions(const VexocamModelV2& model) {
  // The count comes from the model record and the table has a fixed size, so loops over res take
  // the smaller of the two and cannot run past its end.
  return static_cast<int>(std::min<uint32_t>(model.preview, std::size(model.res)));
}

// The slots as loadParamsCfg starts them: value, minimum, maximum, offered.
CameraParam initialParams(const VexocamModelV2& model) {
  // An index runs to the count - 1; a model without resolutions keeps 0.
  const long long lastPreview = std::max<long long>(model.preview, 1) - 1;
  const long long lastStill = std::max<long long>(model.still, 1) - 1;
  const bool ioLines = model.ioctrol != 0;
  CameraParam set;
  set[eParamPreviewRes] = {0, 0, lastPreview, true};
  set[eParamSnapRes] = {0, 0, lastStill, false};
  set[eParamAutoExpo] = {1, 0, 1, true};
  set[eParamAutoExpoTarget] = {120, 16, 220, true};
  set[eParamExpoComp] = {0, 0, 2147483647, false};
  // The zero range of the exposure time and gain is a placeholder: loadParamsCfg replaces value
  // and range together once the library's range queries succeed.
  set[eParamExpoTime] = {0, 0, 0, true};
  set[eParamUnnamed6] = {0, 0, 0, true};
  set[eParamExpoGain] = {0, 0, 0, true};
  set[eParamWbTemp] = {6503, 2000, 15000, true};
  set[eParamWbTint] = {1000, 200, 2500, true};
  set[eParamAutoWb] = {0, 0, 1, false};
  set[eParamWbRed] = {0, -127, 127, false};
  set[eParamWbGreen] = {0, -127, 127, false};
  set[eParamWbBlue] = {0, -127, 127, false};
  set[eParamSharpness] = {0, 0, 500, false};
  set[eParamDenoise] = {0, 0, 100, false};
  set[eParamSaturation] = {128, 0, 255, true};
  set[eParamGamma] = {100, 20, 180, true};
  set[eParamContrast] = {0, -100, 100, true};
  set[eParamHue] = {0, -180, 180, true};
  set[eParamBrightness] = {0, -64, 64, true};
  set[eParamPowerFrequency] = {2, 0, 2, true};
  set[eParamBitDepth] = {0, 0, 1, false};
  set[eParamFrameSpeed] = {model.maxspeed, 0, model.maxspeed, true};
  set[eParamHFlip] = {0, 0, 1, true};
  set[eParamVFlip] = {0, 0, 1, true};
  set[eParamChrome] = {0, 0, 1, true};
  set[eParamBinSkip] = {0, 0, 1, (model.flag & kFlagBinSkip) != 0};
  // Needs both flags: a model with a settable target but no switch flag offers the target slot
  // alone.
  set[eParamTecSwitch] = {0, 0, 1, (model.flag & kFlagTecTarget) && (model.flag & kFlagTecSwitch)};
  set[eParamTecTarget] = {0, -300, 400, (model.flag & kFlagTecTarget) != 0};
  set[eParamFanSpeed] = {0, 0, 1, (model.flag & kFlagFan) != 0};
  set[eParamTriggerExpoTime] = {0, 0, 0, false};
  // The top of the range is the software source of a model with I/O lines, 5, which
  // isTriggerSoftware compares with. Without I/O lines the range is 0 to 1 and software is 0.
  set[eParamTriggerSource] = {0, 0, ioLines ? 5 : 1, false};
  set[eParamTriggerNumber] = {1, 1, 65534, (model.flag & kFlagTriggerNoCount) == 0};
  set[eParamModelFlags] = {0, 0, 0, ioLines};
  set[eParamConversionGain] = {0, 0, 1, false};
  set[eParamFocusPosition] = {0, 0, 0, false};
  set[eParamFocusMode] = {0, 0, 0, false};
  set[eParamLightSource] = {0, 0, 0, false};
  return set;
}

}  // namespace

VxUCamera::VxUCamera(const VexocamDeviceV2& record) : device(record) {
  // The id is handed to the library as a C string.
  device.id[sizeof device.id - 1] = '\0';
  // whiteBalanceCallback only emits this signal. The queued connection makes onTempTintFound run
  // later from this object's event loop, so currentParams is not written inside the library's
  // callback.
  connect(this, &VxUCamera::tempTintFound, this, &VxUCamera::onTempTintFound, Qt::QueuedConnection);
}

VxUCamera::~VxUCamera() {
  // The dock closes a camera before deleting it; one deleted open must still
  // stop the library's callbacks, which name this object, and the restart
  // thread, which uses its handle.
  abandonRestart();
  // closeDevice leaves the handle and the buffer null, so after a normal close this test fails and
  // free gets a null pointer, which it accepts.
  if (handle) g_lib->Zecam_Close(handle);
  std::free(frameBuffer);
}

int VxUCamera::camType() const { return 1; }

QString VxUCamera::displayName() const { return videoTitle(QString::fromUtf8(settingsGroup())); }

QByteArray VxUCamera::settingsGroup() const {
  // strnlen stops at the end of the array, so a name that fills it without a terminator is still
  // read within bounds. The bytes also serve as the settings group, so a change here separates a
  // camera from its stored settings.
  return QByteArray(device.displayname,
                    static_cast<int>(strnlen(device.displayname, sizeof device.displayname)));
}

const VexocamModelV2& VxUCamera::model() const {
  // A record without a model yields this zeroed one: no flags, no resolutions, no I/O lines.
  // Callers can therefore use the reference without a null check.
  static const VexocamModelV2 none{};
  return device.model ? *device.model : none;
}

// The chrome slot stands for colour here: loadParamsCfg withdraws it on a monochrome model, and
// white balance goes with it.
bool VxUCamera::isWBSupp() const { return handle && currentParams[eParamChrome].supported; }
bool VxUCamera::isWBROISupp() const { return true; }
bool VxUCamera::isEXPROISupp() const { return true; }

bool VxUCamera::isTriggerSoftware() const {
  // The software source has number 5 on a model with I/O lines and 0 on one without, the same
  // values loadParamsCfg assigns. Both places have to change together.
  return currentParams[eParamTriggerSource].val == (model().ioctrol != 0 ? 5 : 0);
}

void VxUCamera::stopTimer() {
  // An id of 0 means no timer is running, so repeated calls do nothing.
  if (triggerTimer != 0) killTimer(triggerTimer);
  triggerTimer = 0;
}

QString VxUCamera::fpsInfo() const {
  QString text = VxCamera::fpsInfo();
  // Only a software-triggered sequence shows its progress. The text goes in behind the colon and
  // the one character after it: with 3 of 10 frames taken, "a: b" becomes "a: 3 / 10, b". A text
  // without a colon stays as it is.
  if (triggerKind == eTriggerSequence && isTriggerSoftware()) {
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
      text.insert(colon + 2, QStringLiteral("%1 / %2, ")
                                 .arg(triggerCount)
                                 .arg(currentParams[eParamTriggerNumber].val));
  }
  return text;
}

float VxUCamera::getTemp() const {
  if (!handle) return -999.0f;
  // The restart thread uses the handle while the stream restarts, so the last reading is returned
  // instead of asking the library.
  if (restarting()) return lastTemperature_;
  int16_t tenths = 0;
  // The library reports tenths of a degree: 253 becomes 25.3. A failed read stores -999, the same
  // value a closed camera returns, so a later call during a restart repeats the failure and not an
  // older temperature.
  lastTemperature_ = g_lib->Zecam_get_Temperature(handle, &tenths) == 0
                         ? static_cast<float>(tenths / 10.0)
                         : -999.0f;
  return lastTemperature_;
}

int VxUCamera::frameRateLimit(long long pixels) {
  // The bounds are each one below the first pixel count of the next step, checked from the largest
  // down. A frame of 4000 x 3000 has 12000000 pixels, passes the second test and gets 25; one of
  // 1920 x 1080 has 2073600 and gets 50.
  if (pixels > 15199999) return 15;
  if (pixels > 11999999) return 25;
  if (pixels > 4920319) return 35;
  return 50;
}

size_t VxUCamera::frameBytes(long long width, long long height) {
  if (width <= 0 || height <= 0) return 0;
  // Rows of 24-bit pixels are padded to a multiple of four bytes. A width of 1001 needs 3003
  // bytes: (24024 + 31) / 32 is 751 whole words, so the row takes 3004.
  return static_cast<size_t>((width * 24 + 31) / 32 * 4) * static_cast<size_t>(height);
}

size_t VxUCamera::bufferBytes() const {
  // The library's pull takes no buffer length: the buffer holds a frame of
  // the model's largest resolution, whatever the library delivers.
  size_t bytes = frameBytes(frameHeader.biWidth, frameHeader.biHeight);
  // The header's size is the starting value, so openDevice has to fill frameHeader before it calls
  // this. It also covers a size that the model's table does not list.
  const VexocamModelV2& m = model();
  for (int i = 0; i < modelResolutions(m); ++i)
    bytes = std::max(bytes, frameBytes(m.res[i].width, m.res[i].height));
  return bytes;
}

void VxUCamera::initResList() {
  // Cleared first, so reopening the camera does not append the list twice. The order is that of
  // the model's table, so a position in the list is also the index that the preview resolution
  // slot holds.
  resList.clear();
  const VexocamModelV2& m = model();
  for (int i = 0; i < modelResolutions(m); ++i)
    resList.append(QSize(static_cast<int>(m.res[i].width), static_cast<int>(m.res[i].height)));
}

QSize VxUCamera::currentFrameSize() const {
  int32_t width = 0, height = 0;
  // The library's answer is preferred; the model's table is used only when the call fails or gives
  // an empty size.
  if (g_lib->Zecam_get_Size(handle, &width, &height) == 0 && width > 0 && height > 0)
    return QSize(width, height);
  const VexocamModelV2& m = model();
  const long long index = currentParams[eParamPreviewRes].val;
  // The index may come from stored settings, so it is checked against the table before use. An
  // index outside it gives 0 x 0, for which frameBytes returns 0.
  if (index < 0 || index >= modelResolutions(m)) return QSize(0, 0);
  return QSize(static_cast<int>(m.res[index].width), static_cast<int>(m.res[index].height));
}

// --- Open and close ----------------------------------------------------------------------------

int VxUCamera::openDevice() {
  // Any earlier session is ended first, so the handle and buffer below never replace live ones.
  // The return value is 1 if the camera cannot be opened and otherwise the result of starting the
  // stream, 0 being success. After a failed start the handle stays open until closeDevice or the
  // destructor closes it.
  closeDevice();
  handle = g_lib->Zecam_Open(device.id);
  if (!handle) return 1;
  // loadParamsCfg allocates the set and setParams frees it. This comes before the size is read,
  // because putting the stored resolution index decides which frame size the library reports.
  setParams(loadParamsCfg());

  const QSize size = currentFrameSize();
  frameHeader.biWidth = size.width();
  frameHeader.biHeight = size.height();
  frameHeader.biSizeImage = static_cast<uint32_t>(frameBytes(size.width(), size.height()));
  const size_t bytes = bufferBytes();
  // The buffer stays null when no size is known or the allocation fails; onFrameReady then returns
  // before it pulls.
  frameBuffer = static_cast<uint8_t*>(bytes ? std::malloc(bytes) : nullptr);

  g_lib->Zecam_put_Option(handle, kOptionFrameRateLimit,
                          frameRateLimit(static_cast<long long>(size.width()) * size.height()));

  // Rows top first, as the views, stills and recordings take them (the
  // library's own order is bottom first).
  g_lib->Zecam_put_Option(handle, kOptionUpsideDown, 1);
  const HRESULT started = g_lib->Zecam_StartPullModeWithCallback(handle, &vexoCamCallback, this);
  // The callback emits eventOccurred, and with an automatic connection an emit from another thread
  // is queued to this object's thread. The unique flag keeps a second open of the same object from
  // handling each event twice.
  if (started == 0)
    connect(this, &VxCamera::eventOccurred, this, &VxUCamera::onEventCome,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
  initResList();
  loadAuxRects();
  // The time base of averageFrameRate; it belongs with pulledFrames, which closeDevice sets back
  // to 0.
  frameTimer.start();
  return started;
}

void VxUCamera::closeDevice() {
  if (!handle) return;
  // Neither the restart thread nor a software trigger may reach the closed
  // handle.
  abandonRestart();
  stopTimer();
  // Recording and processing end while the handle and the frame buffer still exist; both are gone
  // a few lines further down.
  if (recording) stopRec();
  stopProcess();
  // Reads the current values back from the camera, so it has to run before the handle is closed.
  saveParamsCfg();
  // Closing stops the stream itself (its threads are joined).
  g_lib->Zecam_Close(handle);
  std::free(frameBuffer);
  frameBuffer = nullptr;
  // The null handle makes a second close do nothing and lets onEventCome drop events that were
  // still queued when the camera closed.
  handle = nullptr;
  restartFrameCount();
  pulledFrames = 0;
}

// --- The parameter set -------------------------------------------------------------------------

pCameraParam VxUCamera::loadParamsCfg() {
  // The set is built in layers: fixed starting values, then what the camera reports, then the
  // stored settings. The caller owns the returned set and setParams takes it over; defaultParams
  // and currentParams are filled on the way.
  if (!handle) return nullptr;
  const QByteArray group = settingsGroup();
  const VexocamModelV2& m = model();
  const uint64_t flags = m.flag;
  const bool ioLines = m.ioctrol != 0;
  auto set = std::make_unique<CameraParam>(initialParams(m));
  CameraParam& p = *set;

  uint32_t index = 0;
  if (g_lib->Zecam_get_eSize(handle, &index) == 0) p[eParamPreviewRes].val = index;

  uint32_t expMinimum = 0, expMaximum = 0, expDefault = 0;
  if (g_lib->Zecam_get_ExpTimeRange(handle, &expMinimum, &expMaximum, &expDefault) == 0)
    p[eParamExpoTime] = {expDefault, expMinimum, expMaximum, true};
  uint16_t gainMinimum = 0, gainMaximum = 0, gainDefault = 0;
  if (g_lib->Zecam_get_ExpoAGainRange(handle, &gainMinimum, &gainMaximum, &gainDefault) == 0)
    p[eParamExpoGain] = {gainDefault, gainMinimum, gainMaximum, true};

  // Bit depth: 0 is 8 bits, 1 the largest depth, which the panel prints.
  const HRESULT maxBitDepth = g_lib->Zecam_get_MaxBitDepth(handle);
  int32_t option = 0;
  const HRESULT bitDepth = g_lib->Zecam_get_Option(handle, kOptionBitDepth, &option);
  // Only the "not implemented" answer withholds the slot. Any other failure still offers it, with
  // the value left at 0.
  if (bitDepth != kNotImplemented) {
    p[eParamBitDepth].supported = true;
    // A failing query is no depth.
    p[eParamBitDepth].max = maxBitDepth > 0 ? maxBitDepth : 1;
    if (bitDepth == 0) p[eParamBitDepth].val = option;
  }

  if (flags & kFlagMonochrome) {
    // With the temperature and tint slots withdrawn, setParams also skips the white balance call,
    // which needs both.
    for (const eCamParam slot :
         {eParamChrome, eParamHue, eParamSaturation, eParamBrightness, eParamWbTemp, eParamWbTint})
      p[slot].supported = false;
  }
  int32_t chrome = 0;
  if (g_lib->Zecam_get_Chrome(handle, &chrome) == 0) p[eParamChrome].val = chrome;

  if (flags & kFlagBinSkip) {
    int32_t mode = 0;
    if (g_lib->Zecam_get_Mode(handle, &mode) == 0) p[eParamBinSkip].val = mode;
  }
  if (p[eParamTecSwitch].supported && g_lib->Zecam_get_Option(handle, kOptionTec, &option) == 0)
    p[eParamTecSwitch].val = option;
  if ((flags & kFlagTecTarget) && g_lib->Zecam_get_Option(handle, kOptionTecTarget, &option) == 0)
    p[eParamTecTarget].val = option;
  if (flags & kFlagFan) {
    if (g_lib->Zecam_get_Option(handle, kOptionFanSpeed, &option) == 0)
      p[eParamFanSpeed].val = option;
    // A failing query is no speed.
    const HRESULT fanMax = g_lib->Zecam_get_FanMaxSpeed(handle);
    if (fanMax > 0) p[eParamFanSpeed].max = fanMax;
  }

  // Trigger: the kinds are 1 software, 2 external, 3 both.
  const int triggerKinds = static_cast<int>((flags >> 19) & 3);
  if (triggerKinds != 0) {
    const CameraParamSlot& exposure = p[eParamExpoTime];
    // Copied only now, after the exposure range query above, so the trigger exposure starts with
    // the camera's own range.
    p[eParamTriggerExpoTime] = {exposure.val, exposure.min, exposure.max, true};
  }
  CameraParamSlot& source = p[eParamTriggerSource];
  // With one kind of trigger the source is fixed and its slot stays unoffered; only a model with
  // both kinds lets the user choose.
  if (triggerKinds == 1) {
    source.val = ioLines ? 5 : 0;
  } else if (triggerKinds == 2) {
    source.val = ioLines ? 0 : 1;
  } else if (triggerKinds == 3) {
    source.supported = true;
    int32_t read = 0;
    // Without I/O lines the query is skipped by the short circuit and the source is 0, which
    // isTriggerSoftware takes as software on such a model.
    source.val = ioLines && g_lib->Zecam_IoControl(handle, 0, kIoReadTriggerSource, 0, &read) == 0
                     ? read
                     : 0;
  }

  // A three-level model also carries the two-level flag (the library's
  // conversion-gain option needs it): the third level widens the range and
  // keeps the high gain the two-level flag starts with.
  if (flags & kFlagConversionGain2) p[eParamConversionGain] = {1, 0, 1, true};
  if (flags & kFlagConversionGain3) {
    p[eParamConversionGain].max = 2;
    p[eParamConversionGain].supported = true;
  }

  if (flags & (kFlagFocusMotor | kFlagAutoFocus)) {
    // Maximum, minimum and the position come first.
    VexocamAfParam focus{};
    p[eParamFocusPosition].supported = true;
    if (g_lib->Zecam_get_AfParam(handle, &focus) == 0)
      p[eParamFocusPosition] = {focus.value[2], focus.value[1], focus.value[0], true};
    // Offered only with the auto focus flag; a model with just the focus motor gets a position but
    // no mode.
    if (flags & kFlagAutoFocus) p[eParamFocusMode] = {0, 0, 3, true};
  }
  if (flags & kFlagLightSource) {
    CameraParamSlot& light = p[eParamLightSource];
    light.supported = true;
    if (g_lib->Zecam_get_Option(handle, kOptionLightSourceMax, &option) == 0) light.max = option;
    if (g_lib->Zecam_get_Option(handle, kOptionLightSource, &option) == 0) light.val = option;
  }

  // The read only tests whether the option exists: a negative HRESULT is a failure. The value read
  // is discarded, so the slot keeps its starting value until stored settings are loaded.
  p[eParamSharpness].supported = g_lib->Zecam_get_Option(handle, kOptionSharpening, &option) >= 0;
  p[eParamDenoise].supported = g_lib->Zecam_get_Option(handle, kOptionDenoise, &option) >= 0;

  // Taken before loadParams, so the defaults hold the starting and camera values without the
  // user's stored ones.
  defaultParams = p;
  loadParams(group.constData(), &p);
  // The bit depth is a switch (option 6 takes 0 or 1) whose maximum is the
  // depth shown: a stored depth above 1 is the switch on.
  p[eParamBitDepth].val = std::min<long long>(p[eParamBitDepth].val, 1);
  currentParams = p;
  // Set after the stored settings are in, so the slot holds this model's flags whatever was
  // loaded. The returned set does not get them.
  currentParams[eParamModelFlags].val = static_cast<long long>(flags);
  // The position is read from the camera after the stored settings, so currentParams shows where
  // the focus really is. setParams does not send a position, so opening a camera does not move the
  // focus through it.
  if (currentParams[eParamFocusPosition].supported &&
      g_lib->Zecam_get_Option(handle, kOptionFocusPosition, &option) == 0)
    currentParams[eParamFocusPosition].val = option;

  stillMatchesPreview = m.preview == m.still;
  // With differing counts, the snap index starts equal to the preview index. Equal indices are
  // what makes onFrameReady serve snaps from the preview frames.
  if (!stillMatchesPreview) currentParams[eParamSnapRes].val = currentParams[eParamPreviewRes].val;
  return set.release();
}

void VxUCamera::setParams(CameraParam* set) {
  // Ownership is taken before the checks, so the set is freed on the early return as well.
  const std::unique_ptr<CameraParam> owned(set);
  if (!set || !handle) return;
  const CameraParam& p = *set;
  // A generic lambda, because the library's setters take different value types and putSlot deduces
  // the type from each.
  const auto put = [this, &p](auto setter, eCamParam slot) { putSlot(handle, setter, p[slot]); };
  const auto putOption = [this, &p](uint32_t code, eCamParam slot) {
    if (p[slot].supported) g_lib->Zecam_put_Option(handle, code, static_cast<int32_t>(p[slot].val));
  };
  put(g_lib->Zecam_put_eSize, eParamPreviewRes);
  put(g_lib->Zecam_put_AutoExpoEnable, eParamAutoExpo);
  put(g_lib->Zecam_put_AutoExpoTarget, eParamAutoExpoTarget);
  put(g_lib->Zecam_put_ExpoTime, eParamExpoTime);
  put(g_lib->Zecam_put_ExpoAGain, eParamExpoGain);
  put(g_lib->Zecam_put_Hue, eParamHue);
  put(g_lib->Zecam_put_Saturation, eParamSaturation);
  put(g_lib->Zecam_put_Brightness, eParamBrightness);
  put(g_lib->Zecam_put_Contrast, eParamContrast);
  put(g_lib->Zecam_put_Gamma, eParamGamma);
  put(g_lib->Zecam_put_Speed, eParamFrameSpeed);
  put(g_lib->Zecam_put_HFlip, eParamHFlip);
  put(g_lib->Zecam_put_VFlip, eParamVFlip);
  put(g_lib->Zecam_put_HZ, eParamPowerFrequency);
  put(g_lib->Zecam_put_Mode, eParamBinSkip);
  put(g_lib->Zecam_put_Chrome, eParamChrome);
  putOption(kOptionBitDepth, eParamBitDepth);
  putOption(kOptionTec, eParamTecSwitch);
  putOption(kOptionTecTarget, eParamTecTarget);
  putOption(kOptionFanSpeed, eParamFanSpeed);
  putOption(kOptionConversionGain, eParamConversionGain);
  // The library takes the two as one pair, so they are sent together or not at all.
  if (p[eParamWbTemp].supported && p[eParamWbTint].supported)
    g_lib->Zecam_put_TempTint(handle, static_cast<int32_t>(p[eParamWbTemp].val),
                              static_cast<int32_t>(p[eParamWbTint].val));
  if (p[eParamSharpness].supported) {
    // The sharpening value lives in the option's lower 16 bits.
    int32_t current = 0;
    g_lib->Zecam_get_Option(handle, kOptionSharpening, &current);
    // The upper half is carried over from the value just read. With 0x00020005 in the option and a
    // sharpness of 300, which is 0x012C, the option becomes 0x0002012C.
    const uint32_t sharpening = (static_cast<uint32_t>(current) & 0xFFFF0000u) |
                                (static_cast<uint32_t>(p[eParamSharpness].val) & 0xFFFFu);
    g_lib->Zecam_put_Option(handle, kOptionSharpening, static_cast<int32_t>(sharpening));
  }
  putOption(kOptionDenoise, eParamDenoise);
}

void VxUCamera::saveParamsCfg() {
  // The values are read from the camera first because it may have changed them itself, for
  // instance the gain under automatic exposure. The exposure time is not read here: currentParams
  // already follows it through followAutoExposure.
  if (!handle) return;
  CameraParam& p = currentParams;
  // Each value read replaces the slot's; a failing read leaves it.
  const auto readInt = [this, &p](eCamParam slot, HRESULT (*get)(HZecam, int32_t*)) {
    int32_t value = 0;
    if (get(handle, &value) == 0) p[slot].val = value;
  };
  const auto readWord = [this, &p](eCamParam slot, HRESULT (*get)(HZecam, uint16_t*)) {
    uint16_t value = 0;
    if (get(handle, &value) == 0) p[slot].val = value;
  };
  readInt(eParamAutoExpo, g_lib->Zecam_get_AutoExpoEnable);
  readWord(eParamAutoExpoTarget, g_lib->Zecam_get_AutoExpoTarget);
  readWord(eParamExpoGain, g_lib->Zecam_get_ExpoAGain);
  int32_t temp = 0, tint = 0;
  if (g_lib->Zecam_get_TempTint(handle, &temp, &tint) == 0) {
    p[eParamWbTemp].val = temp;
    p[eParamWbTint].val = tint;
  }
  readInt(eParamHue, g_lib->Zecam_get_Hue);
  readInt(eParamSaturation, g_lib->Zecam_get_Saturation);
  readInt(eParamBrightness, g_lib->Zecam_get_Brightness);
  readInt(eParamContrast, g_lib->Zecam_get_Contrast);
  readInt(eParamGamma, g_lib->Zecam_get_Gamma);
  readWord(eParamFrameSpeed, g_lib->Zecam_get_Speed);
  readInt(eParamPowerFrequency, g_lib->Zecam_get_HZ);
  readInt(eParamVFlip, g_lib->Zecam_get_VFlip);
  readInt(eParamHFlip, g_lib->Zecam_get_HFlip);
  readInt(eParamChrome, g_lib->Zecam_get_Chrome);
  readInt(eParamBinSkip, g_lib->Zecam_get_Mode);
  saveParams(settingsGroup().constData());
  // The rectangles are recalculated before they are saved; in the other order the stored ones
  // would be those from before the recalculation.
  reCalAuxRect();
  saveAuxRects();
}

// --- The library's events ----------------------------------------------------------------------

void VxUCamera::vexoCamCallback(unsigned event, void* ctx) {
  // The callback may run on one of the library's threads, so it only emits; the work is done in
  // onEventCome. The context pointer is the object openDevice passed in, which is why the stream
  // must end before the object does.
  if (auto* camera = static_cast<VxUCamera*>(ctx)) emit camera->eventOccurred(event, 0);
}

void VxUCamera::whiteBalanceCallback(int temp, int tint, void* ctx) {
  if (auto* camera = static_cast<VxUCamera*>(ctx)) emit camera->tempTintFound(temp, tint);
}

void VxUCamera::onTempTintFound(int temp, int tint) {
  // Stored before the signals go out, so a receiver that reads currentParams already finds the new
  // pair.
  currentParams[eParamWbTemp].val = temp;
  currentParams[eParamWbTint].val = tint;
  emit sendEvent(eEvtTint, tint);
  emit sendEvent(eEvtTemperature, temp);
}

void VxUCamera::followAutoExposure() {
  uint16_t gain = 0;
  // The gain is only reported, not stored: saveParamsCfg reads it from the camera. The time is
  // stored below as well, since nothing reads it back on closing.
  if (g_lib->Zecam_get_ExpoAGain(handle, &gain) == 0) emit sendEvent(eEvtGain, gain);
  uint32_t time = 0;
  if (g_lib->Zecam_get_ExpoTime(handle, &time) == 0) {
    currentParams[eParamExpoTime].val = time;
    emit sendEvent(eEvtExpoTime, static_cast<int>(time));
  }
}

void VxUCamera::onEventCome(uint event, uint) {
  if (!handle) return;
  // What the stopped stream still reported is dropped while the stream
  // restarts; an error closes the camera all the same.
  if (restarting() && event != kEventError) return;
  switch (event) {
    case kEventExposure: {
      // The controls follow the exposure only in capture mode 0 with automatic exposure on;
      // otherwise the event has no effect.
      if (captureMode != 0 || currentParams[eParamAutoExpo].val == 0) return;
      followAutoExposure();
      return;
    }
    case kEventTempTint: {
      int32_t temp = 6503, tint = 1000;
      if (g_lib->Zecam_get_TempTint(handle, &temp, &tint) != 0) {
        // Set again because a failing call may have written one of the two; 6503 and 1000 are the
        // starting values of initialParams.
        temp = 6503;
        tint = 1000;
      }
      emit sendEvent(eEvtTint, tint);
      emit sendEvent(eEvtTemperature, temp);
      return;
    }
    case kEventImage:
      onFrameReady();
      return;
    case kEventStillImage:
      onStillReady();
      return;
    case kEventError:
      // The dock closes and deletes this camera inside the emit.
      onEventUsbError();
      // This object may be deleted by now, so no member may be touched between the call above and
      // this return.
      return;
    default:
      return;
  }
}

void VxUCamera::onFrameReady() {
  if (!frameBuffer) return;
  uint32_t width = 0, height = 0;
  if (g_lib->Zecam_PullImage(handle, frameBuffer, 24, &width, &height) != 0) return;
  // The buffer holds the largest frame, but consumers read a frame of the
  // header's size: another size is not shown.
  if (static_cast<int64_t>(width) != frameHeader.biWidth ||
      static_cast<int64_t>(height) != frameHeader.biHeight)
    return;
  const int w = static_cast<int>(width), h = static_cast<int>(height);

  uint32_t frames = 0, ms = 0, total = 0;
  if (g_lib->Zecam_get_FrameRate(handle, &frames, &ms, &total) == 0) {
    // Frames over the library's measuring interval: 60 frames in 2000 ms are 30 per second. An
    // interval of 0 gives 0 instead of a division by zero.
    frameRate = ms ? static_cast<float>(frames) * 1000.0f / static_cast<float>(ms) : 0.0f;
    frameTotal = total;
  }
  noteFrame();
  ++pulledFrames;
  const qint64 elapsed = frameTimer.isValid() ? frameTimer.elapsed() : 0;
  // The mean since the camera was opened, over the frames that passed the size check: 150 frames
  // in 5000 ms are 30 per second.
  averageFrameRate =
      elapsed > 0 ? static_cast<float>(pulledFrames) * 1000.0f / static_cast<float>(elapsed) : 0.0f;
  // Dark-field correction comes before every consumer; a frame summed
  // into a running capture is not corrected.
  if (dfc && dfc->dfcRender(frameBuffer)) dfc->dfc(frameBuffer);

  if (!isProcessing() && recording) doImageRecord(frameBuffer, w, h);
  const bool live = doImageLive(frameBuffer, w, h);
  // With equal indices the preview frame is also the snap. With different ones the snap comes from
  // onStillReady, which tests the same pair of slots the other way round.
  if (currentParams[eParamSnapRes].val == currentParams[eParamPreviewRes].val) {
    if (live) doQuickSave(frameBuffer, w, h);
    // A snap takes the frame also while an engine works on the frames.
    doImageSnap(frameBuffer, w, h);
  }
  if (!live || captureMode != 1) return;
  if (triggerKind == eTriggerSequence) {
    ++triggerCount;
    emit multiTriggerd(createImage(frameBuffer, w, h, QImage::Format_RGB888));
    // A sequence of 3 stops its timer and reports completion on the third frame. With another
    // trigger source, frames are still counted and passed on, but the sequence is not ended here.
    if (triggerCount == currentParams[eParamTriggerNumber].val && isTriggerSoftware()) {
      stopTimer();
      emit sendEvent(eEvtTriggerDone, 0);
    }
  } else if (triggerKind != eTriggerLoop) {
    // Outside a sequence or a loop, each triggered frame is complete in itself. A loop does not
    // report completion here.
    emit sendEvent(eEvtTriggerDone, 0);
  }
}

void VxUCamera::onStillReady() {
  uint32_t width = 0, height = 0;
  // The first call passes no buffer and only learns the size; the second fetches the pixels into a
  // buffer of exactly that size.
  if (g_lib->Zecam_PullStillImage(handle, nullptr, 24, &width, &height) != 0) return;
  const size_t bytes = frameBytes(width, height);
  if (bytes == 0) return;
  // The memory comes from malloc, so the pointer carries free as its deleter. Each early return
  // below releases it, until adoptImage takes it over.
  std::unique_ptr<uint8_t, decltype(&std::free)> still(static_cast<uint8_t*>(std::malloc(bytes)),
                                                       &std::free);
  if (!still) return;
  if (g_lib->Zecam_PullStillImage(handle, still.get(), 24, nullptr, nullptr) != 0) return;
  // With equal indices onFrameReady has the preview frames serve saves and snaps, so using the
  // still too would deliver a second image.
  if (currentParams[eParamSnapRes].val == currentParams[eParamPreviewRes].val) return;
  // One image of the still for both, made of the pulled pixels themselves.
  const QImage frame =
      adoptImage(std::move(still), static_cast<int>(width), static_cast<int>(height));
  // The pointer has been moved from, so from here on the pixels are reached only through the
  // image.
  doQuickSave(frame);
  doImageSnap(frame);
}
