// The network camera back-end: cameras of the network-camera library
// (camera type 2).
//
// Every setting of such a camera is a numbered library parameter
// (`VexonamPara`): the back-end builds its parameter set from the device
// record's parameter table and the camera's present values, writes each
// control with `Vexonam_put_Para` and turns the library's parameter-change
// events into panel events.  The library's events reach `onEventCome` on the
// GUI thread through the dock (the main window's `vexonamEvent`, then
// `eventOccurred`); each frame event pulls the frame into the buffer and
// hands it to the frame services of the base.  Video is recorded inside the
// library.  Every call into the library goes through `g_lib` on the GUI
// thread, and nothing happens while no handle is open.
//
// The white-balance region is kept as the user sees it on the unflipped
// image, with inclusive edges; the camera takes it as left, top, width and
// height of the frame it delivers, mirrored by the flips in force.  The two
// conversions are exact inverses, so flipping never moves the region.
#ifndef NELVA_CAMERA_VXNCAMERA_H
#define NELVA_CAMERA_VXNCAMERA_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QRect>
#include <QSize>

#include "camera/vxcamera.h"
#include "zenam.h"

class VxNCamera : public VxCamera {
  Q_OBJECT

 public:
  // Copies the device record.
  explicit VxNCamera(const VexonamDevice& device);
  // Closes a device still open, so that no frame is pulled into a freed
  // buffer; the dock closes a camera before deleting it.
  ~VxNCamera() override;

  int camType() const override;
  // "Video[<display name>]".
  QString displayName() const override;
  int openDevice() override;
  bool isWBSupp() const override;
  bool isWBROISupp() const override;
  void enableQuickSave(bool on) override;
  void closeDevice() override;
  void getRects(QRect& exposureRegion, QRect& whiteBalanceRegion) override;

 public slots:
  void onAuxRectChanged(const QRect& rect, eAuxRectType type) override;
  void onExpTimeValueChanged(int value) override;
  pCameraParam loadParamsCfg() override;
  void saveParamsCfg() override;
  void onSliderPressed() override;
  void onSliderReleased() override;
  void onCurPreviewResIndexChanged(int index) override;
  void onRecordVideoClicked(bool checked = false) override;
  void onCaptureImageClicked(bool checked = false) override;
  void onAutoExpStateChanged(int state) override;
  void onLowLightCompStateChanged(int state) override;
  void onExpDftClicked(bool checked = false) override;
  void onExpTgtValueChanged(int value) override;
  void onExpGainValueChanged(int value) override;
  void onPanelHideStatusChanged(int type) override;
  void onAWBStateChanged(int state) override;
  void onWBClicked(bool checked = false) override;
  void onWBDftClicked(bool checked = false) override;
  void onWBTempValueChanged(int value) override;
  void onWBTintValueChanged(int value) override;
  void onWBRValueChanged(int value) override;
  void onWBGValueChanged(int value) override;
  void onWBBValueChanged(int value) override;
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
  void onEventCome(uint event, uint value) override;

 public:
  // The sizes the library lists for the device, 64 at most.
  void initResList() override;
  // Starts recording into a generated file, or stops the recording.
  void doRecVideo(int width, int height) override;
  void stopRec() override;

  // Reads the camera's present values into the set's slots; a parameter
  // the library does not answer keeps its slot.  The name is not used.
  void loadParams(const char* name, CameraParam* set);
  // The white-balance region from the settings (frame pixels).
  void loadAuxRect();
  // The camera's white-balance region (kind 2) in the delivered frame's
  // pixels, inclusive edges; (0, 0, -1, -1) for another kind or a region
  // the camera does not tell.
  void getAuxRect(QRect* rect, unsigned kind);
  // Reads the region back from the camera, unflipped, and announces it.
  void reCalAuxRect();
  // The library reports that parameter `id` changed.
  void onEventPara(unsigned id);

  // The settings group: the device's display name, read within its field.
  QByteArray settingsGroup() const;
  // The parameter ids of the flips: 36 and 37, or the alternatives where
  // the device's table lacks them.
  int vFlipId() const;
  int hFlipId() const;
  // The library's current frame size ((0, 0) when it does not tell).
  QSize librarySize() const;
  // A region mirrored within a frame of `size` by the given flips;
  // mirroring twice gives the region back.
  static QRect mirrored(const QRect& rect, const QSize& size, bool hflip, bool vflip);

  // --- State ----------------------------------------------------------------------
  HVexonam handle = nullptr;  // null while closed
  VexonamDevice device;
  QElapsedTimer frameClock;  // the time base of the frame rates
  QRect wbRect;              // the white-balance region, unflipped frame pixels
  // A network camera needs a pause between closing and opening again at a
  // new resolution; tests shorten it.
  int reopenDelayMs = 5000;

 private:
  // Frame size, header and buffer of a fresh handle, then the pull mode.
  int startStreaming();
  void onFrameReady();
  // The second half of a resolution change, `run` naming the change.
  void reopen(int run);
  // Writes the white-balance region as the camera delivers the frame.
  void putRegion();
  // Writes a parameter's default and tells the panels, as the library's
  // change event of that parameter would.
  void putDefault(int id);
  // The slot of a parameter id of the table, -1 for another id.
  static int paraSlot(int id);
  // Writes a parameter of the open camera.
  void put(int id, int value);
  // Reads one; false when the library does not answer.
  bool get(int id, int* value) const;

  // Counts closes: a pending reopen of an earlier change does nothing.
  int reopenRun_ = 0;
};

#endif  // NELVA_CAMERA_VXNCAMERA_H
