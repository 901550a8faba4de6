// Streaming start and stop of the camera instance.
//
// A start prepares the stream's buffers, programs the device (resolution,
// first register writes, the protocol's start request), starts the
// pipeline and then the camera's threads in a fixed order: grab, fill,
// callback, hardware events.  stop_step undoes the thread part: the device
// stops streaming, every thread is told to end and woken, and they are
// joined in the same order.  A restart (stop_step then start_step(false))
// keeps the device configured; it is how settings that change the stream
// geometry take effect while streaming.
//
// The grab and fill threads can be paused by a hand-shake on their state
// words (3 running, 1 pause asked, 2 paused, 0 end).  Waiting for the
// answer is bounded, so a thread stuck in a device call makes the caller
// fail instead of hanging it.

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/cpu_latency.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "api/thread_launch.h"
#include "device/usb.h"
#include "device/usb_protocol.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint64_t Bit(int n) { return 1ull << n; }
// Any readout deeper than 8 bits, as the factory frame size tells it.
constexpr uint64_t kModelDeepReadout = kModelWideDepths | Bit(27) | Bit(28);

// The camera this thread works for and as what; set at a stream thread's
// entry.
thread_local const BaseImpl* t_owner = nullptr;
thread_local StreamThread t_role = StreamThread::kNone;

const char* TrueFalse(bool v) { return v ? "true" : "false"; }

// THREAD_PRIORITY `value` (policy in the high 16 bits, priority in the low
// ones; negative: not set) for `thread`.
void SetThreadPriority(pthread_t thread, int32_t value) {
  if (value < 0) return;
  sched_param param{};
  param.sched_priority = value & 0xFFFF;
  const int policy = value >> 16;
  if (pthread_setschedparam(thread, policy, &param) != 0)
    ZLOG_ERROR("%s: policy = %d, priority = %d refused", "ThreadPriority", policy,
               param.sched_priority);
}

}  // namespace

// --- Threads ------------------------------------------------------------------------

CameraThreadScope::CameraThreadScope(const BaseImpl& camera) : owner_(t_owner), role_(t_role) {
  t_owner = &camera;
  t_role = StreamThread::kDevice;
}

CameraThreadScope::~CameraThreadScope() {
  t_owner = owner_;
  t_role = role_;
}

StreamThread BaseImpl::CurrentStreamThread() const {
  return t_owner == this ? t_role : StreamThread::kNone;
}

bool BaseImpl::LaunchThread(std::thread& thread, StreamThread role, void (BaseImpl::*body)()) {
  return ::zecam::LaunchThread(thread, [this, role, body] {
    t_owner = this;
    t_role = role;
    (this->*body)();
  });
}

void BaseImpl::ApplyThreadPriority() { SetThreadPriority(pthread_self(), threadPriority.load()); }

void BaseImpl::ApplyThreadPriorityToStream() {
  const int32_t value = threadPriority.load();
  for (std::thread* thread : {&grabThread_, &fillThread_})
    if (thread->joinable()) SetThreadPriority(thread->native_handle(), value);
}

HRESULT BaseImpl::CheckWrongThread() {
  if (Streaming() && CurrentStreamThread() != StreamThread::kNone) {
    ZLOG_ERROR("%s: wrong thread", "CheckWrongThread");
    return E_WRONG_THREAD;
  }
  return S_OK;
}

bool BaseImpl::PullMode() const {
  return !pushV1 && !pushV2 && !pushV3 && !pushPrivate && eventCallback;
}

// --- Start -------------------------------------------------------------------------------

HRESULT BaseImpl::StartPushModeV3(FrameCallbackV1 v1, FrameCallbackV2 v2, FrameCallbackV3 v3,
                                  PrivateFrameCallback private_callback,
                                  BufferProviderCallback buffer_provider, void* context,
                                  EventCallback event_callback, void* event_context,
                                  int32_t start_paused) {
  ZLOG_DEBUG("%s", "start");
  if (modelFlags & kModelFilterWheel) return S_FALSE;
  if (Streaming()) {
    ZLOG_ERROR("%s: already start", "start");
    return E_UNEXPECTED;
  }
  if (Failed(dev->HrOpen) && dev->HrOpen != E_UNEXPECTED) {
    ZLOG_ERROR("%s: HrOpen = 0x%08x", "start", static_cast<unsigned>(dev->HrOpen));
    return dev->HrOpen;
  }
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  if (hasRealSizeTable) {
    const ResolutionEntry& real = modelDesc.still_res_table[currentResolution];
    const uint32_t out = pl->rgb;
    if ((real.width != res.width || real.height != res.height) &&
        (configuration->raw_mode.load() || out == kOutRgb48 || out == kOutRgb64 || out == 4)) {
      ZLOG_ERROR("%s: not supported by real size, E_NOTIMPL", "start");
      return E_NOTIMPL;
    }
  }

  ResetStatistics();
  frameRateLimiter.Reset();
  running = 1;
  grabbedOk = grabRetries = grabErrors = sequenceGap = 0;
  lastSequence = 0xFFFFFFFFu;
  errorFlag = 0;
  pushV1 = v1;
  pushV2 = v2;
  pushV3 = v3;
  pushPrivate = private_callback;
  bufferProvider = buffer_provider;
  pushContext = context;
  paused = start_paused != 0 ? 1 : 0;
  SetCallerCallback(&BaseImpl::tempTintHook, {});
  SetCallerCallback(&BaseImpl::wbGainHook, {});
  if (event_callback) {
    eventCallback = event_callback;
    eventContext = event_context;
  }

  if (PullMode()) {
    expoCallback = nullptr;
    expoContext = nullptr;
    SetCallerCallback(&BaseImpl::chromeHook, {});
    ZLOG_DEBUG("%s: backend = %d", "start", backendLength);
    const size_t bytes = OutputImageBytes(res.width, res.height, pl->rgb, pl->pixelFormat);
    std::lock_guard<std::mutex> lock(backendMutex);
    for (int i = 0; i < backendLength; ++i) {
      uint8_t* buffer = AllocFrameBuffer(bytes);
      if (!buffer) {
        ZLOG_ERROR("%s: failed to alloc backend buffer, %d", "start", i);
        break;
      }
      backendFree.push_back(BackendRec{buffer, {}, kNoPixelFormat, 0, 0, bytes});
    }
  }

  pl->WithEngine([](auto& e) { e.auxRectShow = 0; });
  pl->onExpo = [this] { OnExpoChanged(); };
  pl->onChrome = [this] { OnChromeChanged(); };
  pl->onFfcDone = [this] { OnFfcDone(); };
  pl->onDfcDone = [this] { OnDfcDone(); };
  pl->onEvent = [this](uint32_t code) { EvtCallback(code); };
  dev->event_hook = [this](uint32_t code) { EvtCallback(code); };

  HRESULT hr = S_OK;
  if (PullMode()) {
    std::lock_guard<std::mutex> lock(backendMutex);
    if (backendFree.empty()) hr = E_OUTOFMEMORY;
  }
  if (Succeeded(hr)) hr = start_step(true);
  if (Failed(hr)) {
    Stop();
    ZLOG_ERROR("%s: failed, hr = 0x%08x", "start", static_cast<unsigned>(hr));
    return hr;
  }
  ZLOG_DEBUG("%s: ok, hr = 0x%08x", "start", static_cast<unsigned>(hr));
  // A stream that started answers S_OK for every kind of camera: the last
  // step's own answer (a first push without work answers S_FALSE, and a
  // GigE camera sends no start request after it) says nothing about the
  // start, and callers test for S_OK.
  return S_OK;
}

HRESULT BaseImpl::start_step(bool startcamera) {
  ZLOG_DEBUG("%s: startcamera = %s", "start_step", TrueFalse(startcamera));
  {
    MutexLock lock(stillRequestMutex);
    stillRequests.clear();
  }
  triggerSyncWaiting = 0;
  softwareTriggerCount = 0;
  lastAttemptMs = 0;
  lastGoodMs = 0;

  // The factory sizes frames for the first resolution in its deepest
  // format; the current resolution and format may need far less.
  const ResolutionEntry& first = modelDesc.res_table[0];
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const uint64_t w0 = first.width, h0 = first.height, w = res.width, h = res.height;
  uint64_t frame_bytes = maxFrameBytes;
  if ((modelFlags & kModelDeepReadout) && frame_bytes == (h0 + 1) * w0 * 2 + 1024) {
    frame_bytes = (h + 1) * w + 512;
    if (PixelFormatBits(pl->pixelFormat) > 8) frame_bytes *= 2;
  } else if (!hasRealSizeTable && currentResolution != 0 && frame_bytes == (h0 + 1) * w0 + 512) {
    frame_bytes = (h + 1) * w + 512;
  }
  if (init_frontbuffer(static_cast<size_t>(frame_bytes)) == 0) return E_OUTOFMEMORY;

  if (modelFlags & kModelFourPhase) {
    std::free(conversionBuffer);
    const uint64_t bytes = (modelFlags & kModelFourPhase12) ? w * h * 2 : w * h;
    conversionBuffer = AllocFrameBuffer(static_cast<size_t>(bytes));
    conversionBytes = conversionBuffer ? static_cast<size_t>(bytes) : 0;
  }

  freeBufferEvent.Signal();
  frameReadyEvent.Reset();
  if (triggerEvent) triggerEvent->Reset();
  grabContinue = 1;
  stillContinue = 1;

  const bool fill_thread = pushV3 || pushV2 || pushV1 || eventCallback || pushPrivate;
  const bool callback_thread = fill_thread && callbackThreadOption && eventCallback;
  // Every event of the stream comes on the callback thread, those the start
  // raises itself (the exposure it sends) and those of threads that run
  // ahead of it included: its wake-up object exists, and events go to its
  // queue, before the device is started.
  if (callback_thread && !callbackEvent) callbackEvent = std::make_unique<SyncEvent>();
  callbackThreadActive_ = callback_thread;

  HRESULT hr = S_OK;
  if (startcamera) {
    if (!latencyHeld_ && !(modelFlags & kModelFrameMemory) && configuration->cpu_latency >= 0) {
      CpuLatencyHold::Instance().Acquire(configuration->cpu_latency);
      latencyHeld_ = true;
    }
    EnsureDeviceOpen();
    if (Failed(dev->HrOpen)) {
      ZLOG_ERROR("%s: HrOpen = 0x%08x", "start_step", static_cast<unsigned>(dev->HrOpen));
      return dev->HrOpen;
    }
    hr = SetupResolution(currentResolution);
    if (Failed(hr)) {
      ZLOG_ERROR("%s: startcamera = 0x%08x", "start_step", static_cast<unsigned>(hr));
      return hr;
    }
    ApplyRealtimeMode();
    pl->InitPipeLineStep2();
    if (!dev->roi.IsEmpty()) {
      dev->roi_pending = 0;
      WriteDeviceRoi();
    }
    hr = dev->firstpush();
    if (Failed(hr)) {
      ZLOG_ERROR("%s: firstpush = 0x%08x", "start_step", static_cast<unsigned>(hr));
      return hr;
    }
    if (usb) {
      if (usb->GetRevision() >= usbproto::kNewProtocolRevision) {
        ZLOG_DEBUG("%s", "bNewStart");
        hr = usb->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr);
      } else {
        hr = usb->bLegacyInit(3);
      }
      if (Failed(hr)) {
        ZLOG_ERROR("%s: sysinit = 0x%08x", "start_step", static_cast<unsigned>(hr));
        return hr;
      }
    }
  } else if (dev->full_restart) {
    dev->full_restart = 0;
    hr = SetupResolution(currentResolution);
    if (Failed(hr)) {
      ZLOG_ERROR("%s: full restart = 0x%08x", "start_step", static_cast<unsigned>(hr));
      return hr;
    }
    pl->InitPipeLineStep2();
  }
  if (dev->roi_pending) {
    dev->roi_pending = 0;
    WriteDeviceRoi();
  }

  eventThreadRun = 1;
  grabEndCode = 1;
  callbackThreadRun = 1;
  // Both states are set before the first thread starts: a grab thread that
  // ends the stream at once clears them, and nothing here may set them again.
  if (!(modelFlags & kModelGige)) grabState = 3;
  fillState = 3;
  if (!(modelFlags & kModelGige) &&
      !LaunchThread(grabThread_, StreamThread::kGrab, &BaseImpl::thread_grab))
    return ThreadFailed("grab");
  if (fill_thread) {
    if (!LaunchThread(fillThread_, StreamThread::kFill, &BaseImpl::thread_fill))
      return ThreadFailed("fill");
    if (callback_thread) {
      if (!LaunchThread(callbackThread_, StreamThread::kCallback, &BaseImpl::thread_callback)) {
        callbackThreadActive_ = false;
        return ThreadFailed("callback");
      }
    }
  }
  if (eventHardwareOption && (modelFlags & kModelEvent)) {
    focusPosition = 0;
    if (modelFlags & kModelFocusRange) {
      int32_t param[7] = {};
      pl->PlbGetAfParam(param);
      focusPosition = static_cast<uint16_t>(param[2]);
    }
    if (!LaunchThread(eventThread_, StreamThread::kEvent, &BaseImpl::thread_event))
      return ThreadFailed("event");
  }
  dev->EnableStream(true);
  return hr;
}

HRESULT BaseImpl::ThreadFailed(const char* which) {
  ZLOG_ERROR("%s: cannot create %s thread", "start_step", which);
  return E_OUTOFMEMORY;
}

void BaseImpl::WriteDeviceRoi() {
  if (dev->roi_list.empty())
    dev->bWriteRoi(nullptr);
  else
    dev->bWriteRoi(dev->roi_normalized, dev->roi_list.data(),
                   static_cast<uint32_t>(dev->roi_list.size()));
  if (modelFlags & kModelIsp) pl->PlbApplyIspRects();
}

HRESULT BaseImpl::ApplyRealtimeMode() {
  if (!(modelFlags & kModelFrameMemory)) return E_NOTIMPL;
  bool realtime;
  if (realtimeMode == 1 || ddrDepth == 1) {
    realtime = true;
  } else if (softwareTriggerCount.load() != 0) {
    realtime = false;
  } else if (!dev->trigger_mode) {
    int32_t ae = configuration->ae_default;
    get_AutoExpoEnable(&ae);
    realtime = ae != 0;
  } else {
    realtime = false;
  }
  dev->realtime = realtime ? 1 : 0;
  return dev->DdrRealtime(realtime ? 1 : 0);
}

// --- Stop ---------------------------------------------------------------------------------

void BaseImpl::stopThread(bool keep_callback_thread) {
  ZLOG_DEBUG("%s", "stopThread");
  eventThreadRun = 0;
  if (!keep_callback_thread) callbackThreadRun = 0;
  fillState = 0;
  grabState = 0;
  softwareTriggerCount = 0;
  // Every wake-up comes after the states are cleared, and the waits that
  // test a state under a mutex are woken under that mutex, so no thread can
  // miss it and sleep on.
  freeBufferEvent.Signal();
  frameReadyEvent.Signal();
  if (triggerEvent) triggerEvent->Signal();
  { std::lock_guard<std::mutex> lock(backendMutex); }
  backendCond.notify_all();
  { std::lock_guard<std::mutex> lock(triggerSyncMutex); }
  triggerSyncCond.notify_all();
  if (callbackEvent && !keep_callback_thread) callbackEvent->Signal();
  grabContinue = 0;
  stillContinue = 0;
  if (usb) usb->WakeFrameRead();
}

void BaseImpl::stop_step() {
  ZLOG_DEBUG("%s: <--", "stop_step");
  dev->EnableStream(false);
  stopThread();
  const bool verbose = FlagSet(kLogVerboseMask);
  const auto join = [verbose](std::thread& thread, const char* name) {
    if (!thread.joinable()) return;
    if (verbose) LogPrintf("%s: begin to join %s thread", "stop_step", name);
    thread.join();
    if (verbose) LogPrintf("%s: finish to join %s thread", "stop_step", name);
  };
  join(grabThread_, "grab");
  join(fillThread_, "fill");
  join(callbackThread_, "callback");
  callbackThreadActive_ = false;
  if (eventThread_.joinable()) {
    // The event thread blocks in a pipe read that only data ends.
    dev->FeedPipe(2);
    join(eventThread_, "event");
  }
  fini_frontbuffer();
  {
    std::lock_guard<std::mutex> lock(backendMutex);
    for (BackendRec& rec : backendReady) backendFree.push_back(rec);
    backendReady.clear();
    for (BackendRec& rec : stillQueue) {
      if (rec.from_still_pool)
        std::free(rec.buffer);
      else
        backendFree.push_back(rec);
    }
    stillQueue.clear();
  }
  backendCond.notify_all();

  uint32_t info[8] = {};
  get_SensorInfo(info);
  if (modelFlags & kModelGige) {
    uint64_t recv = 0, lost = 0;
    std::memcpy(&recv, &info[0], sizeof recv);
    std::memcpy(&lost, &info[2], sizeof lost);
    ZLOG_DEBUG("%s: recv = %llu, lost = %llu, total = %u, discard = %u, ack = %u", "stop_step",
               static_cast<unsigned long long>(recv), static_cast<unsigned long long>(lost),
               info[4], info[5], info[6]);
  } else {
    ZLOG_DEBUG(
        "%s: ok = %u, retry = %u, err = %u, sequencegap = %u, directretry = %u, badpacket = %u",
        "stop_step", info[0], info[1], info[2], info[3], info[4], info[5]);
  }
  std::free(conversionBuffer);
  conversionBuffer = nullptr;
  conversionBytes = 0;
  ZLOG_DEBUG("%s: -->", "stop_step");
}

HRESULT BaseImpl::get_SensorInfo(void* record) {
  if (record == nullptr) return E_POINTER;
  if (modelFlags & kModelGige) {
    std::memset(record, 0, 32);
    return dev->GetSensorInfo(record);
  }
  auto* words = static_cast<uint32_t*>(record);
  words[0] = grabbedOk;
  words[1] = grabRetries;
  words[2] = grabErrors;
  words[3] = sequenceGap;
  dev->GetSensorInfo(record);
  return S_OK;
}

void BaseImpl::ReleaseLatencyHold() {
  if (!latencyHeld_) return;
  latencyHeld_ = false;
  CpuLatencyHold::Instance().Release();
}

// --- Pause hand-shake ---------------------------------------------------------------

void BaseImpl::ReopenGrabReads() {
  grabContinue = 1;
  // A stop between the state change and the line above cleared the flag
  // before it was set again: a read begun now would ignore the stop and
  // hold up the join until it ends by itself.  stopThread clears the state
  // before the flag, so the state seen here tells.
  if (grabState.load() == 0) grabContinue = 0;
}

bool BaseImpl::interrupt_grab(bool pause) {
  ZLOG_DEBUG("%s: <--, %d", "interrupt_grab", pause ? 1 : 0);
  if (pause) {
    int32_t expected = 3;
    if (!grabState.compare_exchange_strong(expected, 1)) return false;
    grabContinue = 0;
    if (usb) usb->WakeFrameRead();
    // A grab thread asleep for a free buffer or a software trigger answers
    // only once it is woken.
    freeBufferEvent.Signal();
    if (triggerEvent) triggerEvent->Signal();
    if (!grabState.WaitWhile(1, kPauseHandshakeMs)) {
      // No answer: withdraw the request unless it was just acknowledged.
      expected = 1;
      if (grabState.compare_exchange_strong(expected, 3)) {
        ReopenGrabReads();
        ZLOG_ERROR("%s: <--, false", "interrupt_grab");
        return false;
      }
    }
    if (grabState.load() != 2) {
      ZLOG_ERROR("%s: <--, false", "interrupt_grab");
      return false;
    }
  } else {
    int32_t expected = 2;
    if (grabState.compare_exchange_strong(expected, 3)) ReopenGrabReads();
  }
  ZLOG_DEBUG("%s: <--, true", "interrupt_grab");
  return true;
}

int32_t BaseImpl::interrupt_fill(bool pause) {
  ZLOG_DEBUG("%s: <--, %d", "interrupt_fill", pause ? 1 : 0);
  int32_t previous;
  if (pause) {
    previous = 3;
    if (fillState.compare_exchange_strong(previous, 1)) {
      WakeFillThread();
      if (!fillState.WaitWhile(1, kPauseHandshakeMs)) {
        int32_t expected = 1;
        if (fillState.compare_exchange_strong(expected, 3)) {
          ZLOG_ERROR("%s: no answer", "interrupt_fill");
          return -1;
        }
      }
      previous = fillState.load() - 1;
    }
  } else {
    previous = 2;
    fillState.compare_exchange_strong(previous, 3);
  }
  ZLOG_DEBUG("%s: -->", "interrupt_fill");
  return previous;
}

// --- Stream geometry ---------------------------------------------------------------------

HRESULT BaseImpl::put_eSize(uint32_t index) {
  if (index >= modelDesc.pub.preview) return E_INVALIDARG;
  if (Streaming() || grabThread_.joinable() || fillThread_.joinable() || callbackThread_.joinable())
    return E_UNEXPECTED;
  if (index == currentResolution) return S_OK;
  dev->roi_pending = 0;
  dev->roi = Rect{};
  dev->roi_normalized = Rect{};
  dev->roi_list.clear();
  currentResolution = index;
  ZLOG_DEBUG("%s, res = %hhu", "SetRes", static_cast<uint8_t>(index));
  pl->resolutionIndex = static_cast<uint8_t>(index);
  if (index < pl->expoTable.size()) {
    const ExpoTableRow& row = pl->expoTable[index];
    pl->expoMin = row.min;
    pl->expoMax = row.max;
    pl->expoTime = row.def;
  }
  pl->PlbInit(pl->pixelFormat, false);
  LoadRoi();
  return S_OK;
}

HRESULT BaseImpl::put_RoiN(const uint32_t* x_offsets, const uint32_t* y_offsets,
                           const uint32_t* widths, const uint32_t* heights, uint32_t count) {
  ZLOG_DEBUG("%s: Num = %u", "put_RoiN", count);
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  std::vector<Rect> list;
  if (count != 0) {
    if (!x_offsets || !y_offsets || !widths || !heights) return E_POINTER;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t x = x_offsets[i], y = y_offsets[i], w = widths[i], h = heights[i];
      ZLOG_DEBUG("%s: %u = [%u, %u, %u, %u]", "put_RoiN", i, x, y, w, h);
      if (w == 0 || h == 0 || ((x | y | w | h) & 1)) return E_INVALIDARG;
      if (uint64_t{x} + w > res.width || uint64_t{y} + h > res.height) return E_INVALIDARG;
      Rect r{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
             static_cast<int32_t>(y + h)};
      if (pl->upsideDown) {
        r.top = static_cast<int32_t>(res.height - y - h);
        r.bottom = static_cast<int32_t>(res.height - y);
      }
      list.push_back(r);
    }
  }
  if (!configuration->god_mode) {
    if (const HRESULT hr = CheckWrongThread(); Failed(hr)) return hr;
  }
  if (list.empty() && dev->roi_list.empty()) return S_FALSE;
  // The enclosing window of the regions; none (the whole frame) clears.
  Rect window{};
  if (!list.empty()) {
    const HRESULT hr = dev->SetRoiN(list.data(), count, &window);
    if (Failed(hr)) return hr;
    const auto same = [](const Rect& a, const Rect& b) {
      return std::memcmp(&a, &b, sizeof a) == 0;
    };
    if (std::equal(list.begin(), list.end(), dev->roi_list.begin(), dev->roi_list.end(), same))
      return S_FALSE;
  }
  // The threads read the device's region: they are stopped before it
  // changes.  Even where the configuration lets the camera's own threads
  // set regions, none of them can stop the stream: it would join itself.
  return RestartAround([&](bool streaming) {
    dev->roi = window;
    dev->roi_normalized = window;
    dev->roi_list = std::move(list);
    dev->roi_pending = 1;
    if (streaming) {
      pl->PL_SetFfcStatus(0xFFFFFFFFu);
      pl->PL_SetDfcStatus(0xFFFFFFFFu);
    }
  });
}

HRESULT BaseImpl::RestartAround(const std::function<void(bool streaming)>& change) {
  if (const HRESULT hr = CheckWrongThread(); Failed(hr)) return hr;
  const bool streaming = Streaming();
  if (streaming) stop_step();
  change(streaming);
  if (!streaming) return S_OK;
  if (const HRESULT hr = start_step(false); Failed(hr)) {
    ZLOG_ERROR("%s: start_step = 0x%08x", "restart", static_cast<unsigned>(hr));
    Stop();
    return hr;
  }
  return S_OK;
}

}  // namespace zecam
