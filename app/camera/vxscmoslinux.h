// Video devices: the device interface the video-device back-end drives,
// the device factory, and the Linux device over a V4L2 node.
//
// `VxSCMOS` names every camera control the back-end may use; a device
// without a control answers neutrally.  `VXSCMOSLINUX` maps the controls to
// the node's V4L2 controls (through the call table of v4l2calls.h) and owns
// the capture thread, whose frames it hands on as `imageCome` on the GUI
// thread.  The factory lists devices and creates the device object of a
// listed id; the process keeps one in `VxSCameraF::m_pSCam`.  The Linux
// factory lists no node: devices are listed only by a factory that knows
// where they are (the tests' emulated nodes).
#ifndef NELVA_CAMERA_VXSCMOSLINUX_H
#define NELVA_CAMERA_VXSCMOSLINUX_H

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

struct v4l2_device;
class SCamLinux;

// One listed device: its id (the node's path) and its display name.
struct tagVXSCMOSDev {
  QString id;
  QString name;
};

enum eFlip { eFlipHorizontal = 0, eFlipVertical = 1 };
enum ePower { ePower50Hz = 0, ePower60Hz = 1, ePowerOff = 2 };
enum eColor { eColorColour = 0, eColorMono = 1 };
enum eWBMode { eWBManual = 0, eWBAuto = 1, eWBRegion = 2 };

class VxSCMOS : public QObject {
  Q_OBJECT

 public:
  ~VxSCMOS() override;

  // The getDefault… operations write (minimum, maximum, default) into their
  // arguments and leave them alone for a control the device lacks.
  virtual bool startSCMOSCamera() = 0;
  virtual void stopSCMOSCamera() = 0;
  virtual QList<QSize> getSupportResolution() = 0;
  virtual void setPreviewResolution(int index) = 0;
  virtual QSize getResolution() = 0;
  virtual bool isAutoExposureSupport() = 0;
  virtual void setAutoExposure(bool on) = 0;
  virtual bool isBacklightCompensationSupport() = 0;
  virtual void setBacklightCompensation() = 0;
  virtual void getDefaultTarget(long& min, long& max, long& def) = 0;
  virtual void setTarget(long value) = 0;
  // Microseconds.
  virtual long getExposureTime() = 0;
  virtual void setExpROI(QRect rect) = 0;
  virtual QRect getExpROI() = 0;
  virtual long getGain() = 0;
  // Microseconds; read once, then the kept values.
  virtual void getDefaultExposureTime(long& min, long& max, long& def);
  virtual void setExposureTime(long microseconds) = 0;
  virtual void getDefaultGain(long& min, long& max, long& def) = 0;
  virtual void setGain(long value) = 0;
  virtual bool isGainSupported();
  virtual bool isWBSupp() = 0;
  virtual void setWBMode(eWBMode mode) = 0;
  virtual void setAWBOnePush() = 0;
  virtual void getDefaultWBRed(long& min, long& max, long& def) = 0;
  virtual void setWBRed(long value) = 0;
  virtual long getWBRed() = 0;
  virtual void getDefaultWBGreen(long& min, long& max, long& def) = 0;
  virtual void setWBGreen(long value) = 0;
  virtual long getWBGreen() = 0;
  virtual void getDefaultWBBlue(long& min, long& max, long& def) = 0;
  virtual void setWBBlue(long value) = 0;
  virtual long getWBBlue() = 0;
  virtual bool isAutoWhiteBalanceSupport() = 0;
  virtual void setAutoWhiteBalance(int on) = 0;
  virtual void getDefaultColorTempture(long& min, long& max, long& def) = 0;
  virtual void setColorTempture(long kelvin) = 0;
  virtual long getColorTempture() = 0;
  // A colour temperature range that holds its default.
  virtual bool isTemptureSupported();
  virtual void setROI(QRectF rect) = 0;
  virtual void getDefaultHue(long& min, long& max, long& def) = 0;
  virtual void setHue(long value) = 0;
  virtual void getDefaultSaturation(long& min, long& max, long& def) = 0;
  virtual void setSaturation(long value) = 0;
  virtual void getDefaultBrightness(long& min, long& max, long& def) = 0;
  virtual void setBrightness(long value) = 0;
  virtual void getDefaultContrast(long& min, long& max, long& def) = 0;
  virtual void setContrast(long value) = 0;
  virtual void getDefaultGamma(long& min, long& max, long& def) = 0;
  virtual void setGamma(long value) = 0;
  virtual ePower getPowerFrequency() = 0;
  virtual void setPowerFrequency(ePower power) = 0;
  virtual void setColorMode(eColor mode) = 0;
  virtual bool isSupportFlip(eFlip flip) = 0;
  virtual void setFlipMode(eFlip flip, int on) = 0;
  virtual void getDefaultSharpness(long& min, long& max, long& def) = 0;
  virtual void setSharpness(long value) = 0;
  virtual void getDefaultDenoise(long& min, long& max, long& def) = 0;
  virtual void setDenoise(long value) = 0;

  // 3 for a V4L2 node; 4 to 6 are devices with controls of their own.
  int kind() const { return kind_; }
  // The device offers the extension-unit controls.
  bool xuCtrl() const { return xuCtrl_; }

 signals:
  // A frame: 24-bit R, G, B pixels in rows padded to 4 bytes, valid during
  // the call (GUI thread).
  void imageCome(void* data, int w, int h);

 protected:
  QList<QSize> supportedSizes_;
  long expMin_ = -1;  // the kept exposure range, microseconds; -1 unread
  long expMax_ = -1;
  long expDefault_ = -1;
  int kind_ = 3;
  bool xuCtrl_ = false;
};

class VXSCMOSLINUX : public VxSCMOS {
  Q_OBJECT

 public:
  // Enumerates the node and sets it up for its capture format's first
  // size; the record stays the caller's.
  explicit VXSCMOSLINUX(v4l2_device* device);
  ~VXSCMOSLINUX() override;

  bool startSCMOSCamera() override;
  void stopSCMOSCamera() override;
  QList<QSize> getSupportResolution() override;
  void setPreviewResolution(int index) override;
  QSize getResolution() override;
  bool isAutoExposureSupport() override;
  void setAutoExposure(bool on) override;
  bool isBacklightCompensationSupport() override;
  void setBacklightCompensation() override;
  void getDefaultTarget(long& min, long& max, long& def) override;
  void setTarget(long value) override;
  long getExposureTime() override;
  void setExpROI(QRect rect) override;
  QRect getExpROI() override;
  long getGain() override;
  void getDefaultExposureTime(long& min, long& max, long& def) override;
  void setExposureTime(long microseconds) override;
  void getDefaultGain(long& min, long& max, long& def) override;
  void setGain(long value) override;
  bool isWBSupp() override;
  void setWBMode(eWBMode mode) override;
  void setAWBOnePush() override;
  void getDefaultWBRed(long& min, long& max, long& def) override;
  void setWBRed(long value) override;
  long getWBRed() override;
  void getDefaultWBGreen(long& min, long& max, long& def) override;
  void setWBGreen(long value) override;
  long getWBGreen() override;
  void getDefaultWBBlue(long& min, long& max, long& def) override;
  void setWBBlue(long value) override;
  long getWBBlue() override;
  bool isAutoWhiteBalanceSupport() override;
  void setAutoWhiteBalance(int on) override;
  void getDefaultColorTempture(long& min, long& max, long& def) override;
  void setColorTempture(long kelvin) override;
  long getColorTempture() override;
  void setROI(QRectF rect) override;
  void getDefaultHue(long& min, long& max, long& def) override;
  void setHue(long value) override;
  void getDefaultSaturation(long& min, long& max, long& def) override;
  void setSaturation(long value) override;
  void getDefaultBrightness(long& min, long& max, long& def) override;
  void setBrightness(long value) override;
  void getDefaultContrast(long& min, long& max, long& def) override;
  void setContrast(long value) override;
  void getDefaultGamma(long& min, long& max, long& def) override;
  void setGamma(long value) override;
  ePower getPowerFrequency() override;
  void setPowerFrequency(ePower power) override;
  void setColorMode(eColor mode) override;
  bool isSupportFlip(eFlip flip) override;
  void setFlipMode(eFlip flip, int on) override;
  void getDefaultSharpness(long& min, long& max, long& def) override;
  void setSharpness(long value) override;
  void getDefaultDenoise(long& min, long& max, long& def) override;
  void setDenoise(long value) override;

  bool isCap() const { return capturing_; }
  void stopCap() { capturing_ = false; }
  // The node's path.
  QString path() const;

  // The exposure control counts 100 µs.
  static long exposureMicroseconds(long controlValue);
  static long exposureControlValue(long microseconds, long minimum, long maximum);

 signals:
  // The node went away while streaming.
  void removed(QString path);

 private slots:
  void onFrameReceived();

 private:
  bool query(unsigned int control, long& min, long& max, long& def);
  bool supported(unsigned int control);
  void set(unsigned int control, long value);
  long read(unsigned int control);

  v4l2_device* device_;
  std::unique_ptr<SCamLinux> capture_;
  bool capturing_ = false;
};

class VXSCMOSCAMERA : public QObject {
  Q_OBJECT

 public:
  ~VXSCMOSCAMERA() override;
  virtual QVector<tagVXSCMOSDev> enumSCMOSDevice() = 0;
  // A new device owned by the caller; null for an id not listed.
  virtual VxSCMOS* createSCMOSCamera(const QString& id) = 0;

 public slots:
  void onUVCCamHotplug(QVector<QString> added, QVector<QString> removed);

 signals:
  // A device came or went.
  void scmosHotPlug(QString id);
};

class VXSCMOSCAMERALINUX : public VXSCMOSCAMERA {
  Q_OBJECT

 public:
  VXSCMOSCAMERALINUX();
  ~VXSCMOSCAMERALINUX() override;
  // No node is discovered: the list is empty.
  QVector<tagVXSCMOSDev> enumSCMOSDevice() override;
  // A device over the record whose path equals id; its loss is announced
  // as scmosHotPlug.
  VxSCMOS* createSCMOSCamera(const QString& id) override;

 signals:
  void devicePlug(QVector<tagVXSCMOSDev> devices);

 protected:
  // Adds a record for a node path the factory learnt of (once per path).
  void addDevice(const QString& path);

 private:
  std::vector<std::unique_ptr<v4l2_device>> devices_;
};

// The process-wide device factory, made by the control dock at its first
// listing of video devices (a test may put its own in place first).
struct VxSCameraF {
  static VXSCMOSCAMERA* m_pSCam;
};

#endif  // NELVA_CAMERA_VXSCMOSLINUX_H
