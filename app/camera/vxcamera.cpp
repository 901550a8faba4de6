// The camera base: neutral virtual operations, the exposure slider's scale,
// the per-camera settings and the status-bar texts.
#include "camera/vxcamera.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "liveedf/edfpro.h"
#include "livestitch/vxprocessor.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "views/vxview.h"

namespace {

// The settings key of each slot (null: not stored).
const char* const kParamKeys[eParamCount] = {
    "PreviewResolution",
    "SnapResolution",
    "AutoExposureEnable",
    "AutoExposureTarget",
    "ExposureComp",
    "ExposureTime",
    nullptr,
    "ExposureAGain",
    "WhiteBalanceTemp",
    "WhiteBalanceTint",
    "AutoWhiteBalance",
    "WhiteBalanceR",
    "WhiteBalanceG",
    "WhiteBalanceB",
    "Sharpnesss",
    "Denoise",
    "Saturation",
    "Gamma",
    "Contrast",
    "Hue",
    "Brightness",
    "PowerFrequency",
    "BitDepth",
    "FrameSpeed",
    "HFlip",
    "VFlip",
    "MonochromeEnable",
    "BinSkip",
    "TecSwitch",
    "TargetTempture",
    "FanSpeedValue",
    "TriggerSwitch",
    "TriggerSource",
    "TriggerNumber",
    nullptr,
    "ConversionGain",
    nullptr,
    nullptr,
    nullptr,
};

// The order in which saveParams writes the stored slots.
const eCamParam kSaveOrder[] = {
    eParamAutoExpo,      eParamAutoExpoTarget, eParamExpoTime,        eParamExpoGain,
    eParamHue,           eParamSaturation,     eParamBrightness,      eParamContrast,
    eParamGamma,         eParamChrome,         eParamFrameSpeed,      eParamPowerFrequency,
    eParamVFlip,         eParamHFlip,          eParamBinSkip,         eParamWbTemp,
    eParamWbTint,        eParamWbRed,          eParamWbGreen,         eParamWbBlue,
    eParamBitDepth,      eParamPreviewRes,     eParamSnapRes,         eParamExpoComp,
    eParamAutoWb,        eParamDenoise,        eParamSharpness,       eParamTecSwitch,
    eParamTecTarget,     eParamFanSpeed,       eParamTriggerExpoTime, eParamTriggerSource,
    eParamTriggerNumber, eParamConversionGain,
};

// The order in which loadParams reads them.
const eCamParam kLoadOrder[] = {
    eParamAutoExpo,      eParamAutoExpoTarget, eParamExpoTime,        eParamExpoGain,
    eParamExpoComp,      eParamAutoWb,         eParamWbTemp,          eParamWbTint,
    eParamWbRed,         eParamWbGreen,        eParamWbBlue,          eParamHue,
    eParamSaturation,    eParamBrightness,     eParamContrast,        eParamGamma,
    eParamChrome,        eParamHFlip,          eParamVFlip,           eParamPowerFrequency,
    eParamBinSkip,       eParamFrameSpeed,     eParamBitDepth,        eParamPreviewRes,
    eParamSnapRes,       eParamDenoise,        eParamSharpness,       eParamTecSwitch,
    eParamTecTarget,     eParamFanSpeed,       eParamTriggerExpoTime, eParamTriggerSource,
    eParamTriggerNumber, eParamConversionGain,
};
static_assert(std::size(kSaveOrder) == 34 && std::size(kLoadOrder) == 34, "34 slots are stored");

// The exponent of the slider's cube root: pow with this exponent, whose
// last-bit results the stored slider positions were made with.
constexpr double kOneThird = 0.3333333333333333;

// Truncation toward zero into an int; NaN gives 0 and values beyond int
// give its ends (the conversion itself would be undefined).
int truncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}

long truncToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return LONG_MAX;
  if (value < -9223372036854775808.0) return LONG_MIN;
  return static_cast<long>(value);
}

// "h, m, s" of a number of seconds, as %02d each.
QString clockText(long long seconds) {
  unsigned int h = 0, m = 0, s = 0, ms = 0, us = 0;
  formatTime(static_cast<unsigned long>(seconds < 0 ? 0 : seconds) * 1000000UL, h, m, s, ms, us);
  return QString::asprintf("%02u:%02u:%02u", h, m, s);
}

}  // namespace

VxCamera::VxCamera() {
  frameHeader.biSize = sizeof(BITMAPINFOHEADER);
  frameHeader.biPlanes = 1;
  frameHeader.biBitCount = 24;
  // sendEvent crosses threads where a back-end emits it off the GUI thread.
  qRegisterMetaType<eEvent>("eEvent");
  // The engines emit these on their worker threads: the slots run queued on
  // the GUI thread.
  connect(this, &VxCamera::showStitchImage, this, &VxCamera::onShowStitchImage);
  connect(this, &VxCamera::doStitchEvent, this, &VxCamera::onDoStitchEvent);
  connect(this, &VxCamera::showEdfImage, this, &VxCamera::onShowEdfImage);
  connect(this, &VxCamera::doEdfEvent, this, &VxCamera::onDoEdfEvent);
}

VxCamera::~VxCamera() {
  // The engines' threads call back into this object: they are joined
  // before it goes.  A writer still open is finished.
  delete vxProcessor;
  delete edfPro;
  std::free(edfResult);
  delete dfc;
  delete autoCapTimer;
  if (videoWriter && g_lib) g_lib->Vexonam_CloseVideo(static_cast<HVexonamVideo>(videoWriter));
}

// --- Neutral virtual operations ------------------------------------------------------------

int VxCamera::camType() const { return 0; }
QString VxCamera::displayName() const { return QString(); }

QString VxCamera::videoTitle(const QString& cameraName) {
  return MapLoader::text("ids_video") + QLatin1Char('[') + cameraName + QLatin1Char(']');
}

QString VxCamera::fpsInfo() const {
  const QString frames =
      QString::asprintf("%s: %u", MapLoader::text("ids_frame").toUtf8().constData(), frameTotal);
  // A rate measured before the frames stopped (trigger mode, a camera
  // gone, a stream restarting) would not be true now.
  if (!framesArriving()) return frames;
  return QString::asprintf("%s: %.1f, ", MapLoader::text("ids_framerate").toUtf8().constData(),
                           static_cast<double>(frameRate)) +
         frames;
}

bool VxCamera::framesArriving() const {
  if (!lastFrame_.isValid()) return false;
  const double frameMs = frameRate > 0.0f ? 1000.0 / static_cast<double>(frameRate) : 0.0;
  return static_cast<double>(lastFrame_.elapsed()) < std::max(2000.0, 3.0 * frameMs);
}

int VxCamera::openDevice() { return 1; }
bool VxCamera::isWBSupp() const { return false; }
bool VxCamera::isWBROISupp() const { return false; }
bool VxCamera::isEXPROISupp() const { return false; }
void VxCamera::enableQuickSave(bool) {}
void VxCamera::closeDevice() {}
void VxCamera::setParams(CameraParam*) {}
void VxCamera::installHistCb(HistogramCallback, void*) {}
void VxCamera::getRects(QRect&, QRect&) {}
double VxCamera::getResolutionRatio(unsigned int) { return 1.0; }
void VxCamera::setIOControl(const IOParam&) {}
void VxCamera::resetCounter() {}
void VxCamera::setLightStatus(const bool&) {}
void VxCamera::onAuxRectChanged(const QRect&, eAuxRectType) {}
void VxCamera::onAuxRectChangedFini(const QRect&, eAuxRectType) {}
void VxCamera::onLevelChanged(ushort*, ushort*) {}
void VxCamera::onCurHistChanneltIndexChanged(int) {}
void VxCamera::onHistDftClicked(bool) {}
void VxCamera::onHistAutoClicked(bool) {}
void VxCamera::onExpTimeValueChanged(int) {}
void VxCamera::onFocusValueChanged(int) {}
void VxCamera::onLightValueChanged(int) {}
pCameraParam VxCamera::loadParamsCfg() { return nullptr; }
void VxCamera::saveParamsCfg() {}
void VxCamera::onSliderPressed() {}
void VxCamera::onSliderReleased() {}
void VxCamera::onCurPreviewResIndexChanged(int) {}
void VxCamera::onCurSnapResIndexChanged(int) {}
void VxCamera::onRecordVideoClicked(bool) {}
void VxCamera::onCaptureImageClicked(bool) {}
void VxCamera::onAutoExpStateChanged(int) {}
void VxCamera::onLowLightCompStateChanged(int) {}
void VxCamera::onExpDftClicked(bool) {}
void VxCamera::onExpTgtValueChanged(int) {}
void VxCamera::onExpGainValueChanged(int) {}
void VxCamera::onPanelHideStatusChanged(int) {}
void VxCamera::onAWBStateChanged(int) {}
void VxCamera::onWBClicked(bool) {}
void VxCamera::onWBDftClicked(bool) {}
void VxCamera::onWBTempValueChanged(int) {}
void VxCamera::onWBTintValueChanged(int) {}
void VxCamera::onWBRValueChanged(int) {}
void VxCamera::onWBGValueChanged(int) {}
void VxCamera::onWBBValueChanged(int) {}
void VxCamera::onWBMode(int) {}
void VxCamera::onColorDftClicked(bool) {}
void VxCamera::onHueValueChanged(int) {}
void VxCamera::onSatValueChanged(int) {}
void VxCamera::onBriValueChanged(int) {}
void VxCamera::onContrastValueChanged(int) {}
void VxCamera::onGammaValueChanged(int) {}
void VxCamera::onLightFrequencyClicked(int, bool) {}
void VxCamera::onFrameSpeedLevelChanged(int) {}
void VxCamera::onColorModeClicked(int, bool) {}
void VxCamera::onSubsampleClicked(int, bool) {}
void VxCamera::onBitdepthClicked(int, bool) {}
void VxCamera::onGainClicked(int, bool) {}
void VxCamera::onVFlipClicked(bool) {}
void VxCamera::onHFlipClicked(bool) {}
void VxCamera::onSharpnessValueChanged(int) {}
void VxCamera::onDenoiseValueChanged(int) {}
void VxCamera::onMiscDftClicked() {}
void VxCamera::onCurTabWidgetIndexChanged(int) {}
void VxCamera::onImageCaptured(QImage) {}
void VxCamera::onReceiveFrame(unsigned char*) {}
void VxCamera::onCaptureModeChanged(bool) {}
void VxCamera::onTecStatusChanged(bool, int) {}
void VxCamera::onTecTempChanged(int) {}
void VxCamera::onFanSpeedLevelChanged(int) {}
void VxCamera::onEventTrigger(eTriggerType) {}
void VxCamera::onTriggerTimeChanged(qulonglong) {}
void VxCamera::onTriggerSourceChanged(int) {}
void VxCamera::onTriggerNumberChanged(int) {}
void VxCamera::onEventCome(uint, uint) {}
void VxCamera::initResList() {}
float VxCamera::getTemp() const { return -999.0f; }

// --- The exposure slider -----------------------------------------------------------------------

void VxCamera::_expSliderRange(long minimum, long maximum, int* sliderMinOut, int* sliderMaxOut) {
  expMin = minimum;
  expMax = maximum;
  const double min = static_cast<double>(minimum);
  const double max = static_cast<double>(maximum);
  sliderMin = truncToInt(std::pow(min * max * max, kOneThird) / 1000.0 + 1.0);
  sliderMax = truncToInt(max / 1000.0);
  // A maximum below 1 ms would make a slider of no positions (and the
  // mappings divide by its maximum), and a large minimum puts the first
  // position beyond the last: at least one position, first <= last.
  if (sliderMax < 1) sliderMax = 1;
  if (sliderMin > sliderMax) sliderMin = sliderMax;
  if (sliderMinOut) *sliderMinOut = sliderMin;
  if (sliderMaxOut) *sliderMaxOut = sliderMax;
}

int VxCamera::_real2ExpSlider(long microseconds) {
  const double top = static_cast<double>(sliderMax);
  int position =
      truncToInt(std::pow(static_cast<double>(microseconds) / (top * 1000.0), kOneThird) * top);
  if (position < sliderMin) position = sliderMin;
  if (position > sliderMax) position = sliderMax;
  return position;
}

long VxCamera::_expSlider2Real(int position) {
  // The ends map to the range's ends exactly.
  if (position == sliderMin) return static_cast<long>(expMin);
  if (position == sliderMax) return static_cast<long>(expMax);
  const double top = static_cast<double>(sliderMax);
  const double x = static_cast<double>(position) / top;
  long microseconds = truncToLong(top * (x * x) * 1000.0 * x);
  if (microseconds < expMin) microseconds = static_cast<long>(expMin);
  if (microseconds > expMax) microseconds = static_cast<long>(expMax);
  return microseconds;
}

void VxCamera::getExpSliderRange(long minimum, long maximum, int* sliderMinOut, int* sliderMaxOut) {
  _expSliderRange(minimum, maximum, sliderMinOut, sliderMaxOut);
}

int VxCamera::real2Slider(long microseconds) { return _real2ExpSlider(microseconds); }

long VxCamera::slider2Real(int position) { return _expSlider2Real(position); }

// --- Frames ------------------------------------------------------------------------------------

QImage VxCamera::createImage(const void* buffer, int width, int height, QImage::Format format) {
  const qint64 bits = QImage::toPixelFormat(format).bitsPerPixel();
  const qint64 rowBytes = (width * bits + 31) / 32 * 4;
  if (!buffer || width <= 0 || height <= 0 || bits <= 0 || rowBytes > INT_MAX) return QImage();
  return QImage(static_cast<const uchar*>(buffer), width, height, static_cast<int>(rowBytes),
                format)
      .copy();
}

QImage VxCamera::adoptImage(std::unique_ptr<uint8_t, decltype(&std::free)> buffer, int width,
                            int height) {
  const qint64 rowBytes = (qint64(width) * 24 + 31) / 32 * 4;
  if (!buffer || width <= 0 || height <= 0 || rowBytes > INT_MAX) return QImage();
  // Qt hands the cleanup its info pointer, not the pixels: both are the
  // buffer.
  uint8_t* pixels = buffer.release();
  return QImage(
      pixels, width, height, static_cast<int>(rowBytes), QImage::Format_RGB888,
      [](void* info) { std::free(info); }, pixels);
}

// --- Resolutions and status-bar texts ----------------------------------------------------------

QSize VxCamera::getMaxRes() const {
  QSize widest(0, 0);
  for (const QSize& size : resList)
    if (size.width() > widest.width()) widest = size;
  return widest;
}

QString VxCamera::recordText(const QTime& start, const QTime& now) {
  int ms = start.msecsTo(now);
  // A recording that runs past midnight: the time of day starts again.
  if (ms < 0) ms += 24 * 3600 * 1000;
  return QString::asprintf("%s: %s", MapLoader::text("ids_record").toUtf8().constData(),
                           clockText(ms / 1000).toUtf8().constData());
}

QString VxCamera::recordInfo() const {
  if (!recording) return QString();
  return recordText(recordStart, QTime::currentTime());
}

QString VxCamera::autoCapText(int count, int seconds, int number, int totalSeconds) {
  const QString elapsed = clockText(seconds);
  QString text;
  if (totalSeconds > 0) {
    text = QString::asprintf("%d; %s/%02d:%02d", count, elapsed.toUtf8().constData(),
                             totalSeconds / 3600, totalSeconds % 3600 / 60);
  } else if (number <= 0) {
    text = QString::asprintf("%d; %s", count, elapsed.toUtf8().constData());
  } else {
    text = QString::asprintf("%d/%d; %s", count, number, elapsed.toUtf8().constData());
  }
  return MapLoader::text("ids_dspz") + QStringLiteral(": ") + text;
}

QString VxCamera::autoCapInfo() const {
  if (!autoCaptureOn) return QString();
  // The limits the series runs to, as the capture itself reads them.
  const VxAppContext& context = VxAppContext::current();
  return autoCapText(autoCapCount, autoCapSeconds, context.getCaptureNum(),
                     context.getCaptureTotalTime());
}

QString VxCamera::tempInfo(bool withLabel) const {
  const float t = getTemp();
  if (t == -999.0f) return QString();
  return QStringLiteral("%1%2%3")
      .arg(withLabel ? MapLoader::text("ids_stemp") + QStringLiteral(": ") : QString())
      .arg(QString::number(static_cast<double>(t), 'f', 2))
      .arg(MapLoader::text("ids_ucelsius"));
}

void VxCamera::onEventUsbError() { emit sendEvent(eEvtError, 3); }

// --- A stream restarting at another frame size --------------------------------------------------

bool VxCamera::keptForRestart(std::function<void()> request) {
  if (!restarting_) return false;
  kept_.push_back(std::move(request));
  return true;
}

void VxCamera::beginRestart() { restarting_ = true; }

std::vector<std::function<void()>> VxCamera::endRestart() {
  restarting_ = false;
  return std::exchange(kept_, {});
}

void VxCamera::makeKeptRequests(std::vector<std::function<void()>> requests) {
  const QPointer<VxCamera> self(this);
  for (size_t i = 0; i < requests.size(); ++i) {
    requests[i]();
    if (!self) return;
    if (restarting_) {
      kept_.insert(kept_.begin(), std::make_move_iterator(requests.begin() + i + 1),
                   std::make_move_iterator(requests.end()));
      return;
    }
  }
}

// --- The per-camera settings -------------------------------------------------------------------

void VxCamera::saveParams(const char* group) {
  for (const eCamParam slot : kSaveOrder)
    cfgWrite(group, kParamKeys[slot], currentParams[slot].val);
}

void VxCamera::loadParams(const char* group, CameraParam* set) {
  if (!set) return;
  for (const eCamParam slot : kLoadOrder)
    (*set)[slot].val = cfgRead(group, kParamKeys[slot], &(*set)[slot]);
}

QStringList VxCamera::paramKeys(bool loadOrder) {
  QStringList keys;
  for (const eCamParam slot : loadOrder ? kLoadOrder : kSaveOrder)
    keys << QString::fromLatin1(kParamKeys[slot]);
  return keys;
}

int VxCamera::paramSlot(const QString& key) {
  for (int slot = 0; slot < eParamCount; ++slot)
    if (kParamKeys[slot] && key == QLatin1String(kParamKeys[slot])) return slot;
  return -1;
}

// --- Frames ------------------------------------------------------------------------------------

void VxCamera::doImageShow(void* buffer, int w, int h) {
  // A still tab keeps its own picture; the live view (or a result view
  // fed while it is current) takes the frame.
  VxView* view = VxAppContext::current().currentView();
  if (!view || view->type() == eStillView) return;
  // The live view keeps showing the last frame until one of another size
  // replaces it; the dock then fits the view, its shapes and regions.
  const bool newSize = view->type() == eLiveView && view->getCanvasSize() != QSize(w, h);
  view->present(buffer, w, h);
  if (newSize) emit sendEvent(eEvtFrameSize, 0);
}
