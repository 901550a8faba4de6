// The device interface below a camera instance.
//
// Everything that has to reach camera hardware (sensor timing, exposure,
// gain, trigger, region of interest, cooling, the on-camera ISP, EEPROM,
// pipes, UART, guide port, names) is one virtual operation of `ICam`.  The
// camera instance and the pipeline controller hold an `ICam` and never talk
// to libusb or sockets themselves.  Two families implement it: the USB
// transport `CUsb` (with the sensor helpers and one class per model below
// it) and the GigE device.
//
// The operations keep one fixed order; an implementation overrides only
// what its hardware has.  The bodies here are the answers of a device that
// lacks the feature: E_NOTIMPL for setters and device queries, 0 ("no") for
// the capability queries whose names begin with "Has", and no effect for the
// few operations that callers run unconditionally.  A caller that must know
// whether a device "overrides" an operation (the focus and digital-gain
// options) treats an E_NOTIMPL answer as "not overridden".
#ifndef ZECAM_DEVICE_ICAM_H
#define ZECAM_DEVICE_ICAM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/hresult.h"
#include "api/rect.h"
#include "api/zecam.h"

namespace zecam {

class Implcfg;
struct FrameRec;  // a raw front buffer of the camera instance
namespace gige {
struct GPkt;  // one received GigE stream packet
}

// Hooks that a camera instance without a grab thread hands to its device at
// open: the first gives the frame buffer to fill for a frame of `count`
// packets (null when none is free), the second takes it back filled (ok 1)
// or failed (ok 0).
using FrameBufferHook = std::function<FrameRec*(gige::GPkt** packets, uint32_t count)>;
using FrameDoneHook = std::function<void(FrameRec* frame, uint8_t ok)>;

// A keep-running flag of the camera instance that device waits poll; the
// instance clears it from another thread to end them.
using RunFlag = std::atomic<uint8_t>;

// Receives device events (event codes of the camera instance).
using DeviceEventHook = std::function<void(uint32_t event)>;

// Event raised after a region of interest went to the device.
constexpr uint32_t kEventRoiWritten = 11;

class ICam {
 public:
  ICam() = default;
  ICam(const ICam&) = delete;
  ICam& operator=(const ICam&) = delete;
  virtual ~ICam();

  // --- Life cycle and streaming --------------------------------------------
  // 1 when the device can be talked to now.
  virtual bool IsAlive() = 0;
  virtual HRESULT open(FrameBufferHook frame_buffer, FrameDoneHook frame_done);
  virtual void CloseDevice();
  virtual HRESULT EnableStream(bool on);
  virtual HRESULT ResetDevice() = 0;

  // --- Exposure, speed, defects, formats -----------------------------------
  virtual HRESULT SetExpoTime(uint32_t microseconds);
  virtual HRESULT SetExpoGain(uint16_t percent);
  virtual HRESULT SetExpoTimeGain(uint32_t microseconds, uint16_t percent);
  virtual HRESULT SetSpeed(uint16_t level);
  // Reads the camera's defect-table block into `buffer` (131072 bytes);
  // answers the bytes placed, 0 when there is none.
  virtual uint32_t ReadDefect(uint8_t* buffer) = 0;
  // First register writes once the stream runs.
  virtual HRESULT firstpush();
  // Restarts the bulk frame read allows for one frame.
  virtual int GetField();
  // 0 = 8-bit readout, 1 = wide readout.
  virtual void SetPixelFormat(int wide);
  virtual void SetPixelFormatIndex(uint8_t format);
  // Fills the device's part of a sensor-information record (32 bytes).
  virtual HRESULT GetSensorInfo(void* record) = 0;
  virtual void ApplyTriggerMode();
  // n: 0 stops, 0xFFFF runs continuously, else a frame count.
  virtual HRESULT Trigger(uint16_t n);

  // --- Region of interest --------------------------------------------------
  // Writes `roi` (or the device's current region when null).
  virtual HRESULT bWriteRoi(const Rect* roi);
  // Aligns a region to the sensor's units; the all-zero region is kept as
  // the full frame by devices whose sensor takes no region.
  virtual Rect NormalizeRoi(const Rect& roi) = 0;
  // List form: `real` is the enclosing window, `list` the `count` regions.
  virtual HRESULT bWriteRoi(const Rect& real, const Rect* list, uint32_t count);
  // Several regions at once; answers the enclosing window.
  virtual HRESULT SetRoiN(const Rect* list, uint32_t count, Rect* window);

  // --- LED, EEPROM, flash, identity ----------------------------------------
  virtual HRESULT SetLEDState(uint16_t led, uint16_t state, uint16_t period) = 0;
  // Both answer the bytes transferred or a negative HRESULT.
  virtual int32_t ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) = 0;
  virtual HRESULT RwcFlash(uint32_t action, uint32_t address, uint32_t length, void* buffer);
  virtual uint16_t GetRevision() = 0;
  // Text outputs: the production date needs 9 bytes, the versions 17.
  virtual HRESULT GetProductionDate(char* buffer);
  virtual HRESULT GetFwVersion(char* buffer) = 0;
  virtual HRESULT GetHwVersion(char* buffer) = 0;
  virtual HRESULT GetFpgaVersion(char* buffer);

  // --- Sensor and cooling controls -----------------------------------------
  virtual void SetMode(int mode, int negated_mode);
  virtual HRESULT SetHeat(uint16_t level);
  virtual HRESULT SetTEC(int on);
  // Target in 0.1 degrees Celsius.
  virtual HRESULT SetTECTarget(int target, int flag);
  virtual HRESULT SetFan(uint16_t speed);
  virtual HRESULT SetCG(int level, int flag);
  virtual HRESULT SetBlackLevel(uint16_t level);
  // Signed temperature in 0.1 degrees Celsius.
  virtual HRESULT GetTemperature(int16_t* temperature);
  virtual HRESULT SetLowNoise(int on);
  virtual HRESULT SetHighFullwell(int on);

  // --- On-camera ISP -------------------------------------------------------
  virtual HRESULT IspSetWB(const int32_t gains[3]) = 0;
  virtual HRESULT IspSetBB(const uint16_t offsets[3]) = 0;
  virtual HRESULT IspSetMatrix(const double matrix[9]) = 0;
  // x, width, y counted from the bottom, height.
  virtual HRESULT IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
  virtual HRESULT IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
  virtual HRESULT IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
  // `table` holds 2^bitdepth entries.
  virtual HRESULT IspSetGamma(const uint16_t* table, uint32_t bitdepth) = 0;
  virtual bool HasIsp() = 0;

  // --- Frame memory ----------------------------------------------------------
  virtual HRESULT Pause(int pause) = 0;
  virtual HRESULT DdrFlush() = 0;
  virtual HRESULT DdrRealtime(int on) = 0;

  // --- Precise frame rate, bandwidth, sharpening, denoise ------------------
  virtual uint32_t GetPreciseFrameRateMax();
  virtual uint32_t GetPreciseFrameRateMin();
  virtual HRESULT SetBandwidth(uint32_t percent, int precise);
  virtual bool SkipIspGamma();
  virtual bool HasSharpening();
  virtual HRESULT SetSharpening(uint16_t strength, uint8_t radius, uint8_t threshold);
  virtual bool HasDenoise();
  virtual HRESULT SetDenoise(uint8_t level);
  virtual bool HasReload();
  virtual HRESULT Reload(int value);
  // Sequencer and extended trigger.
  virtual bool HasExtControl();
  virtual bool HasFeatureBit4();
  // The device measures brightness itself and takes time and gain together.
  virtual bool HasAePercent();
  virtual HRESULT SetAePercent(uint8_t percent);
  virtual bool HasAntiShutter();
  virtual HRESULT SetAntiShutter(uint8_t value);
  virtual bool HasDelays();
  virtual HRESULT SetExpoPostDelay(int value);
  virtual HRESULT SetExpoPreDelay(int value);
  virtual HRESULT SetLinePostDelay(int value);
  virtual HRESULT SetLinePreDelay(int value);
  virtual bool HasFeatureBit3();
  virtual HRESULT GetCmd34Value(int* value);
  virtual HRESULT SetGlobalResetMode(int mode);
  // Negative when unsupported.
  virtual HRESULT GetGlobalResetMode(int* mode);

  // --- Sequencer -------------------------------------------------------------
  virtual HRESULT GetSequencer(uint8_t* on);
  virtual HRESULT SetSequencer(int on);
  // n from 1 to 255; the base only resizes the two sequencer arrays.
  virtual HRESULT SetSequencerNumber(uint32_t n);
  virtual HRESULT SetSequencerExpoTime(uint32_t slot, uint32_t microseconds);
  virtual HRESULT SetSequencerExpoGain(uint32_t slot, uint16_t percent);

  // --- Heartbeat, hardware events, test pattern ------------------------------
  virtual HRESULT GetHeartbeat(int* value);
  virtual HRESULT SetHeartbeat(int value);
  // 0 or 1, or a negative HRESULT.
  virtual HRESULT GetEventHardware(uint32_t type) = 0;
  virtual HRESULT SetEventHardware(uint32_t type, int on) = 0;
  virtual HRESULT SetTestPattern(int value) = 0;

  // --- Hardware level range --------------------------------------------------
  virtual HRESULT bEnableLevelRange(int on) = 0;
  // Consulted before the level-range table is written: a device that needs
  // them fills two 32-bit words for the window and answers true.
  virtual bool LevelRangeHook(const Rect& window, uint32_t width, uint32_t words[2]);
  // Alignment of the level-range window.
  virtual int GetRoiAlign();
  // control: callers pass 0xFFFF; rect null means the device's level-range
  // rectangle; low and high (four entries: R, G, B, luminance) may be null.
  virtual HRESULT bWriteLevelRange(uint16_t control, const Rect* rect, const uint16_t* low,
                                   const uint16_t* high) = 0;
  virtual HRESULT GetCmd4132Value(int* value);
  virtual HRESULT GetCmd4133Value(int* value);
  // The raw voltage word, or -1 on failure (E_NOTIMPL when absent).
  virtual int GetTECVoltage();
  virtual HRESULT SetTECVoltageMax(int value, int minimum);
  virtual HRESULT SetLightSource(uint16_t setting);

  // --- Name stored in the camera ---------------------------------------------
  virtual HRESULT SetName(const char* name);
  // `name` receives at most 63 characters and a NUL (64 bytes).
  virtual HRESULT QueryName(char* name);

  // --- Pipes and UART --------------------------------------------------------
  virtual HRESULT FeedPipe(uint32_t pipe);
  // Reads until data arrive or `keep_waiting` turns 0; bytes or HRESULT.
  virtual int32_t ReadPipe(uint32_t pipe, void* buffer, uint32_t length,
                           const RunFlag* keep_waiting);
  virtual int32_t WritePipe(uint32_t pipe, const void* buffer, uint32_t length);
  virtual int32_t WriteUART(const uint8_t* buffer, uint16_t length);
  virtual int32_t ReadUART(uint8_t* buffer, uint16_t length);

  // --- Guide port, focus, digital gain ---------------------------------------
  // direction 0 to 3 (or 4: stop), duration in milliseconds.
  virtual HRESULT St4Guide(uint32_t direction, uint32_t duration_ms);
  // 1 while a pulse runs, else 0.
  virtual int St4GuideState();
  virtual HRESULT SetFocusPos(int value);
  virtual HRESULT SetAfZone(int value);
  virtual HRESULT GetFocusPos(int* value);
  virtual HRESULT GetAfZone(int* value);
  virtual HRESULT GetAf39(int* value);
  virtual HRESULT SetAfMode(int value);
  virtual HRESULT GetAfMode(int* value);
  virtual uint16_t CheckFocusPos();
  virtual HRESULT GetDigitalGain(int* value);
  virtual HRESULT SetDigitalGain(int value);

  // Raises `event` through the event hook when one is installed.
  void RaiseEvent(uint32_t event);

  // --- State shared by the callers and both families -------------------------
  // Software binning setting: low nibble the factor, high nibble the mode;
  // 1 means no binning.
  uint8_t binning = 1;
  // Binning code of the device: bit 7 averaging, low bits the factor 1..8.
  uint8_t device_binning = 1;
  // Set while the camera is in a trigger mode (0 = video mode).
  uint8_t trigger_mode = 0;
  // Set when the next restart of the stream must program the current
  // resolution again (after a factory reset cleared the region).
  uint8_t full_restart = 0;
  // External trigger (mode 2) with the extended-control mark (TRIGGER 3).
  uint8_t trigger_ext_mark = 0;
  // The last frame-memory real-time state the instance applied.
  uint8_t realtime = 0;
  // Frame read gives up after this many ms without a packet; 0 = none.
  // The grab thread reads it while the NOPACKET_TIMEOUT option changes it.
  std::atomic<int32_t> nopacket_timeout_ms{0};
  // E_UNEXPECTED until the device is opened and again after it is closed,
  // the open error after a failed open, not negative while usable.
  HRESULT HrOpen = E_UNEXPECTED;
  // Set when a region change waits for the device.
  uint8_t roi_pending = 0;
  Rect level_range_rect;
  // The region as requested and as `NormalizeRoi` aligned it.
  Rect roi;
  Rect roi_normalized;
  // The regions of the multi-region setter.
  std::vector<Rect> roi_list;
  // The sequencer's exposure times and gains of entries 1 onwards (entry 0
  // is the live exposure).
  std::vector<uint32_t> sequencer_expo_times;
  std::vector<uint16_t> sequencer_expo_gains;
  // The delays last taken by the device (EXPOSURE_PRE_DELAY and the three
  // other delay options).
  int32_t expo_pre_delay = 0;
  int32_t expo_post_delay = 0;
  int32_t line_pre_delay = 0;
  int32_t line_post_delay = 0;
  DeviceEventHook event_hook;
  // The pipeline controller's current resolution index.
  uint8_t* res_index = nullptr;
  // The model's public description (capability flags, resolutions); null
  // for the temporary devices of the name exports.
  const VexocamModelV2* model = nullptr;
  // The open parameters ("updatefw", "zerocopy"); not owned, may be null.
  Implcfg* cfg = nullptr;

 protected:
  uint64_t ModelFlags() const { return model ? model->flag : 0; }
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_ICAM_H
