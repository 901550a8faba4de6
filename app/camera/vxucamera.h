// The USB camera back-end: every device of the camera library (camera
// type 1).
//
// It opens the device by its id, builds the parameter set from the device's
// answers and the model's capability flags, applies the stored settings,
// allocates the frame buffer, limits the frame rate by sensor size and
// starts the library's pull mode.  The library's events reach `onEventCome`
// queued on the GUI thread, where each frame is pulled into the buffer,
// counted and handed to the frame services of the base; at close the
// current values are read back from the device and stored.  Every call into
// the library goes through `g_lib`, and nothing happens while no handle is
// open.
//
// Threads: the calls are made on the GUI thread, except a resolution
// change's stop, new size and start, which take the camera most of a
// second and run on the camera's restart thread.  While they run the GUI
// thread makes no library call and leaves the frame buffer alone
// (VxCamera::restarting): the live view keeps the last frame, and what the
// user asks meanwhile is kept for the end, a further resolution is taken
// up when the running change ends, and closing waits for the library call
// under way.
#ifndef NELVA_CAMERA_VXUCAMERA_H
#define NELVA_CAMERA_VXUCAMERA_H

#include <QByteArray>
#include <QRect>
#include <atomic>
#include <thread>

#include "api/zecam.h"
#include "camera/vxcamera.h"

class VxUCamera : public VxCamera {
  Q_OBJECT

 public:
  // Copies the device record (its model description is the library's and
  // outlives the camera).
  explicit VxUCamera(const VexocamDeviceV2& device);
  // Closes a device still open, without storing its settings, so that no
  // library callback reaches a deleted camera.
  ~VxUCamera() override;

  int camType() const override;
  // "Video[<display name>]".
  QString displayName() const override;
  // While a software trigger sequence runs, "Frame rate: n / N, 25.0, ...".
  QString fpsInfo() const override;
  int openDevice() override;
  bool isWBSupp() const override;
  bool isWBROISupp() const override;
  bool isEXPROISupp() const override;
  void enableQuickSave(bool on) override;
  void closeDevice() override;
  void setParams(CameraParam* set) override;
  void installHistCb(HistogramCallback callback, void* context) override;
  void getRects(QRect& exposureRegion, QRect& whiteBalanceRegion) override;
  double getResolutionRatio(unsigned int index) override;
  void setIOControl(const IOParam& param) override;
  void resetCounter() override;
  void setLightStatus(const bool& on) override;

 public slots:
  void onAuxRectChanged(const QRect& rect, eAuxRectType type) override;
  void onLevelChanged(ushort* low, ushort* high) override;
  void onCurHistChanneltIndexChanged(int index) override;
  void onHistDftClicked(bool checked = false) override;
  void onHistAutoClicked(bool checked = false) override;
  void onExpTimeValueChanged(int value) override;
  void onFocusValueChanged(int value) override;
  void onLightValueChanged(int value) override;
  pCameraParam loadParamsCfg() override;
  void saveParamsCfg() override;
  void onCurPreviewResIndexChanged(int index) override;
  void onCurSnapResIndexChanged(int index) override;
  void onRecordVideoClicked(bool checked = false) override;
  void onCaptureImageClicked(bool checked = false) override;
  void onAutoExpStateChanged(int state) override;
  void onExpDftClicked(bool checked = false) override;
  void onExpTgtValueChanged(int value) override;
  void onExpGainValueChanged(int value) override;
  void onPanelHideStatusChanged(int type) override;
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
  void onFrameSpeedLevelChanged(int level) override;
  void onColorModeClicked(int index, bool checked = false) override;
  void onSubsampleClicked(int mode, bool checked = false) override;
  void onBitdepthClicked(int mode, bool checked = false) override;
  void onGainClicked(int mode, bool checked = false) override;
  void onVFlipClicked(bool checked = false) override;
  void onHFlipClicked(bool checked = false) override;
  void onSharpnessValueChanged(int value) override;
  void onDenoiseValueChanged(int value) override;
  void onMiscDftClicked() override;
  void onCaptureModeChanged(bool videoMode) override;
  void onTecStatusChanged(bool on, int target) override;
  void onTecTempChanged(int target) override;
  void onFanSpeedLevelChanged(int level) override;
  void onEventTrigger(eTriggerType type) override;
  void onTriggerTimeChanged(qulonglong microseconds) override;
  void onTriggerSourceChanged(int source) override;
  void onTriggerNumberChanged(int number) override;
  void onEventCome(uint event, uint value) override;

 public:
  void initResList() override;
  // Tenths of a degree from the library as degrees; -999 without one.
  float getTemp() const override;

  // The library's pull-mode event callback (a library thread): emits
  // `eventOccurred` on the camera given as context, nothing more.
  static void vexoCamCallback(unsigned event, void* ctx);
  // The result of a one-shot white balance (a library thread): hands the
  // temperature and tint to the GUI thread, touching no member.
  static void whiteBalanceCallback(int temp, int tint, void* ctx);

  // The frame-rate limit (option 17) for a frame of `pixels` pixels.
  static int frameRateLimit(long long pixels);
  // Bytes of a frame of 24-bit pixels in rows padded to 4 bytes.
  static size_t frameBytes(long long width, long long height);
  // Bytes of the frame buffer: a frame of the current size or of the
  // model's largest resolution, whichever is larger.
  size_t bufferBytes() const;

  // The settings group: the device's display name, read within its bytes.
  QByteArray settingsGroup() const;
  // The device's model description (a record of zeros when it has none).
  const VexocamModelV2& model() const;
  // The trigger source (slot 32) is the software source: 5 with I/O lines,
  // else 0.
  bool isTriggerSoftware() const;
  // Kills the software-trigger timer when one runs.
  void stopTimer();
  // The regions: read from the settings and handed to the library at open;
  // read back from the library (`auxRectChanged`); stored at close.
  void loadAuxRects();
  void reCalAuxRect();
  void saveAuxRects();

  // --- State ----------------------------------------------------------------------
  HZecam handle = nullptr;  // from Zecam_Open; null while closed
  VexocamDeviceV2 device;
  QRect wbRect;          // white-balance region, frame pixels of the unflipped image
  QRect aeRect;          // automatic-exposure region
  int pulledFrames = 0;  // since open or the last resolution change
  int captureMode = 0;   // 0 video, 1 trigger
  int triggerKind = 0;   // the last eTriggerType request
  int triggerCount = 0;  // frames of the current software trigger sequence
  int triggerTimer = 0;  // id of the software-trigger timer, 0 for none

 signals:
  // A one-shot white balance found a temperature and tint (any thread).
  void tempTintFound(int temp, int tint);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private slots:
  void onTempTintFound(int temp, int tint);

 private:
  // What a resolution change's steps on the restart thread came to.
  struct RestartOutcome {
    enum Step { kStarted, kStopFailed, kSizeFailed, kStartFailed, kAbandoned };
    int run = 0;             // the restart it belongs to
    uint32_t index = 0;      // the resolution it set
    Step step = kStarted;
    int32_t width = 0;       // the new frame size
    int32_t height = 0;
  };
  // Hands the stop, the new size and the start at `index` to the restart
  // thread.
  void startRestart(uint32_t index);
  // Back on the GUI thread: the stream runs at the new size, or the change
  // failed, or the user chose yet another resolution meanwhile.
  void onRestartDone(const RestartOutcome& outcome);
  // Ends a restart under way before the handle closes: the library call it
  // is in returns, the steps after it are skipped and what was kept for
  // its end is dropped.
  void abandonRestart();

  // The frame size from the library, or the model's resolution of the
  // current preview index when the library does not tell it.
  QSize currentFrameSize() const;
  // Takes the gain and exposure time automatic exposure has set from the
  // library: the time is kept in the exposure slot, both reach the dock.
  void followAutoExposure();
  void onFrameReady();
  void onStillReady();

  // The restart thread of the resolution change under way, joined when it
  // reports (GUI thread).
  std::thread restartThread_;
  // Set by the GUI thread to end the restart after its current step.
  std::atomic<bool> restartAbandoned_{false};
  // Numbers the restarts: an outcome of an abandoned one is dropped (GUI
  // thread).
  int restartRun_ = 0;
  // The last temperature read, told while the stream restarts.
  mutable float lastTemperature_ = -999.0f;
};

#endif  // NELVA_CAMERA_VXUCAMERA_H
