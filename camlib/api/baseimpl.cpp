// Construction and destruction of the camera instance, its interface table,
// the event dispatch, and the small operations that read its statistics,
// sizes and temperature.

#include "api/baseimpl.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "api/clock.h"
#include "api/log.h"
#include "device/cio.h"
#include "device/filter_wheel.h"
#include "device/usb.h"
#include "pipeline/plbase.h"
#include "pipeline/soft_binning.h"

namespace zecam {
namespace {

// Holds the camera instance together: construction takes over what the model row fixes, and
// SetParts then attaches device, transport and pipeline, which the size, temperature and histogram
// calls dereference unchecked, so it has to run before them. Notifications go out twice, first as
// a general event and then through the callback registered for that one change. Frame statistics
// and the temperature cache share one millisecond clock, cut here to 32 bits.
uint32_t NowMs32() { return static_cast<uint32_t>(clk::NowMs()); }

}  // namespace

BaseImpl::BaseImpl(uint32_t max_frame_bytes, const ModelDesc& model, Implcfg* config)
    : configuration(config),
      modelDesc(model),
      modelFlags(model.pub.flag),
      currentResolution(model.default_res),
      callbackThreadOption((model.pub.flag & kModelGige) ? 1 : 0),
      maxFrameBytes(max_frame_bytes),
      hasRealSizeTable(model.still_res_table != nullptr ? 1 : 0) {
  // The event is made only for models with neither trigger flag; with either one, nothing is
  // created here, so users of triggerEvent must expect null.
  if (!(modelFlags & (kModelTrigSoft | kModelTrigExt)))
    triggerEvent = std::make_unique<SyncEvent>();
}

BaseImpl::~BaseImpl() { FreeStreamBuffers(); }

// Pointers are nulled and queues emptied, so a second call, such as the destructor's after an
// earlier one, frees nothing twice. The lock covers only the four queues: no other thread may
// still be using the push output or the conversion buffer.
void BaseImpl::FreeStreamBuffers() {
  std::free(pushOutput);
  pushOutput = nullptr;
  std::free(conversionBuffer);
  conversionBuffer = nullptr;
  conversionBytes = 0;
  std::lock_guard<std::mutex> lock(backendMutex);
  for (auto* queue : {&stillPool, &stillQueue, &backendFree, &backendReady}) {
    // The records hold plain pointers, so clearing a queue alone would leak its buffers.
    for (BackendRec& rec : *queue) std::free(rec.buffer);
    queue->clear();
  }
}

// The three parts are only stored; the destructor here does not delete them. The casts give null
// when the device lacks that side, so io and wheel need a check before use.
void BaseImpl::SetParts(ICam* device, CUsb* transport, PlBase* pipeline) {
  dev = device;
  usb = transport;
  pl = pipeline;
  io = dynamic_cast<CIo*>(device);
  if (modelFlags & kModelFilterWheel) wheel = dynamic_cast<IFILTERWHEEL*>(device);
}

// --- IUnknown ----------------------------------------------------------------------

HRESULT BaseImpl::QueryInterface(const InterfaceId& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Each cast moves the pointer to that base's own part of the object, so a bare this would not
  // do. The unknown id shares the IVexocam cast, which gives both ids the same pointer. No count
  // is taken, as the counts are fixed.
  if (iid == kIidUnknown || iid == kIidVexocam)
    *out = static_cast<IVexocam*>(this);
  else if (iid == kIidVexocamStillImage)
    *out = static_cast<IVexocamStillImage*>(this);
  else if (iid == kIidVexocamSerialNumber)
    *out = static_cast<IVexocamSerialNumber*>(this);
  else if (iid == kIidVexocamInternal)
    *out = static_cast<IVexocamInternal*>(this);
  else if (iid == kIidVexocamPreset)
    *out = static_cast<IVexocamPreset*>(this);
  else if (iid == kIidVexocamVersion)
    *out = static_cast<IVexocamVersion*>(this);
  else if (iid == kIidVexocamST4)
    *out = static_cast<IVexocamST4*>(this);
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}

// The object lives until Close; the counts are only for callers that keep
// them.
uint32_t BaseImpl::AddRef() { return 2; }
uint32_t BaseImpl::Release() { return 2; }

// --- Notifications ----------------------------------------------------------------------

void BaseImpl::OnExpoChanged() {
  EvtCallback(kEventExposure);
  if (expoCallback) expoCallback(expoContext);
}

// The callback and its context are taken together, then called without the
// lock.
void BaseImpl::OnTempTintChanged(int32_t temperature, int32_t tint) {
  EvtCallback(kEventTempTint);
  // With the lock released, a callback can register a replacement for itself without blocking on
  // its own call.
  const auto hook = TakeCallerCallback(&BaseImpl::tempTintHook);
  if (hook.callback) hook.callback(temperature, tint, hook.context);
}

void BaseImpl::OnWbGainChanged(const int32_t gains[3]) {
  EvtCallback(kEventWbGain);
  const auto hook = TakeCallerCallback(&BaseImpl::wbGainHook);
  if (hook.callback) hook.callback(gains, hook.context);
}

void BaseImpl::OnChromeChanged() {
  EvtCallback(kEventChrome);
  const auto hook = TakeCallerCallback(&BaseImpl::chromeHook);
  if (hook.callback) hook.callback(hook.context);
}

void BaseImpl::OnBlackBalanceChanged(const uint16_t offsets[3]) {
  EvtCallback(kEventBlackBalance);
  const auto hook = TakeCallerCallback(&BaseImpl::blackBalanceHook);
  if (hook.callback) hook.callback(offsets, hook.context);
}

void BaseImpl::OnFfcDone() { EvtCallback(kEventFfcDone); }
void BaseImpl::OnDfcDone() { EvtCallback(kEventDfcDone); }

HRESULT BaseImpl::put_ExpoCallback(ExpoCallback callback, void* context) {
  expoCallback = callback;
  expoContext = context;
  return S_OK;
}

HRESULT BaseImpl::put_ChromeCallback(ChromeCallback callback, void* context) {
  SetCallerCallback(&BaseImpl::chromeHook, {callback, context});
  return S_OK;
}

void BaseImpl::put_RawCallback(RawCallback callback, void* context) {
  rawCallback = callback;
  rawContext = context;
}

// --- Statistics ------------------------------------------------------------------------

HRESULT BaseImpl::get_FrameRate(uint32_t* frames, uint32_t* milliseconds, uint32_t* total) {
  // One wanted value is enough; only a call that asks for nothing is refused. get_FrameStat, in
  // contrast, accepts that too.
  if (frames == nullptr && milliseconds == nullptr && total == nullptr) return E_POINTER;
  // All values come from one snapshot, so the frames and the milliseconds a caller divides belong
  // to the same window.
  const FrameWindow w = Window(NowMs32());
  if (frames) *frames = w.frames;
  if (milliseconds) *milliseconds = w.milliseconds;
  if (total) *total = w.total;
  return S_OK;
}

HRESULT BaseImpl::get_FrameStat(uint32_t* window_frames, uint32_t* window_ms,
                                uint32_t* total_frames, uint32_t* window_delivered,
                                uint32_t* total_delivered) {
  const FrameWindow w = Window(NowMs32());
  if (window_frames) *window_frames = w.frames;
  if (window_ms) *window_ms = w.milliseconds;
  if (total_frames) *total_frames = w.total;
  if (window_delivered) *window_delivered = w.delivered;
  if (total_delivered) *total_delivered = w.total_delivered;
  return S_OK;
}

HRESULT BaseImpl::Flush() { return flush(3); }

// --- Sizes ------------------------------------------------------------------------------

HRESULT BaseImpl::get_FinalSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  uint32_t x = 0, y = 0, w = 0, h = 0;
  int32_t sw = 0, sh = 0;
  // The region of interest decides when it can be read, otherwise the selected resolution does. If
  // both fail, the caller's variables stay untouched.
  if (Succeeded(get_Roi(&x, &y, &w, &h))) {
    sw = static_cast<int32_t>(w);
    sh = static_cast<int32_t>(h);
  } else if (const HRESULT hr = get_Size(&sw, &sh); Failed(hr)) {
    return hr;
  }
  // The frames' size after software binning.
  const uint8_t factor = BinningFactorFor(dev->binning & 0x0F, pl->pixelFormat);
  // Only the low four bits of the binning value enter the factor, so 0x82 counts as 2 before the
  // pixel format is considered.
  sw = static_cast<int32_t>(BinnedLength(static_cast<uint32_t>(sw), factor));
  sh = static_cast<int32_t>(BinnedLength(static_cast<uint32_t>(sh), factor));
  // The swap comes last, after both lengths are binned: 1920 x 1080 without binning is reported as
  // 1080 x 1920.
  if (pl->PlbIsRotated90()) std::swap(sw, sh);
  *width = sw;
  *height = sh;
  return S_OK;
}

// The first row matching the given dimensions (0 means "any").
HRESULT BaseImpl::ResolutionIndexOf(int32_t width, int32_t height, uint32_t* index) const {
  // Two zeros would match the first row whatever it is, so they are refused. With 0 x 1080 the
  // first row of height 1080 wins, and a negative length turns into a huge unsigned one that no
  // real row has.
  if (width == 0 && height == 0) return E_INVALIDARG;
  for (uint32_t i = 0; i < modelDesc.pub.preview; ++i) {
    const ResolutionEntry& row = modelDesc.res_table[i];
    if ((width == 0 || static_cast<uint32_t>(width) == row.width) &&
        (height == 0 || static_cast<uint32_t>(height) == row.height)) {
      *index = i;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT BaseImpl::put_Size(int32_t width, int32_t height) {
  uint32_t index = 0;
  if (const HRESULT hr = ResolutionIndexOf(width, height, &index); Failed(hr)) return hr;
  return put_eSize(index);
}

HRESULT BaseImpl::put_StillSize(int32_t width, int32_t height) {
  uint32_t index = 0;
  // The index comes from the preview rows but is then checked against the still count: with three
  // preview and two still sizes, a match in row 2 is refused.
  if (const HRESULT hr = ResolutionIndexOf(width, height, &index); Failed(hr)) return hr;
  return put_eStillSize(index);
}

HRESULT BaseImpl::put_eStillSize(uint32_t index) {
  if (index >= modelDesc.pub.still) return E_INVALIDARG;
  currentStill = index;
  return S_OK;
}

// --- Temperature --------------------------------------------------------------------------

// One read through the pipeline.  On cameras whose cooler can be switched the
// read waits for a TEC switch in progress, and makes a switch wait for it.
HRESULT BaseImpl::ReadTemperatureOnce(int16_t* tenths) {
  if (!HasFlags(kModelTecTarget | kModelTecOnOff)) return pl->get_Temperature(tenths);
  // Running out of time reads nothing and gives E_BUSY, which get_Temperature can still cover with
  // a cached value. After a successful acquire, the release runs whatever the read returns.
  if (!pl->AcquireDeviceBusy(kDeviceBusyWaitMs)) return E_BUSY;
  const HRESULT hr = pl->get_Temperature(tenths);
  pl->ReleaseDeviceBusy();
  return hr;
}

HRESULT BaseImpl::get_Temperature(int16_t* temperature) {
  if (!(modelFlags & kModelSensorTemp)) return E_NOTIMPL;
  if (temperature == nullptr) return E_POINTER;
  if (errorFlag.load()) return E_UNEXPECTED;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;

  // The pipeline answers S_FALSE without touching `reading` when the device
  // is not there: that is no reading at all, not a value to report or keep.
  int16_t reading = 0;
  const HRESULT hr = ReadTemperatureOnce(&reading);
  const uint32_t now = NowMs32();
  // S_FALSE also counts as success, hence the exact comparison. An implausible reading is neither
  // reported nor stored, so it cannot displace a good one in the cache.
  if (hr == S_OK && TemperatureCache::Plausible(reading)) {
    temperatureCache.Store(reading, now);
    *temperature = reading;
    return S_OK;
  }
  // A recent good value stands in for a busy device, a failed read, an absent device or an
  // implausible reading alike.
  if (const std::optional<int16_t> cached = temperatureCache.Fresh(now)) {
    *temperature = *cached;
    return S_OK;
  }
  if (Failed(hr)) return hr;
  // Without a cached value, an implausible reading ends as E_FAIL and the pipeline's S_FALSE as
  // E_UNEXPECTED, so a caller never sees success without a temperature.
  return hr == S_OK ? E_FAIL : E_UNEXPECTED;
}

// --- Histogram ------------------------------------------------------------------------------

HRESULT BaseImpl::GetHistogramEx(HistogramCallback callback, void* context, uint32_t count) {
  // Outside streaming the call is refused before any hook changes, so an earlier registration
  // stays as it was.
  if (!Streaming()) return E_UNEXPECTED;
  pl->hooks.histogram = callback;
  pl->hooks.histogramContext = context;
  pl->hooks.histogramCount = count;
  // Installing comes after callback, context and count are all in place, so the pipeline does not
  // start from a half-filled set.
  pl->PlbInstallHistogram();
  return S_OK;
}

}  // namespace zecam
