// The video-device interface's defaults, the Linux device's controls over
// the node, and the device factories.
#include "camera/vxscmoslinux.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "camera/scamlinux.h"
#include "camera/v4l2calls.h"

// Drives a camera node through V4L2 control requests and hands its frames on. Most control methods
// are thin wrappers over query, set and read, while exposure is also converted between
// microseconds and the driver's unit. Frames travel from the SCamLinux capture object through
// onFrameReceived to the imageCome signal. The factory owns the node records and the devices it
// creates only borrow them, so it must outlive those devices. This pointer stays null until a
// factory is put in place.
VXSCMOSCAMERA* VxSCameraF::m_pSCam = nullptr;

namespace {

// The kind of a V4L2 node.
constexpr int kV4l2Kind = 3;
// EXPOSURE_ABSOLUTE's unit, microseconds.
constexpr long kExposureUnitUs = 100;

// The driver's power-line values.
constexpr long kPowerLineOff = V4L2_CID_POWER_LINE_FREQUENCY_DISABLED;
constexpr long kPowerLine50Hz = V4L2_CID_POWER_LINE_FREQUENCY_50HZ;
constexpr long kPowerLine60Hz = V4L2_CID_POWER_LINE_FREQUENCY_60HZ;

}  // namespace

// --- Interface defaults -----------------------------------------------------------

VxSCMOS::~VxSCMOS() = default;

void VxSCMOS::getDefaultExposureTime(long& min, long& max, long& def) {
  // Three times -1 means nothing is kept yet. This base version asks no device: the first caller's
  // arguments become the kept range, and later callers get that range whatever they pass in.
  if (expMin_ == -1 && expMax_ == -1 && expDefault_ == -1) {
    expMin_ = min;
    expMax_ = max;
    expDefault_ = def;
  }
  min = expMin_;
  max = expMax_;
  def = expDefault_;
}

bool VxSCMOS::isGainSupported() { return true; }

bool VxSCMOS::isTemptureSupported() {
  // A device without the control leaves these at -1, which fails the test below. A range of 2800
  // to 6500 with default 4600 passes; 2800 to 2800 fails because the range must not be a single
  // point.
  long min = -1, max = -1, def = -1;
  getDefaultColorTempture(min, max, def);
  return 0 < min && min < max && min <= def && def <= max;
}

// --- The Linux device -----------------------------------------------------------------

VXSCMOSLINUX::VXSCMOSLINUX(v4l2_device* device) : device_(device) {
  kind_ = kV4l2Kind;
  xuCtrl_ = false;
  // The factory supplies a record holding little more than the path, so it is enumerated before
  // the capture object starts to work with it.
  enum_device(device_);
  capture_ = std::make_unique<SCamLinux>(device_);
  // Under Qt's default connection type, a signal emitted from another thread is queued to this
  // object's thread, so onFrameReceived runs there and not in the capture thread.
  connect(capture_.get(), &SCamLinux::frameReceived, this, &VXSCMOSLINUX::onFrameReceived);
  connect(capture_.get(), &SCamLinux::deviceLost, this, [this] { emit removed(path()); });
}

VXSCMOSLINUX::~VXSCMOSLINUX() {
  // The thread ends and the node is released before the object goes.
  capture_.reset();
}

QString VXSCMOSLINUX::path() const {
  // The length is bounded by the array, so a path without a terminator is not read past its end.
  return QString::fromLatin1(device_->path, int(strnlen(device_->path, sizeof device_->path)));
}

bool VXSCMOSLINUX::startSCMOSCamera() {
  capturing_ = capture_->startRunning();
  return capturing_;
}

void VXSCMOSLINUX::stopSCMOSCamera() {
  capture_->stopRunning();
  capturing_ = false;
}

QList<QSize> VXSCMOSLINUX::getSupportResolution() {
  QList<QSize> sizes;
  // A negative index means no usable capture format. The list is then empty, and
  // setPreviewResolution rejects every index.
  const int index = captureFormatIndex(*device_);
  if (index >= 0) {
    const v4l2_format_entry& format = device_->formats[index];
    // The count is limited to the table's capacity so that the loop stays inside the sizes array.
    const int count = int(std::min<uint64_t>(format.sizeCount, kV4l2TableSize));
    for (int i = 0; i < count; ++i) {
      const v4l2_frmsize_discrete& size = format.sizes[i].size.discrete;
      sizes << QSize(int(size.width), int(size.height));
    }
  }
  // The position in this list is the index setPreviewResolution expects, so the order must match
  // what the caller received.
  supportedSizes_ = sizes;
  return sizes;
}

void VXSCMOSLINUX::setPreviewResolution(int index) {
  // Until getSupportResolution has run, the kept list is empty and the request is ignored.
  if (index < 0 || index >= supportedSizes_.size()) return;
  const QSize size = supportedSizes_.at(index);
  // Remembered before the stop, which clears capturing_. An idle device stays idle after the
  // change.
  const bool wasRunning = capturing_;
  stopSCMOSCamera();
  capture_->setPreviewResolution(size.width(), size.height());
  if (wasRunning) startSCMOSCamera();
}

QSize VXSCMOSLINUX::getResolution() { return capture_->currentSize(); }

void VXSCMOSLINUX::onFrameReceived() {
  // The local image keeps the pixels alive only until this method returns, so a receiver must use
  // or copy them during the signal. A null image is not passed on.
  QImage frame = capture_->takeFrame();
  if (frame.isNull()) return;
  emit imageCome(frame.bits(), frame.width(), frame.height());
}

// Controls ----------------------------------------------------------------------------

bool VXSCMOSLINUX::query(unsigned int control, long& min, long& max, long& def) {
  v4l2_queryctrl q;
  memset(&q, 0, sizeof q);
  q.id = control;
  // The outputs are written only on success. Callers rely on this: their initial values remain as
  // the fallback when the control is absent.
  if (v4l2Calls().ioctl(device_->fd, VIDIOC_QUERYCTRL, &q) != 0) return false;
  // A driver may describe a control and still mark it disabled; that counts as not supported.
  if (q.flags & V4L2_CTRL_FLAG_DISABLED) return false;
  min = q.minimum;
  max = q.maximum;
  def = q.default_value;
  return true;
}

bool VXSCMOSLINUX::supported(unsigned int control) {
  long min, max, def;
  return query(control, min, max, def);
}

void VXSCMOSLINUX::set(unsigned int control, long value) {
  v4l2_control c;
  c.id = control;
  // V4L2 control values have 32 bits, so a wider long is clamped instead of losing its upper bits:
  // 3000000000 becomes 2147483647.
  c.value = int(std::min<long>(INT_MAX, std::max<long>(INT_MIN, value)));
  v4l2Calls().ioctl(device_->fd, VIDIOC_S_CTRL, &c);
}

long VXSCMOSLINUX::read(unsigned int control) {
  v4l2_control c;
  c.id = control;
  c.value = 0;
  // A failed read yields 0, the same result as a control that stands at 0.
  if (v4l2Calls().ioctl(device_->fd, VIDIOC_G_CTRL, &c) != 0) return 0;
  return c.value;
}

long VXSCMOSLINUX::exposureMicroseconds(long controlValue) {
  return controlValue * kExposureUnitUs;
}

long VXSCMOSLINUX::exposureControlValue(long microseconds, long minimum, long maximum) {
  // Rounds to the nearest unit, halves upwards: 149 µs gives 1 and 150 µs gives 2. Using the
  // remainder avoids adding 50 first, which could overflow near LONG_MAX. Zero and negative times
  // give 0, which the clamp then raises to the minimum if that is higher.
  const long rounded = microseconds <= 0 ? 0
                                         : microseconds / kExposureUnitUs +
                                               (microseconds % kExposureUnitUs >= 50 ? 1 : 0);
  return std::max(minimum, std::min(maximum, rounded));
}

bool VXSCMOSLINUX::isAutoExposureSupport() { return supported(V4L2_CID_EXPOSURE_AUTO); }

// The V4L2 control is a menu, not a switch, and its manual entry is not 0, so the flag cannot be
// passed through. Aperture priority lets the device choose the exposure time.
void VXSCMOSLINUX::setAutoExposure(bool on) {
  set(V4L2_CID_EXPOSURE_AUTO, on ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL);
}

bool VXSCMOSLINUX::isBacklightCompensationSupport() {
  return supported(V4L2_CID_BACKLIGHT_COMPENSATION);
}

void VXSCMOSLINUX::setBacklightCompensation() { set(V4L2_CID_BACKLIGHT_COMPENSATION, 1); }

// No control is mapped to the target, so the arguments keep the caller's values, as the interface
// promises.
void VXSCMOSLINUX::getDefaultTarget(long&, long&, long&) {}
void VXSCMOSLINUX::setTarget(long) {}

long VXSCMOSLINUX::getExposureTime() {
  const long value = read(V4L2_CID_EXPOSURE_ABSOLUTE);
  return kind_ == kV4l2Kind ? exposureMicroseconds(value) : value;
}

void VXSCMOSLINUX::setExpROI(QRect) {}
QRect VXSCMOSLINUX::getExpROI() { return QRect(); }

long VXSCMOSLINUX::getGain() { return read(V4L2_CID_GAIN); }

void VXSCMOSLINUX::getDefaultExposureTime(long& min, long& max, long& def) {
  if (kind_ != kV4l2Kind) {
    VxSCMOS::getDefaultExposureTime(min, max, def);
    return;
  }
  // The node is asked once. Control values 3, 2047 and 250 become 300, 204700 and 25000 µs. If the
  // query fails, the caller's own values are kept and returned from then on.
  if (expMin_ == -1 && expMax_ == -1 && expDefault_ == -1) {
    long qMin = 0, qMax = 0, qDef = 0;
    if (query(V4L2_CID_EXPOSURE_ABSOLUTE, qMin, qMax, qDef)) {
      min = exposureMicroseconds(qMin);
      max = exposureMicroseconds(qMax);
      def = exposureMicroseconds(qDef);
    }
    expMin_ = min;
    expMax_ = max;
    expDefault_ = def;
  }
  min = expMin_;
  max = expMax_;
  def = expDefault_;
}

void VXSCMOSLINUX::setExposureTime(long microseconds) {
  if (kind_ != kV4l2Kind) {
    set(V4L2_CID_EXPOSURE_ABSOLUTE, microseconds);
    return;
  }
  // These limits apply when the query fails, since it then leaves them untouched. The upper one
  // keeps the value convertible back to microseconds without overflow.
  long min = 1, max = LONG_MAX / kExposureUnitUs, def = 0;
  query(V4L2_CID_EXPOSURE_ABSOLUTE, min, max, def);
  set(V4L2_CID_EXPOSURE_ABSOLUTE, exposureControlValue(microseconds, min, max));
}

void VXSCMOSLINUX::getDefaultGain(long& min, long& max, long& def) {
  if (kind_ == kV4l2Kind) query(V4L2_CID_GAIN, min, max, def);
}

void VXSCMOSLINUX::setGain(long value) { set(V4L2_CID_GAIN, value); }

bool VXSCMOSLINUX::isWBSupp() { return supported(V4L2_CID_AUTO_WHITE_BALANCE); }
// Modes and the one-push request send nothing to the node; automatic white balance is switched by
// setAutoWhiteBalance.
void VXSCMOSLINUX::setWBMode(eWBMode) {}
void VXSCMOSLINUX::setAWBOnePush() {}

void VXSCMOSLINUX::getDefaultWBRed(long& min, long& max, long& def) {
  query(V4L2_CID_RED_BALANCE, min, max, def);
}
void VXSCMOSLINUX::setWBRed(long value) { set(V4L2_CID_RED_BALANCE, value); }
long VXSCMOSLINUX::getWBRed() { return 0; }

// Only red and blue balance are mapped to node controls; the green methods do nothing and leave
// the range as passed.
void VXSCMOSLINUX::getDefaultWBGreen(long&, long&, long&) {}
void VXSCMOSLINUX::setWBGreen(long) {}
long VXSCMOSLINUX::getWBGreen() { return 0; }

void VXSCMOSLINUX::getDefaultWBBlue(long& min, long& max, long& def) {
  query(V4L2_CID_BLUE_BALANCE, min, max, def);
}
void VXSCMOSLINUX::setWBBlue(long value) { set(V4L2_CID_BLUE_BALANCE, value); }
long VXSCMOSLINUX::getWBBlue() { return 0; }

bool VXSCMOSLINUX::isAutoWhiteBalanceSupport() { return supported(V4L2_CID_AUTO_WHITE_BALANCE); }
void VXSCMOSLINUX::setAutoWhiteBalance(int on) { set(V4L2_CID_AUTO_WHITE_BALANCE, on); }

void VXSCMOSLINUX::getDefaultColorTempture(long& min, long& max, long& def) {
  // A failed query must leave the arguments alone here, because isTemptureSupported recognises a
  // missing control by its own -1 values.
  query(V4L2_CID_WHITE_BALANCE_TEMPERATURE, min, max, def);
}
void VXSCMOSLINUX::setColorTempture(long kelvin) {
  set(V4L2_CID_WHITE_BALANCE_TEMPERATURE, kelvin);
}
long VXSCMOSLINUX::getColorTempture() { return 0; }

void VXSCMOSLINUX::setROI(QRectF) {}

void VXSCMOSLINUX::getDefaultHue(long& min, long& max, long& def) {
  query(V4L2_CID_HUE, min, max, def);
}
void VXSCMOSLINUX::setHue(long value) { set(V4L2_CID_HUE, value); }
void VXSCMOSLINUX::getDefaultSaturation(long& min, long& max, long& def) {
  query(V4L2_CID_SATURATION, min, max, def);
}
void VXSCMOSLINUX::setSaturation(long value) { set(V4L2_CID_SATURATION, value); }
void VXSCMOSLINUX::getDefaultBrightness(long& min, long& max, long& def) {
  query(V4L2_CID_BRIGHTNESS, min, max, def);
}
void VXSCMOSLINUX::setBrightness(long value) { set(V4L2_CID_BRIGHTNESS, value); }
void VXSCMOSLINUX::getDefaultContrast(long& min, long& max, long& def) {
  query(V4L2_CID_CONTRAST, min, max, def);
}
void VXSCMOSLINUX::setContrast(long value) { set(V4L2_CID_CONTRAST, value); }
void VXSCMOSLINUX::getDefaultGamma(long& min, long& max, long& def) {
  query(V4L2_CID_GAMMA, min, max, def);
}
void VXSCMOSLINUX::setGamma(long value) { set(V4L2_CID_GAMMA, value); }

ePower VXSCMOSLINUX::getPowerFrequency() {
  switch (read(V4L2_CID_POWER_LINE_FREQUENCY)) {
    case kPowerLine50Hz:
      return ePower50Hz;
    case kPowerLine60Hz:
      return ePower60Hz;
    // Covers the disabled setting, any other driver value and a failed read, which returns 0.
    default:
      return ePowerOff;
  }
}

void VXSCMOSLINUX::setPowerFrequency(ePower power) {
  // The two enumerations number their entries differently: ePower50Hz is 0, which to the driver
  // means disabled, so the value has to be mapped and not cast.
  const long value = power == ePower50Hz   ? kPowerLine50Hz
                     : power == ePower60Hz ? kPowerLine60Hz
                                           : kPowerLineOff;
  set(V4L2_CID_POWER_LINE_FREQUENCY, value);
}

void VXSCMOSLINUX::setColorMode(eColor) {}

bool VXSCMOSLINUX::isSupportFlip(eFlip flip) {
  // Anything other than eFlipHorizontal is treated as vertical, here and in setFlipMode, so both
  // address the same control.
  return supported(flip == eFlipHorizontal ? V4L2_CID_HFLIP : V4L2_CID_VFLIP);
}

void VXSCMOSLINUX::setFlipMode(eFlip flip, int on) {
  set(flip == eFlipHorizontal ? V4L2_CID_HFLIP : V4L2_CID_VFLIP, on ? 1 : 0);
}

void VXSCMOSLINUX::getDefaultSharpness(long& min, long& max, long& def) {
  query(V4L2_CID_SHARPNESS, min, max, def);
}
void VXSCMOSLINUX::setSharpness(long value) { set(V4L2_CID_SHARPNESS, value); }
void VXSCMOSLINUX::getDefaultDenoise(long&, long&, long&) {}
void VXSCMOSLINUX::setDenoise(long) {}

// --- Factories ---------------------------------------------------------------------------

VXSCMOSCAMERA::~VXSCMOSCAMERA() = default;

void VXSCMOSCAMERA::onUVCCamHotplug(QVector<QString>, QVector<QString>) {}

VXSCMOSCAMERALINUX::VXSCMOSCAMERALINUX() = default;
VXSCMOSCAMERALINUX::~VXSCMOSCAMERALINUX() = default;

QVector<tagVXSCMOSDev> VXSCMOSCAMERALINUX::enumSCMOSDevice() { return {}; }

void VXSCMOSCAMERALINUX::addDevice(const QString& path) {
  const QByteArray bytes = path.toLatin1();
  // A known path keeps its existing record, which a camera may already be pointing to.
  for (const auto& device : devices_)
    if (bytes == QByteArray(device->path)) return;
  auto device = std::make_unique<v4l2_device>();
  memset(device.get(), 0, sizeof(v4l2_device));
  // Marks the node as not open; the zero left by memset would be a valid descriptor.
  device->fd = -1;
  // Copies at most one byte less than the array holds, so the zeroed last byte always ends the
  // string.
  strncpy(device->path, bytes.constData(), sizeof device->path - 1);
  // The records are held by pointer, so their addresses stay the same when the vector grows and
  // cameras can keep referring to them.
  devices_.push_back(std::move(device));
}

VxSCMOS* VXSCMOSCAMERALINUX::createSCMOSCamera(const QString& id) {
  for (const auto& device : devices_) {
    if (QString::fromLatin1(device->path) != id) continue;
    // The camera has no parent and belongs to the caller, while its record remains the factory's.
    auto* camera = new VXSCMOSLINUX(device.get());
    // Queued: whoever closes the camera on the notice deletes the device,
    // which must not happen inside its own signal.
    connect(camera, &VXSCMOSLINUX::removed, this, &VXSCMOSCAMERA::scmosHotPlug,
            Qt::QueuedConnection);
    return camera;
  }
  return nullptr;
}
