// The device of a network camera.
//
// `GImpl` is what the camera instance and the pipeline controller see of a
// network camera: the device interface `ICam`, the controller `PlBase` and
// the I/O lines `CIo`.  It answers each operation with a command to the
// camera (queued on the record's command channel), with a value of the
// camera's information block, or with a constant.  An operation the camera
// does not list a setting for (or whose capability bit is clear) answers
// E_NOTIMPL and sends nothing.
//
// Streaming: `StartCamera` installs two hooks on the camera record and
// starts its stream receiver; the receiver's thread hands every complete
// frame to `AssembleFrame`, which copies it into a front buffer of the
// camera instance, and the manager's and receiver's threads hand events to
// `ForwardEvent`.  The record calls each hook under its own lock, so once
// `StopCamera` emptied them no hook runs or starts.
//
// After `CloseDevice` the record is gone: operations answer E_UNEXPECTED
// (queries false or 0) and nothing reads the information any more.
#ifndef ZECAM_DEVICE_GIGE_DEVICE_H
#define ZECAM_DEVICE_GIGE_DEVICE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/thread_annotations.h"
#include "device/cio.h"
#include "device/gige_command.h"
#include "device/icam.h"
#include "pipeline/plbase.h"

namespace zecam {

struct FrameRec;

namespace gige {

// Capability bits of the information's flag and option words.
constexpr uint64_t kInfoTemperature = uint64_t{1} << 10;
constexpr uint64_t kInfoTecSwitch = uint64_t{1} << 17;
constexpr uint64_t kInfoLowNoise = uint64_t{1} << 40;

// Where `AssembleFrame` placed a frame, and what it counted.
struct FrameCounts {
  std::atomic<uint64_t> short_frames{0};  // fewer bytes than the frame needs
  std::atomic<uint64_t> long_frames{0};   // more bytes than it needs
  std::atomic<uint64_t> excess_bytes{0};  // the bytes beyond, not copied
  std::atomic<uint64_t> no_buffer{0};     // dropped: no front buffer free
};

class GImpl : public ICam, public PlBase, public CIo {
 public:
  // The device of the camera `cam`, whose registered row is `row`, with
  // the controller set up for it: `frame_bytes` is a frame of the largest
  // resolution with its trailer.
  GImpl(std::shared_ptr<GCam> cam, const ModelDesc& row, Implcfg* cfg, uint32_t frame_bytes);
  ~GImpl() override;

  // --- Life cycle and streaming ----------------------------------------------
  bool IsAlive() override;
  HRESULT open(FrameBufferHook frame_buffer, FrameDoneHook frame_done) override;
  void CloseDevice() override;
  HRESULT EnableStream(bool on) override;
  HRESULT ResetDevice() override;
  // The stream start of the camera instance at resolution `index`.
  HRESULT StartCamera(uint32_t index);
  // The stream stop: the receiver ends and the record's hooks are emptied.
  void StopCamera();

  // --- Commands ----------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetExpoTimeGain(uint32_t microseconds, uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t n) override;
  void SetMode(int mode, int negated_mode) override;
  HRESULT SetLEDState(uint16_t led, uint16_t state, uint16_t period) override;
  HRESULT SetHeat(uint16_t level) override;
  HRESULT SetTEC(int on) override;
  HRESULT SetTECTarget(int target, int flag) override;
  HRESULT SetFan(uint16_t speed) override;
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT SetLowNoise(int on) override;
  HRESULT SetSharpening(uint16_t strength, uint8_t radius, uint8_t threshold) override;
  HRESULT SetDenoise(uint8_t level) override;
  HRESULT SetAePercent(uint8_t percent) override;
  HRESULT SetAntiShutter(uint8_t value) override;
  HRESULT SetGlobalResetMode(int mode) override;
  HRESULT SetTestPattern(int value) override;
  HRESULT SetTECVoltageMax(int value, int minimum) override;
  HRESULT SetSequencer(int on) override;
  HRESULT SetSequencerNumber(uint32_t n) override;
  HRESULT SetSequencerExpoTime(uint32_t slot, uint32_t microseconds) override;
  HRESULT SetSequencerExpoGain(uint32_t slot, uint16_t percent) override;
  HRESULT SetExpoPostDelay(int value) override;
  HRESULT SetExpoPreDelay(int value) override;
  HRESULT SetLinePostDelay(int value) override;
  HRESULT SetLinePreDelay(int value) override;
  HRESULT SetLightSource(uint16_t setting) override;
  HRESULT SetEventHardware(uint32_t type, int on) override;
  HRESULT SetBandwidth(uint32_t percent, int precise) override;
  HRESULT IspSetWB(const int32_t gains[3]) override;
  HRESULT IspSetBB(const uint16_t offsets[3]) override;
  HRESULT IspSetMatrix(const double matrix[9]) override;
  HRESULT IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT Pause(int pause) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(int on) override;
  HRESULT SetName(const char* name) override;

  // --- Queries -------------------------------------------------------------------
  HRESULT GetTemperature(int16_t* temperature) override;
  int GetTECVoltage() override;
  HRESULT GetCmd34Value(int* value) override;
  HRESULT GetCmd4132Value(int* value) override;
  HRESULT GetCmd4133Value(int* value) override;
  HRESULT GetGlobalResetMode(int* mode) override;
  HRESULT GetSequencer(uint8_t* on) override;
  HRESULT GetFpgaVersion(char* buffer) override;
  HRESULT GetFwVersion(char* buffer) override;
  HRESULT GetHwVersion(char* buffer) override;
  HRESULT GetProductionDate(char* buffer) override;
  HRESULT QueryName(char* name) override;
  uint16_t GetRevision() override;
  bool HasIsp() override;
  bool SkipIspGamma() override;
  bool HasFeatureBit3() override;
  bool HasFeatureBit4() override;
  bool HasExtControl() override;
  bool HasSharpening() override;
  bool HasDenoise() override;
  bool HasAePercent() override;
  bool HasAntiShutter() override;
  bool HasDelays() override;
  HRESULT IspSetGamma(const uint16_t* table, uint32_t bitdepth) override;
  HRESULT bEnableLevelRange(int on) override;
  HRESULT bWriteLevelRange(uint16_t control, const Rect* rect, const uint16_t* low,
                           const uint16_t* high) override;
  HRESULT GetEventHardware(uint32_t type) override;
  HRESULT GetSensorInfo(void* record) override;
  Rect NormalizeRoi(const Rect& roi) override;
  uint32_t GetPreciseFrameRateMax() override;
  uint32_t GetPreciseFrameRateMin() override;

  // --- Storage ---------------------------------------------------------------------
  uint32_t ReadDefect(uint8_t* buffer) override;
  int32_t ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
  int32_t WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override;
  HRESULT RwcFlash(uint32_t action, uint32_t address, uint32_t length, void* buffer) override;
  int32_t WriteUART(const uint8_t* buffer, uint16_t length) override;
  int32_t ReadUART(uint8_t* buffer, uint16_t length) override;

  // --- PlBase ------------------------------------------------------------------------
  void PlbGetTiming(int* vmin_margin, int* sensor_clock, int* vmin_max) override;
  uint32_t PlbGetTECVoltageRange() override;
  void PlbPresetDefaults(PresetRecord& record) const override;

  // --- CIo -----------------------------------------------------------------------------
  HRESULT IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) override;
  bool HasIoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) override;
  HRESULT ReadUART(uint8_t* buffer, int32_t length) override;
  HRESULT WriteUART(const uint8_t* buffer, int32_t length) override;
  HRESULT SetIoCmd8286(uint8_t value) override;

  // --- The record's hooks ------------------------------------------------------------
  // One delivered frame (the receiver's thread).
  void AssembleFrame(GPkt* const* packets, uint32_t count);
  // One event of the camera, the command channel or the receiver.
  void ForwardEvent(int32_t event, int32_t value);

  const FrameCounts& frameCounts() const { return counts_; }
  std::shared_ptr<GCam> record();

 protected:
  // Runs a hook's call into the camera instance; the camera class marks the
  // calling thread as one of the camera's own for its duration.
  virtual void AsCameraThread(const std::function<void()>& call) { call(); }

 private:
  // A share of the record, or null after CloseDevice.
  std::shared_ptr<GCam> Cam() const;
  const GPara* Para(const GCam& cam, uint32_t code) const { return cam.info().FindPara(code); }
  bool HasPara(uint32_t code) const;
  bool InfoFlag(uint64_t bit) const;
  bool OptFlag(int bit) const;
  // put / params to the record (E_UNEXPECTED without one).
  HRESULT Put(uint32_t code, uint32_t value);
  HRESULT Params(uint32_t code, const std::array<uint32_t, 4>& p);
  HRESULT PutWithPara(uint32_t code, uint32_t value);
  HRESULT Cached(uint32_t code, int32_t* value);
  HRESULT CopyText(char* out, size_t size, std::string GCamInfo::*field);
  HRESULT StartStreamOf(GCam& cam);
  // Reports the end of the stream (once per start) and ends the receiver.
  void EndStream(uint32_t event);

  FrameBufferHook frameBufferHook_;
  FrameDoneHook frameDoneHook_;
  mutable Mutex camMutex_;
  // Holding a share keeps the record's information alive while it is read.
  std::shared_ptr<GCam> cam_ ZECAM_GUARDED_BY(camMutex_);
  std::atomic<bool> streamEnded_{false};
  // Set while this device's hooks are on the record (StartCamera to
  // StopCamera).  Only then is the record's stream this device's: a device
  // refused as a duplicate neither stops nor switches it.
  std::atomic<bool> hooksInstalled_{false};
  FrameCounts counts_;
};

}  // namespace gige
}  // namespace zecam

#endif  // ZECAM_DEVICE_GIGE_DEVICE_H
