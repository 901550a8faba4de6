// The video-device back-end (camera type 3): a camera reached through a
// `VxSCMOS` device made by the process's device factory.
//
// Open builds the parameter set from the device's controls and the stored
// settings, applies it and takes the device's frames on the GUI thread
// into the base's frame chain, flipping them in software where the device
// cannot.  Automatic exposure and white balance are polled every 500 ms and
// mirrored to the panels.  The region rectangles are stored per mille of
// the frame.  Nothing happens while no device is open.
#ifndef NELVA_CAMERA_VXSCAMERA_H
#define NELVA_CAMERA_VXSCAMERA_H

#include <QByteArray>
#include <QRect>
#include <QString>
#include <memory>

#include "camera/vxcamera.h"

class QTimer;
class VxSCMOS;

class VxSCamera : public VxCamera {
  Q_OBJECT

 public:
  // A camera of the listed device with that id and display name.
  VxSCamera(const QString& id, const QString& name);
  // Closes a device still open.
  ~VxSCamera() override;

  int camType() const override;
  // "Video[<display name>]".
  QString displayName() const override;
  int openDevice() override;
  bool isWBSupp() const override;
  bool isWBROISupp() const override;
  bool isEXPROISupp() const override;
  void enableQuickSave(bool on) override;
  void closeDevice() override;
  void setParams(CameraParam* set) override;
  void getRects(QRect& exposureRegion, QRect& whiteBalanceRegion) override;

  // The device offers the extension-unit controls.
  bool xuCtrl() const;
  // The device while open (tests look at it).
  VxSCMOS* device() const { return device_.get(); }

 public slots:
  void onAuxRectChanged(const QRect& rect, eAuxRectType type) override;
  void onExpTimeValueChanged(int value) override;
  pCameraParam loadParamsCfg() override;
  void saveParamsCfg() override;
  void onCurPreviewResIndexChanged(int index) override;
  void onRecordVideoClicked(bool checked = false) override;
  void onCaptureImageClicked(bool checked = false) override;
  void onAutoExpStateChanged(int state) override;
  void onExpDftClicked(bool checked = false) override;
  void onExpTgtValueChanged(int value) override;
  void onExpGainValueChanged(int value) override;
  void onPanelHideStatusChanged(int type) override;
  void onAWBStateChanged(int state) override;
  void onWBClicked(bool checked = false) override;
  void onWBDftClicked(bool checked = false) override;
  void onWBTempValueChanged(int value) override;
  void onWBRValueChanged(int value) override;
  void onWBGValueChanged(int value) override;
  void onWBBValueChanged(int value) override;
  void onWBMode(int mode) override;
  void onColorDftClicked(bool checked = false) override;
  void onHueValueChanged(int value) override;
  void onSatValueChanged(int value) override;
  void onBriValueChanged(int value) override;
  void onContrastValueChanged(int value) override;
  void onGammaValueChanged(int value) override;
  void onLightFrequencyClicked(int index, bool checked = false) override;
  void onColorModeClicked(int index, bool checked = false) override;
  void onVFlipClicked(bool checked = false) override;
  void onHFlipClicked(bool checked = false) override;
  void onSharpnessValueChanged(int value) override;
  void onDenoiseValueChanged(int value) override;
  void onMiscDftClicked() override;

 public:
  // For a V4L2 node the slider's steps are powers of two seconds.
  int _real2ExpSlider(long microseconds) override;
  long _expSlider2Real(int position) override;
  void _expSliderRange(long minimum, long maximum, int* sliderMin, int* sliderMax) override;
  void initResList() override;

  // The device's defaults before it is asked.
  static CameraParam defaultTable();
  // Power panel index (0 60 Hz, 1 50 Hz, 2 DC) to the device's value and
  // back.
  static int powerIndexToDevice(int index);
  static int powerDeviceToIndex(int value);

 private slots:
  void onImageCome(void* data, int w, int h);
  void onMonitor();

 private:
  void loadAuxRect();
  void reCalAuxRect();
  QByteArray settingsGroup() const;
  // Sizes the frame header and the buffer for the device's resolution.
  void sizeFrame();
  // A region of the view mirrored into the device's frame (and back).
  QRect mirrored(const QRect& rect) const;
  void setControl(int slot, int value, void (VxSCMOS::*setter)(long), eEvent event);

  std::unique_ptr<VxSCMOS> device_;
  QString id_;
  QString name_;
  QRect expRect_{QPoint(0, 0), QPoint(-1, -1)};
  QRect wbRect_{QPoint(0, 0), QPoint(-1, -1)};
  // The same regions in the device's frame, as last set.
  QRect deviceExpRect_{QPoint(0, 0), QPoint(-1, -1)};
  QRect deviceWbRect_{QPoint(0, 0), QPoint(-1, -1)};
  QTimer* monitor_ = nullptr;
  bool softVFlip_ = false;
  bool softHFlip_ = false;
  // The parameter set was read from the device: only then are the values
  // stored at close (a device that never started keeps the stored ones).
  bool paramsLoaded_ = false;
};

#endif  // NELVA_CAMERA_VXSCAMERA_H
