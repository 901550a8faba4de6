// The camera instance: the object behind every handle of an open camera.
//
// `BaseImpl` implements the camera's interfaces (`IVexocam` and its
// companions, api/ivexocam.h), owns the camera's configuration, streaming
// state, callbacks, counters and frame queues, and reaches the hardware
// through three collaborators that the concrete camera class supplies: the
// device (`ICam`), its USB transport (`CUsb`, absent on network cameras) and
// the pipeline controller (`PlBase`).  A concrete camera derives `BaseImpl`
// first and its device class second, so one allocation holds the whole
// camera; it supplies the four per-camera operations at the end of the
// class, stores the collaborator pointers with SetParts and then runs
// OpenDevice.
//
// Threads: operations run on the caller's threads and on the camera's own
// streaming threads.  Flags and counters the threads share are atomics; each
// queue family has its own mutex.  Callbacks into the caller are made
// without holding any of them.
#ifndef ZECAM_API_BASEIMPL_H
#define ZECAM_API_BASEIMPL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "api/frame_rate_limit.h"
#include "api/front_buffer.h"
#include "api/implcfg.h"
#include "api/ivexocam.h"
#include "api/model_table.h"
#include "api/pipe_reads.h"
#include "api/sync_event.h"
#include "api/temperature_cache.h"
#include "api/thread_annotations.h"
#include "api/thread_state.h"
#include "device/icam.h"

namespace zecam {

class CIo;
class CUsb;
class IFILTERWHEEL;
class PlBase;

// Event codes the camera raises to the caller.
enum VexocamEvent : uint32_t {
  kEventExposure = 0x0001,
  kEventTempTint = 0x0002,
  kEventChrome = 0x0003,
  kEventImage = 0x0004,
  kEventStillImage = 0x0005,
  kEventWbGain = 0x0006,
  kEventBlackBalance = 0x0008,
  kEventFfcDone = 0x0009,
  kEventDfcDone = 0x000A,
  kEventError = 0x0080,
  kEventDisconnected = 0x0081,
  kEventNoFrame = 0x0082,
  kEventFocusPosition = 0x0084,
  kEventNoPacket = 0x0085,
  kEventExposureStart = 0x4000,
  kEventExposureStop = 0x4001,
  kEventTriggerAllowed = 0x4002,
  kEventTriggerReady = 0x4003,
  kEventTriggerIn = 0x4004,
};

// Results of a raw frame read (besides negative failures).
constexpr int kGrabFrame = 1;
constexpr int kGrabNothing = 0;
constexpr int kGrabDeviceGone = -2;
constexpr int kGrabNoPacket = -3;

// How long a pause request waits for a stream thread to answer.
constexpr int64_t kPauseHandshakeMs = 5000;
// Stills a pull-mode caller may leave unpulled.  A snap is refused while
// that many wait; the stills of a request that do not fit yet are taken as
// the caller pulls.
constexpr size_t kStillQueueLimit = 8;

// The camera's own threads.
// kDevice: a device's own thread (a network camera's receive or manager
// thread) while it runs one of the camera's hooks.
enum class StreamThread { kNone, kGrab, kFill, kCallback, kEvent, kDevice };

// Codes with any of these bits are the library's own and never reach the
// caller.
constexpr uint32_t kPrivateEventMask = 0xFF000000u;
// The private event of a device that stopped answering.
constexpr uint32_t kPrivateEventDeviceIo = 0x8007001Fu;

// The arguments of one synchronous still frame (ProcessFrame).
struct StillFrameRequest {
  void* output = nullptr;      // processed image, or null for a raw still
  void* raw_target = nullptr;  // raw copy, or null
  int32_t bits = 0;            // output bits per pixel; 0 raw
  const RunFlag* keep_going = nullptr;
  int32_t width = 0;  // nominal still size
  int32_t height = 0;
  int32_t real_width = 0;  // what the sensor reads
  int32_t real_height = 0;
  uint32_t index = 0;  // still resolution index
};

// What one synchronous still frame gave.
struct StillFrameResult {
  // 1 done; 0 stopped while waiting for a frame; E_TIMEOUT: no frame came
  // in time; else negative: the frame read's failure, or no still buffer
  // (-1) or a still that cannot be processed into the caller's buffer.
  int32_t status = -1;
  uint8_t format = kNoPixelFormat;  // raw pixel format of the frame
  VexocamFrameInfoV3 info{};
};

// A caller's notification routine with the context it is called with.
template <typename Callback>
struct CallerCallback {
  Callback callback = nullptr;
  void* context = nullptr;
};

// The primary interface as the camera object implements it.  The guide-port
// slots are routed to operations of their own names, because the guide-port
// interface has slots of the same signature that behave differently.
class VexocamImplBase : public IVexocam {
 public:
  HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration_ms) final {
    return GuideWithChecks(direction, duration_ms);
  }
  HRESULT ST4PlusGuideState() final { return GuidePortState(); }

 protected:
  ~VexocamImplBase() = default;
  // Checks the arguments, opens the device, then pulses the port.
  virtual HRESULT GuideWithChecks(uint32_t direction, uint32_t duration_ms) = 0;
  // 1 while a pulse runs.
  virtual HRESULT GuidePortState() = 0;
};

// The guide-port interface, routed likewise.
class VexocamST4Port : public IVexocamST4 {
 public:
  HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration_ms) final {
    return GuideWithoutChecks(direction, duration_ms);
  }
  HRESULT ST4PlusGuideState() final { return GuidePortIdle(); }

 protected:
  ~VexocamST4Port() = default;
  virtual HRESULT GuideWithoutChecks(uint32_t direction, uint32_t duration_ms) = 0;
  // 1 while no pulse runs.
  virtual HRESULT GuidePortIdle() = 0;
};

// Marks the calling thread as one of `camera`'s own (kDevice) while it
// lives, so that what the thread calls into the camera is refused where it
// would wait for itself (Stop, Close, restarts).
class CameraThreadScope {
 public:
  explicit CameraThreadScope(const BaseImpl& camera);
  ~CameraThreadScope();
  CameraThreadScope(const CameraThreadScope&) = delete;
  CameraThreadScope& operator=(const CameraThreadScope&) = delete;

 private:
  const BaseImpl* owner_;
  StreamThread role_;
};

class BaseImpl : public VexocamImplBase,
                 public IVexocamStillImage,
                 public IVexocamSerialNumber,
                 public IVexocamInternal,
                 public IVexocamPreset,
                 public VexocamImplCallback,
                 public IVexocamVersion,
                 public VexocamST4Port,
                 public FrontBufferImpl {
 public:
  // `max_frame_bytes`: the largest raw frame with its trailer.  The
  // instance owns `config` (never null) from here on, also when the rest of
  // the camera's construction fails.
  BaseImpl(uint32_t max_frame_bytes, const ModelDesc& model, Implcfg* config);
  BaseImpl(const BaseImpl&) = delete;
  BaseImpl& operator=(const BaseImpl&) = delete;

  // --- IUnknown ------------------------------------------------------------------
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // --- IVexocam ------------------------------------------------------------------
  HRESULT put_Size(int32_t width, int32_t height) override;
  HRESULT get_Size(int32_t* width, int32_t* height) override;
  HRESULT put_eSize(uint32_t index) override;
  HRESULT get_eSize(uint32_t* index) override;
  HRESULT LevelRangeAuto() override;
  HRESULT GetHistogram(HistogramCallback callback, void* context) override;
  HRESULT put_ExpoCallback(ExpoCallback callback, void* context) override;
  HRESULT get_AutoExpoEnable(int32_t* enable) override;
  HRESULT put_AutoExpoEnable(int32_t enable) override;
  HRESULT get_AutoExpoTarget(uint16_t* target) override;
  HRESULT put_AutoExpoTarget(uint16_t target) override;
  HRESULT AwbInit(WbGainCallback callback, void* context) override;
  HRESULT put_AuxRect(const Rect* rect) override;
  HRESULT get_AuxRect(Rect* rect) override;
  HRESULT put_AuxRectShow(int32_t show) override;
  HRESULT get_AuxRectShow(int32_t* show) override;
  HRESULT put_VignetEnable(int32_t enable) override;
  HRESULT get_VignetEnable(int32_t* enable) override;
  HRESULT put_VignetAmount(double amount) override;
  HRESULT get_VignetAmount(double* amount) override;
  HRESULT put_VignetMidPoint(double mid_point) override;
  HRESULT get_VignetMidPoint(double* mid_point) override;
  HRESULT put_WhiteBalanceGain(const int32_t gains[3]) override;
  HRESULT get_WhiteBalanceGain(int32_t gains[3]) override;
  HRESULT put_Hue(int32_t hue) override;
  HRESULT get_Hue(int32_t* hue) override;
  HRESULT put_Saturation(int32_t saturation) override;
  HRESULT get_Saturation(int32_t* saturation) override;
  HRESULT put_Brightness(int32_t brightness) override;
  HRESULT get_Brightness(int32_t* brightness) override;
  HRESULT get_ExpoTime(uint32_t* microseconds) override;
  HRESULT put_ExpoTime(uint32_t microseconds) override;
  HRESULT get_ExpoAGain(uint16_t* percent) override;
  HRESULT put_ExpoAGain(uint16_t percent) override;
  HRESULT put_LevelRange(const uint16_t low[4], const uint16_t high[4]) override;
  HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) override;
  HRESULT get_Contrast(int32_t* contrast) override;
  HRESULT put_Contrast(int32_t contrast) override;
  HRESULT get_Gamma(int32_t* gamma) override;
  HRESULT put_Gamma(int32_t gamma) override;
  HRESULT get_Chrome(int32_t* chrome) override;
  HRESULT put_Chrome(int32_t chrome) override;
  HRESULT get_VFlip(int32_t* flip) override;
  HRESULT put_VFlip(int32_t flip) override;
  HRESULT get_HFlip(int32_t* flip) override;
  HRESULT put_HFlip(int32_t flip) override;
  HRESULT put_Speed(uint16_t level) override;
  HRESULT get_Speed(uint16_t* level) override;
  HRESULT get_MaxSpeed() override;
  HRESULT put_HZ(int32_t mode) override;
  HRESULT get_HZ(int32_t* mode) override;
  HRESULT put_Mode(int32_t skip) override;
  HRESULT get_Mode(int32_t* skip) override;
  HRESULT put_ChromeCallback(ChromeCallback callback, void* context) override;
  HRESULT get_ExpTimeRange(uint32_t* min, uint32_t* max, uint32_t* def) override;
  HRESULT get_ExpoAGainRange(uint16_t* min, uint16_t* max, uint16_t* def) override;
  HRESULT get_ResolutionNumber() override;
  HRESULT get_Resolution(uint32_t index, int32_t* width, int32_t* height) override;
  HRESULT put_TempTint(int32_t temperature, int32_t tint) override;
  HRESULT get_TempTint(int32_t* temperature, int32_t* tint) override;
  HRESULT put_VignetAmountInt(int32_t amount) override;
  HRESULT get_VignetAmountInt(int32_t* amount) override;
  HRESULT put_VignetMidPointInt(int32_t mid_point) override;
  HRESULT get_VignetMidPointInt(int32_t* mid_point) override;
  HRESULT AwbOnce(TempTintCallback callback, void* context) override;
  HRESULT put_AWBAuxRect(const Rect* rect) override;
  HRESULT get_AWBAuxRect(Rect* rect) override;
  HRESULT put_AEAuxRect(const Rect* rect) override;
  HRESULT get_AEAuxRect(Rect* rect) override;
  HRESULT get_MonoMode() override;
  HRESULT put_MaxAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) override;
  HRESULT get_RealExpoTime(uint32_t* microseconds) override;
  HRESULT get_MaxBitDepth() override;
  HRESULT get_BitDepth(int32_t* wide) override;
  HRESULT put_BitDepth(int32_t wide) override;
  HRESULT get_Temperature(int16_t* temperature) override;
  HRESULT put_Temperature(int16_t target) override;
  HRESULT put_Roi(uint32_t x_offset, uint32_t y_offset, uint32_t width, uint32_t height) override;
  HRESULT get_Roi(uint32_t* x_offset, uint32_t* y_offset, uint32_t* width,
                  uint32_t* height) override;
  HRESULT get_Fan(uint16_t* speed) override;
  HRESULT put_Fan(int32_t speed) override;
  HRESULT get_TEC(int32_t* on) override;
  HRESULT put_TEC(int32_t on) override;
  HRESULT get_ResolutionRatio(uint32_t index, int32_t* numerator, int32_t* denominator) override;
  HRESULT get_TECTarget(int32_t* target) override;
  HRESULT put_TECTarget(int32_t target) override;
  HRESULT get_Field() override;
  HRESULT get_PixelSize(uint32_t index, float* x, float* y) override;
  HRESULT get_FanMaxSpeed() override;
  HRESULT get_FrameRate(uint32_t* frames, uint32_t* milliseconds, uint32_t* total) override;
  HRESULT put_Option(uint32_t code, int32_t value) override;
  HRESULT get_Option(uint32_t code, int32_t* value) override;
  HRESULT put_Linear(const uint8_t* table8, const uint16_t* table16) override;
  HRESULT put_Curve(const uint8_t* table8, const uint16_t* table16) override;
  HRESULT put_ColorMatrix(const double matrix[9]) override;
  HRESULT put_InitWBGain(const uint16_t gains[3]) override;
  HRESULT put_BlackBalance(const uint16_t offsets[3]) override;
  HRESULT get_BlackBalance(uint16_t offsets[3]) override;
  HRESULT AbbOnce(BlackBalanceCallback callback, void* context) override;
  HRESULT put_ABBAuxRect(const Rect* rect) override;
  HRESULT get_ABBAuxRect(Rect* rect) override;
  HRESULT get_PixelFormat(int32_t* format) override;
  HRESULT put_PixelFormat(int32_t format) override;
  HRESULT FfcOnce() override;
  HRESULT get_FfcStatus(int32_t* status) override;
  HRESULT put_FfcStatus(int32_t status) override;
  HRESULT IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) override;
  HRESULT DfcOnce() override;
  HRESULT get_DfcStatus(int32_t* status) override;
  HRESULT put_DfcStatus(int32_t status) override;
  HRESULT put_RealTime(int32_t mode) override;
  HRESULT get_RealTime(int32_t* mode) override;
  HRESULT Flush() override;
  HRESULT put_Negative(int32_t negative) override;
  HRESULT get_Negative(int32_t* negative) override;
  HRESULT put_LEDState(uint16_t led, uint16_t state, uint16_t period) override;
  HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
  HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override;
  HRESULT read_UART(uint8_t* buffer, int32_t length) override;
  HRESULT write_UART(const uint8_t* buffer, int32_t length) override;
  HRESULT DfcExport(const char* path) override;
  HRESULT DfcImport(const char* path) override;
  HRESULT FfcExport(const char* path) override;
  HRESULT FfcImport(const char* path) override;
  HRESULT read_Pipe(uint32_t pipe, void* buffer, uint32_t length) override;
  HRESULT write_Pipe(uint32_t pipe, const void* buffer, uint32_t length) override;
  HRESULT feed_Pipe(uint32_t pipe) override;
  HRESULT get_MaxAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) override;
  HRESULT put_MinAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) override;
  HRESULT get_MinAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) override;
  HRESULT get_AfParam(VexocamAfParam* param) override;
  HRESULT get_FinalSize(int32_t* width, int32_t* height) override;
  HRESULT put_LevelRangeV2(uint16_t mode, const Rect* region, const uint16_t low[4],
                           const uint16_t high[4]) override;
  HRESULT get_LevelRangeV2(uint16_t* mode, Rect* region, uint16_t low[4],
                           uint16_t high[4]) override;
  HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) override;
  HRESULT Trigger(uint16_t count) override;
  HRESULT get_ModelFlags(uint64_t* flags) override;
  HRESULT put_RoiN(const uint32_t* x_offsets, const uint32_t* y_offsets, const uint32_t* widths,
                   const uint32_t* heights, uint32_t count) override;
  HRESULT StartPushModeV3(FrameCallbackV1 v1, FrameCallbackV2 v2, FrameCallbackV3 v3,
                          PrivateFrameCallback private_callback,
                          BufferProviderCallback buffer_provider, void* context,
                          EventCallback event_callback, void* event_context,
                          int32_t start_paused) override;
  HRESULT Stop() override;
  void Close() override;
  HRESULT SnapR(uint32_t index, uint32_t count, uint32_t mode, void* reserved) override;
  HRESULT Pause(int32_t pause, int32_t device_too) override;
  HRESULT PullImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                  VexocamFrameInfoV2* info) override;
  HRESULT PullStillImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                       VexocamFrameInfoV2* info) override;
  HRESULT put_RoiMode(int32_t mode, uint32_t a, uint32_t b) override;
  HRESULT get_RoiMode(int32_t* mode, uint32_t* a, uint32_t* b) override;
  HRESULT get_ColorMatrixDefault(double matrix[9]) override;
  HRESULT get_InitWBGainDefault(int32_t gains[3]) override;
  void put_RawCallback(RawCallback callback, void* context) override;
  void put_HistogramCallback(RawHistogramCallback callback, void* context) override;
  HRESULT put_Demosaic(DemosaicCallback callback, void* context) override;
  void put_NoFrameRateLimit(int32_t no_limit) override;
  HRESULT get_SensorTiming(int32_t* vmin_margin, int32_t* sensor_clock, int32_t* vmin_max) override;
  HRESULT write_FlashPage(const void* data, int32_t length, int32_t page) override;
  HRESULT query_FlashBusy() override;
  HRESULT put_FlashMode(int32_t mode) override;
  HRESULT reset_Device() override;
  HRESULT read_FlashPage(void* buffer, int32_t length, int32_t page) override;
  HRESULT erase_FlashSector(uint32_t sector) override;
  HRESULT DllVenReq(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t value,
                    uint16_t index, void* data, uint16_t length, uint32_t* transferred) override;
  HRESULT reboot_Device() override;
  HRESULT query_SoftSharpening() override;
  HRESULT update_Firmware(int32_t mode, const uint8_t* image, uint32_t length,
                          ProgressCallback progress, void* context) override;
  HRESULT get_FrameStat(uint32_t* window_frames, uint32_t* window_ms, uint32_t* total_frames,
                        uint32_t* window_delivered, uint32_t* total_delivered) override;
  HRESULT query_NoFeature4() override;
  HRESULT get_SensorInfo(void* record) override;
  HRESULT query_VidPid(uint16_t* vid, uint16_t* pid) override;
  HRESULT set_Name(const char* name) override;
  HRESULT query_Name(char* name) override;
  HRESULT dump_to_file(const char* path) override;
  HRESULT PullImageV3(void* image, int32_t bits, int32_t row_pitch,
                      VexocamFrameInfoV3* info) override;
  HRESULT PullStillImageV3(void* image, int32_t bits, int32_t row_pitch,
                           VexocamFrameInfoV3* info) override;
  const VexocamModelV2* query_Model() override;
  HRESULT query_Feature3() override;
  HRESULT put_CfgFlag(int32_t flag) override;
  HRESULT rwc_Flash(uint32_t action, uint32_t address, uint32_t length, void* buffer) override;
  HRESULT TriggerSync(uint32_t timeout_ms, void* image, int32_t bits, int32_t row_pitch,
                      VexocamFrameInfoV3* info) override;

  virtual ~BaseImpl();

  // --- The camera object's own operations ------------------------------------------
  void OnExpoChanged() override;
  void OnTempTintChanged(int32_t temperature, int32_t tint) override;
  void OnWbGainChanged(const int32_t gains[3]) override;
  void OnChromeChanged() override;
  void OnBlackBalanceChanged(const uint16_t offsets[3]) override;
  void OnFfcDone() override;
  void OnDfcDone() override;
  HRESULT get_FpgaVersion(char* version) override;
  HRESULT get_MaxFrameRate() override;
  HRESULT get_ResMaxFrameRate(uint32_t index) override;
  HRESULT get_StillResolutionNumber() override;
  HRESULT get_StillResolution(uint32_t index, int32_t* width, int32_t* height) override;
  HRESULT put_eStillSize(uint32_t index) override;
  HRESULT get_eStillSize(uint32_t* index) override;
  HRESULT put_StillSize(int32_t width, int32_t height) override;
  HRESULT get_StillSize(int32_t* width, int32_t* height) override;
  HRESULT GetHistogramEx(HistogramCallback callback, void* context, uint32_t count) override;
  HRESULT get_SerialNumber(char* serial) override;
  HRESULT get_ModelName(char* name) override;
  HRESULT put_ModeExpoTime(int32_t trigger_mode, uint32_t microseconds) override;
  HRESULT get_ModeExpoTime(int32_t trigger_mode, uint32_t* microseconds) override;
  HRESULT get_Revision(uint16_t* revision) override;
  HRESULT get_ProductionDate(char* date) override;
  HRESULT get_FwVersion(char* version) override;
  HRESULT get_HwVersion(char* version) override;
  HRESULT GuideWithoutChecks(uint32_t direction, uint32_t duration_ms) override;
  HRESULT GuidePortIdle() override;
  HRESULT get_PresetCount() override;
  HRESULT get_PresetName(char* name) override;
  HRESULT get_Preset(uint32_t index, PresetRecord* record) override;
  HRESULT add_Preset(const char* name, const void* settings) override;
  HRESULT apply_Preset(int32_t index) override;
  HRESULT update_Preset(uint32_t index, const void* settings) override;
  HRESULT put_Presets(const PresetRecord* records, uint32_t count) override;
  HRESULT put_PipelineFlags(int32_t flags) override;
  HRESULT get_PipelineFlags(int32_t* flags) override;

  // --- Supplied by each camera class -------------------------------------------------
  // Sensor mode set-up for a preview resolution at stream start.
  virtual HRESULT SetupResolution(uint32_t index) = 0;
  // Device stop or standby at stream stop.
  virtual void StopCamera() = 0;
  // Switches between a still resolution and the preview resolution.
  virtual void StillCapture(uint32_t index, bool still, bool raw) = 0;
  // Reads and processes one frame synchronously: 1 done, 0 nothing,
  // E_TIMEOUT when no frame came in time, else a failure (of the frame
  // read, or a still that cannot be taken).
  virtual int ProcessFrame(const StillFrameRequest& request) = 0;
  // The body every USB model's ProcessFrame forwards to: reads one raw
  // frame of the still's frame size through `pipeline` into its still raw
  // buffer, repairs its defect pixels, copies it to the raw target and
  // processes it into the output.  Output and raw target are left untouched
  // when no frame was read.
  StillFrameResult SyncGrabFrame(const StillFrameRequest& request, PlBase& pipeline);

  // --- Open ----------------------------------------------------------------------------
  // Stores the collaborators (the device also as `CUsb` when it is one) and
  // finds the device's I/O-line interface and, on a filter wheel's row, its
  // wheel interface.
  void SetParts(ICam* device, CUsb* usb, PlBase* pipeline);
  // The factory's last step: opens the device and, unless a firmware update
  // asked for the camera, applies what the camera needs before first use.
  void OpenDevice();
  // Opens the device when it has not been opened yet; the device's open
  // result.
  HRESULT EnsureDeviceOpen();
  // Applies the stored configuration once the device is open: the
  // camera-stored block, the device and controller settings, the pixel
  // format, the processing engine, the black balance, the region of
  // interest and the I/O lines.
  void FirstOpen();
  // Restores the region of interest stored for the current resolution,
  // unless the camera was opened with "god".
  void LoadRoi();
  // The camera's factory state: frame memory depth 0, the default
  // resolution, still resolution 0, no region, binning 1, flat-field and
  // dark-field correction dropped, video mode, event 0x8001.
  void ResetToFactory();

  // --- Stored configuration -------------------------------------------------------------
  // Copies the current settings of the camera, its device, the pipeline
  // controller and the engine into the configuration tree (nothing is
  // written to the tree's source).
  void FlushCfg();
  // Writes the configuration tree to its source on request (DUMP_CFG -1):
  // the camera's EEPROM (by write_EEPROM) or its settings file.
  // E_INVALIDARG without a tree.
  HRESULT DumpCfg();

  // --- Events ---------------------------------------------------------------------------
  // Dispatches an event: the library's own codes are handled here, the
  // others go to the caller's event callback.
  void EvtCallback(uint32_t event);

  // --- Streaming start and stop ----------------------------------------------------------
  // A full start (`startcamera`) programs the device; a restart after
  // stop_step keeps it configured.
  HRESULT start_step(bool startcamera);
  void stop_step();
  // Tells every thread to end and wakes it; the callback thread too unless
  // `keep_callback_thread` (it then still delivers the stream's last event).
  void stopThread(bool keep_callback_thread = false);
  // Pause hand-shake with the grab thread: true once it acknowledged the
  // pause (or took up its work again).  Waits at most kPauseHandshakeMs.
  bool interrupt_grab(bool pause);
  // The same with the fill thread: 1 paused, -1 it stopped or did not
  // answer, else the state it was in.
  int32_t interrupt_fill(bool pause);
  // E_WRONG_THREAD while streaming when called on one of the camera's own
  // threads, which must not stop or restart the stream they run in.
  HRESULT CheckWrongThread();
  // The camera thread the caller runs on (for this camera), or kNone.
  StreamThread CurrentStreamThread() const;
  HRESULT ApplyRealtimeMode();
  // Push callbacks absent and an event callback set.
  bool PullMode() const;
  // The restart around a setting the stream threads must not see change:
  // CheckWrongThread, stop_step while streaming, `change` (told whether the
  // stream ran), then start_step(false).  A start that fails ends in Stop
  // and its failure is returned; otherwise S_OK.
  HRESULT RestartAround(const std::function<void(bool streaming)>& change);
  bool Streaming() const { return running.load() != 0; }
  // THREAD_PRIORITY for the grab and fill threads that run now.
  void ApplyThreadPriorityToStream();

  // --- Regions of the engine ----------------------------------------------------------------
  // Sets the regions of `which` (PlRegion bits) to `rect`, a rectangle of
  // the delivered image, in the engine's processing pixels.  False (and
  // nothing set) without a rectangle, without an engine, or when `rect` is
  // not a rectangle inside the delivered image.
  bool PutRegions(const Rect* rect, uint32_t which);
  // One region (a single PlRegion) in pixels of the delivered image; false
  // without an engine.
  bool GetRegion(uint32_t which, Rect* rect);

  // --- Geometry ------------------------------------------------------------------------------
  // Whether the sensor reads the current resolution at a size of its own
  // (a binned or scaled mode): no region of interest and no raw format
  // there.
  bool SensorSizeDiffers() const;
  // The format code of the raw frames as the caller receives them, for a
  // region whose first sample is (`left`, `top`); 0 when none applies.
  uint32_t GetRawFourCC(int32_t left, int32_t top) const;
  // The code raw images are delivered with: "YYYY" on monochrome models,
  // else GetRawFourCC; for a frame, at its region's first sample.
  uint32_t RawFourCC(int32_t left, int32_t top) const;
  uint32_t RawFrameFourCC(const RawFrame& raw) const;

  // --- Raw frames (raw_delivery.cpp) --------------------------------------------------------
  // Crops a read frame to its region of interest (trailer moved behind
  // it), converts a four-phase mosaic to RGGB and applies the frame's
  // software binning, in the frame's buffer; none when the region does not
  // lie inside the frame read, which is then dropped.
  std::optional<PreparedFrame> PrepareRawFrame(FrameRec* frame);
  // The four-phase mosaic conversion of a `width` x `height` frame of
  // pixel format 9 or 10 through the conversion buffer; a frame that is
  // too small, or that comes without a conversion buffer, stays as it is.
  void RawPostProcess(uint8_t* data, uint32_t width, uint32_t height, uint8_t pixel_format);

  // --- Queues --------------------------------------------------------------------------------
  // Discards queued frames (mode bit 1) and the camera's frame memory (bit
  // 0); the number of frames discarded.
  HRESULT flush(int32_t mode);
  // The newest free back-end record; waits while the fill thread runs and
  // none is free; none once it is told to stop or pause, or once a snap
  // waits that the fill thread can serve.
  std::optional<BackendRec> BackendTakeFree();
  // A record back to the free queue, waking a fill thread that waits.
  void BackendReturnFree(const BackendRec& rec);
  // Gives a record the fill thread holds a buffer of `bytes` in place of
  // its own, which is freed; it keeps its own when none can be had.
  void GrowBackendBuffer(BackendRec& rec, size_t bytes);
  // Queues a finished still for the caller to pull.
  void StillQueuePush(const BackendRec& still);
  // Whether one more still has a place: in pull mode the still queue holds
  // at most kStillQueueLimit; push mode hands stills over at once.
  bool StillQueueHasRoom();
  // A buffer of the still pool of at least `bytes` (allocated when none in
  // the pool is large enough), as a record of the pool's; none when it
  // cannot be allocated.  Release gives it back (a null buffer is ignored).
  std::optional<BackendRec> StillBufferTake(size_t bytes);
  void StillBufferRelease(const BackendRec& rec);
  // Whether `bits` can be pulled from the current output format.
  HRESULT CheckBits(int32_t bits);
  // Processed frames waiting to be pulled now.
  size_t BackendReadyCount();

  // --- Snap ----------------------------------------------------------------------------------
  bool StillNeedsCapture(const StillRequest& request);
  // Wakes a fill thread waiting for a frame or a back-end record: a snap
  // came, or a pulled still made room for one.
  void WakeFillThread();
  // Back to the preview resolution after a still capture.
  void end_to_still_grab(bool flush_frame_memory);

  // First of the members, so that the configuration handed to the
  // constructor is released whichever later member fails to construct.
  const std::unique_ptr<Implcfg> configuration;

  // --- Collaborators ----------------------------------------------------------------------
  const ModelDesc& modelDesc;
  const uint64_t modelFlags;
  ICam* dev = nullptr;
  CUsb* usb = nullptr;  // null on network cameras
  PlBase* pl = nullptr;
  CIo* io = nullptr;              // null unless the device has I/O lines
  IFILTERWHEEL* wheel = nullptr;  // set on the filter wheel only

  // --- Streaming state -----------------------------------------------------------------------
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> paused{0};
  // Set when the device stopped answering; the temperature is then unknown.
  std::atomic<uint8_t> errorFlag{0};
  std::atomic<uint8_t> triggerSyncWaiting{0};
  // Thread states: 0 stopped, 1 pause requested, 2 paused, 3 running.
  ThreadState grabState;
  ThreadState fillState;
  std::atomic<uint8_t> callbackThreadRun{0};
  std::atomic<uint8_t> eventThreadRun{0};
  // Handed to the device's frame reads so that a read can be abandoned.
  RunFlag grabContinue{1};
  RunFlag stillContinue{1};
  // What ended the grab; negative for a fatal grab error.
  std::atomic<int32_t> grabEndCode{1};
  // Frames the grab thread may still read in software-trigger mode.
  std::atomic<int32_t> softwareTriggerCount{0};

  // --- Settings kept by the instance ------------------------------------------------------------
  uint32_t currentResolution;
  uint32_t currentStill = 0;
  // put_RealTime: 0, 1 or 2; the stream threads read it.
  std::atomic<int32_t> realtimeMode{0};
  // NOFRAME_TIMEOUT: 0 off, 1 automatic, else milliseconds; the grab
  // thread reads it while an option changes it.
  std::atomic<int32_t> noframeTimeout{0};
  // THREAD_PRIORITY: policy in the high 16 bits, priority in the low ones;
  // -1 not set.
  std::atomic<int32_t> threadPriority{-1};
  int32_t backendLength = 3;
  // CALLBACK_THREAD, EVENT_HARDWARE type 0: threads of the next start.
  uint8_t callbackThreadOption;
  uint8_t eventHardwareOption = 0;
  // DUMP_CFG: a stop of a running stream writes the configuration out.
  uint8_t dumpCfgAtStop = 1;
  const uint32_t maxFrameBytes;
  const uint8_t hasRealSizeTable;
  // Whether the sensor can switch to a still resolution of its own (the
  // camera class says so at construction): a model that cannot takes its
  // stills from the video at the current resolution only.
  uint8_t switchesToStillModes = 1;

  // --- Grab statistics of the current stream ---------------------------------------------------
  std::atomic<uint32_t> grabbedOk{0};
  std::atomic<uint32_t> grabRetries{0};
  std::atomic<uint32_t> grabErrors{0};
  std::atomic<uint32_t> sequenceGap{0};
  std::atomic<uint32_t> lastSequence{0xFFFFFFFFu};
  // Monotonic milliseconds of the last read attempt and the last frame.
  std::atomic<uint32_t> lastAttemptMs{0};
  std::atomic<uint32_t> lastGoodMs{0};
  std::atomic<uint16_t> focusPosition{0};
  TemperatureCache temperatureCache;

  // FRAMERATE: the fill thread's frame-rate limit.
  FrameRateLimiter frameRateLimiter;
  // HISTOGRAM: GetHistogram asks for a histogram of every frame, not one.
  std::atomic<uint8_t> histogramOption{0};
  // DDR_DEPTH: 1 keeps the camera's frame memory in real-time mode.
  int32_t ddrDepth = 0;
  // put_NoFrameRateLimit.
  std::atomic<uint8_t> noFrameRateLimit{0};
  // Orders the read-modify-writes of the engine's grouped settings (hue,
  // saturation and brightness; contrast and gamma), so that concurrent
  // setters of one group lose none of their values.
  Mutex adjustLock;

  // --- Caller callbacks
  // ----------------------------------------------------------------------------
  FrameCallbackV1 pushV1 = nullptr;
  FrameCallbackV2 pushV2 = nullptr;
  FrameCallbackV3 pushV3 = nullptr;
  PrivateFrameCallback pushPrivate = nullptr;
  BufferProviderCallback bufferProvider = nullptr;
  void* pushContext = nullptr;
  EventCallback eventCallback = nullptr;
  void* eventContext = nullptr;
  ExpoCallback expoCallback = nullptr;
  void* expoContext = nullptr;
  // The colour notifications: set on a caller's thread while a stream
  // thread may be calling the one set before, so each routine and its
  // context are written and taken together under `callbackLock`.
  Mutex callbackLock;
  CallerCallback<TempTintCallback> tempTintHook ZECAM_GUARDED_BY(callbackLock);
  CallerCallback<ChromeCallback> chromeHook ZECAM_GUARDED_BY(callbackLock);
  CallerCallback<WbGainCallback> wbGainHook ZECAM_GUARDED_BY(callbackLock);
  CallerCallback<BlackBalanceCallback> blackBalanceHook ZECAM_GUARDED_BY(callbackLock);
  template <typename Callback>
  void SetCallerCallback(CallerCallback<Callback> BaseImpl::*hook, CallerCallback<Callback> value)
      ZECAM_EXCLUDES(callbackLock) {
    MutexLock lock(callbackLock);
    this->*hook = value;
  }
  template <typename Callback>
  CallerCallback<Callback> TakeCallerCallback(CallerCallback<Callback> BaseImpl::*hook)
      ZECAM_EXCLUDES(callbackLock) {
    MutexLock lock(callbackLock);
    return this->*hook;
  }
  RawCallback rawCallback = nullptr;
  void* rawContext = nullptr;

  // --- Buffers
  // -------------------------------------------------------------------------------------
  uint8_t* pushOutput = nullptr;  // push mode's output image
  size_t pushOutputBytes = 0;
  // The four-phase mosaic conversion's scratch buffer (models with pixel
  // formats 9 or 10), a frame of the current resolution, from stream start
  // to stop; null when its allocation failed.
  uint8_t* conversionBuffer = nullptr;
  size_t conversionBytes = 0;

  // --- Queues (destroyed in the reverse order)
  // ------------------------------------------------------
  Mutex stillRequestMutex;
  std::deque<StillRequest> stillRequests ZECAM_GUARDED_BY(stillRequestMutex);
  std::mutex triggerSyncMutex;
  std::condition_variable triggerSyncCond;
  // Frames queued for the waiting TriggerSync (guarded by its mutex).
  uint32_t triggerSyncFrames = 0;
  // The back-end mutex guards the free, ready and still queues and the pool;
  // the condition tells that a record went back to the free queue.
  std::mutex backendMutex;
  std::condition_variable backendCond;
  // Free still buffers with their sizes, the most recently used first.
  std::deque<BackendRec> stillPool;
  // Finished stills waiting to be pulled; at most kStillQueueLimit.
  std::deque<BackendRec> stillQueue;
  std::deque<BackendRec> backendFree;
  std::deque<BackendRec> backendReady;
  Mutex eventQueueMutex;
  std::deque<uint32_t> eventCodes ZECAM_GUARDED_BY(eventQueueMutex);
  // Created by the start of a stream with a callback thread.
  std::unique_ptr<SyncEvent> callbackEvent;
  // read_Pipe calls in progress: Stop ends their waits, Close waits for them.
  PipeReads pipeReads;
  // Wakes the grab thread in software-trigger mode; absent on models that
  // trigger in the camera, which never wait on it.
  std::unique_ptr<SyncEvent> triggerEvent;

 protected:
  // --- Guide port ----------------------------------------------------------------------------
  HRESULT GuideWithChecks(uint32_t direction, uint32_t duration_ms) override;
  HRESULT GuidePortState() override;

 private:
  // Threads of the stream.
  void thread_grab();
  void thread_fill();
  void still_grab();
  void thread_callback();
  void thread_event();
  void ApplyThreadPriority();
  // Starts `body` on `thread`; false when the thread cannot be created.
  bool LaunchThread(std::thread& thread, StreamThread role, void (BaseImpl::*body)());
  // Ends the stream after a fatal grab result.
  void GrabError(int32_t code);
  // Lets the grab thread's reads run again after a pause, unless a stop
  // came meanwhile.
  void ReopenGrabReads();
  // The grab thread's bookkeeping of a pass without a frame.
  void NoFrameCheck(uint32_t now_ms);
  // The fill thread's steps.  FillProcessFrame is false when the frame
  // was dropped (nothing delivered, the output buffer left unused).
  bool FillProcessFrame(FrameRec* frame, void* output, void* second_output, void* raw_target,
                        bool still, BackendRec* backend);
  // One ready frame through the fill thread, a still of `request` when it
  // holds one (whose count it then takes one from); false when no frame
  // was ready or the stream is paused.
  bool FillFrame(std::optional<StillRequest>& request);
  void DeliverRawStill(FrameRec* frame, const StillRequest& request);
  void CaptureStills(const StillRequest& request);
  void FillErrorEnding();
  void DeliverRaw(FrameRec* frame);
  // Hands an image to the caller's V3, V2 or V1 push callback (the first
  // set); false when none is set.
  bool PushToCaller(const void* image, const BITMAPINFOHEADER* header,
                    const VexocamFrameInfoV3* info, int still);
  uint8_t* PushOutputBuffer(size_t bytes);
  // Bytes of a still captured at a resolution of its own: room for the
  // largest resolution in any orientation and in the widest raw format.
  size_t StillBufferBytes() const;
  // The oldest snap request, unless the still queue is full.
  std::optional<StillRequest> PopStillRequest();
  // Whether a snap request waits (the still queue's room aside).
  bool StillRequested();
  void RequeueStillRequest(const StillRequest& request);
  // Pull steps.
  HRESULT peekbuffer(std::deque<BackendRec>& queue, VexocamFrameInfoV3* info);
  HRESULT pullbuffer(std::deque<BackendRec>& queue, bool still, BackendRec* taken, void* image,
                     int32_t bits, int32_t row_pitch, VexocamFrameInfoV3* info);
  // Releases the latency hold this stream took, once.
  void ReleaseLatencyHold();
  // A stream thread could not be created.
  HRESULT ThreadFailed(const char* which);
  // Writes the device's region (single or list form) and re-sends the
  // regions of the camera's image processor.
  void WriteDeviceRoi();

  std::thread grabThread_;
  std::thread fillThread_;
  std::thread callbackThread_;
  std::thread eventThread_;
  // Events go through the callback thread while it runs.
  std::atomic<bool> callbackThreadActive_{false};
  bool latencyHeld_ = false;

  bool HasFlags(uint64_t bits) const { return (modelFlags & bits) == bits; }
  void LogDeviceVersions();
  // FirstOpen's steps.
  void RestoreControllerSettings();
  void RestorePixelFormat();
  void RestoreIoLines();
  // The EEPROM user area as the configuration reaches it.
  EepromReader EepromReaderOf();
  EepromWriter EepromWriterOf();
  // read_UART and write_UART: the checks, then the device's request or the
  // I/O object's transfer.
  template <typename Buffer>
  HRESULT UartTransfer(Buffer* buffer, int32_t length, int32_t (ICam::*device)(Buffer*, uint16_t),
                       HRESULT (CIo::*lines)(Buffer*, int32_t));
  HRESULT ReadTemperatureOnce(int16_t* tenths);
  HRESULT ResolutionIndexOf(int32_t width, int32_t height, uint32_t* index) const;
  // Frees what Stop leaves to the object's end.
  void FreeStreamBuffers();
  // Stop's steps after the threads: the pipeline stops, the configuration
  // is written back (with `write_back`, when the switch is on) and the
  // device ends its stream.
  void StopPipelineAndDevice(bool write_back);
};

}  // namespace zecam

#endif  // ZECAM_API_BASEIMPL_H
