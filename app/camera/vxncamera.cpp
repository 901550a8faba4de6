// The network camera back-end: open and close, the parameter set, frames,
// parameter events, the resolution change and recording.
#include "camera/vxncamera.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camera/vxlibloader.h"
#include "shell/main.h"
#include "shell/vxutils.h"

namespace {

// The library's events the back-end handles.
enum LibraryEvent : uint {
  kEventParameter = 3,
  kEventImage = 4,
  kEventError = 0x80,
};

// Where each parameter lives: its slot, and the event the panels get when
// the library reports a change (-1: none).
struct ParaRow {
  int id;
  eCamParam slot;
  int event;
};
constexpr ParaRow kParaTable[] = {
    {VEXONAM_PARA_EXPOTIME, eParamExpoTime, eEvtExpoTime},
    {VEXONAM_PARA_AGAIN, eParamExpoGain, eEvtGain},
    {VEXONAM_PARA_EXPOTARGET, eParamAutoExpoTarget, eEvtExpoTarget},
    {VEXONAM_PARA_TEMP, eParamWbTemp, eEvtTemperature},
    {VEXONAM_PARA_TINT, eParamWbTint, eEvtTint},
    {VEXONAM_PARA_CONTRAST, eParamContrast, eEvtContrast},
    {VEXONAM_PARA_HUE, eParamHue, eEvtHue},
    {VEXONAM_PARA_SATURATION, eParamSaturation, eEvtSaturation},
    {VEXONAM_PARA_BRIGHTNESS, eParamBrightness, eEvtBrightness},
    {VEXONAM_PARA_GAMMA, eParamGamma, eEvtGamma},
    {VEXONAM_PARA_AEXPO, eParamAutoExpo, eEvtAutoExposure},
    {VEXONAM_PARA_AWB, eParamAutoWb, eEvtAutoWhiteBalance},
    {VEXONAM_PARA_BINSKIP, eParamBinSkip, eEvtBinSkip},
    {VEXONAM_PARA_HZ, eParamPowerFrequency, eEvtPowerFrequency},
    {VEXONAM_PARA_LOWLIGHT, eParamExpoComp, eEvtLowLightComp},
    {VEXONAM_PARA_SHARPNESS, eParamSharpness, eEvtSharpness},
    {VEXONAM_PARA_WBGAIN_R, eParamWbRed, eEvtRedGain},
    {VEXONAM_PARA_WBGAIN_G, eParamWbGreen, eEvtGreenGain},
    {VEXONAM_PARA_WBGAIN_B, eParamWbBlue, eEvtBlueGain},
    {VEXONAM_PARA_DENOISE, eParamDenoise, eEvtDenoise},
};

const ParaRow* findPara(int id) {
  for (const ParaRow& row : kParaTable)
    if (row.id == id) return &row;
  return nullptr;
}

// The record's text fields: the id within its 128 bytes, the display name
// within the 516 bytes up to the capability flags.
constexpr size_t kIdBytes = 128;
constexpr size_t kNameOffset = 128;
constexpr size_t kNameBytes = 516;

// Bytes of a frame of 24-bit pixels in rows padded to 4 bytes.
size_t frameBytes(long long width, long long height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>((width * 24 + 31) / 32 * 4) * static_cast<size_t>(height);
}

}  // namespace

VxNCamera::VxNCamera(const VexonamDevice& record) : device(record) {
  // The id is handed to the library as a C string.
  device.id[kIdBytes - 1] = '\0';
}

VxNCamera::~VxNCamera() {
  if (handle) g_lib->Vexonam_Close(handle);
  std::free(frameBuffer);
}

int VxNCamera::camType() const { return 2; }

QByteArray VxNCamera::settingsGroup() const {
  const char* name = reinterpret_cast<const char*>(&device) + kNameOffset;
  return QByteArray(name, static_cast<int>(strnlen(name, kNameBytes)));
}

QString VxNCamera::displayName() const { return videoTitle(QString::fromUtf8(settingsGroup())); }

bool VxNCamera::isWBSupp() const { return handle && currentParams[eParamChrome].supported; }
bool VxNCamera::isWBROISupp() const { return (device.flag & VEXONAM_FLAG_WB_ROI) != 0; }
void VxNCamera::enableQuickSave(bool on) { quickSavePending = on; }

int VxNCamera::vFlipId() const {
  return device.para[VEXONAM_PARA_VFLIP].unavailable ? VEXONAM_PARA_VFLIP_ALT : VEXONAM_PARA_VFLIP;
}

int VxNCamera::hFlipId() const {
  return device.para[VEXONAM_PARA_HFLIP].unavailable ? VEXONAM_PARA_HFLIP_ALT : VEXONAM_PARA_HFLIP;
}

void VxNCamera::put(int id, int value) { g_lib->Vexonam_put_Para(handle, id, value); }

bool VxNCamera::get(int id, int* value) const {
  int32_t read = 0;
  if (g_lib->Vexonam_get_Para(handle, id, &read) != 0) return false;
  *value = read;
  return true;
}

int VxNCamera::paraSlot(int id) {
  const ParaRow* row = findPara(id);
  return row ? row->slot : -1;
}

void VxNCamera::putDefault(int id) {
  const ParaRow* row = findPara(id);
  if (!row) return;
  const int value = static_cast<int>(defaultParams[row->slot].val);
  put(id, value);
  emit sendEvent(static_cast<eEvent>(row->event), value);
}

QSize VxNCamera::librarySize() const {
  int32_t width = 0, height = 0;
  if (g_lib->Vexonam_get_Size(handle, &width, &height) != 0) return QSize(0, 0);
  return QSize(width, height);
}

// --- Open and close ----------------------------------------------------------------------------

int VxNCamera::openDevice() {
  closeDevice();
  handle = g_lib->Vexonam_Open(device.id);
  if (!handle) return 1;
  delete loadParamsCfg();
  // The buffer is sized by the listed resolutions.
  initResList();
  const int started = startStreaming();
  if (started != 0) {
    emit sendEvent(eEvtError, 0);
    return started;
  }
  connect(this, &VxCamera::eventOccurred, this, &VxNCamera::onEventCome,
          Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
  loadAuxRect();
  frameClock.start();
  return 0;
}

int VxNCamera::startStreaming() {
  const QSize size = librarySize();
  frameHeader.biWidth = size.width();
  frameHeader.biHeight = size.height();
  frameHeader.biSizeImage = static_cast<uint32_t>(frameBytes(size.width(), size.height()));
  // The pull takes no buffer length: the buffer holds the largest listed
  // frame, whatever the library delivers.
  size_t bytes = frameHeader.biSizeImage;
  for (const QSize& listed : resList)
    bytes = std::max(bytes, frameBytes(listed.width(), listed.height()));
  std::free(frameBuffer);
  frameBuffer = static_cast<uint8_t*>(bytes ? std::calloc(bytes, 1) : nullptr);
  return g_lib->Vexonam_StartPullModeWithCallback(handle, g_mw);
}

void VxNCamera::closeDevice() {
  // A reopen still waiting belongs to the camera being closed.
  ++reopenRun_;
  if (!handle) return;
  if (recording) stopRec();
  // The engines call back into this camera: they go first.
  stopProcess();
  g_lib->Vexonam_Close(handle);
  std::free(frameBuffer);
  frameBuffer = nullptr;
  handle = nullptr;
  restartFrameCount();
}

// --- The parameter set -------------------------------------------------------------------------

pCameraParam VxNCamera::loadParamsCfg() {
  if (!handle) return nullptr;
  auto set = std::make_unique<CameraParam>();
  CameraParam& p = *set;
  for (const ParaRow& row : kParaTable) {
    const VexonamParaRange& entry = device.para[row.id];
    p[row.slot] = {entry.def, entry.min, entry.max, entry.unavailable == 0};
  }
  for (const eCamParam slot : {eParamPreviewRes, eParamSnapRes, eParamBitDepth, eParamFrameSpeed,
                               eParamTecTarget, eParamTriggerExpoTime, eParamModelFlags,
                               eParamConversionGain, eParamFocusPosition, eParamFocusMode,
                               eParamLightSource})
    p[slot] = {0, 0, 0, false};
  p[eParamUnnamed6] = {0, 0, 0, true};
  p[eParamHFlip] = {0, 0, 1, true};
  p[eParamVFlip] = {0, 0, 1, true};
  for (const eCamParam slot : {eParamChrome, eParamTecSwitch, eParamFanSpeed, eParamTriggerSource})
    p[slot] = {0, 0, 1, false};
  p[eParamTriggerNumber] = {1, 1, 65534, false};

  const auto available = [this](int id) { return device.para[id].unavailable == 0; };
  if (available(VEXONAM_PARA_AEXPO)) p[eParamAutoExpo].val = 1;
  // White balance: by gains, by temperature and tint, or only automatic.
  bool whiteBalance;
  if (device.flag & VEXONAM_FLAG_WB_RGBGAIN)
    whiteBalance = available(VEXONAM_PARA_WBGAIN_R) || available(VEXONAM_PARA_WBGAIN_G) ||
                   available(VEXONAM_PARA_WBGAIN_B);
  else if (!(device.flag & VEXONAM_FLAG_WB_AUTO_ONLY))
    whiteBalance = available(VEXONAM_PARA_TEMP) || available(VEXONAM_PARA_TINT);
  else
    whiteBalance = available(VEXONAM_PARA_AWB);
  p[eParamChrome].supported = whiteBalance;

  defaultParams = p;
  loadParams(settingsGroup().constData(), &p);
  currentParams = p;
  return set.release();
}

void VxNCamera::loadParams(const char*, CameraParam* set) {
  if (!handle || !set) return;
  CameraParam& p = *set;
  const auto read = [this, &p](eCamParam slot, int id) {
    int value = 0;
    if (get(id, &value)) p[slot].val = value;
  };
  read(eParamPreviewRes, VEXONAM_PARA_RESOLUTION);
  read(eParamSnapRes, VEXONAM_PARA_RESOLUTION);
  for (const ParaRow& row : kParaTable) read(row.slot, row.id);
  read(eParamChrome, VEXONAM_PARA_CHROME);
  read(eParamVFlip, vFlipId());
  read(eParamHFlip, hFlipId());
}

void VxNCamera::saveParamsCfg() {
  if (!handle) return;
  const int index = static_cast<int>(currentParams[eParamPreviewRes].val);
  const int snap = static_cast<int>(currentParams[eParamSnapRes].val);
  loadParams(nullptr, &currentParams);
  // The resolution index is not read back here.
  currentParams[eParamPreviewRes].val = index;
  currentParams[eParamSnapRes].val = snap;
  saveParams(settingsGroup().constData());
}

// --- Frames and the library's events -----------------------------------------------------------

void VxNCamera::onEventCome(uint event, uint value) {
  if (!handle) return;
  switch (event) {
    case kEventImage:
      onFrameReady();
      return;
    case kEventParameter:
      onEventPara(value);
      return;
    case kEventError:
      // The dock closes and deletes this camera inside the emit.
      onEventUsbError();
      return;
    default:
      return;
  }
}

void VxNCamera::onFrameReady() {
  if (!frameBuffer) return;
  int32_t width = 0, height = 0;
  if (g_lib->Vexonam_PullImage(handle, frameBuffer, 24, &width, &height) != 0) return;
  // Consumers read a frame of the header's size: another size is dropped.
  if (width != frameHeader.biWidth || height != frameHeader.biHeight) return;
  ++frameTotal;
  const qint64 elapsed = frameClock.isValid() ? frameClock.elapsed() : 0;
  // No rate until a millisecond has passed.
  frameRate = elapsed > 0 ? static_cast<float>(frameTotal) * 1000.0f / static_cast<float>(elapsed)
                          : 0.0f;
  averageFrameRate = frameRate;
  noteFrame();
  bgr2rgb(frameBuffer, width, height);

  const bool live = doImageLive(frameBuffer, width, height);
  // A snap takes the frame also while an engine works on the frames.
  doImageSnap(frameBuffer, width, height);
  if (live) doQuickSave(frameBuffer, width, height);
}

void VxNCamera::onEventPara(unsigned id) {
  if (!handle || expSliderHeld) return;
  const ParaRow* row = findPara(static_cast<int>(id));
  // A parameter the library leaves unwritten reads as 0.
  int value = 0;
  get(static_cast<int>(id), &value);
  if (!row) return;
  if (row->id == VEXONAM_PARA_EXPOTIME) currentParams[eParamExpoTime].val = value;
  emit sendEvent(static_cast<eEvent>(row->event), value);
}

// --- Resolution ----------------------------------------------------------------------------------

void VxNCamera::initResList() {
  if (!handle) return;
  resList.clear();
  VexonamResolutionList list{};
  const int count = std::min(64, static_cast<int>(g_lib->Vexonam_get_Resolution(&device, &list)));
  for (int i = 0; i < count; ++i) resList.append(QSize(list.width[i], list.height[i]));
}

void VxNCamera::onCurPreviewResIndexChanged(int index) {
  if (!handle || index < 0 || index == currentParams[eParamPreviewRes].val) return;
  currentParams[eParamPreviewRes].val = index;
  currentParams[eParamSnapRes].val = index;
  put(VEXONAM_PARA_RESOLUTION, index);
  // The camera takes the new size at its next open, which it allows only
  // some time after the close: the GUI goes on meanwhile.
  closeDevice();
  const int run = reopenRun_;
  QTimer::singleShot(reopenDelayMs, this, [this, run] { reopen(run); });
}

void VxNCamera::reopen(int run) {
  if (run != reopenRun_ || handle) return;
  handle = g_lib->Vexonam_Open(device.id);
  if (!handle || startStreaming() != 0) {
    // As a refused open: the dock closes the camera and says so.
    emit sendEvent(eEvtError, 0);
    return;
  }
  restartFrameCount();
  reCalAuxRect();
  put(VEXONAM_PARA_CHROME, static_cast<int>(currentParams[eParamChrome].val));
  emit sendEvent(eEvtPreviewResolution, 0);
  frameClock.start();
}

// --- Recording inside the library ------------------------------------------------------------------

void VxNCamera::onRecordVideoClicked(bool) {
  if (!handle) return;
  const QSize size = librarySize();
  doRecVideo(size.width(), size.height());
  emit sendEvent(eEvtRepaint, 0);
}

void VxNCamera::doRecVideo(int, int) {
  if (!handle) return;
  if (recording) {
    stopRec();
    return;
  }
  const QString name = videoName();
  // No name: the main window has told the user why.
  if (name.isEmpty()) return;
  if (g_lib->Vexonam_Record(handle, name.toUtf8().constData()) != 0) {
    emit startedRecVideo(1);
    return;
  }
  recordStart = QTime::currentTime();
  recording = true;
  videoPath = name;
  emit startedRecVideo(0);
}

void VxNCamera::stopRec() {
  if (!recording) return;
  recording = false;
  g_lib->Vexonam_Record(handle, nullptr);
  emit stopedRecVideo(0, videoPath);
}
