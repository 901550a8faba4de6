// The network camera's device: life cycle, streaming, commands, queries,
// frame assembly and events.

#include "device/gige_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/frame_records.h"
#include "api/log.h"
#include "device/gige_protocol.h"
#include "device/gige_stream.h"
#include "pipeline/pixel_format.h"

namespace zecam::gige {
namespace {

// Drives one network camera by turning device calls into commands on a shared camera record,
// answering queries from that record's information or cached values, and building frames from
// received packets. Nearly every operation takes its own share of the record through Cam(), so
// closing the device on another thread cannot free it mid-call. StartCamera must come before
// streaming: it installs the hooks through which packets reach AssembleFrame and events reach
// ForwardEvent. EnableStream then switches the stream with the hooks left in place, and StopCamera
// removes them. Each frame record obtained from the buffer hook is handed back once through the
// done hook, with 1 for a complete frame and 0 for a failed one.
constexpr uint64_t Bit(int n) { return uint64_t{1} << n; }

// Event codes the camera instance reports to the caller.
constexpr uint32_t kEventStreamError = 0x80;
// Raised when the record reports silence; receive errors and oversized data raise
// kEventStreamError instead.
constexpr uint32_t kEventCameraGone = 0x81;
// Codes from here up stay inside the library.
constexpr uint32_t kFirstPrivateEvent = 0x1000000;

// Start value for a temperature read. It lies below kTemperatureFloor, so a read that succeeds
// without storing anything still ends in E_FAIL.
constexpr int32_t kTemperatureUnread = -2732;
constexpr int32_t kTemperatureFloor = -2730;

// Setting codes.
enum : uint32_t {
  // One code serves as the key for the listed setting (FindPara), the command (put) and the cached
  // value (GetCached), so changing a number here moves the gate, the command and the query
  // together.
  kCodeReset = 3,
  kCodePause = 8,
  kCodeExpoTime = 11,
  kCodeExpoGain = 12,
  kCodeSpeed = 15,
  kCodeBlackLevel = 18,
  kCodeCg = 19,
  kCodeSharpening = 20,
  kCodeDenoise = 21,
  kCodeLowNoise = 22,
  kCodeGlobalReset = 23,
  kCodeAePercent = 24,
  kCodeMode = 25,
  kCodeAntiShutter = 26,
  kCodeLed = 27,
  kCodeHeat = 32,
  kCodeLightSource = 33,
  kCodeTestPattern = 38,
  kCodeDdrFlush = 42,
  kCodeDdrRealtime = 43,
  kCodeAwbRect = 44,
  kCodeAeRect = 45,
  kCodeAbbRect = 46,
  kCodeExpoTimeGain = 47,
  kCodeIspWb = 48,
  kCodeIspBb = 49,
  kCodeIspMatrix = 50,
  kCodeEventHardware = 51,
  kCodeBandwidth = 4112,
  kCodePrecise = 4113,
  kCodeFan = 4124,
  kCodeTec = 4125,
  kCodeTecTarget = 4126,
  kCodeTecVoltage = 4127,
  kCodeTriggerMode = 8232,
  kCodeTrigger = 8233,
  kCodeExpoPostDelay = 8272,
  kCodeExpoPreDelay = 8273,
  kCodeLinePreDelay = 8274,
  kCodeLinePostDelay = 8275,
  kCodeSequencer = 8276,
  kCodeSequencerNumber = 8277,
  kCodeSequencerTime = 8278,
  kCodeSequencerGain = 8279,
};

// Model flag bits the gates read.
constexpr uint64_t kModelCgBits = Bit(26) | Bit(35);
// These bits are tested against the model row's flags (PlBase::ModelFlags), not against the flag
// word the camera itself reports, which InfoFlag reads.
constexpr uint64_t kModelBandwidth = Bit(38);
constexpr uint64_t kModelEventHardware = Bit(42);
constexpr uint64_t kModelLight = Bit(43);
constexpr uint64_t kModelBlack = Bit(22);
constexpr uint64_t kModelHeater = Bit(39);

// Values for kLocalWaitPercent, which goes to the receiver and not to the camera: 100 for any
// non-zero trigger mode, 1 for video.
constexpr uint32_t kTriggerWaitPercent = 100;
constexpr uint32_t kVideoWaitPercent = 1;

// Exposure range of a camera that lists no exposure setting.
constexpr uint32_t kExpoMinDefault = 100;
constexpr uint32_t kExpoMaxDefault = 1000000;
constexpr uint32_t kExpoDefault = 10000;
constexpr uint32_t kTriggerModeExpo = 5000000;

}  // namespace

// PlbConstruct sets up the controller from the row first; the exposure and gain limits are then
// narrowed to what the camera lists. The row is kept by pointer (ICam::model), so it must outlive
// the device.
GImpl::GImpl(std::shared_ptr<GCam> cam, const ModelDesc& row, Implcfg* cfg, uint32_t frame_bytes)
    : cam_(std::move(cam)) {
  const GCamInfo& info = cam_->info();
  PlbConstruct(row, cfg, info.bayer, 1, frame_bytes);
  device = this;
  ICam::model = &row.pub;
  // A pointer, not a copy: a later change of resolutionIndex is seen through res_index at once.
  res_index = &resolutionIndex;
  // The camera's own ranges: exposure (setting 11), gain (12); the speed
  // default came with the row (setting 15).
  expoMin = kExpoMinDefault;
  expoMax = kExpoMaxDefault;
  expoTime = kExpoDefault;
  if (const GPara* p = info.FindPara(kCodeExpoTime)) {
    // Each bound is raised to at least 1 before the unsigned cast, so a negative value cannot
    // become a huge one. The maximum is then raised to the minimum, because std::clamp requires
    // low <= high. A listed min 50, max 20, default 5 gives the range 50..50 and an exposure of
    // 50.
    expoMin = static_cast<uint32_t>(std::max(p->min, 1));
    expoMax = std::max(static_cast<uint32_t>(std::max(p->max, 1)), expoMin);
    expoTime = std::clamp(static_cast<uint32_t>(std::max(p->def, 0)), expoMin, expoMax);
  }
  videoModeTime = expoTime;
  triggerModeTime = kTriggerModeExpo;
  if (info.FindPara(kCodeExpoGain)) {
    // The auto exposure limits only ever shrink here: a maximum above the row's or a minimum below
    // it is pulled in, and narrower limits stay as they are. Gain is limited only when the camera
    // lists a gain setting; the time limits below are checked in either case.
    if (aeMaxGain > row.gain_max) aeMaxGain = row.gain_max;
    if (aeMinGain < row.gain_min) aeMinGain = row.gain_min;
  }
  if (aeMaxTime > expoMax) aeMaxTime = expoMax;
  if (aeMinTime < expoMin) aeMinTime = expoMin;
}

GImpl::~GImpl() {
  // Must come first: until the record's hooks are emptied, the receiver's thread can still call
  // AssembleFrame, which uses both of the functions cleared below.
  StopCamera();
  frameDoneHook_ = nullptr;
  frameBufferHook_ = nullptr;
}

// Copies the pointer under the lock and releases the lock on return, so callers talk to the camera
// without holding camMutex_. Two calls in one method may differ if CloseDevice runs between them,
// so each result needs its own null check.
std::shared_ptr<GCam> GImpl::Cam() const {
  MutexLock lock(camMutex_);
  return cam_;
}

std::shared_ptr<GCam> GImpl::record() { return Cam(); }

// False both for an unlisted setting and for a closed device. Callers that must tell the two apart
// ask Cam() afterwards and choose E_NOTIMPL or E_UNEXPECTED.
bool GImpl::HasPara(uint32_t code) const {
  const std::shared_ptr<GCam> cam = Cam();
  return cam && cam->info().FindPara(code) != nullptr;
}

bool GImpl::InfoFlag(uint64_t bit) const {
  const std::shared_ptr<GCam> cam = Cam();
  return cam && (cam->info().flag & bit) != 0;
}

bool GImpl::OptFlag(int bit) const {
  const std::shared_ptr<GCam> cam = Cam();
  return cam && ((cam->info().optflag >> bit) & 1) != 0;
}

// Codes from kLocalFirst up are receiver switches. While this device has no hooks installed they
// are dropped and answered with S_OK, so callers can send them at any time without disturbing a
// stream another device runs on the same record.
HRESULT GImpl::Put(uint32_t code, uint32_t value) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  // The receiver switches belong to the device that streams.
  if (code >= kLocalFirst && !hooksInstalled_.load()) return S_OK;
  return cam->put(code, value);
}

HRESULT GImpl::Params(uint32_t code, const std::array<uint32_t, 4>& p) {
  const std::shared_ptr<GCam> cam = Cam();
  return cam ? cam->PutParams(code, p, false) : E_UNEXPECTED;
}

// The gate for optional settings: a code the camera does not list returns E_NOTIMPL before
// anything is sent. Plain Put has no such check.
HRESULT GImpl::PutWithPara(uint32_t code, uint32_t value) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  if (!cam->info().FindPara(code)) return E_NOTIMPL;
  return cam->put(code, value);
}

HRESULT GImpl::Cached(uint32_t code, int32_t* value) {
  const std::shared_ptr<GCam> cam = Cam();
  return cam ? cam->GetCached(code, value) : E_UNEXPECTED;
}

// --- Life cycle and streaming ----------------------------------------------------------

bool GImpl::IsAlive() {
  // The difference is compared as a signed number, so a packet stamped just after the clock was
  // read gives a small negative age and counts as alive. An age of exactly kSilenceMs is still
  // alive.
  const std::shared_ptr<GCam> cam = Cam();
  return cam &&
         static_cast<int32_t>(GigeNowMs() - cam->lastRx()) <= static_cast<int32_t>(kSilenceMs);
}

HRESULT GImpl::open(FrameBufferHook frame_buffer, FrameDoneHook frame_done) {
  // Both hooks are stored before the record is checked, so they are set even when open fails. They
  // must be in place before StartCamera, since AssembleFrame calls them from the receiver's
  // thread.
  frameBufferHook_ = std::move(frame_buffer);
  frameDoneHook_ = std::move(frame_done);
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  const std::string& ip = cam->info().ip;
  ZLOG_DEBUG("%s: ip = %s", "open", ip.c_str());
  std::vector<uint8_t> reply;
  // The reply's content is not used; only the result of the exchange decides whether the open
  // succeeded.
  const HRESULT hr = cam->QueryParams(kCodeOpen, {}, &reply);
  if (Failed(hr))
    ZLOG_ERROR("%s: err, hr = 0x%08x, ip = %s", "open", static_cast<unsigned>(hr), ip.c_str());
  return hr;
}

void GImpl::CloseDevice() {
  // Runs before the lock is taken because StopCamera itself locks camMutex_ through Cam(), and
  // before the reset because it needs the record to stop the stream and empty the hooks.
  StopCamera();
  MutexLock lock(camMutex_);
  cam_.reset();
}

HRESULT GImpl::StartStreamOf(GCam& cam) {
  const Rect& r = roi_normalized;
  // The region is passed as corner coordinates, not as position and size; all zeros stands for the
  // full frame, as in GetPreciseFrameRateMax.
  const int32_t region[4] = {r.left, r.top, r.right, r.bottom};
  return cam.StartStream(resolutionIndex, PlbIsWide() ? 1 : 0, region);
}

HRESULT GImpl::StartCamera(uint32_t index) {
  // Prepares the pipeline for this resolution before any packet can arrive. It runs even if the
  // start is then refused. The index is narrowed to 8 bits.
  InitPipeLineStep1(static_cast<uint8_t>(index));
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  // Three signs of a stream already in use: this device's hooks are installed, the record already
  // has a receiver, or the record refuses new hooks. The tests run in that order, so hooks are
  // offered only when the first two are clear. The lambdas capture a bare this, which is why
  // StopCamera has to empty them before the device goes away.
  if (hooksInstalled_.load() || cam->engine() ||
      !cam->InstallHooks([this](GPkt* const* p, uint32_t n) { AssembleFrame(p, n); },
                         [this](int32_t event, int32_t value) { ForwardEvent(event, value); })) {
    ZLOG_DEBUG("%s: duplicated, ip = %s", "start", cam->info().ip.c_str());
    return E_BUSY;
  }
  // Both flags are set before the stream starts, since an event may arrive at once: a stale
  // streamEnded_ would make EndStream swallow it. If the stream start fails the hooks stay
  // installed, and StopCamera removes them.
  hooksInstalled_.store(true);
  streamEnded_.store(false);
  return StartStreamOf(*cam);
}

void GImpl::StopCamera() {
  const std::shared_ptr<GCam> cam = Cam();
  // A device without installed hooks returns here, so a repeated stop does nothing and a device
  // refused with E_BUSY cannot end the stream of the one that holds the record.
  if (!cam || !hooksInstalled_.load()) return;
  cam->StopStream();
  cam->ClearHooks();
  hooksInstalled_.store(false);
}

HRESULT GImpl::EnableStream(bool on) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  // S_FALSE is a success code: nothing was switched because this device does not own the stream.
  // The hooks stay installed either way, so the stream can be turned off and on again without
  // StartCamera.
  if (!hooksInstalled_.load()) return S_FALSE;
  if (!on) return cam->StopStream();
  return StartStreamOf(*cam);
}

HRESULT GImpl::ResetDevice() { return Put(kCodeReset, 1); }

// --- Commands ------------------------------------------------------------------------------

HRESULT GImpl::SetExpoTime(uint32_t microseconds) { return Put(kCodeExpoTime, microseconds); }
HRESULT GImpl::SetExpoGain(uint16_t percent) { return Put(kCodeExpoGain, percent); }

HRESULT GImpl::SetExpoTimeGain(uint32_t microseconds, uint16_t percent) {
  return Params(kCodeExpoTimeGain, {microseconds, percent, 0, 0});
}

HRESULT GImpl::SetSpeed(uint16_t level) { return Put(kCodeSpeed, level); }

void GImpl::ApplyTriggerMode() {
  // Tells the receiver first, then the camera, so the receiver has its new wait value before the
  // camera changes mode. Neither result is reported.
  Put(kLocalWaitPercent, trigger_mode ? kTriggerWaitPercent : kVideoWaitPercent);
  Put(kCodeTriggerMode, trigger_mode);
}

HRESULT GImpl::Trigger(uint16_t n) { return Put(kCodeTrigger, n); }

// Both arguments are ignored; the value sent is the stored readoutMode, so it has to be updated
// before this call.
void GImpl::SetMode(int, int) { Put(kCodeMode, readoutMode); }

HRESULT GImpl::SetLEDState(uint16_t led, uint16_t state, uint16_t period) {
  if (!HasPara(kCodeLed)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  return Params(kCodeLed, {led, state, period, 0});
}

HRESULT GImpl::SetHeat(uint16_t level) { return PutWithPara(kCodeHeat, level); }

HRESULT GImpl::SetTEC(int on) {
  if (!Cam()) return E_UNEXPECTED;
  // Gated by a capability bit in the camera's flag word instead of a listed setting, as are
  // SetLowNoise and GetTemperature.
  if (!InfoFlag(kInfoTecSwitch)) return E_NOTIMPL;
  return Put(kCodeTec, static_cast<uint32_t>(on));
}

HRESULT GImpl::SetTECTarget(int target, int) {
  return PutWithPara(kCodeTecTarget, static_cast<uint32_t>(target));
}

HRESULT GImpl::SetFan(uint16_t speed) { return PutWithPara(kCodeFan, speed); }

HRESULT GImpl::SetCG(int level, int) {
  // One of the two bits is enough to pass.
  if (!(PlBase::ModelFlags() & kModelCgBits)) return E_NOTIMPL;
  return Put(kCodeCg, static_cast<uint32_t>(level));
}

HRESULT GImpl::SetBlackLevel(uint16_t level) { return PutWithPara(kCodeBlackLevel, level); }

HRESULT GImpl::SetLowNoise(int) {
  if (!Cam()) return E_UNEXPECTED;
  if (!InfoFlag(kInfoLowNoise)) return E_NOTIMPL;
  // Sends the controller's stored low noise value, not the argument, so that value must be set
  // first.
  return Put(kCodeLowNoise, PL_GetLowNoise());
}

HRESULT GImpl::SetSharpening(uint16_t strength, uint8_t radius, uint8_t threshold) {
  // Packs three values into one word: strength in bits 0-15, radius in 16-23, threshold in 24-31.
  // Strength 100, radius 2 and threshold 1 give 0x01020064.
  return PutWithPara(kCodeSharpening,
                     uint32_t{strength} | uint32_t{radius} << 16 | uint32_t{threshold} << 24);
}

HRESULT GImpl::SetDenoise(uint8_t level) { return PutWithPara(kCodeDenoise, level); }
HRESULT GImpl::SetAePercent(uint8_t percent) { return PutWithPara(kCodeAePercent, percent); }
HRESULT GImpl::SetAntiShutter(uint8_t value) { return PutWithPara(kCodeAntiShutter, value); }

HRESULT GImpl::SetGlobalResetMode(int mode) {
  return PutWithPara(kCodeGlobalReset, static_cast<uint32_t>(mode));
}

HRESULT GImpl::SetTestPattern(int value) {
  return PutWithPara(kCodeTestPattern, static_cast<uint32_t>(value));
}

HRESULT GImpl::SetTECVoltageMax(int value, int) {
  return PutWithPara(kCodeTecVoltage, static_cast<uint32_t>(value));
}

HRESULT GImpl::SetSequencer(int on) {
  return PutWithPara(kCodeSequencer, static_cast<uint32_t>(on));
}

HRESULT GImpl::SetSequencerNumber(uint32_t n) {
  // The number, time and gain of the sequencer all depend on the sequencer switch being listed;
  // their own codes are not looked up.
  if (!HasPara(kCodeSequencer)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  const HRESULT hr = Put(kCodeSequencerNumber, n);
  if (Failed(hr)) return hr;
  // The base class learns the number only after the command was accepted, so a failed send leaves
  // its state unchanged.
  return ICam::SetSequencerNumber(n);
}

HRESULT GImpl::SetSequencerExpoTime(uint32_t slot, uint32_t microseconds) {
  if (!HasPara(kCodeSequencer)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  return Params(kCodeSequencerTime, {slot, microseconds, 0, 0});
}

HRESULT GImpl::SetSequencerExpoGain(uint32_t slot, uint16_t percent) {
  if (!HasPara(kCodeSequencer)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  return Params(kCodeSequencerGain, {slot, percent, 0, 0});
}

namespace {

// Shared by the four delay setters. HasDelays is true when at least one of the four delays is
// listed, so one listed delay opens all of them. The record is fetched again afterwards and
// checked, as the device may be closed in between.
template <typename Device>
HRESULT DelaySetter(Device& device, uint32_t code, int value) {
  if (!device.HasDelays()) return device.record() ? E_NOTIMPL : E_UNEXPECTED;
  const std::shared_ptr<GCam> cam = device.record();
  return cam ? cam->put(code, static_cast<uint32_t>(value)) : E_UNEXPECTED;
}

}  // namespace

HRESULT GImpl::SetExpoPostDelay(int value) { return DelaySetter(*this, kCodeExpoPostDelay, value); }
HRESULT GImpl::SetExpoPreDelay(int value) { return DelaySetter(*this, kCodeExpoPreDelay, value); }
HRESULT GImpl::SetLinePostDelay(int value) { return DelaySetter(*this, kCodeLinePostDelay, value); }
HRESULT GImpl::SetLinePreDelay(int value) { return DelaySetter(*this, kCodeLinePreDelay, value); }

HRESULT GImpl::SetLightSource(uint16_t setting) {
  // Two gates: the model row must have the light bit and the camera must list the setting.
  if (!(PlBase::ModelFlags() & kModelLight)) return E_NOTIMPL;
  return PutWithPara(kCodeLightSource, setting);
}

HRESULT GImpl::SetEventHardware(uint32_t type, int on) {
  if (!(PlBase::ModelFlags() & kModelEventHardware)) return E_NOTIMPL;
  return Params(kCodeEventHardware, {type, static_cast<uint32_t>(on), 0, 0});
}

HRESULT GImpl::SetBandwidth(uint32_t percent, int with_precise) {
  if (!(PlBase::ModelFlags() & kModelBandwidth)) return E_NOTIMPL;
  const HRESULT hr = Put(kCodeBandwidth, percent);
  if (!with_precise) return hr;
  const HRESULT second = Put(kCodePrecise, precise.load());
  // A positive success code such as S_FALSE is turned into S_OK; failures are negative and pass
  // through unchanged.
  return second > 0 ? S_OK : second;
}

HRESULT GImpl::IspSetWB(const int32_t gains[3]) {
  // Signed gains keep their bit pattern in the unsigned words: -5 is sent as 0xFFFFFFFB.
  return Params(kCodeIspWb, {static_cast<uint32_t>(gains[0]), static_cast<uint32_t>(gains[1]),
                             static_cast<uint32_t>(gains[2]), 0});
}

HRESULT GImpl::IspSetBB(const uint16_t offsets[3]) {
  return Params(kCodeIspBb, {offsets[0], offsets[1], offsets[2], 0});
}

HRESULT GImpl::IspSetMatrix(const double matrix[9]) {
  const std::shared_ptr<GCam> cam = Cam();
  // Hands over the nine doubles as one block of 72 raw bytes, so the caller's array must hold all
  // nine.
  return cam ? cam->PutBytes(kCodeIspMatrix, matrix, 9 * sizeof(double)) : E_UNEXPECTED;
}

HRESULT GImpl::IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) {
  return Params(kCodeAwbRect, {x, width, y, height});
}

HRESULT GImpl::IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) {
  return Params(kCodeAeRect, {x, width, y, height});
}

HRESULT GImpl::IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) {
  return Params(kCodeAbbRect, {x, width, y, height});
}

HRESULT GImpl::Pause(int pause) {
  const auto state = static_cast<uint32_t>(pause);
  // The receiver is switched before the camera, and its result is dropped; the caller gets the
  // camera's answer. DdrFlush and DdrRealtime work the same way.
  Put(kLocalPause, state);
  return Put(kCodePause, state);
}

HRESULT GImpl::DdrFlush() {
  Put(kLocalFlush, 0);
  return Put(kCodeDdrFlush, 1);
}

HRESULT GImpl::DdrRealtime(int on) {
  Put(kLocalWaitPercent, on ? 0 : 1);
  return Put(kCodeDdrRealtime, on ? 1 : 0);
}

HRESULT GImpl::SetName(const char* name) {
  if (!name) return E_POINTER;
  const std::shared_ptr<GCam> cam = Cam();
  // The text with its terminator.
  return cam ? cam->PutBytes(kCodeSetName, name, std::strlen(name) + 1) : E_UNEXPECTED;
}

// --- Queries -----------------------------------------------------------------------------

HRESULT GImpl::GetTemperature(int16_t* temperature) {
  // The checks run in a fixed order: closed device, missing capability, null pointer. A caller can
  // therefore probe for support with a null pointer and gets E_NOTIMPL or E_POINTER. The output is
  // written only on success.
  if (!Cam()) return E_UNEXPECTED;
  if (!InfoFlag(kInfoTemperature)) return E_NOTIMPL;
  if (!temperature) return E_POINTER;
  int32_t value = kTemperatureUnread;
  const HRESULT hr = Cached(kCodeTemperature, &value);
  if (Failed(hr)) return hr;
  if (value <= kTemperatureFloor) return E_FAIL;
  *temperature = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
  return S_OK;
}

int GImpl::GetTECVoltage() {
  int32_t value = 0;
  // There is no error channel here: a failed read and a negative value both come back as 0.
  if (Failed(Cached(kCodeTecVoltage, &value))) return 0;
  return std::max(value, 0);
}

HRESULT GImpl::GetCmd34Value(int* value) {
  if (!value) return E_POINTER;
  return Cached(kCodeCmd34, value);
}

HRESULT GImpl::GetCmd4132Value(int* value) {
  if (!value) return E_POINTER;
  return Cached(kCodeCmd4132, value);
}

HRESULT GImpl::GetCmd4133Value(int* value) {
  if (!value) return E_POINTER;
  return Cached(kCodeCmd4133, value);
}

HRESULT GImpl::GetGlobalResetMode(int* mode) {
  if (!HasPara(kCodeGlobalReset)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  if (!mode) return E_POINTER;
  return Cached(kCodeGlobalReset, mode);
}

HRESULT GImpl::GetSequencer(uint8_t* on) {
  if (!HasPara(kCodeSequencer)) return Cam() ? E_NOTIMPL : E_UNEXPECTED;
  if (!on) return E_POINTER;
  int32_t value = 0;
  const HRESULT hr = Cached(kCodeSequencer, &value);
  if (Failed(hr)) return hr;
  *on = value != 0 ? 1 : 0;
  return S_OK;
}

// Copies one text field of the camera's information, chosen by member pointer. snprintf cuts a
// long text and still ends it with a zero byte, so size 17 holds at most 16 characters. The
// caller's buffer must really have size bytes.
HRESULT GImpl::CopyText(char* out, size_t size, std::string GCamInfo::*field) {
  if (!out) return E_POINTER;
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  std::snprintf(out, size, "%s", (cam->info().*field).c_str());
  return S_OK;
}

// The caller's buffers: 17 bytes for versions, 9 for the date, 64 for names.
HRESULT GImpl::GetFpgaVersion(char* buffer) { return CopyText(buffer, 17, &GCamInfo::fpgaver); }
HRESULT GImpl::GetFwVersion(char* buffer) { return CopyText(buffer, 17, &GCamInfo::fwver); }
HRESULT GImpl::GetHwVersion(char* buffer) { return CopyText(buffer, 17, &GCamInfo::hwver); }
HRESULT GImpl::GetProductionDate(char* buffer) { return CopyText(buffer, 9, &GCamInfo::pdate); }
HRESULT GImpl::QueryName(char* name) { return CopyText(name, 64, &GCamInfo::dispname); }

uint16_t GImpl::GetRevision() {
  const std::shared_ptr<GCam> cam = Cam();
  return cam ? cam->info().ver : 0;
}

bool GImpl::HasIsp() { return OptFlag(2); }
bool GImpl::SkipIspGamma() { return OptFlag(1); }
bool GImpl::HasFeatureBit3() { return OptFlag(3); }
bool GImpl::HasFeatureBit4() { return OptFlag(4); }

bool GImpl::HasExtControl() {
  const std::shared_ptr<GCam> cam = Cam();
  return cam && cam->info().ioctrol != 0;
}

bool GImpl::HasSharpening() { return HasPara(kCodeSharpening); }
bool GImpl::HasDenoise() { return HasPara(kCodeDenoise); }
bool GImpl::HasAePercent() { return HasPara(kCodeAePercent); }
bool GImpl::HasAntiShutter() { return HasPara(kCodeAntiShutter); }

bool GImpl::HasDelays() {
  return HasPara(kCodeExpoPostDelay) || HasPara(kCodeExpoPreDelay) || HasPara(kCodeLinePreDelay) ||
         HasPara(kCodeLinePostDelay);
}

// This call and the three after it report success without sending anything or touching their
// arguments.
HRESULT GImpl::IspSetGamma(const uint16_t*, uint32_t) { return S_OK; }
HRESULT GImpl::bEnableLevelRange(int) { return S_OK; }
HRESULT GImpl::bWriteLevelRange(uint16_t, const Rect*, const uint16_t*, const uint16_t*) {
  return S_OK;
}
HRESULT GImpl::GetEventHardware(uint32_t) { return S_OK; }

// Fills 28 bytes: received and lost as 64-bit counts at offsets 0 and 8, then total frames,
// discarded and acknowledged as 32-bit words at 16, 20 and 24. memcpy spares the caller any
// alignment rule. The return value is the acknowledged count, not a status; without a running
// receiver it is 0 and the record stays untouched.
HRESULT GImpl::GetSensorInfo(void* record) {
  const std::shared_ptr<GCam> cam = Cam();
  const std::shared_ptr<GEng> engine = cam ? cam->engine() : nullptr;
  if (!engine || !record) return S_OK;
  auto* out = static_cast<uint8_t*>(record);
  const uint64_t recv = engine->recv(), lost = engine->lost();
  const uint32_t words[3] = {engine->totalFrame(), engine->discard(), engine->ack()};
  std::memcpy(out, &recv, 8);
  std::memcpy(out + 8, &lost, 8);
  std::memcpy(out + 16, words, sizeof words);
  return static_cast<HRESULT>(words[2]);
}

Rect GImpl::NormalizeRoi(const Rect& roi) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return roi;
  const GCamInfo& info = cam->info();
  // The four factors are the alignment steps of left, top, right and bottom. Left and top are
  // rounded down and right and bottom up, so the region grows and never loses requested pixels:
  // with a step of 8, left 13 becomes 8 and right 101 becomes 104. Steps of 2 or less are skipped.
  const int32_t fl = info.roifactor[0], ft = info.roifactor[1];
  const int32_t fr = info.roifactor[2], fb = info.roifactor[3];
  Rect r = roi;
  if (fl > 2) r.left -= r.left % fl;
  if (ft > 2) r.top -= r.top % ft;
  if (fr > 2 && r.right % fr != 0) r.right = (r.right / fr + 1) * fr;
  if (fb > 2 && r.bottom % fb != 0) r.bottom = (r.bottom / fb + 1) * fb;
  int32_t width = 0, height = 0;
  if (resolutionIndex < info.res.size()) {
    width = static_cast<int32_t>(info.res[resolutionIndex].width);
    height = static_cast<int32_t>(info.res[resolutionIndex].height);
  }
  // An all-zero region means the full frame and becomes the size of the current resolution.
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return Rect{0, 0, width, height};
  const int32_t mw = info.roimin[0], mh = info.roimin[1];
  // Widens a region below the minimum towards the side with more room. With minimum 64 and width
  // 1000, 10..30 becomes 10..74, while 980..1000 has no room on the right and becomes 936..1000.
  // The height is treated alike.
  if (mw > 2 && r.right - r.left < mw) {
    if (r.left < width - r.right)
      r.right = r.left + mw;
    else
      r.left = r.right - mw;
  }
  if (mh > 2 && r.bottom - r.top < mh) {
    if (r.top < height - r.bottom)
      r.bottom = r.top + mh;
    else
      r.top = r.bottom - mh;
  }
  return r;
}

uint32_t GImpl::GetPreciseFrameRateMin() {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam || resolutionIndex >= cam->info().res.size()) return ICam::GetPreciseFrameRateMin();
  const GCamInfo& info = cam->info();
  // The line time depends on the pixel width: entry 0 for narrow, entry 1 for wide pixels.
  const uint64_t line_time = info.res[resolutionIndex].extra[PlbIsWide() ? 1 : 0];
  const uint64_t divisor = line_time * info.vminmax;
  if (divisor == 0) return ICam::GetPreciseFrameRateMin();
  // Adding 1 after the integer division keeps the result above the true quotient: clock 1000000
  // and divisor 300000 give 3 + 1 = 4. A zero divisor has already gone to the base class.
  return static_cast<uint32_t>(info.sensorclock / divisor + 1);
}

uint32_t GImpl::GetPreciseFrameRateMax() {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam || resolutionIndex >= cam->info().res.size()) return ICam::GetPreciseFrameRateMax();
  const GCamInfo& info = cam->info();
  const GResolution& res = info.res[resolutionIndex];
  const uint64_t line_time = res.extra[PlbIsWide() ? 1 : 0];
  // A non-zero third entry fixes the line count whatever the region; otherwise it is the margin
  // plus the region's height, or the full height for an all-zero region.
  uint64_t lines = res.extra[2];
  if (lines == 0) {
    const Rect& r = roi_normalized;
    const bool full = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    lines = uint64_t{info.vminmargin} +
            (full ? res.height : static_cast<uint64_t>(std::max(r.bottom - r.top, 0)));
  }
  // Less bandwidth stretches the line time, which is then rounded up to an even number and capped
  // at 0xFFFE. A line time of 500 at 80 percent gives 625, then 626. A bandwidth of 0 counts as 1,
  // which avoids dividing by zero.
  uint64_t t = line_time * 100 / std::max<uint32_t>(bandwidth, 1);
  t = t <= 0xFFFE ? (t + 1) / 2 * 2 : 0xFFFE;
  const uint64_t divisor = lines * t;
  if (divisor == 0) return ICam::GetPreciseFrameRateMax();
  return static_cast<uint32_t>(info.sensorclock / divisor);
}

// --- PlBase ----------------------------------------------------------------------------

void GImpl::PlbGetTiming(int* vmin_margin, int* sensor_clock, int* vmin_max) {
  const std::shared_ptr<GCam> cam = Cam();
  // One 64-bit word carries two values: the margin in the low half and the sensor clock in the
  // high half. A closed device yields zeros, and null output pointers are skipped.
  const uint64_t aux1 = cam ? cam->info().aux1 : 0;
  if (vmin_margin) *vmin_margin = static_cast<int>(static_cast<uint32_t>(aux1));
  if (sensor_clock) *sensor_clock = static_cast<int>(static_cast<uint32_t>(aux1 >> 32));
  if (vmin_max) *vmin_max = cam ? static_cast<int>(cam->info().aux2) : 0;
}

uint32_t GImpl::PlbGetTECVoltageRange() {
  const std::shared_ptr<GCam> cam = Cam();
  const GPara* p = cam ? cam->info().FindPara(kCodeTecVoltage) : nullptr;
  if (!p) return 0;
  // Maximum in the upper 16 bits, minimum in the lower: 10 to 500 gives 0x01F4000A. The mask stops
  // a negative minimum from spilling into the maximum. An unlisted setting gives 0.
  return static_cast<uint32_t>(p->max) << 16 | (static_cast<uint32_t>(p->min) & 0xFFFF);
}

void GImpl::PlbPresetDefaults(PresetRecord& record) const {
  // The base fills the whole record first; the three fields below then replace its values with the
  // camera's listed defaults. A field is 0 if the model bit is clear, the setting is not listed or
  // the device is closed.
  PlBase::PlbPresetDefaults(record);
  const uint64_t flags = PlBase::ModelFlags();
  const std::shared_ptr<GCam> cam = Cam();
  const auto def = [&](uint32_t code) -> int32_t {
    const GPara* p = cam ? cam->info().FindPara(code) : nullptr;
    return p ? p->def : 0;
  };
  namespace pf = preset_field;
  PresetPut<uint16_t>(record, pf::kBlackLevel,
                      (flags & kModelBlack) ? static_cast<uint16_t>(def(kCodeBlackLevel)) : 0);
  record[pf::kHeat] = (flags & kModelHeater) ? static_cast<uint8_t>(def(kCodeHeat)) : 0;
  record[pf::kLightSource] =
      (flags & kModelLight) ? static_cast<uint8_t>(def(kCodeLightSource)) : 0;
}

// --- Frames and events -------------------------------------------------------------------

void GImpl::AssembleFrame(GPkt* const* packets, uint32_t count) {
  // The hook must return a record whose buffer, capacity, pixel format and region are already
  // filled in, since they are read below and not set here. With no record there is nothing to hand
  // back, so the frame is only counted.
  FrameRec* rec = frameBufferHook_ ? frameBufferHook_(const_cast<GPkt**>(packets), count) : nullptr;
  if (!rec) {
    ++counts_.no_buffer;
    return;
  }
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) {
    frameDoneHook_(rec, 0);
    return;
  }
  const GCamInfo& info = cam->info();
  RawFrame& raw = rec->raw;
  uint64_t sum = 0;
  // Adds up the packet lengths before copying, so a short frame is rejected with the buffer still
  // untouched.
  for (uint32_t i = 0; i < count; ++i) sum += packets[i]->len;
  uint64_t pixels = 0;
  // The frame's own region decides the size when active; otherwise the model's resolution table
  // does. An inverted region counts as 0 pixels. With neither source, only the trailer is
  // required.
  if (raw.roi_active[1]) {
    const Rect& r = raw.roi[1];
    pixels = static_cast<uint64_t>(std::max(r.right - r.left, 0)) *
             static_cast<uint64_t>(std::max(r.bottom - r.top, 0));
  } else if (PlBase::model && PlBase::model->gige_res && resolutionIndex < ICam::model->preview) {
    const GigeResolutionDetail& res = PlBase::model->gige_res[resolutionIndex];
    pixels = uint64_t{res.width} * res.height;
  }
  // Pixels wider than a byte take two bytes. A wide 1920 x 1080 frame with a 64-byte trailer needs
  // 4147200 + 64 = 4147264 bytes.
  const uint64_t bytes = pixels * (PixFmtIsWide(raw.pixel_format) ? 2 : 1);
  const uint64_t need = bytes + info.aux3;
  if (sum < need) {
    ++counts_.short_frames;
    ZLOG_DEBUG("%s: bad length, want(%llu) > get(%llu)", "onframe",
               static_cast<unsigned long long>(need), static_cast<unsigned long long>(sum));
    frameDoneHook_(rec, 0);
    return;
  }
  // Checked before the first memcpy: the size comes from the camera's data and the buffer from the
  // instance, so nothing else ties them together.
  if (need > raw.capacity || !raw.data) {
    ZLOG_ERROR("%s: frame of %llu bytes, buffer of %zu", "onframe",
               static_cast<unsigned long long>(need), raw.capacity);
    frameDoneHook_(rec, 0);
    return;
  }
  if (sum > need) {
    // A camera may send more packets than the frame needs: the excess is
    // counted, never copied.
    ++counts_.long_frames;
    counts_.excess_bytes += sum - need;
  }
  rec->trailer_bytes = info.aux3;
  uint64_t placed = 0;
  // Packets are joined in array order, and the last one used may be cut. With need 10000 and three
  // packets of 4000, the copies are 4000, 4000 and 2000. The earlier length check ensures the loop
  // reaches need.
  for (uint32_t i = 0; i < count && placed < need; ++i) {
    const uint64_t n = std::min<uint64_t>(packets[i]->len, need - placed);
    std::memcpy(raw.data + placed, packets[i]->payload, static_cast<size_t>(n));
    placed += n;
  }
  // The size includes the trailer; trailer_bytes says how much of the end is not image.
  raw.size = static_cast<size_t>(need);
  // Clears the old trailer flags, so each one set below stands for an item found in this frame.
  raw.flags &= ~kFlagTrailerItems;
  // Each item lies `value` bytes before the end of the frame, inside the
  // camera's trailer.
  const auto item = [&](int16_t value, size_t size) -> const uint8_t* {
    // A distance below 1 is refused before the unsigned cast, one smaller than the item would read
    // past the frame's end, and one above aux3 would reach into the pixels. For a 32-byte trailer,
    // a 4-byte item at distance 8 covers the bytes from need - 8 to need - 5.
    if (value < 1 || static_cast<uint32_t>(value) < size ||
        static_cast<uint32_t>(value) > info.aux3)
      return nullptr;
    return raw.data + (need - static_cast<uint32_t>(value));
  };
  for (const GPair& pair : info.pairs) {
    switch (pair.key) {
      case 0:
        if (const uint8_t* p = item(pair.value, 4)) {
          raw.sequence = GetLe32(p);
          raw.flags |= kFlagSeqValid;
        }
        break;
      case 1:
        if (const uint8_t* p = item(pair.value, 8)) {
          raw.timestamp = GetLe64(p);
          raw.flags |= kFlagTimestampValid;
        }
        break;
      case 2:
      case 5:
        if (const uint8_t* p = item(pair.value, 4)) {
          // Keys 2 and 5 fill words 0 and 1, while keys 3 and 4 fill halves 0 and 1. For these
          // four the key is also the number of the flag bit, so renumbering the keys would change
          // the flags.
          raw.trailer_word[pair.key == 2 ? 0 : 1] = GetLe32(p);
          raw.flags |= 1u << pair.key;
        }
        break;
      case 3:
      case 4:
        if (const uint8_t* p = item(pair.value, 2)) {
          raw.trailer_half[pair.key - 3] = static_cast<int16_t>(GetLe16(p));
          raw.flags |= 1u << pair.key;
        }
        break;
      default:
        break;
    }
  }
  frameDoneHook_(rec, 1);
}

void GImpl::EndStream(uint32_t event) {
  // The atomic exchange lets just the first caller through, so silence and a receive error
  // arriving together on two threads raise one event. StartCamera arms it again.
  if (streamEnded_.exchange(true)) return;
  // The receiver is told to end before the event is raised, so the caller's handler runs with that
  // already done.
  if (const std::shared_ptr<GCam> cam = Cam()) cam->EndStream();
  AsCameraThread([&] { RaiseEvent(event); });
}

void GImpl::ForwardEvent(int32_t event, int32_t value) {
  const auto code = static_cast<uint32_t>(event);
  ZLOG_DEBUG("%s: 0x%x, %d", "ForwardEvent", code, value);
  // Events that end the stream are translated to public codes here. Other events below
  // kFirstPrivateEvent are raised under their own number, and the rest stop here after being
  // logged. The value is used for the log only.
  switch (event) {
    case kEventControlSendFailed:
      // The command's caller learns of it by its own time-out.
      ZLOG_ERROR("%s: command send failed", "ForwardEvent");
      return;
    case kEventSilent:
      EndStream(kEventCameraGone);
      return;
    case kEventReceiveError:
    case kEventOversize:
      EndStream(kEventStreamError);
      return;
    default:
      break;
  }
  if (code >= kFirstPrivateEvent) return;
  AsCameraThread([&] { RaiseEvent(code); });
}

}  // namespace zecam::gige
