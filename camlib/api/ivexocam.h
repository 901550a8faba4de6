// The interfaces of a camera object.
//
// Every open camera is one object behind the handle that the flat C layer
// hands out.  Its primary interface `IVexocam` carries every operation the C
// layer reaches, in one fixed order; six companion interfaces give smaller
// views of the same object (still resolutions, serial number and model name,
// internal queries, presets, versions, the guide port), each found through
// `QueryInterface` with its own interface id.  `VexocamImplCallback` is how
// the pipeline and the device tell the camera object that something changed.
//
// Companion slots behave like the primary slot of the same name, so a camera
// class overrides an operation once and every interface sees it.  The one
// exception is the guide port: `IVexocamST4` pulses the port directly and
// reports "idle" as 1, while the primary operations check their arguments,
// open the device first and report "busy" as 1.
//
// Reference counting is nominal (AddRef and Release answer 2): a camera
// object lives from its open until Close, whatever its callers count.
#ifndef ZECAM_API_IVEXOCAM_H
#define ZECAM_API_IVEXOCAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/hresult.h"
#include "api/rect.h"
#include "api/zecam.h"
#include "pipeline/pl_hooks.h"
#include "pipeline/preset.h"

namespace zecam {

// A 16-byte interface identifier, compared byte for byte.
struct InterfaceId {
  uint8_t bytes[16];
};

inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// 00000000-0000-0000-C000-000000000046, the identifier every caller of such
// objects knows.
constexpr InterfaceId kIidUnknown = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The library's own identifiers; only code inside the library uses them.
constexpr InterfaceId kIidVexocam = {{0xd9, 0x74, 0xdc, 0x13, 0x41, 0xf8, 0x42, 0x3a, 0xaf, 0x6b,
                                      0x0a, 0xee, 0xea, 0x6c, 0x11, 0xe1}};
constexpr InterfaceId kIidVexocamStillImage = {{0x3c, 0x0f, 0xee, 0xbb, 0xfd, 0x08, 0x41, 0x3e,
                                                0x9d, 0x48, 0x18, 0xbf, 0x80, 0x89, 0x81, 0x50}};
constexpr InterfaceId kIidVexocamSerialNumber = {{0xaf, 0x6b, 0x63, 0x89, 0x0d, 0x6d, 0x4c, 0x36,
                                                  0x96, 0x48, 0x2b, 0x4f, 0x90, 0x0c, 0xf3, 0xb6}};
constexpr InterfaceId kIidVexocamInternal = {{0x3b, 0xdf, 0x1a, 0x76, 0x10, 0xc2, 0x46, 0x7a, 0xbc,
                                              0xe1, 0x72, 0x3c, 0x47, 0x87, 0x48, 0xf2}};
constexpr InterfaceId kIidVexocamPreset = {{0x2a, 0x7b, 0x2f, 0xf3, 0x69, 0x71, 0x41, 0x03, 0x80,
                                            0xcc, 0x34, 0xef, 0x55, 0x3c, 0xed, 0x2f}};
constexpr InterfaceId kIidVexocamVersion = {{0x18, 0xe3, 0x41, 0x93, 0xd5, 0xea, 0x48, 0x90, 0x93,
                                             0xa0, 0xb9, 0xee, 0xb4, 0x29, 0xcf, 0xe5}};
constexpr InterfaceId kIidVexocamST4 = {{0x7a, 0xfa, 0x56, 0xaa, 0xf9, 0xd5, 0x4b, 0x22, 0xa1, 0x0c,
                                         0xf3, 0xc5, 0x17, 0x20, 0x97, 0xf8}};

// Sizes of the callers' text buffers, terminator included.
constexpr size_t kVersionBytes = 17;        // firmware, hardware and FPGA versions
constexpr size_t kSerialNumberBytes = 33;   // the 32-byte information block and a NUL
constexpr size_t kProductionDateBytes = 9;  // YYYYMMDD
constexpr size_t kModelNameBytes = 64;

// --- Caller callbacks ----------------------------------------------------------

using ExpoCallback = void (*)(void* context);
using ChromeCallback = void (*)(void* context);
using TempTintCallback = void (*)(int32_t temperature, int32_t tint, void* context);
using WbGainCallback = void (*)(const int32_t gains[3], void* context);
using BlackBalanceCallback = void (*)(const uint16_t offsets[3], void* context);
// Camera events (frame ready, still ready, errors, ...).
using EventCallback = void (*)(uint32_t event, void* context);
// Push delivery of a finished image; `still` is 1 for a still image.  A
// null image tells that the stream ended with an error.
using FrameCallbackV1 = void (*)(const void* image, const BITMAPINFOHEADER* header, int still,
                                 void* context);
using FrameCallbackV2 = void (*)(const void* image, const VexocamFrameInfoV2* info, int still,
                                 void* context);
using FrameCallbackV3 = void (*)(const void* image, const VexocamFrameInfoV3* info, int still,
                                 void* context);
using PrivateFrameCallback = void (*)(const void* image, const BITMAPINFOHEADER* header, int still,
                                      const void* raw_copy, const void* second_output,
                                      const VexocamFrameInfoV3* info, int pixel_format,
                                      uint32_t fourcc, const void* request, void* context);
// Asked for the buffers of the next image (kind 0 video, 1 still); a null
// output drops the frame.
using BufferProviderCallback = void (*)(int kind, void** output, void** raw_copy,
                                        void** second_output, void* context);
// Every raw frame: data, its region record (null for the whole frame), the
// raw pixel format.
using RawCallback = void (*)(const void* data, const void* region, int pixel_format, void* context);
// Progress of a firmware programming step in percent.
using ProgressCallback = void (*)(uint32_t percent, void* context);

// --- Interfaces -----------------------------------------------------------------

class IUnknown {
 public:
  // `out` receives the interface (or null); S_OK, E_NOINTERFACE, or
  // E_POINTER for a null `out`.
  virtual HRESULT QueryInterface(const InterfaceId& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The primary interface.  Results are HRESULT codes, except where a comment
// says the answer is the value itself.
class IVexocam : public IUnknown {
 public:
  virtual HRESULT put_Size(int32_t width, int32_t height) = 0;
  virtual HRESULT get_Size(int32_t* width, int32_t* height) = 0;
  virtual HRESULT put_eSize(uint32_t index) = 0;
  virtual HRESULT get_eSize(uint32_t* index) = 0;
  virtual HRESULT LevelRangeAuto() = 0;
  virtual HRESULT GetHistogram(HistogramCallback callback, void* context) = 0;
  virtual HRESULT put_ExpoCallback(ExpoCallback callback, void* context) = 0;
  virtual HRESULT get_AutoExpoEnable(int32_t* enable) = 0;
  virtual HRESULT put_AutoExpoEnable(int32_t enable) = 0;
  virtual HRESULT get_AutoExpoTarget(uint16_t* target) = 0;
  virtual HRESULT put_AutoExpoTarget(uint16_t target) = 0;
  virtual HRESULT AwbInit(WbGainCallback callback, void* context) = 0;
  virtual HRESULT put_AuxRect(const Rect* rect) = 0;
  virtual HRESULT get_AuxRect(Rect* rect) = 0;
  virtual HRESULT put_AuxRectShow(int32_t show) = 0;
  virtual HRESULT get_AuxRectShow(int32_t* show) = 0;
  virtual HRESULT put_VignetEnable(int32_t enable) = 0;
  virtual HRESULT get_VignetEnable(int32_t* enable) = 0;
  virtual HRESULT put_VignetAmount(double amount) = 0;
  virtual HRESULT get_VignetAmount(double* amount) = 0;
  virtual HRESULT put_VignetMidPoint(double mid_point) = 0;
  virtual HRESULT get_VignetMidPoint(double* mid_point) = 0;
  virtual HRESULT put_WhiteBalanceGain(const int32_t gains[3]) = 0;
  virtual HRESULT get_WhiteBalanceGain(int32_t gains[3]) = 0;
  virtual HRESULT put_Hue(int32_t hue) = 0;
  virtual HRESULT get_Hue(int32_t* hue) = 0;
  virtual HRESULT put_Saturation(int32_t saturation) = 0;
  virtual HRESULT get_Saturation(int32_t* saturation) = 0;
  virtual HRESULT put_Brightness(int32_t brightness) = 0;
  virtual HRESULT get_Brightness(int32_t* brightness) = 0;
  virtual HRESULT get_ExpoTime(uint32_t* microseconds) = 0;
  virtual HRESULT put_ExpoTime(uint32_t microseconds) = 0;
  virtual HRESULT get_ExpoAGain(uint16_t* percent) = 0;
  virtual HRESULT put_ExpoAGain(uint16_t percent) = 0;
  virtual HRESULT put_LevelRange(const uint16_t low[4], const uint16_t high[4]) = 0;
  virtual HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) = 0;
  virtual HRESULT get_Contrast(int32_t* contrast) = 0;
  virtual HRESULT put_Contrast(int32_t contrast) = 0;
  virtual HRESULT get_Gamma(int32_t* gamma) = 0;
  virtual HRESULT put_Gamma(int32_t gamma) = 0;
  virtual HRESULT get_Chrome(int32_t* chrome) = 0;
  virtual HRESULT put_Chrome(int32_t chrome) = 0;
  virtual HRESULT get_VFlip(int32_t* flip) = 0;
  virtual HRESULT put_VFlip(int32_t flip) = 0;
  virtual HRESULT get_HFlip(int32_t* flip) = 0;
  virtual HRESULT put_HFlip(int32_t flip) = 0;
  virtual HRESULT put_Speed(uint16_t level) = 0;
  virtual HRESULT get_Speed(uint16_t* level) = 0;
  // The model's highest speed level.
  virtual HRESULT get_MaxSpeed() = 0;
  virtual HRESULT put_HZ(int32_t mode) = 0;
  virtual HRESULT get_HZ(int32_t* mode) = 0;
  virtual HRESULT put_Mode(int32_t skip) = 0;
  virtual HRESULT get_Mode(int32_t* skip) = 0;
  virtual HRESULT put_ChromeCallback(ChromeCallback callback, void* context) = 0;
  virtual HRESULT get_ExpTimeRange(uint32_t* min, uint32_t* max, uint32_t* def) = 0;
  virtual HRESULT get_ExpoAGainRange(uint16_t* min, uint16_t* max, uint16_t* def) = 0;
  // The number of preview resolutions.
  virtual HRESULT get_ResolutionNumber() = 0;
  virtual HRESULT get_Resolution(uint32_t index, int32_t* width, int32_t* height) = 0;
  virtual HRESULT put_TempTint(int32_t temperature, int32_t tint) = 0;
  virtual HRESULT get_TempTint(int32_t* temperature, int32_t* tint) = 0;
  virtual HRESULT put_VignetAmountInt(int32_t amount) = 0;
  virtual HRESULT get_VignetAmountInt(int32_t* amount) = 0;
  virtual HRESULT put_VignetMidPointInt(int32_t mid_point) = 0;
  virtual HRESULT get_VignetMidPointInt(int32_t* mid_point) = 0;
  virtual HRESULT AwbOnce(TempTintCallback callback, void* context) = 0;
  virtual HRESULT put_AWBAuxRect(const Rect* rect) = 0;
  virtual HRESULT get_AWBAuxRect(Rect* rect) = 0;
  virtual HRESULT put_AEAuxRect(const Rect* rect) = 0;
  virtual HRESULT get_AEAuxRect(Rect* rect) = 0;
  // S_OK for a monochrome model, S_FALSE for a colour one.
  virtual HRESULT get_MonoMode() = 0;
  virtual HRESULT put_MaxAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) = 0;
  virtual HRESULT get_RealExpoTime(uint32_t* microseconds) = 0;
  // The model's largest bit depth.
  virtual HRESULT get_MaxBitDepth() = 0;
  virtual HRESULT get_BitDepth(int32_t* wide) = 0;
  virtual HRESULT put_BitDepth(int32_t wide) = 0;
  // Tenths of a degree Celsius.
  virtual HRESULT get_Temperature(int16_t* temperature) = 0;
  virtual HRESULT put_Temperature(int16_t target) = 0;
  virtual HRESULT put_Roi(uint32_t x_offset, uint32_t y_offset, uint32_t width,
                          uint32_t height) = 0;
  virtual HRESULT get_Roi(uint32_t* x_offset, uint32_t* y_offset, uint32_t* width,
                          uint32_t* height) = 0;
  virtual HRESULT get_Fan(uint16_t* speed) = 0;
  virtual HRESULT put_Fan(int32_t speed) = 0;
  virtual HRESULT get_TEC(int32_t* on) = 0;
  virtual HRESULT put_TEC(int32_t on) = 0;
  virtual HRESULT get_ResolutionRatio(uint32_t index, int32_t* numerator, int32_t* denominator) = 0;
  virtual HRESULT get_TECTarget(int32_t* target) = 0;
  virtual HRESULT put_TECTarget(int32_t target) = 0;
  // Restarts the device read allows for one frame.
  virtual HRESULT get_Field() = 0;
  virtual HRESULT get_PixelSize(uint32_t index, float* x, float* y) = 0;
  // The model's highest fan speed.
  virtual HRESULT get_FanMaxSpeed() = 0;
  virtual HRESULT get_FrameRate(uint32_t* frames, uint32_t* milliseconds, uint32_t* total) = 0;
  virtual HRESULT put_Option(uint32_t code, int32_t value) = 0;
  virtual HRESULT get_Option(uint32_t code, int32_t* value) = 0;
  virtual HRESULT put_Linear(const uint8_t* table8, const uint16_t* table16) = 0;
  virtual HRESULT put_Curve(const uint8_t* table8, const uint16_t* table16) = 0;
  virtual HRESULT put_ColorMatrix(const double matrix[9]) = 0;
  virtual HRESULT put_InitWBGain(const uint16_t gains[3]) = 0;
  virtual HRESULT put_BlackBalance(const uint16_t offsets[3]) = 0;
  virtual HRESULT get_BlackBalance(uint16_t offsets[3]) = 0;
  virtual HRESULT AbbOnce(BlackBalanceCallback callback, void* context) = 0;
  virtual HRESULT put_ABBAuxRect(const Rect* rect) = 0;
  virtual HRESULT get_ABBAuxRect(Rect* rect) = 0;
  virtual HRESULT get_PixelFormat(int32_t* format) = 0;
  virtual HRESULT put_PixelFormat(int32_t format) = 0;
  virtual HRESULT FfcOnce() = 0;
  virtual HRESULT get_FfcStatus(int32_t* status) = 0;
  virtual HRESULT put_FfcStatus(int32_t status) = 0;
  virtual HRESULT IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) = 0;
  virtual HRESULT DfcOnce() = 0;
  virtual HRESULT get_DfcStatus(int32_t* status) = 0;
  virtual HRESULT put_DfcStatus(int32_t status) = 0;
  virtual HRESULT put_RealTime(int32_t mode) = 0;
  virtual HRESULT get_RealTime(int32_t* mode) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT put_Negative(int32_t negative) = 0;
  virtual HRESULT get_Negative(int32_t* negative) = 0;
  virtual HRESULT put_LEDState(uint16_t led, uint16_t state, uint16_t period) = 0;
  virtual HRESULT read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) = 0;
  virtual HRESULT write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) = 0;
  virtual HRESULT read_UART(uint8_t* buffer, int32_t length) = 0;
  virtual HRESULT write_UART(const uint8_t* buffer, int32_t length) = 0;
  virtual HRESULT DfcExport(const char* path) = 0;
  virtual HRESULT DfcImport(const char* path) = 0;
  virtual HRESULT FfcExport(const char* path) = 0;
  virtual HRESULT FfcImport(const char* path) = 0;
  virtual HRESULT read_Pipe(uint32_t pipe, void* buffer, uint32_t length) = 0;
  virtual HRESULT write_Pipe(uint32_t pipe, const void* buffer, uint32_t length) = 0;
  virtual HRESULT feed_Pipe(uint32_t pipe) = 0;
  virtual HRESULT get_MaxAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) = 0;
  virtual HRESULT put_MinAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) = 0;
  virtual HRESULT get_MinAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) = 0;
  virtual HRESULT get_AfParam(VexocamAfParam* param) = 0;
  // The size of the delivered image.
  virtual HRESULT get_FinalSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT put_LevelRangeV2(uint16_t mode, const Rect* region, const uint16_t low[4],
                                   const uint16_t high[4]) = 0;
  virtual HRESULT get_LevelRangeV2(uint16_t* mode, Rect* region, uint16_t low[4],
                                   uint16_t high[4]) = 0;
  virtual HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) = 0;
  virtual HRESULT Trigger(uint16_t count) = 0;
  virtual HRESULT get_ModelFlags(uint64_t* flags) = 0;
  virtual HRESULT put_RoiN(const uint32_t* x_offsets, const uint32_t* y_offsets,
                           const uint32_t* widths, const uint32_t* heights, uint32_t count) = 0;
  virtual HRESULT StartPushModeV3(FrameCallbackV1 v1, FrameCallbackV2 v2, FrameCallbackV3 v3,
                                  PrivateFrameCallback private_callback,
                                  BufferProviderCallback buffer_provider, void* context,
                                  EventCallback event_callback, void* event_context,
                                  int32_t start_paused) = 0;
  virtual HRESULT Stop() = 0;
  // Stops the camera and destroys the object; the handle is gone after it.
  virtual void Close() = 0;
  virtual HRESULT SnapR(uint32_t index, uint32_t count, uint32_t mode, void* reserved) = 0;
  virtual HRESULT Pause(int32_t pause, int32_t device_too) = 0;
  virtual HRESULT PullImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                          VexocamFrameInfoV2* info) = 0;
  virtual HRESULT PullStillImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                               VexocamFrameInfoV2* info) = 0;
  virtual HRESULT put_RoiMode(int32_t mode, uint32_t a, uint32_t b) = 0;
  virtual HRESULT get_RoiMode(int32_t* mode, uint32_t* a, uint32_t* b) = 0;
  virtual HRESULT get_ColorMatrixDefault(double matrix[9]) = 0;
  virtual HRESULT get_InitWBGainDefault(int32_t gains[3]) = 0;
  virtual void put_RawCallback(RawCallback callback, void* context) = 0;
  virtual void put_HistogramCallback(RawHistogramCallback callback, void* context) = 0;
  virtual HRESULT put_Demosaic(DemosaicCallback callback, void* context) = 0;
  // direction 0 to 3, or 4 to stop; duration in milliseconds.
  virtual HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration_ms) = 0;
  // 1 while a guide pulse runs.
  virtual HRESULT ST4PlusGuideState() = 0;
  virtual void put_NoFrameRateLimit(int32_t no_limit) = 0;
  virtual HRESULT get_SensorTiming(int32_t* vmin_margin, int32_t* sensor_clock,
                                   int32_t* vmin_max) = 0;
  virtual HRESULT write_FlashPage(const void* data, int32_t length, int32_t page) = 0;
  virtual HRESULT query_FlashBusy() = 0;
  virtual HRESULT put_FlashMode(int32_t mode) = 0;
  virtual HRESULT reset_Device() = 0;
  virtual HRESULT read_FlashPage(void* buffer, int32_t length, int32_t page) = 0;
  virtual HRESULT erase_FlashSector(uint32_t sector) = 0;
  // One raw vendor request; direction 0 host to device, else device to
  // host.  With `scramble` the value and index are scrambled as the
  // camera's register requests are.
  virtual HRESULT DllVenReq(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t value,
                            uint16_t index, void* data, uint16_t length, uint32_t* transferred) = 0;
  virtual HRESULT reboot_Device() = 0;
  // S_OK when the camera sharpens in hardware, else S_FALSE.
  virtual HRESULT query_SoftSharpening() = 0;
  virtual HRESULT update_Firmware(int32_t mode, const uint8_t* image, uint32_t length,
                                  ProgressCallback progress, void* context) = 0;
  virtual HRESULT get_FrameStat(uint32_t* window_frames, uint32_t* window_ms,
                                uint32_t* total_frames, uint32_t* window_delivered,
                                uint32_t* total_delivered) = 0;
  // 1 when the device lacks feature bit 4.
  virtual HRESULT query_NoFeature4() = 0;
  virtual HRESULT get_SensorInfo(void* record) = 0;
  virtual HRESULT query_VidPid(uint16_t* vid, uint16_t* pid) = 0;
  virtual HRESULT set_Name(const char* name) = 0;
  virtual HRESULT query_Name(char* name) = 0;
  virtual HRESULT dump_to_file(const char* path) = 0;
  virtual HRESULT PullImageV3(void* image, int32_t bits, int32_t row_pitch,
                              VexocamFrameInfoV3* info) = 0;
  virtual HRESULT PullStillImageV3(void* image, int32_t bits, int32_t row_pitch,
                                   VexocamFrameInfoV3* info) = 0;
  virtual const VexocamModelV2* query_Model() = 0;
  // The device's feature bit 3 (0 or 1).
  virtual HRESULT query_Feature3() = 0;
  virtual HRESULT put_CfgFlag(int32_t flag) = 0;
  virtual HRESULT rwc_Flash(uint32_t action, uint32_t address, uint32_t length, void* buffer) = 0;
  virtual HRESULT TriggerSync(uint32_t timeout_ms, void* image, int32_t bits, int32_t row_pitch,
                              VexocamFrameInfoV3* info) = 0;

 protected:
  ~IVexocam() = default;
};

class IVexocamStillImage : public IUnknown {
 public:
  virtual HRESULT put_StillSize(int32_t width, int32_t height) = 0;
  virtual HRESULT get_StillSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT put_eStillSize(uint32_t index) = 0;
  virtual HRESULT get_eStillSize(uint32_t* index) = 0;
  // The number of still resolutions.
  virtual HRESULT get_StillResolutionNumber() = 0;
  virtual HRESULT get_StillResolution(uint32_t index, int32_t* width, int32_t* height) = 0;

 protected:
  ~IVexocamStillImage() = default;
};

class IVexocamSerialNumber : public IUnknown {
 public:
  // kSerialNumberBytes; always terminated.
  virtual HRESULT get_SerialNumber(char* serial) = 0;
  // kModelNameBytes.
  virtual HRESULT get_ModelName(char* name) = 0;

 protected:
  ~IVexocamSerialNumber() = default;
};

class IVexocamInternal : public IUnknown {
 public:
  // The frame-rate figure of the current resolution.
  virtual HRESULT get_MaxFrameRate() = 0;
  virtual HRESULT get_ResMaxFrameRate(uint32_t index) = 0;
  // `count` histograms (bit 0: one frame only) of processed frames.
  virtual HRESULT GetHistogramEx(HistogramCallback callback, void* context, uint32_t count) = 0;
  virtual HRESULT put_ModeExpoTime(int32_t trigger_mode, uint32_t microseconds) = 0;
  virtual HRESULT get_ModeExpoTime(int32_t trigger_mode, uint32_t* microseconds) = 0;
  virtual HRESULT put_PipelineFlags(int32_t flags) = 0;
  virtual HRESULT get_PipelineFlags(int32_t* flags) = 0;

 protected:
  ~IVexocamInternal() = default;
};

class IVexocamPreset : public IUnknown {
 public:
  // The number of presets.
  virtual HRESULT get_PresetCount() = 0;
  // 64 bytes.
  virtual HRESULT get_PresetName(char* name) = 0;
  virtual HRESULT get_Preset(uint32_t index, PresetRecord* record) = 0;
  // `settings` goes to the capture step unchanged.
  virtual HRESULT add_Preset(const char* name, const void* settings) = 0;
  // -1: the defaults.
  virtual HRESULT apply_Preset(int32_t index) = 0;
  virtual HRESULT update_Preset(uint32_t index, const void* settings) = 0;
  virtual HRESULT put_Presets(const PresetRecord* records, uint32_t count) = 0;

 protected:
  ~IVexocamPreset() = default;
};

// Notifications from the pipeline and the device.
class VexocamImplCallback {
 public:
  virtual void OnExpoChanged() = 0;
  virtual void OnTempTintChanged(int32_t temperature, int32_t tint) = 0;
  virtual void OnWbGainChanged(const int32_t gains[3]) = 0;
  virtual void OnChromeChanged() = 0;
  virtual void OnBlackBalanceChanged(const uint16_t offsets[3]) = 0;
  virtual void OnFfcDone() = 0;
  virtual void OnDfcDone() = 0;

 protected:
  ~VexocamImplCallback() = default;
};

class IVexocamVersion : public IUnknown {
 public:
  // Text outputs of kVersionBytes; always terminated.
  virtual HRESULT get_FwVersion(char* version) = 0;
  virtual HRESULT get_HwVersion(char* version) = 0;
  // kProductionDateBytes.
  virtual HRESULT get_ProductionDate(char* date) = 0;
  virtual HRESULT get_FpgaVersion(char* version) = 0;
  virtual HRESULT get_Revision(uint16_t* revision) = 0;

 protected:
  ~IVexocamVersion() = default;
};

// The guide port on its own: pulses without argument checks and without
// opening the device; the state answers 1 while the port is idle.
class IVexocamST4 : public IUnknown {
 public:
  virtual HRESULT ST4PlusGuide(uint32_t direction, uint32_t duration_ms) = 0;
  virtual HRESULT ST4PlusGuideState() = 0;

 protected:
  ~IVexocamST4() = default;
};

}  // namespace zecam

#endif  // ZECAM_API_IVEXOCAM_H
