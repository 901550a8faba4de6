// The video-device back-end: open and close, the parameter set, frames,
// the monitor, the regions and the exposure slider.
#include "camera/vxscamera.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "camera/vxscmoslinux.h"
#include "shell/vxutils.h"

namespace {

// Stands for the kind while no device is open, and selects the logarithmic exposure slider.
constexpr int kV4l2Kind = 3;
constexpr int kMonitorIntervalMs = 500;
// Upper limit of a slot until the device names its own range.
constexpr long long kLargestInt = INT_MAX;

// The settings keys of one region: left, top, right, bottom, per mille.
struct RegionKeys {
  // The order must match kRegionDefaults and the indexes used in saveParamsCfg and loadAuxRect.
  const char* edge[4];
};
constexpr RegionKeys kWhiteBalanceKeys = {
    {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"}};
constexpr RegionKeys kExposureKeys = {
    {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"}};
// The middle fifth of the frame in each direction.
constexpr int kRegionDefaults[4] = {400, 400, 600, 600};

// A 24-bit frame in rows padded to 4 bytes.
size_t frameBytes(int width, int height) {
  // A size that is not positive yields 0, from which sizeFrame makes a null buffer. Otherwise the
  // row is rounded up: 641 pixels take 1923 bytes and occupy 1924.
  if (width <= 0 || height <= 0) return 0;
  return size_t((width * 3 + 3) & ~3) * size_t(height);
}

// Reads a device default; whether the device answered (a control it lacks
// leaves the values alone).
template <typename Getter>
bool readDefault(Getter getter, CameraParamSlot& slot) {
  // The range starts reversed, so a getter that writes nothing leaves min above max and is
  // recognised. The slot is then untouched, and its supported flag is left to the caller in either
  // case.
  long min = LONG_MAX, max = LONG_MIN, def = 0;
  getter(min, max, def);
  if (min > max) return false;
  slot.val = def;
  slot.min = min;
  slot.max = max;
  return true;
}

}  // namespace

VxSCamera::VxSCamera(const QString& id, const QString& name) : id_(id), name_(name) {
  stillMatchesPreview = false;
}

VxSCamera::~VxSCamera() {
  // The capture thread ends with the device; no settings are stored here.
  device_.reset();
  // Freed after the device is gone, because onImageCome writes into this buffer.
  std::free(frameBuffer);
  frameBuffer = nullptr;
}

CameraParam VxSCamera::defaultTable() {
  CameraParam p;
  // Each call replaces whole slots, addressed by number, with value, minimum, maximum and whether
  // the control is offered. This is the state before a device is asked; loadParamsCfg then
  // overwrites what the device can tell.
  const auto fill = [&p](std::initializer_list<int> indexes, long long value, long long minimum,
                         long long maximum, bool offered) {
    for (int slot : indexes) p[slot] = CameraParamSlot(value, minimum, maximum, offered);
  };
  fill({0}, 0, 0, 0, true);
  fill({1}, 0, 0, 0, false);
  fill({2}, 1, 0, 1, false);
  fill({3}, 0, 0, kLargestInt, true);
  fill({4}, 0, 0, kLargestInt, false);
  fill({5, 6}, 0, 0, 0, true);
  fill({7}, 0, 0, 0, false);
  fill({8}, 0, 0, 100, false);
  fill({9, 11, 12, 13, 14, 15, 23}, 0, 0, kLargestInt, false);
  fill({10, 22, 27, 28, 30, 32}, 0, 0, 1, false);
  fill({16, 17, 18, 19, 20}, 0, 0, kLargestInt, true);
  fill({21}, 2, 0, 2, true);
  fill({24, 25, 26}, 0, 0, 1, true);
  fill({29, 31, 34, 35, 36, 37, 38}, 0, 0, 0, false);
  fill({33}, 1, 1, 65534, false);
  return p;
}

// Panel index 0 is 60 Hz, 1 is 50 Hz and anything else is off. powerDeviceToIndex is the reverse
// and must change together with it.
int VxSCamera::powerIndexToDevice(int index) {
  switch (index) {
    case 0:
      return ePower60Hz;
    case 1:
      return ePower50Hz;
    default:
      return ePowerOff;
  }
}

// An unknown device value is shown as index 2, which powerIndexToDevice turns into off.
int VxSCamera::powerDeviceToIndex(int value) {
  switch (value) {
    case ePower60Hz:
      return 0;
    case ePower50Hz:
      return 1;
    default:
      return 2;
  }
}

int VxSCamera::camType() const { return device_ ? device_->kind() : kV4l2Kind; }

QString VxSCamera::displayName() const { return videoTitle(name_); }

QByteArray VxSCamera::settingsGroup() const { return name_.toUtf8(); }

bool VxSCamera::xuCtrl() const { return device_ && device_->xuCtrl(); }
bool VxSCamera::isEXPROISupp() const { return xuCtrl(); }
bool VxSCamera::isWBSupp() const { return device_ && device_->isWBSupp(); }
// Without a device camType gives 3, so the answer is then no.
bool VxSCamera::isWBROISupp() const { return camType() == 6; }

// The argument is not looked at: any call with an open device requests a save.
void VxSCamera::enableQuickSave(bool) {
  if (device_) quickSavePending = true;
}

void VxSCamera::onCaptureImageClicked(bool) {
  if (device_) snapPending = true;
}

void VxSCamera::getRects(QRect& exposureRegion, QRect& whiteBalanceRegion) {
  exposureRegion = expRect_;
  whiteBalanceRegion = wbRect_;
}

// --- Open and close -----------------------------------------------------------------------

int VxSCamera::openDevice() {
  // Returns 0 on success and 1 on failure. A device still open is closed first, which also stores
  // its settings before the new ones are read.
  closeDevice();
  VXSCMOSCAMERA* factory = VxSCameraF::m_pSCam;
  if (!factory) return 1;
  device_.reset(factory->createSCMOSCamera(id_));
  if (!device_) return 1;
  if (!device_->startSCMOSCamera()) return 1;
  // loadParamsCfg fills the current set and returns a copy, which setParams frees while applying
  // the set. That selects the preview resolution, so the buffer can only be sized afterwards.
  setParams(loadParamsCfg());
  sizeFrame();
  // A direct connection runs onImageCome in the thread that emits the frame, before the emitter
  // goes on. Connecting after sizeFrame ensures that the first frame finds its buffer.
  connect(device_.get(), &VxSCMOS::imageCome, this, &VxSCamera::onImageCome, Qt::DirectConnection);
  initResList();
  // Needs the resolution and the flips in force, so it follows setParams.
  loadAuxRect();
  monitor_ = new QTimer(this);
  monitor_->setInterval(kMonitorIntervalMs);
  connect(monitor_, &QTimer::timeout, this, &VxSCamera::onMonitor);
  monitor_->start();
  frameTimer.start();
  return 0;
}

void VxSCamera::sizeFrame() {
  // Needs an open device. Header and buffer are set together because onImageCome checks a frame
  // against the header and then copies biSizeImage bytes.
  const QSize size = device_->getResolution();
  frameHeader.biWidth = size.width();
  frameHeader.biHeight = size.height();
  const size_t bytes = frameBytes(size.width(), size.height());
  frameHeader.biSizeImage = uint32_t(bytes);
  // The old buffer is released before its successor exists. Without a usable size the pointer ends
  // up null, and onImageCome drops frames until the next call.
  std::free(frameBuffer);
  frameBuffer = static_cast<uint8_t*>(bytes ? std::calloc(bytes, 1) : nullptr);
}

void VxSCamera::closeDevice() {
  if (!device_) return;
  // Recording ends while the device and its frames still exist.
  if (recording) stopRec();
  // An engine fed by this camera ends before its frames do.
  stopProcess();
  // Has to come before the device is released: the regions are stored relative to its resolution,
  // and without a device nothing is saved.
  saveParamsCfg();
  device_->stopSCMOSCamera();
  device_.reset();
  // Keeps saveParamsCfg from storing a set that does not belong to the next device until
  // loadParamsCfg has filled it.
  paramsLoaded_ = false;
  std::free(frameBuffer);
  frameBuffer = nullptr;
  if (monitor_) {
    monitor_->stop();
    delete monitor_;
    monitor_ = nullptr;
  }
  restartFrameCount();
}

// --- The parameter set ---------------------------------------------------------------------

pCameraParam VxSCamera::loadParamsCfg() {
  // The set is built in three layers: the default table, the device's own answers, then the stored
  // settings. The result goes into currentParams, and the caller owns the returned copy; a closed
  // camera gives null.
  if (!device_) return nullptr;
  VxSCMOS& d = *device_;
  CameraParam p = defaultTable();
  const int kind = d.kind();

  // The resolution indexes run over the device's sizes.
  const long long lastSize = std::max(0, int(d.getSupportResolution().size()) - 1);
  // Five sizes give the indexes 0 to 4; a device that lists none gets 0 alone.
  p[eParamPreviewRes].max = lastSize;
  p[eParamSnapRes].max = lastSize;
  p[eParamAutoExpo].supported = d.isAutoExposureSupport();
  p[eParamExpoComp].supported = d.isBacklightCompensationSupport();
  p[eParamUnnamed6].supported = kind != 3 && kind != 4 && kind != 5;

  // The getter receives the table's values, so a device that does not answer keeps that range.
  long min = long(p[eParamExpoTime].min), max = long(p[eParamExpoTime].max),
       def = long(p[eParamExpoTime].val);
  d.getDefaultExposureTime(min, max, def);
  p[eParamExpoTime] = CameraParamSlot(def, min, max, true);
  // Offered only if the device both claims a gain and answers with a range.
  if (d.isGainSupported())
    p[eParamExpoGain].supported = readDefault(
        [&d](long& a, long& b, long& c) { d.getDefaultGain(a, b, c); }, p[eParamExpoGain]);
  p[eParamAutoWb].supported = d.isAutoWhiteBalanceSupport();
  if (d.isTemptureSupported())
    p[eParamWbTemp].supported = readDefault(
        [&d](long& a, long& b, long& c) { d.getDefaultColorTempture(a, b, c); }, p[eParamWbTemp]);
  p[eParamPowerFrequency].val = powerDeviceToIndex(d.getPowerFrequency());
  // A flip the device cannot do is done on the copied frame in onImageCome, and setParams then
  // does not send it.
  softVFlip_ = !d.isSupportFlip(eFlipVertical);
  softHFlip_ = !d.isSupportFlip(eFlipHorizontal);

  // Here the caller decides whether the control is offered: if the device gives no range, the slot
  // keeps the one it had and is still offered.
  const auto deviceSlot = [&p](int slot, auto getter, bool offered) {
    readDefault(getter, p[slot]);
    p[slot].supported = offered;
  };
  const bool ownControls = kind == 4 || kind == 5 || kind == 6;
  if (d.xuCtrl() || ownControls) {
    if (d.xuCtrl()) {
      // Such a device has three automatic white-balance states, 0 to 2, with 1 as the default, in
      // place of the table's entry.
      p[eParamAutoWb] = CameraParamSlot(1, 0, 2, true);
    } else {
      deviceSlot(
          eParamSharpness, [&d](long& a, long& b, long& c) { d.getDefaultSharpness(a, b, c); },
          true);
      deviceSlot(
          eParamDenoise, [&d](long& a, long& b, long& c) { d.getDefaultDenoise(a, b, c); }, true);
    }
    deviceSlot(
        eParamWbRed, [&d](long& a, long& b, long& c) { d.getDefaultWBRed(a, b, c); }, true);
    // A device without a green control shows the red range.
    CameraParamSlot green = p[eParamWbRed];
    if (readDefault([&d](long& a, long& b, long& c) { d.getDefaultWBGreen(a, b, c); }, green))
      p[eParamWbGreen] = green;
    else
      p[eParamWbGreen] = p[eParamWbRed];
    // Kinds 4 and 5 without the extra controls get a green range but are not offered the control.
    p[eParamWbGreen].supported = d.xuCtrl() || kind == 6;
    deviceSlot(
        eParamWbBlue, [&d](long& a, long& b, long& c) { d.getDefaultWBBlue(a, b, c); }, true);
    deviceSlot(
        eParamAutoExpoTarget, [&d](long& a, long& b, long& c) { d.getDefaultTarget(a, b, c); },
        true);
    long eMin = long(p[eParamExpoTime].min), eMax = long(p[eParamExpoTime].max),
         eDef = long(p[eParamExpoTime].val);
    d.getDefaultExposureTime(eMin, eMax, eDef);
    p[eParamExpoTime] = CameraParamSlot(eDef, eMin, eMax, true);
    deviceSlot(
        eParamExpoGain, [&d](long& a, long& b, long& c) { d.getDefaultGain(a, b, c); }, true);
    // Must come before the colour loop below, which skips slots already refused; hue is thus never
    // asked for on these devices, and brightness only on kind 6.
    if (!d.xuCtrl()) {
      p[eParamHue].supported = false;
      p[eParamBrightness].supported = kind == 6;
    }
  }

  // Colour controls the device answers for; one it lacks is not offered.
  struct ColourSlot {
    int slot;
    void (VxSCMOS::*getter)(long&, long&, long&);
  };
  const ColourSlot colours[] = {{eParamHue, &VxSCMOS::getDefaultHue},
                                {eParamSaturation, &VxSCMOS::getDefaultSaturation},
                                {eParamBrightness, &VxSCMOS::getDefaultBrightness},
                                {eParamContrast, &VxSCMOS::getDefaultContrast},
                                {eParamGamma, &VxSCMOS::getDefaultGamma}};
  for (const ColourSlot& c : colours) {
    // The loop can only withdraw a control, never add one that was refused above.
    if (!p[c.slot].supported) continue;
    p[c.slot].supported =
        readDefault([&d, &c](long& a, long& b, long& e) { (d.*c.getter)(a, b, e); }, p[c.slot]);
  }

  // Taken before the stored settings are read into p, so the defaults remain the device's own and
  // not what the user last chose.
  defaultParams = p;
  paramsLoaded_ = true;
  loadParams(settingsGroup().constData(), &p);
  currentParams = p;
  return new CameraParam(p);
}

void VxSCamera::setParams(CameraParam* set) {
  // The argument is only taken over to be freed, even when the camera is closed; the values
  // written come from currentParams.
  std::unique_ptr<CameraParam> owned(set);
  if (!device_) return;
  VxSCMOS& d = *device_;
  const CameraParam& p = currentParams;
  const auto on = [&p](int slot) { return p[slot].supported; };
  const auto value = [&p](int slot) { return long(p[slot].val); };
  // The resolution goes first, ahead of the controls.
  d.setPreviewResolution(int(value(eParamPreviewRes)));
  if (on(eParamAutoExpo)) d.setAutoExposure(value(eParamAutoExpo) != 0);
  if (on(eParamAutoExpoTarget)) d.setTarget(value(eParamAutoExpoTarget));
  if (on(eParamExpoTime)) d.setExposureTime(value(eParamExpoTime));
  if (on(eParamExpoGain)) d.setGain(value(eParamExpoGain));
  if (on(eParamAutoWb)) {
    d.setAutoWhiteBalance(int(value(eParamAutoWb)));
    // Gains and temperature are written only in manual mode and after the mode itself; with
    // automatic balance on, the device determines them.
    if (value(eParamAutoWb) == 0) {
      if (on(eParamWbRed)) d.setWBRed(value(eParamWbRed));
      if (on(eParamWbGreen)) d.setWBGreen(value(eParamWbGreen));
      if (on(eParamWbBlue)) d.setWBBlue(value(eParamWbBlue));
      if (on(eParamWbTemp)) d.setColorTempture(value(eParamWbTemp));
    }
  }
  if (on(eParamHue)) d.setHue(value(eParamHue));
  if (on(eParamSaturation)) d.setSaturation(value(eParamSaturation));
  if (on(eParamBrightness)) d.setBrightness(value(eParamBrightness));
  if (on(eParamContrast)) d.setContrast(value(eParamContrast));
  if (on(eParamGamma)) d.setGamma(value(eParamGamma));
  if (on(eParamPowerFrequency))
    d.setPowerFrequency(ePower(powerIndexToDevice(int(value(eParamPowerFrequency)))));
  if (on(eParamChrome)) d.setColorMode(eColor(value(eParamChrome)));
  // A flip done in software is kept from the device, otherwise the frame would be handled by both.
  if (on(eParamHFlip) && !softHFlip_) d.setFlipMode(eFlipHorizontal, int(value(eParamHFlip)));
  if (on(eParamVFlip) && !softVFlip_) d.setFlipMode(eFlipVertical, int(value(eParamVFlip)));
  if (on(eParamSharpness)) d.setSharpness(value(eParamSharpness));
  if (on(eParamDenoise)) d.setDenoise(value(eParamDenoise));
}

void VxSCamera::saveParamsCfg() {
  const QByteArray group = settingsGroup();
  if (!device_ || !paramsLoaded_ || group.isEmpty()) return;
  const QSize size = device_->getResolution();
  const int w = size.width(), h = size.height();
  // Without a size the per mille values would divide by zero, so the regions are skipped while the
  // parameters are still stored.
  if (w > 0 && h > 0) {
    for (const auto& [keys, r] : {std::pair<const RegionKeys&, QRect>(kWhiteBalanceKeys, wbRect_),
                                  std::pair<const RegionKeys&, QRect>(kExposureKeys, expRect_)}) {
      // Edges are stored relative to the frame, so they survive a change of resolution. Right and
      // bottom are stored one past the last pixel: in a width of 1920, left 768 gives 400 and
      // right 1151 gives 1152 * 1000 / 1920 = 600. The wide type keeps the product from
      // overflowing.
      cfgWrite(group.constData(), keys.edge[0], (long long)r.left() * 1000 / w);
      cfgWrite(group.constData(), keys.edge[1], (long long)r.top() * 1000 / h);
      cfgWrite(group.constData(), keys.edge[2], ((long long)r.right() + 1) * 1000 / w);
      cfgWrite(group.constData(), keys.edge[3], ((long long)r.bottom() + 1) * 1000 / h);
    }
  }
  saveParams(group.constData());
}

void VxSCamera::initResList() {
  // A closed camera keeps the list it had.
  if (device_) resList = device_->getSupportResolution();
}

// --- Frames -------------------------------------------------------------------------------------

void VxSCamera::onImageCome(void* data, int w, int h) {
  if (!device_ || !frameBuffer || !data) return;
  // The buffer fits just one size, so a frame of any other size is dropped.
  if (w != frameHeader.biWidth || h != frameHeader.biHeight) return;
  // The source must hold rows padded to 4 bytes like the buffer, as the block is copied whole. All
  // later steps work on this copy.
  std::memcpy(frameBuffer, data, frameHeader.biSizeImage);
  // Flipping before anything else uses the frame makes recording, display, captures and engine see
  // the same orientation.
  if (softVFlip_ && currentParams[eParamVFlip].val) vFlipData(frameBuffer, w, h);
  if (softHFlip_ && currentParams[eParamHFlip].val) hFlipData(frameBuffer, w, h);
  // While an engine works on the frames, the plain frame is not recorded here.
  if (!isProcessing() && recording) doImageRecord(frameBuffer, w, h);
  doImageShow(frameBuffer, w, h);
  if (autoCaptureOn && !autoCapTimer) doImageAutoCap();
  if (isProcessing())
    doImageProcess(frameBuffer, w, h, 8);
  else
    doQuickSave(frameBuffer, w, h);
  // A snap takes the frame also while an engine works on the frames.
  doImageSnap(frameBuffer, w, h);
  ++frameTotal;
  // The rate is the mean since the timer started, not a momentary one: 150 frames in 5000 ms give
  // 30. With no time elapsed it is 0, which avoids the division.
  const qint64 ms = frameTimer.isValid() ? frameTimer.elapsed() : 0;
  frameRate = ms > 0 ? float(frameTotal) * 1000.0f / float(ms) : 0.0f;
  averageFrameRate = frameRate;
  noteFrame();
}

// --- Monitor -----------------------------------------------------------------------------------

void VxSCamera::onMonitor() {
  if (!device_) return;
  VxSCMOS& d = *device_;
  CameraParam& p = currentParams;
  // Reports only a value that differs from the set, and stores it before the event, so a receiver
  // already finds the new value there.
  const auto follow = [this, &p](int slot, long value, int event) {
    if (!p[slot].supported || value == p[slot].val) return;
    p[slot].val = value;
    emit sendEvent(eEvent(event), int(value));
  };
  // Only controls the device is moving by itself are polled; in manual mode the set already holds
  // what was written.
  if (p[eParamAutoExpo].val) {
    // follow tests the support too, but its argument is evaluated first; this test spares the
    // device the query.
    if (p[eParamExpoTime].supported) follow(eParamExpoTime, d.getExposureTime(), eEvtExpoTime);
    if (p[eParamExpoGain].supported) follow(eParamExpoGain, d.getGain(), eEvtGain);
  }
  // Any non-zero state counts as automatic, including the state 2 that some devices have.
  if (p[eParamAutoWb].val) {
    if (p[eParamWbTemp].supported) follow(eParamWbTemp, d.getColorTempture(), eEvtTemperature);
    if (p[eParamWbRed].supported) follow(eParamWbRed, d.getWBRed(), eEvtRedGain);
    if (p[eParamWbGreen].supported) follow(eParamWbGreen, d.getWBGreen(), eEvtGreenGain);
    if (p[eParamWbBlue].supported) follow(eParamWbBlue, d.getWBBlue(), eEvtBlueGain);
  }
}

// --- Regions ---------------------------------------------------------------------------------

QRect VxSCamera::mirrored(const QRect& r) const {
  if (!device_) return r;
  const QSize size = device_->getResolution();
  // Reads from r and writes to out, so both edges come from the original: in a height of 480, top
  // 100 and bottom 199 become 280 and 379. Applying it twice restores the rectangle, which is why
  // it serves for both directions between shown and device coordinates.
  QRect out = r;
  if (currentParams[eParamHFlip].val) {
    out.setLeft(size.width() - 1 - r.right());
    out.setRight(size.width() - 1 - r.left());
  }
  if (currentParams[eParamVFlip].val) {
    out.setTop(size.height() - 1 - r.bottom());
    out.setBottom(size.height() - 1 - r.top());
  }
  return out;
}

// Takes the region as shown and keeps it in two forms, as shown and as the device sees it.
// reCalAuxRect needs the second one to find the shown region again after a flip.
void VxSCamera::onAuxRectChanged(const QRect& rect, eAuxRectType type) {
  if (!device_) return;
  const QRect m = mirrored(rect);
  if (type == eAuxRectWhiteBalance) {
    wbRect_ = rect;
    deviceWbRect_ = m;
    // QRect counts both edges, so the pixels 768 to 1151 are passed on as a width of 384.
    device_->setROI(QRectF(m.left(), m.top(), m.width(), m.height()));
  } else if (type == eAuxRectExposure) {
    expRect_ = rect;
    deviceExpRect_ = m;
    device_->setExpROI(m);
  }
}

void VxSCamera::reCalAuxRect() {
  if (!device_) return;
  // The regions keep their place in the device's frame: after a flip they
  // are shown mirrored.  A device that keeps no exposure region of its own
  // (the null rectangle) leaves the one last set.
  const QRect deviceExposure = device_->getExpROI();
  if (deviceExposure.isValid()) deviceExpRect_ = deviceExposure;
  // Nothing is written to the device: only the shown regions are derived anew from the flips now
  // in the set. The white-balance region is not read back but taken from the last one sent.
  expRect_ = mirrored(deviceExpRect_);
  wbRect_ = mirrored(deviceWbRect_);
  emit auxRectChanged();
}

void VxSCamera::loadAuxRect() {
  const QByteArray group = settingsGroup();
  if (!device_) return;
  const QSize size = device_->getResolution();
  const long long w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return;
  // Turns stored per mille into pixels, rounding down: 400 and 600 of a width of 1920 give 768 and
  // 1151.
  const auto region = [&](const RegionKeys& keys) {
    long long e[4];
    for (int i = 0; i < 4; ++i)
      e[i] = cfgRead(group.constData(), keys.edge[i], kRegionDefaults[i], 0, 1000);
    // Right and bottom are inclusive pixels: 1000 per mille ends on the
    // last one.
    return QRect(QPoint(int(e[0] * w / 1000), int(e[1] * h / 1000)),
                 QPoint(int(e[2] * w / 1000) - 1, int(e[3] * h / 1000) - 1));
  };
  const QRect whiteBalance = region(kWhiteBalanceKeys);
  const QRect exposure = region(kExposureKeys);
  // Going through the slot sends each region to the device and fills the shown and the device form
  // together.
  onAuxRectChanged(whiteBalance, eAuxRectWhiteBalance);
  onAuxRectChanged(exposure, eAuxRectExposure);
}

// --- The exposure slider -----------------------------------------------------------------------

namespace {

// The slider's scale of a time: trunc(log2 seconds) for a V4L2 node, the
// time itself for other kinds.
long long sliderScale(int kind, long microseconds) {
  if (kind != kV4l2Kind) return microseconds;
  // logExpTime converts in place, hence the copy.
  long v = microseconds;
  logExpTime(&v);
  return v;
}

long sliderInverse(int kind, long long step) {
  if (kind != kV4l2Kind) return long(step);
  // Limits the step to the int range before powExpTime converts it in place.
  long v = long(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, step)));
  powExpTime(&v);
  return v;
}

// Saturates at the ends of int where a plain cast would change the value.
int clampToInt(long long v) {
  return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

}  // namespace

void VxSCamera::_expSliderRange(long minimum, long maximum, int* sliderMinOut, int* sliderMaxOut) {
  if (xuCtrl()) {
    VxCamera::_expSliderRange(minimum, maximum, sliderMinOut, sliderMaxOut);
    return;
  }
  const int kind = camType();
  // The limits kept here are the base of both conversions below, so this has to run before either
  // of them.
  expMin = minimum;
  expMax = maximum;
  sliderMin = 1;
  // Position 1 is the shortest time, with one position per scale step: 100 to 10000 on the plain
  // scale gives 1 to 9901. The difference is taken in long long and then clamped, since 0 to
  // 2147483647 would need one position more than an int holds. A reversed range still leaves one
  // position.
  sliderMax = std::max(1, clampToInt(sliderScale(kind, maximum) - sliderScale(kind, minimum) + 1));
  if (sliderMinOut) *sliderMinOut = sliderMin;
  if (sliderMaxOut) *sliderMaxOut = sliderMax;
}

int VxSCamera::_real2ExpSlider(long microseconds) {
  if (xuCtrl()) return VxCamera::_real2ExpSlider(microseconds);
  const int kind = camType();
  // On the plain scale with a minimum of 100, a time of 250 lands on 1 + 250 - 100 = 151. Times
  // outside the range are held at the slider's ends.
  const long long position =
      sliderMin + sliderScale(kind, microseconds) - sliderScale(kind, long(expMin));
  return clampToInt(std::max<long long>(sliderMin, std::min<long long>(sliderMax, position)));
}

long VxSCamera::_expSlider2Real(int position) {
  if (xuCtrl()) return VxCamera::_expSlider2Real(position);
  const int kind = camType();
  // Undoes _real2ExpSlider: position 151 gives 100 + 151 - 1 = 250. On the logarithmic scale
  // several times can share a position, so the time returned is that of the step and not
  // necessarily the one put in.
  return sliderInverse(kind, sliderScale(kind, long(expMin)) + position - sliderMin);
}
