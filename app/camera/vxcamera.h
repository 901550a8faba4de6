// The camera base: the one interface through which the control dock, the
// views and the processing engines reach an open camera, whatever its kind.
//
// A long virtual interface whose base bodies do nothing or answer a neutral
// value, so that a back-end (USB cameras of the camera library, network
// cameras, video devices) overrides only what its device offers.  The base
// owns what every back-end shares: the frame buffer and its header, the
// device's and the current parameter sets, the frame counters, the exposure
// slider's scale, the per-camera settings, the status-bar texts and the
// frame services a back-end's frame handler calls (showing, recording,
// snapping, quick save, timed capture, processing, dark field).
//
// The camera never calls a panel: it answers through its signals, above all
// `sendEvent`.  It lives on the GUI thread; only `eventOccurred` (from a
// library thread) and the engines' result signals (from their worker
// threads) are emitted elsewhere, and each reaches the camera queued.
#ifndef NELVA_CAMERA_VXCAMERA_H
#define NELVA_CAMERA_VXCAMERA_H

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "api/zecam.h"
#include "camera/cameraparam.h"
#include "camera/vxcameratypes.h"
#include "liveedf/edfcodes.h"
#include "livestitch/stitchcodes.h"

class QTimer;
class VxDfc;
class CEdfPro;
class CVxProcessor;

class VxCamera : public QObject {
  Q_OBJECT

 public:
  // Four 256-bin histograms, valid during the call (a library thread).
  using HistogramCallback = void (*)(const float*, const float*, const float*, const float*, void*);

  VxCamera();
  // Releases what the object itself holds, the engines (joined first) and
  // a video still being written included; the device and the buffer are
  // released by closeDevice.
  ~VxCamera() override;

  // --- Virtual operations, in this order ----------------------------------
  // 0 for the base; 1 USB, 2 network, 3 video device.
  virtual int camType() const;
  // "Video[QH01]": the title of the live tab of a camera of that name.
  virtual QString displayName() const;
  static QString videoTitle(const QString& cameraName);
  // "Frame rate: 25.0, Frames: 120" while frames arrive, "Frames: 120"
  // while none does.
  virtual QString fpsInfo() const;
  // 0 when the camera streams, else a failure (1 in the base).
  virtual int openDevice();
  virtual bool isWBSupp() const;
  virtual bool isWBROISupp() const;
  virtual bool isEXPROISupp() const;
  virtual void enableQuickSave(bool on);
  virtual void closeDevice();
  // Applies a set and deletes it.
  virtual void setParams(CameraParam* set);
  virtual void installHistCb(HistogramCallback callback, void* context);
  // The automatic-exposure region, then the white-balance region.
  virtual void getRects(QRect& exposureRegion, QRect& whiteBalanceRegion);
  virtual double getResolutionRatio(unsigned int index);
  virtual void setIOControl(const IOParam& param);
  virtual void resetCounter();
  virtual void setLightStatus(const bool& on);

 public slots:
  virtual void onAuxRectChanged(const QRect& rect, eAuxRectType type);
  virtual void onAuxRectChangedFini(const QRect& rect, eAuxRectType type);
  virtual void onLevelChanged(ushort* low, ushort* high);
  virtual void onCurHistChanneltIndexChanged(int index);
  virtual void onHistDftClicked(bool checked = false);
  virtual void onHistAutoClicked(bool checked = false);
  virtual void onExpTimeValueChanged(int value);
  virtual void onFocusValueChanged(int value);
  virtual void onLightValueChanged(int value);
  // A new parameter set built from the device and the stored settings, for
  // setParams; null in the base.
  virtual pCameraParam loadParamsCfg();
  virtual void saveParamsCfg();
  virtual void onSliderPressed();
  virtual void onSliderReleased();
  virtual void onCurPreviewResIndexChanged(int index);
  virtual void onCurSnapResIndexChanged(int index);
  virtual void onRecordVideoClicked(bool checked = false);
  virtual void onCaptureImageClicked(bool checked = false);
  virtual void onAutoExpStateChanged(int state);
  virtual void onLowLightCompStateChanged(int state);
  virtual void onExpDftClicked(bool checked = false);
  virtual void onExpTgtValueChanged(int value);
  virtual void onExpGainValueChanged(int value);
  virtual void onPanelHideStatusChanged(int type);
  virtual void onAWBStateChanged(int state);
  virtual void onWBClicked(bool checked = false);
  virtual void onWBDftClicked(bool checked = false);
  virtual void onWBTempValueChanged(int value);
  virtual void onWBTintValueChanged(int value);
  virtual void onWBRValueChanged(int value);
  virtual void onWBGValueChanged(int value);
  virtual void onWBBValueChanged(int value);
  virtual void onWBMode(int mode);
  virtual void onColorDftClicked(bool checked = false);
  virtual void onHueValueChanged(int value);
  virtual void onSatValueChanged(int value);
  virtual void onBriValueChanged(int value);
  virtual void onContrastValueChanged(int value);
  virtual void onGammaValueChanged(int value);
  virtual void onLightFrequencyClicked(int index, bool checked = false);
  virtual void onFrameSpeedLevelChanged(int level);
  virtual void onColorModeClicked(int index, bool checked = false);
  virtual void onSubsampleClicked(int mode, bool checked = false);
  virtual void onBitdepthClicked(int mode, bool checked = false);
  virtual void onGainClicked(int mode, bool checked = false);
  virtual void onVFlipClicked(bool checked = false);
  virtual void onHFlipClicked(bool checked = false);
  virtual void onSharpnessValueChanged(int value);
  virtual void onDenoiseValueChanged(int value);
  virtual void onMiscDftClicked();
  virtual void onCurTabWidgetIndexChanged(int index);
  virtual void onImageCaptured(QImage image);
  virtual void onReceiveFrame(unsigned char* frame);
  virtual void onCaptureModeChanged(bool videoMode);
  virtual void onTecStatusChanged(bool on, int target);
  virtual void onTecTempChanged(int target);
  virtual void onFanSpeedLevelChanged(int level);
  virtual void onEventTrigger(eTriggerType type);
  virtual void onTriggerTimeChanged(qulonglong microseconds);
  virtual void onTriggerSourceChanged(int source);
  virtual void onTriggerNumberChanged(int number);
  // Handles one library event on the GUI thread.
  virtual void onEventCome(uint event, uint value);

 public:
  // The exposure slider's scale: a cube-root scale in milliseconds over the
  // range last given to _expSliderRange (microseconds).
  virtual int _real2ExpSlider(long microseconds);
  virtual long _expSlider2Real(int position);
  virtual void _expSliderRange(long minimum, long maximum, int* sliderMin, int* sliderMax);
  virtual void initResList();
  // Degrees Celsius; -999 means that there is none.
  virtual float getTemp() const;
  virtual void doRecVideo(int width, int height);
  virtual void stopRec();

  // --- Operations of every camera --------------------------------------------
  // The exposure slider for the dock: operations 80, 78 and 79.
  void getExpSliderRange(long minimum, long maximum, int* sliderMin, int* sliderMax);
  int real2Slider(long microseconds);
  long slider2Real(int position);

  // The widest entry of the resolution list (the first of equal widths);
  // (0, 0) for an empty list.
  QSize getMaxRes() const;

  // Status-bar texts: recording time ("" while not recording), timed
  // capture ("" while off), temperature ("" without one).
  QString recordInfo() const;
  QString autoCapInfo() const;
  QString tempInfo(bool withLabel) const;

  // Reports a failed stream (event 0, value 3): the dock closes and deletes
  // the camera inside this call, so the caller touches nothing afterwards.
  void onEventUsbError();

  // A back-end received a frame: the frame rate is true again.
  void noteFrame() { lastFrame_.start(); }
  // The stream starts again: no frame counted, none arriving yet.
  void restartFrameCount() {
    frameTotal = 0;
    lastFrame_.invalidate();
  }
  // Whether frames still arrive: one came within the last two seconds, or
  // within three frame times of a slow camera.
  bool framesArriving() const;

  // A back-end that restarts its stream at another frame size on a thread
  // of its own (the USB camera's resolution change) marks that time with
  // beginRestart and endRestart.  Meanwhile the GUI thread makes no call
  // into the camera's library and reads no frame: what the user asks of
  // the camera is kept, and done in the order asked once the stream runs
  // at the new size.
  bool restarting() const { return restarting_; }
  // True when `request` was kept for the restart's end (nothing is to be
  // done now); false while no restart runs.
  bool keptForRestart(std::function<void()> request);

  // The per-camera settings: 34 current values stored under the group, or
  // read into a set (a missing key reads as the slot's own value; every
  // value is clamped to its slot's range).
  void saveParams(const char* group);
  void loadParams(const char* group, CameraParam* set);

  // The settings keys in the order saveParams writes them (false) or
  // loadParams reads them (true); the slot each key stores.
  static QStringList paramKeys(bool loadOrder);
  static int paramSlot(const QString& key);

  // The text of autoCapInfo after its label: `count` captures made after
  // `seconds`, of `number` captures (<= 0: no limit) and `totalSeconds`
  // (<= 0: no limit): "3/10; 00:01:15".
  static QString autoCapText(int count, int seconds, int number, int totalSeconds);
  // The recording-time text for a recording started at `start` (time of
  // day), at `now`; a recording running past midnight keeps counting.
  static QString recordText(const QTime& start, const QTime& now);

  // --- Frame services of every back-end -----------------------------------------
  // A deep copy of a frame of 24-bit pixels in rows padded to 4 bytes.
  static QImage createImage(const void* buffer, int width, int height, QImage::Format format);
  // Such a frame in memory from std::malloc taken over without a copy: the
  // image frees it; null for a frame of no size.
  static QImage adoptImage(std::unique_ptr<uint8_t, decltype(&std::free)> buffer, int width,
                           int height);
  void doImageShow(void* buffer, int width, int height);
  void doImageRecord(void* buffer, int width, int height);
  void doImageSnap(void* buffer, int width, int height);
  // A live frame the current view has just shown (doImageShow): the quick
  // save takes the view's picture of it, without a copy.
  void doQuickSave(void* buffer, int width, int height);
  // A frame in an image of its own (a still).
  void doImageSnap(const QImage& frame);
  void doQuickSave(const QImage& frame);
  void doImageAutoCap();
  void doImageProcess(void* buffer, int width, int height, int bits);
  // What every live frame goes through: shown, taken by a timed capture
  // that runs without its own timer, and handed to the engine that runs.
  // False when an engine took the frame: no quick save is made of it (a
  // snap still is).
  bool doImageLive(void* buffer, int width, int height);
  void enableAutoCapture(bool on);
  // Starts the processing of the mode, or stops the one that runs.  A run
  // switches automatic exposure off; its end switches it on again when it
  // was on before.
  void doProcess(eAdvMode mode);
  void stopProcess();
  // A stitching or depth-of-field engine exists.
  bool isProcessing() const;
  // The number of the latest processing run; the engines' reports and
  // events carry the number of the run they belong to.
  int currentRun() const { return run_.load(); }
  // Starts a dark-field capture of `frames` frames; false when it started
  // (never while the stream restarts).
  bool initDfc(int frames);

  // Recording: the next generated video name.
  QString videoName();
  // Saves a frame under a generated name while the live view is current:
  // ".fits" as pixels only, else with the live view's watermark and its
  // shapes (as a layer or burnt in) or, for a still of another resolution,
  // with the calibration scaled to it.  The user is told where the file
  // went, or that it could not be written.
  void quickSaveFrame(QImage image);
  // Timed capture's light: on now, off again after twice the light time.
  void startLight();
  // Switches the light on and, from then on, once every interval.
  void setupLightTimer();
  // An engine failed: one message box for the run, the processing bar
  // reset, processing ended.
  void doProcessError();

  // Whether a timed capture is due after `count` captures and `seconds`
  // counted, with an interval of `step` whole seconds, `number` captures
  // and `totalSeconds` (<= 0: no limit); and whether the series ends with
  // it.
  struct AutoCapDecision {
    bool capture;
    bool ends;
  };
  static AutoCapDecision autoCapDecision(int count, int seconds, int step, int number,
                                         int totalSeconds);

  // The engines' callbacks (their worker threads): each only emits the
  // camera's matching signal.
  static void stitchCallback(void* ctx, void* canvasData, int canvasStep, int canvasW, int canvasH,
                             int frameW, int frameH, int frameType, int posX, int posY,
                             eImageproStitchQuality quality, float sharpness, int update,
                             int sizeChanged);
  static void stitchEventCallback(void* ctx, eImageproStitchEvent event);
  static void edfCallback(void* ctx, int kind, void* data, int step, int width, int height,
                          int type);
  static void edfEventCallback(void* ctx, eImageproEdfEvent event);
  // The dark-field engine's progress (data null) and completion report.
  static void dfcCaptureReport(void* ctx, int a, int b, void* data);

 signals:
  void sendEvent(eEvent event, int value);
  // Recording started (0) or failed to start (1).
  void startedRecVideo(int flag);
  // Recording stopped (0) with the file's name.
  void stopedRecVideo(int flag, QString info);
  // Four low and four high levels.
  void histLevelChanged(ushort* low, ushort* high);
  void imageCaptured(QImage img);
  // A timed capture; a null image ends the series.
  void imageAutoCaptured(QImage img);
  // A frame of a software trigger sequence.
  void multiTriggerd(QImage img);
  // Dark-field capture: frames summed of frames to average; (0, 0) when done.
  void dfcCaptureCallback(int step, int total);
  // The regions were recomputed.
  void auxRectChanged();
  // A library event, emitted on a library thread.
  void eventOccurred(uint event, uint value);
  void showStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
                       int quality, float sharpness, int bupdate, int bsize, int run);
  void doStitchEvent(int evt, int run);
  void showEdfImage(int result, void* outData, int stride, int outW, int outH, int outType,
                    int run);
  void doEdfEvent(int evt, int run);

 protected slots:
  void onShowStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
                         int quality, float sharpness, int bupdate, int bsize, int run);
  void onDoStitchEvent(int evt, int run);
  void onShowEdfImage(int result, void* outData, int stride, int outW, int outH, int outType,
                      int run);
  void onDoEdfEvent(int evt, int run);

 public:
  // --- State shared with the dock, the views and the back-ends ----------------
  VxDfc* dfc = nullptr;  // dark-field engine, made by the first capture
  // One frame: 24-bit pixels in rows padded to 4 bytes (malloc).
  uint8_t* frameBuffer = nullptr;
  // The current frame: width, height and byte count; 24 bits, one plane.
  BITMAPINFOHEADER frameHeader{};
  CameraParam defaultParams;      // the device's values, before the stored settings
  CameraParam currentParams;      // the values in force
  QElapsedTimer frameTimer;       // since open or the last resolution change
  uint32_t frameTotal = 0;        // the library's total frame count
  float frameRate = 25.0f;        // over the library's last measuring interval
  float averageFrameRate = 0.0f;  // frames pulled per second of the frame timer
  // The model has as many still resolutions as preview resolutions; while
  // not, the snap resolution follows the preview resolution.
  bool stillMatchesPreview = false;
  bool snapPending = false;
  bool autoCaptureOn = false;
  bool recording = false;
  bool quickSavePending = false;
  bool expSliderHeld = false;  // the user drags the exposure slider
  long long expMin = 0;        // the range of the exposure slider, microseconds
  long long expMax = 0;
  int sliderMin = 0;  // the slider positions of that range
  int sliderMax = 0;
  int autoCapCount = 0;         // captures made since timed capture started
  int autoCapSeconds = 0;       // seconds counted since then
  QList<QSize> resList;         // preview resolutions in index order
  void* videoWriter = nullptr;  // the network library's writer while recording
  QTime recordStart;            // time of day recording started
  QString videoPath;
  std::mutex recordLock;  // serialises frame writing and stopping
  CEdfPro* edfPro = nullptr;
  CVxProcessor* vxProcessor = nullptr;
  QTimer* autoCapTimer = nullptr;  // without parent
  QTimer* lightTimer = nullptr;    // child of the camera
  uint8_t* edfResult = nullptr;    // malloc

 private:
  // Switches automatic exposure off for a processing run, remembering
  // whether it was on.
  void holdAutoExposure();

 protected:
  void beginRestart();
  // Nothing more is kept: the requests kept so far are handed back, in the
  // order asked (a restart that failed drops them).
  std::vector<std::function<void()>> endRestart();
  // Makes kept requests in order.  One that closes the camera ends the
  // loop, as the camera is gone; one that begins another restart keeps the
  // rest for that one's end.
  void makeKeptRequests(std::vector<std::function<void()>> requests);

 private:
  bool restarting_ = false;
  std::vector<std::function<void()>> kept_;

  // The depth-of-field run's result layout, fixed when it starts: results
  // of another layout (a late one of an earlier run) are ignored.
  int edfResultW_ = 0;
  int edfResultH_ = 0;
  int edfResultStride_ = 0;
  // An engine failure is being reported: the run's later events and
  // results are dropped.
  bool processFailing_ = false;
  // Automatic exposure was on when the processing run started.
  bool autoExposureBeforeRun_ = false;
  // Numbers the processing runs; read by the engines' callbacks on their
  // threads, so that queued reports of an earlier run are told apart.
  std::atomic<int> run_{0};
  // Counts timed-capture starts: a light single shot of an earlier start
  // does nothing.
  int autoCapRun_ = 0;
  // Since the last frame received; invalid before the first.
  QElapsedTimer lastFrame_;
};

#endif  // NELVA_CAMERA_VXCAMERA_H
