// The pipeline controller of a camera.
//
// `PlBase` stands between the camera instance, the device (`ICam`) and one
// processing engine.  It keeps the pipeline's share of the camera state
// (pixel format, output options, device-side settings recorded for
// re-application at every start, defect lists, the caller's hooks), creates,
// replaces and starts the engine, reads raw frames through its frame reader
// and answers the engine's callbacks.  Every camera class derives it (the
// USB models through their companion template, the GigE device directly).
//
// Threads: construction, engine creation and replacement, the start steps
// and the pixel-format switch run while the camera instance's grab and fill
// threads are stopped; the controller relies on that and takes no lock
// around the engine pointers.  `PlbGrabFrame` and the automatic-exposure
// step with its hand-over (`PlbAutoExposure`, `ExpoProcBoth`) run on the
// grab thread, while the exposure setters run on the caller's; they meet
// under the engine's `settingsLock` and in the atomic `sent*` fields.  The
// other engine callbacks run on the fill thread and the workers.
#ifndef ZECAM_PIPELINE_PLBASE_H
#define ZECAM_PIPELINE_PLBASE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/hresult.h"
#include "api/model_table.h"
#include "api/rect.h"
#include "api/thread_annotations.h"
#include "device/icam.h"
#include "pipeline/defect_block.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_engine.h"
#include "pipeline/pl_hooks.h"
#include "pipeline/preset.h"
#include "pipeline/raw_frame.h"

namespace zecam {

class Implcfg;

// Per-resolution exposure range and default of models that keep one.
struct ExpoTableRow {
  uint32_t min;
  uint32_t max;
  uint32_t def;
};

// How long a temperature read or a TEC switch waits for the other to finish
// with the device.
constexpr int64_t kDeviceBusyWaitMs = 2000;

class PlBase : public PlEngineHost, public Preset {
 public:
  PlBase() = default;
  PlBase(const PlBase&) = delete;
  PlBase& operator=(const PlBase&) = delete;
  virtual ~PlBase();

  // Sets the controller up for a model; called by every model factory
  // before it sets `device` and the exposure range.
  void PlbConstruct(const ModelDesc& model, Implcfg* config, uint8_t bayer_order,
                    int defect_list_count, uint32_t raw_buffer_size);

  // --- Operations a camera class may override ----------------------------
  // Opens the device once: only while its open result is still E_UNEXPECTED.
  virtual HRESULT PlbOpen(FrameBufferHook frame_buffer, FrameDoneHook frame_done);
  // Reads one raw frame: 1 read, 0 nothing yet, -3 no packet, -2 gone,
  // other negative values failures.  The base has no frames (-1).
  virtual int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                           const RunFlag* running);
  virtual void PlbIspEnable();
  // Non-zero when the device repairs defect pixels itself.
  virtual int PlbHwDefect();
  // Applies a light-frequency mode (the value's low byte); the USB models
  // pass it to PL_SetLightFrquency, the base does nothing.
  virtual void PlbApplyHZ(uint32_t mode);
  virtual void PlbGetAfParam(int32_t param[7]);
  virtual void PlbGetTiming(int* vmin_margin, int* sensor_clock, int* vmin_max) = 0;
  virtual uint32_t PlbGetTECVoltageRange() = 0;
  // Copies the 32-byte device information block: S_OK, or E_NOTIMPL.
  virtual HRESULT PlbGetInfoBlock(uint8_t out[32]);
  virtual const uint8_t* PlbInfoBlockPtr();

  // --- Engine life ---------------------------------------------------------
  // Creates the engine for the current format and options; `record` gives
  // its settings, else the configuration does.  No engine for an empty size.
  void PlbNew(const PlSettings* record);
  // Replaces the engine when a creation parameter changed; 1 when replaced.
  int PlbInit(uint8_t newformat, bool preset_load);
  void SetPixelFormat(uint8_t newformat, bool preset_load, bool started);
  void PlbSwitchPipeline(uint8_t newformat, bool preset_load, bool started);
  HRESULT InitPipeLineStep1(uint8_t resolution_index);
  void InitPipeLineStep2();
  // Stops the engine's workers (the 8-bit engine, else the 16-bit one).
  void PL_Stop();
  void PL_Delete();

  PlEngine8* Engine8() { return engine8.get(); }
  PlEngine16* Engine16() { return engine16.get(); }
  bool HasEngine() const { return engine8 || engine16; }

  // --- Frames and geometry -------------------------------------------------
  int PlbGrabFrame(RawFrame& frame, int width, int height, const Rect* roi, const RunFlag* running);
  void PlbFillFrameInfo(RawFrame& frame);
  void PlbFinalSize(int* width, int* height);
  bool PlbIsRotated90();
  // How long one frame read may wait, in ms (-1: for ever, in trigger
  // mode): the longest exposure and three seconds, and no later than a
  // still read's deadline.
  int PlbFrameTimeout();
  // How long a frame read may go without data before it ends as empty, so
  // that a no-frame time-out the caller set is checked in time: the current
  // exposure and that time-out, in ms; -1 (no such limit) without one or in
  // trigger mode.
  int PlbFrameQuietLimit() const;
  uint8_t PlbDefaultPixelFormat() const;
  bool PlbIsWide() const;
  void PlbInstallHistogram();
  // The defect list of resolution `resolution`: on models with two readout
  // modes per resolution every resolution but the first has one list per
  // mode.
  int PlbDefectListIndex(uint32_t resolution) const;
  void PlbPrepareDefectList(int index, int width, int height);
  int PlbResetDefectLists();
  void ResetToFactory();
  // The buffer of the synchronous grab, allocated on first use.
  uint8_t* PlbRawBuffer();

  // --- Device-side settings re-sent at every start --------------------------
  HRESULT put_BlackLevel(uint16_t level);
  HRESULT PlbApplyBlackLevel();
  HRESULT put_TECTarget(int32_t target);
  HRESULT put_Fan(uint16_t speed);
  HRESULT put_TEC(uint32_t on);
  HRESULT put_Heat(uint16_t level);
  // The device's temperature in 0.1 degree while it is alive; S_FALSE
  // without touching `tenths` when it is not.
  HRESULT get_Temperature(int16_t* tenths);
  // The device-busy handshake of cameras whose cooler can be switched: a
  // TEC switch and a temperature read never talk to the device at the same
  // time.  Acquire waits in 10 ms steps, at most `max_wait_ms`; false when
  // the other side did not finish in time.
  bool AcquireDeviceBusy(int64_t max_wait_ms);
  void ReleaseDeviceBusy();
  HRESULT put_LightSource(uint16_t setting);
  // Denoise level 0..100 (the caller checks the range), also stored under
  // "Denoise".
  HRESULT put_Denoise(uint8_t level);
  // 0..100, else E_INVALIDARG.
  HRESULT put_AePercent(uint8_t percent);
  // The engine keeps values up to 100; the device gets any value.
  HRESULT put_AntiShutterEffect(uint8_t value);
  // The bin (0) or skip readout mode of models that have both; sent at once
  // when streaming at a resolution other than the first.
  void put_Mode(uint32_t mode);
  // Low-noise mode of models that have it; the engine's flag is set before
  // the device reads it.
  HRESULT PL_SetLowNoise(uint32_t on);
  // Conversion gain 0..2 (the caller checks the range).
  HRESULT PL_SetCG(uint8_t level);
  // Sharpening: strength in bits 0-15 (0..500), radius in bits 16-23 (0
  // means 2, else 1..10), threshold in bits 24-31.  A device that sharpens
  // itself gets the values (S_FALSE when unchanged; they and their keys are
  // kept only once the device took them); else the engine sharpens.
  HRESULT PL_SetUSM(uint32_t value);
  void PlbApplyIspRects();
  // The automatic-exposure, white-balance and black-balance regions to the
  // camera's image processor, each when it lies in the region of interest:
  // the device's result, S_FALSE when nothing was sent.
  HRESULT PlbApplyAeRect();
  HRESULT PlbApplyAwbRect();
  HRESULT PlbApplyAbbRect();
  void PlbRestoreGlobalResetMode();
  uint32_t PlbPreciseRange();
  uint8_t PL_GetCG() const;
  // The low-noise switch of the engine, or the model's default without one;
  // 0 on models without low-noise mode.
  uint8_t PL_GetLowNoise() const;

  // --- Engine-side switches used by the controller's own steps -------------
  HRESULT PL_SetBlackBalance(const uint16_t black[3]);
  // 90, 180 or 270 degrees, anything else none: S_FALSE when unchanged.
  HRESULT PL_SetRotate(int32_t degrees);
  HRESULT PL_GetRotate(int32_t* degrees);
  // Bit 0 horizontal, bit 1 vertical.
  HRESULT put_Flip(uint8_t bits);
  HRESULT get_Flip(uint8_t* bits);
  // Marks the automatic-exposure region in the delivered frames.
  HRESULT put_AuxRectShow(bool show);
  // Keeps the caller's linear tables for every new engine and gives the
  // engine in use the one of its width when that one is not null.
  void put_Linear(const uint8_t* table8, const uint16_t* table16);
  // The model's colour matrix (rows normalised) or, with the COLORMATIX
  // option off, the identity; the colour tables are rebuilt.  Nothing for a
  // model without a matrix.
  void PlbApplyColorMatrix();
  // The model's initial white-balance gains or, with the WBGAIN option off,
  // 256 each; the white-balance tables are rebuilt.
  void PlbApplyInitWBGain();
  // Limits of the automatic exposure: time 0 means 350,000 us, above
  // 5,000,000 E_INVALIDARG; gain 0 means 500, above 5000 E_INVALIDARG.
  HRESULT put_MaxAutoExpoTimeAGain(uint32_t microseconds, uint16_t gain);
  // The engine's gain; the model's default and E_UNEXPECTED without one.
  HRESULT get_ExpoAGain(uint16_t* gain);
  // The white-balance region in output pixels.
  HRESULT get_AwbRect(Rect* rect);
  // The black level as the device takes it in the present format.
  HRESULT get_BlackLevel(uint16_t* level);
  // kind 1 video, 2 still, 0 both (E_INVALIDARG when they differ).
  HRESULT get_Demosaic(int32_t kind, uint8_t* method);
  // 1 fixed curve, 2 filmic curve, 0 none or no curves on the model.
  int32_t get_Curve();
  uint8_t get_PipelineFlags();
  HRESULT PL_SetFfcStatus(uint32_t value);
  HRESULT PL_SetDfcStatus(uint32_t value);
  // The flat-field / dark-field status word of the engine in use (0 no
  // data, 1 on, 2 off; a capture in progress adds the frames to average at
  // bit 16 and the frames captured at bit 8); E_UNEXPECTED without one.
  HRESULT PL_GetFfcStatus(int32_t* word);
  HRESULT PL_GetDfcStatus(int32_t* word);
  void PlbSaveBlackBalance(uint8_t format);
  // "BBR%u", "BBG%u", "BBB%u" of `format` (only "BBG%u" on monochrome
  // models).
  void PlbStoreBlackBalance(const uint16_t black[3], uint8_t format);
  void PlbLoadBlackBalance(uint16_t out[3], uint8_t format);
  bool PlbLoadModeExpoTime(bool trigger_mode, uint32_t* out);

  // --- Exposure hand-over ----------------------------------------------------
  // The real exposure time: the engine's requested time whole flicker
  // periods long (pl_auto_exposure.h), clamped to the model's range; the
  // range minimum without an engine.
  uint32_t PlbExpoTime();
  // The same for the caller: E_POINTER, or E_UNEXPECTED without an engine.
  HRESULT get_RealExpoTime(uint32_t* microseconds);
  // A requested exposure time: E_INVALIDARG outside the range, E_UNEXPECTED
  // without an engine; kept as the trigger-mode or video-mode time and sent
  // when the real time changed.  A device failure is returned.
  HRESULT put_ExpoTime(uint32_t microseconds);
  // Send the real exposure time / the gain (clamped to the model's range)
  // when it differs from what the device last accepted, or always with
  // `force`; then raise the exposure-changed notification.  S_OK, a device
  // failure (nothing is notified), or E_UNEXPECTED without an engine.
  HRESULT ExpoProcTime(bool force);
  HRESULT ExpoProcGain(uint16_t gain, bool force);
  // The device calls behind them: nothing on models without a sensor kind
  // or before the pipeline started on the device; S_FALSE on a model with
  // a precise frame rate that has none yet.
  HRESULT PlbSetExpoTime(uint32_t microseconds);
  HRESULT PlbSetExpoGain(uint16_t percent);
  // Forced re-sends after mode and register changes: the time, the gain, or
  // the time and (unless it failed) the gain.
  HRESULT PlbRefreshExpoTime();
  HRESULT PlbRefreshExpoGain();
  HRESULT PlbRefreshExpo();
  // 0 off, 1 continuous, 2 once; then the time is sent when it changed.
  HRESULT PL_SetAutoExpoEnable(int32_t mode);
  // 0 60 Hz, 1 50 Hz, 2 DC (else E_INVALIDARG).  With automatic exposure
  // off a changed mode re-quantises and sends the time at once.
  HRESULT PL_SetLightFrquency(uint32_t mode);
  // The grab thread's automatic-exposure step for a complete frame: runs
  // AutoExposure on the engine of the frame's format (while its automatic
  // exposure is on, and in trigger mode only with `autoExpoTrigger`),
  // hands a new time and gain to the device and raises the step's event.
  // Returns the step's code.
  int PlbAutoExposure(const RawFrame& frame);
  // Stores the speed level and sends it (as a bandwidth share and the
  // fastest precise frame rate on models with a precise frame rate), then
  // sends the exposure time again.  S_FALSE for an unchanged level unless
  // `force`; else a device failure or the exposure's result.
  HRESULT PlbSetSpeed(uint16_t level, bool force);
  void PlbApplyModeExpoTime();
  // Percent 1..100 (0 counts as 1); the device's result.
  HRESULT PlbSetBandwidth(uint32_t percent, bool precise);
  // A changed bandwidth, stored under "Bandwidth" once the device took it;
  // S_FALSE when unchanged.
  HRESULT SetBandwidthLoose(uint32_t percent);
  // A stored precise frame rate fitted to the device's range (0: 90 % of
  // the maximum).
  uint32_t PlbFixPrecise(uint32_t rate);
  // Sets the precise frame rate (clamped to the device's range) and sends
  // the exposure time again, which waits for it.
  HRESULT SetPrecise(uint32_t rate);
  // The model's widest sample depth, 8 to 16.
  uint32_t PlbMaxBitDepth() const;
  // Reads the camera's defect table (defect_block.h) into `defectLists`,
  // sorted, and sets `defectLoaded`; a block that is missing or refused
  // leaves every list empty.  A valid device information block behind it
  // becomes `infoBlock`.
  void PlbInitDefect();
  // The grab thread's repair of a complete frame with the list of the
  // current resolution, by the engine of the frame's format, over the read
  // window when it is a sub-rectangle.
  void PlbCorrectDefects(RawFrame& frame);

  // --- Presets (plbase_preset.cpp) -----------------------------------------
  // The operations run on the caller's thread.  Every change of the list
  // stores the whole list under the preset key first and is dropped (-1,
  // the list as it was) when it cannot be stored.

  // Reads the stored list.  A stored text that fails its checks is logged,
  // leaves the list empty and stays in the tree (`refusedText`).
  void PlbLoadPresets();
  // The current settings of the engine, the controller and the device as a
  // record with an empty name.  Safe while the stream runs.
  void PlbCapturePreset(PresetRecord* out);
  // -1 without an engine or when the list cannot be stored, -2 for a null
  // or empty name or one of 128 characters or more, -3 when a preset has
  // that name; else 0.
  int PlbAddPreset(const char* name);
  // The current settings into preset `index`, which keeps its name: -1 for
  // an index beyond the list or when it cannot be stored; else 0.
  int PlbUpdatePreset(uint32_t index);
  // The list replaced by `count` records (sanitised): -1 when it cannot be
  // stored or held; else 0.
  int PlbReplacePresets(const PresetRecord* records, uint32_t count);
  // The record that applying preset `index` (-1: the defaults) writes, every
  // value limited to what the model takes, and its pixel format (a
  // supported one): -1 without an engine, for an index beyond the list or a
  // record without a name; else 0.
  int PlbPresetToApply(int32_t index, PresetRecord* record, uint8_t* format);
  // Applies a limited record: the engine's settings and their keys, the
  // automatic-exposure limits, the black balance of `format`, the light
  // frequency, exposure and speed, the device settings through their
  // setters, the mode exposure times, black level, conversion gain and low
  // noise, bandwidth and precise frame rate, level range and global reset
  // mode.  The binning code and the pixel format are the caller's, which
  // may have to stop the stream first.
  void PlbApplyPreset(const PresetRecord& record, uint8_t format);
  // The model's defaults in the device part of a record.
  virtual void PlbPresetDefaults(PresetRecord& record) const;

  // --- Level range (plbase_level_range.cpp) --------------------------------
  // The engine's four pairs: E_UNEXPECTED without an engine, else S_OK.
  HRESULT put_LevelRange(const uint8_t low[4], const uint8_t high[4]);
  // The whole level-range operation; values count by their low 8 bits.
  // Models without hardware levels: mode 0 manual (E_POINTER without both
  // arrays), 1 automatic from the histogram.  Models with them: 0 manual
  // and 0xFFFE (-2, the device's own levels reset to the full range) take
  // the arrays, 1 and 2 let the device compute the levels (1: once, its
  // result stored as manual levels), 0xFFFF (-1) only moves the region.
  // A region must lie in the current resolution.  The values and keys are
  // recorded also while the device is not running (S_FALSE); device
  // failures are returned.  Other modes: E_INVALIDARG.
  HRESULT SetLevelRangeV2(uint16_t mode, const Rect* roi, const uint16_t low[4],
                          const uint16_t high[4]);
  // Software automatic levels from a frame's histograms: the smallest low
  // point and the largest high point of the four go to every channel (at
  // once while every frame counts its histogram, else from the next frame,
  // PL_RequestAutoLevelRange).  Nothing is stored.
  void CalcLevelRangeAuto();
  // The device's level-range write, with the stored region when none is
  // given.
  HRESULT PlbWriteLevelRange(uint16_t mode, const Rect* roi, const uint16_t* low,
                             const uint16_t* high);
  // Start step of models with hardware levels: the stored mode and levels,
  // unless they are the full range.
  void PlbRestoreLevelRange();

  // --- Engine callback table -----------------------------------------------
  void EventProc(uint32_t event) override;
  void ExpoProcBoth(uint16_t gain) override;
  void AwbTempTintDone(int32_t temp, int32_t tint) override;
  void AwbGainsDone(const int32_t gains[3]) override;
  void AbbDone(const uint16_t black[3]) override;
  void FfcNotice() override;
  void DfcNotice() override;
  void IspColorMatrix(const double matrix[9]) override;
  void IspWhiteBalance(const int32_t gains[3]) override;
  void IspBlackBalance(const uint16_t black[3]) override;
  void IspGamma(const uint8_t* table, uint32_t bits) override;
  void IspGamma(const uint16_t* table, uint32_t bits) override;
  // While device mode 1 runs, the second reported result is stored as the
  // manual level range.
  void SaveLevelRange(const uint8_t low[4], const uint8_t high[4]) override;

  // Runs `f` on the engine in use (the 8-bit one first); false without one.
  template <typename F>
  bool WithEngine(F&& f) {
    if (engine8) {
      f(*engine8);
      return true;
    }
    if (engine16) {
      f(*engine16);
      return true;
    }
    return false;
  }

  uint64_t ModelFlags() const { return model ? model->pub.flag : 0; }
  bool IsMono() const { return (ModelFlags() & kModelMono) != 0; }
  // Width and height of the current resolution, as the caller receives it
  // and as frames are processed.
  void OutputSize(int* width, int* height) const;
  void ProcessingSize(int* width, int* height) const;

  // --- References ------------------------------------------------------------
  const ModelDesc* model = nullptr;
  Implcfg* config = nullptr;
  ICam* device = nullptr;

  // --- Engine ------------------------------------------------------------------
  std::unique_ptr<PlEngine8> engine8;
  std::unique_ptr<PlEngine16> engine16;

  // --- Formats and geometry ------------------------------------------------------
  uint32_t rawBufferSize = 0;
  std::array<uint8_t, kPixelFormatCount> formatSupported{};
  uint8_t formatCount = 0;
  uint8_t pixelFormat = 0;
  uint8_t resolutionIndex = 0;
  uint32_t rgb = kOutRgb24;
  uint8_t bgr = 0;
  uint8_t upsideDown = 0;
  uint8_t bayerOrder = 0;
  uint8_t multiThread = 1;
  // Processors the worker count is chosen for (the machine's at
  // construction; tests set their own).
  unsigned cpuCount = 1;

  // --- Device state copies ---------------------------------------------------------
  std::atomic<uint8_t> deviceReady{0};
  // The camera instance's no-frame time-out in ms when the caller set one
  // (0: off or automatic), for the frame reader on the grab thread.
  std::atomic<uint32_t> noFrameTimeoutMs{0};
  // While a still is read at a resolution of its own, the library time by
  // which its frame read gives up (0: none): the video waits for it.
  std::atomic<int64_t> stillReadDeadlineMs{0};
  uint8_t hasIsp = 0;
  std::atomic<uint8_t> tecBusy{0};

  // --- Colour defaults -------------------------------------------------------------
  int32_t initWbGain[3] = {0, 0, 0};
  double colorMatrix[9] = {};
  uint8_t useInitWbGain = 1;
  uint8_t useColorMatrix = 1;

  // --- Exposure --------------------------------------------------------------------
  uint32_t expoMin = 0, expoMax = 0, expoTime = 0;
  uint32_t aeMaxTime = 350000, aeMinTime = 10000;
  uint16_t aeMaxGain = 500, aeMinGain = 100;
  uint32_t videoModeTime = 0, triggerModeTime = 5000000;
  // AUTOEXPO_TRIGGER: automatic exposure also runs in trigger mode.
  std::atomic<uint8_t> autoExpoTrigger{0};
  std::vector<ExpoTableRow> expoTable;  // empty when the model has none

  // --- Device-side settings ----------------------------------------------------------
  uint16_t blackLevel = 0;
  uint16_t fanSpeed = 0;
  uint16_t speed = 0;
  // What the device accepted last; the grab thread's hand-over and the
  // caller's setters both read and write them.
  std::atomic<uint16_t> sentGain{0};
  std::atomic<uint32_t> sentExpoTime{0};
  uint8_t denoise = 0;
  uint8_t bandwidth = 100;
  std::atomic<uint32_t> precise{0};
  uint16_t usmStrength = 0;
  uint8_t usmRadius = 2;
  uint8_t usmThreshold = 0;
  uint32_t tec = 0;
  int32_t tecTarget = 0;
  uint16_t heat = 0;
  uint16_t lightSource = 0;
  uint32_t readoutMode = 0;
  // TESTPATTERN and HIGH_FULLWELL: recorded at once, sent while the
  // pipeline is live and again by every start.
  uint32_t testPattern = 0;
  uint8_t highFullwell = 0;
  // TEC_VOLTAGE_MAX: the limit the device last took.
  int32_t tecVoltageMax = 0;
  // The level-range mode last given on models with hardware levels (0, 1,
  // 2, 0xFFFE), the frames reported since mode 1 began, and the device's
  // level-range region in pixels of the current resolution.  The fill
  // thread reads the mode and counts the frames.
  std::atomic<uint16_t> levelRangeMode{0};
  std::atomic<uint16_t> levelRangeSaveCount{0};
  Rect levelRangeRoi;
  uint8_t preciseInUse = 0;
  uint8_t optionByte = 0;  // the model's option byte, kept for the device classes

  // --- Defect lists --------------------------------------------------------------------
  std::vector<DefectList> defectLists;
  uint32_t defectCount = 0;
  const DefectEntry* defectCurrent = nullptr;
  uint8_t defectLoaded = 0;

  // --- Information block ---------------------------------------------------------------
  uint8_t infoBlock[32] = {};
  uint8_t infoBlockPresent = 0;

  // --- Notification slots bound by the camera instance ---------------------------------
  std::function<void()> onExpo;
  std::function<void()> onChrome;
  std::function<void()> onFfcDone;
  std::function<void()> onDfcDone;
  std::function<void(uint32_t)> onEvent;

  // One-shot completion slots: set by the camera instance, taken and cleared
  // by the callback that fires them.
  void SetAwbOnceDone(std::function<void(int32_t, int32_t)> done);
  void SetAwbInitDone(std::function<void(const int32_t*)> done);
  void SetAbbOnceDone(std::function<void(const uint16_t*)> done);

  // --- Caller hooks copied into every new engine ---------------------------------------
  PlCallerHooks hooks;

 private:
  HRESULT DeviceWrite(const std::function<HRESULT()>& write);
  // The real exposure time; false without an engine.
  bool RealExpoTime(uint32_t* out);
  uint16_t ClampGain(uint16_t gain) const;
  void NotifyExpo();
  uint32_t PreciseMin() const;
  template <typename T>
  int AutoExposureStep(PlEngine<T>& engine, const RawFrame& frame);
  HRESULT ThermalWrite(const std::function<HRESULT()>& write);
  bool RawMode() const;
  bool SetProcFlags(uint32_t bits, bool on);
  uint16_t BlackLevelOfFormat() const;
  // The processing flags of the engine in use, or null without one.
  const uint32_t* EngineProcFlags() const;
  // The flat-field (`ffc`) or dark-field status word under its lock.
  HRESULT SetFieldStatus(bool ffc, uint32_t value);
  HRESULT GetFieldStatus(bool ffc, int32_t* word);
  enum class IspRegion { kAe, kAwb, kAbb };
  HRESULT SendIspRect(const Rect& px, IspRegion which);
  // The list as stored text under the preset key (a refused text first
  // kept under the key + "_broken"); false, and nothing stored, when the
  // blob cannot be built or the configuration could not keep it.
  bool PlbStorePresets(const std::vector<PresetRecord>& list);
  PresetRecord PlbDefaultPreset();
  void PlbLimitPreset(PresetRecord& record) const;

  Mutex slotLock_;
  std::function<void(int32_t, int32_t)> awbOnceDone_ ZECAM_GUARDED_BY(slotLock_);
  std::function<void(const int32_t*)> awbInitDone_ ZECAM_GUARDED_BY(slotLock_);
  std::function<void(const uint16_t*)> abbOnceDone_ ZECAM_GUARDED_BY(slotLock_);
  AlignedBytes rawBuffer_;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PLBASE_H
