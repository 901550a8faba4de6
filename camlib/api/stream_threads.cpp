// The camera's stream threads and the event dispatch.
//
// The grab thread reads raw frames from the device into free front buffers,
// runs the automatic-exposure step on each and queues them; the fill thread takes them, serves snap requests, limits
// the frame rate, turns each frame into the caller's image through the
// pipeline and delivers it by push callback or into the pull queue with
// event 4.  The callback thread, when the option asks for it, calls the
// caller's event callback for every event in the order they were raised;
// the hardware-event thread turns the camera's event pipe into events.
//
// A fatal grab result stops every thread but the callback thread; the fill
// thread then tells the caller that the stream ended (0x80, or 0x81 when the
// camera is gone), and the callback thread, still running, delivers it.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/aligned_buffer.h"
#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr int64_t kHandshakeStepMs = 2;
constexpr int64_t kPausedStepMs = 10;
constexpr uint32_t kEventPipe = 2;
constexpr uint32_t kEventPacketBytes = 256;

uint32_t NowMs32() { return static_cast<uint32_t>(clk::NowMs()); }

BITMAPINFOHEADER Header(int32_t width, int32_t height, uint32_t bits, uint32_t fourcc,
                        uint32_t image_bytes) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biCompression = fourcc;
  h.biSizeImage = image_bytes;
  return h;
}

VexocamFrameInfoV2 InfoV2(const VexocamFrameInfoV3& v3) {
  VexocamFrameInfoV2 v2;
  std::memcpy(&v2, &v3, sizeof v2);
  return v2;
}

}  // namespace

// --- Events ------------------------------------------------------------------------

void BaseImpl::EvtCallback(uint32_t event) {
  ZLOG_DEBUG("%s: 0x%x", "EvtCallback", event);
  if (event & kPrivateEventMask) {
    ZLOG_DEBUG("%s: 0x%x", "PrivateEvent", event);
    if (event == kPrivateEventDeviceIo) errorFlag = 1;
    return;
  }
  if (callbackThreadActive_.load()) {
    {
      MutexLock lock(eventQueueMutex);
      eventCodes.push_back(event);
    }
    callbackEvent->Signal();
    return;
  }
  if (eventCallback) eventCallback(event, eventContext);
}

void BaseImpl::thread_callback() {
  ZLOG_DEBUG("%s: <--", "thread_callback");
  while (callbackThreadRun.load()) {
    std::optional<uint32_t> code;
    {
      MutexLock lock(eventQueueMutex);
      if (!eventCodes.empty()) {
        code = eventCodes.front();
        eventCodes.pop_front();
      }
    }
    if (!code) {
      callbackEvent->Wait();
      continue;
    }
    if (eventCallback) eventCallback(*code, eventContext);
  }
  ZLOG_DEBUG("%s: -->", "thread_callback");
}

// --- Grab thread -------------------------------------------------------------------

void BaseImpl::thread_grab() {
  ZLOG_DEBUG("%s: <--", "thread_grab");
  ApplyThreadPriority();
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const bool drop_stale = realtimeMode != 0 || configuration->god_mode;
  const bool software_trigger = !(modelFlags & (kModelTrigSoft | kModelTrigExt));
  for (;;) {
    int32_t state = grabState.load();
    if (state == 0) break;
    if (state == 1) {
      grabState.compare_exchange_strong(state, 2);
      continue;
    }
    // A paused hand-shake ends the moment the state changes; the caller's
    // pause flag is looked at again after each step.
    if (paused.load() || state == 2) {
      grabState.WaitWhile(state, kPausedStepMs);
      continue;
    }
    bool trigger_taken = false;
    if (software_trigger && dev->trigger_mode) {
      if (softwareTriggerCount.fetch_sub(1) <= 0) {
        triggerEvent->Wait();
        continue;
      }
      trigger_taken = true;
    }
    FrameRec* rec = FrontQueuePopFree(dev->binning);
    if (!rec) {
      // The trigger stays for the frame that a free buffer will allow.
      if (trigger_taken) softwareTriggerCount.fetch_add(1);
      freeBufferEvent.Wait();
      continue;
    }

    ZLOG_VERBOSE("%s: <--", "PriPreviewFrame");
    const uint32_t now = NowMs32();
    pl->PlbFillFrameInfo(rec->raw);
    const Rect* window = rec->raw.roi_active[1] ? &rec->raw.roi[1] : nullptr;
    const int result = pl->PlbGrabFrame(rec->raw, static_cast<int>(res.width),
                                        static_cast<int>(res.height), window, &grabContinue);
    if (result >= kGrabFrame) {
      if (result == kGrabFrame) {
        // Defect pixels first: the exposure step measures the repaired
        // frame, whose brightness steers the exposure of the frames to come.
        pl->PlbCorrectDefects(rec->raw);
        pl->PlbAutoExposure(rec->raw);
        lastAttemptMs = now;
        lastGoodMs = now;
      }
      if (rec->raw.flags & kFlagSeqValid) {
        const uint32_t seq = rec->raw.sequence;
        const uint32_t last = lastSequence.load();
        if (seq - 1 > last) sequenceGap = seq - 1 - last;
        lastSequence = seq;
      }
      const uint32_t ok = ++grabbedOk;
      ZLOG_VERBOSE("%s: -->, %d, grab ok = %u", "PriPreviewFrame", result, ok);
      FrontQueuePush(rec, drop_stale && !dev->trigger_mode, now);
      continue;
    }
    if (result == kGrabNothing || result == kGrabNoPacket) {
      if (result == kGrabNothing)
        NoFrameCheck(NowMs32());
      else
        EvtCallback(kEventNoPacket);
      const uint32_t retries = ++grabRetries;
      ZLOG_VERBOSE("%s: -->, %d, grab retry = %u", "PriPreviewFrame", 0, retries);
      FrontQueueReturnFree(rec);
      if (trigger_taken) softwareTriggerCount.fetch_add(1);
      continue;
    }
    const uint32_t errors = ++grabErrors;
    ZLOG_ERROR("%s: -->, %d, grab err = %u", "PriPreviewFrame", result, errors);
    FrontQueueReturnFree(rec);
    GrabError(result);
    break;
  }
  ZLOG_DEBUG("%s: -->", "thread_grab");
}

void BaseImpl::NoFrameCheck(uint32_t now_ms) {
  lastAttemptMs = now_ms;
  const uint32_t last_good = lastGoodMs.load();
  if (last_good == 0) {
    lastGoodMs = now_ms;
    return;
  }
  if (paused.load() || dev->trigger_mode || noframeTimeout == 0) return;
  // Twice the longest exposure and two seconds more; the exposure bound
  // reaches 3.6e9 us, so the sum is formed in 64 bits.
  const uint64_t limit = noframeTimeout == 1 ? uint64_t{pl->expoMax} * 2 / 1000 + 2000
                                             : static_cast<uint32_t>(noframeTimeout);
  if (uint64_t{now_ms - last_good} > limit) {
    ZLOG_ERROR("%s: no frame timeout, timeout = %llu", "PriPreviewFrame",
               static_cast<unsigned long long>(limit));
    EvtCallback(kEventNoFrame);
  }
}

void BaseImpl::GrabError(int32_t code) {
  ZLOG_ERROR("%s: %d", "GrabError", code);
  grabEndCode = code;
  stopThread(/*keep_callback_thread=*/true);
}

// --- Fill thread -------------------------------------------------------------------

void BaseImpl::thread_fill() {
  ZLOG_DEBUG("%s: <--", "thread_fill");
  still_grab();
  ZLOG_DEBUG("%s: -->", "thread_fill");
}

std::optional<StillRequest> BaseImpl::PopStillRequest() {
  // A still that would find the still queue full waits in its request; the
  // video frames go on meanwhile.
  if (!StillQueueHasRoom()) return std::nullopt;
  MutexLock lock(stillRequestMutex);
  if (stillRequests.empty()) return std::nullopt;
  StillRequest r = stillRequests.front();
  stillRequests.pop_front();
  return r;
}

bool BaseImpl::StillRequested() {
  MutexLock lock(stillRequestMutex);
  return !stillRequests.empty();
}

void BaseImpl::RequeueStillRequest(const StillRequest& request) {
  MutexLock lock(stillRequestMutex);
  stillRequests.push_front(request);
}

void BaseImpl::still_grab() {
  ApplyThreadPriority();
  for (;;) {
    int32_t state = fillState.load();
    if (grabEndCode.load() < 0) {
      FillErrorEnding();
      return;
    }
    if (state == 0) return;
    if (state == 1) {
      fillState.compare_exchange_strong(state, 2);
      continue;
    }
    if (state == 2) {
      fillState.WaitWhile(state, kPausedStepMs);
      continue;
    }

    // Each pass takes the oldest snap request and puts back what is left of
    // its count, at the front: the request's next still is the next frame,
    // and a request that gets no frame (the stream is paused, or nothing is
    // ready) keeps its place and its count.
    std::optional<StillRequest> request = PopStillRequest();
    if (request && (StillNeedsCapture(*request) || request->index != currentResolution)) {
      CaptureStills(*request);
      continue;
    }
    const bool handled = FillFrame(request);
    if (request && request->count > 0) RequeueStillRequest(*request);
    if (!handled) frameReadyEvent.Wait();
  }
}

bool BaseImpl::FillFrame(std::optional<StillRequest>& request) {
  if (paused.load()) {
    // A paused stream drops the frames that still reach it.
    FrontQueueDiscardReady();
    return false;
  }
  const bool newest = (realtimeMode != 0 || configuration->god_mode) && !dev->trigger_mode;
  FrameRec* rec = FrontQueuePopReady(newest);
  if (!rec) return false;
  const bool is_still = request.has_value();

  if (is_still && request->mode == 1) {
    DeliverRawStill(rec, *request);
    --request->count;
    FrontQueueRelease(rec);
    return true;
  }

  const uint32_t now = NowMs32();
  if (!is_still && !dev->trigger_mode && !noFrameRateLimit.load() &&
      !frameRateLimiter.Admit(now)) {
    DeliverRaw(rec);
    FrontQueueRelease(rec);
    return true;
  }

  void* output = nullptr;
  void* raw_target = nullptr;
  void* second = nullptr;
  std::optional<BackendRec> backend;
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const size_t needed = OutputImageBytes(res.width, res.height, pl->rgb, rec->raw.pixel_format);
  if (bufferProvider) {
    bufferProvider(0, &output, &raw_target, &second, pushContext);
  } else if (pushV3 || pushV2 || pushV1 || pushPrivate) {
    output = PushOutputBuffer(needed);
    if (!output) {
      FrontQueueRelease(rec);
      GrabError(-1);
      return true;
    }
  } else {
    // A still waits for its pull in a buffer of the still pool, so the
    // back-end records keep carrying video while it is not pulled.
    backend = is_still && PullMode() ? StillBufferTake(needed) : BackendTakeFree();
    if (!backend) {
      if (is_still) {
        // The caller hears that its still is lost, as of a raw still.
        ZLOG_ERROR("%s: no still buffer", "still_grab");
        EvtCallback(kEventError);
        --request->count;
        FrontQueueRelease(rec);
        return true;
      }
      // Stopping, pausing or a snap to serve: the frame waits for the next
      // pass, which takes the snap first.
      FrontQueueUnpopReady(rec);
      return true;
    }
    // Frames grew since the start (a restart chose a deeper pixel format):
    // a back-end buffer grows with them.
    if (backend->capacity < needed && !backend->from_still_pool) GrowBackendBuffer(*backend, needed);
    if (backend->capacity < needed) {
      ZLOG_ERROR("%s: backend buffer too small, %zu < %zu", "still_grab", backend->capacity,
                 needed);
      if (backend->from_still_pool) {
        StillBufferRelease(*backend);
        --request->count;
      } else {
        BackendReturnFree(*backend);
      }
      FrontQueueRelease(rec);
      return true;
    }
    output = backend->buffer;
  }
  if (!output) {
    FrontQueueRelease(rec);
    return true;
  }
  // Counted only now that it has somewhere to go: a frame put back above
  // (stopping, pausing, a snap to serve) is taken again by a later pass and
  // must be counted once, and while the fill thread waits for a back-end
  // record the frame it holds is still pending.
  CountDelivered(NowMs32());
  if (!FillProcessFrame(rec, output, second, raw_target, is_still,
                        backend ? &*backend : nullptr) &&
      backend) {
    // The frame was dropped: its output buffer goes back unused.
    if (backend->from_still_pool)
      StillBufferRelease(*backend);
    else
      BackendReturnFree(*backend);
  }
  if (is_still) --request->count;
  FrontQueueRelease(rec);
  return true;
}

uint8_t* BaseImpl::PushOutputBuffer(size_t bytes) {
  if (pushOutput && pushOutputBytes >= bytes) return pushOutput;
  std::free(pushOutput);
  pushOutput = AllocFrameBuffer(bytes, /*zero_fill=*/true);
  pushOutputBytes = pushOutput ? bytes : 0;
  return pushOutput;
}

bool BaseImpl::PushToCaller(const void* image, const BITMAPINFOHEADER* header,
                            const VexocamFrameInfoV3* info, int still) {
  if (pushV3) {
    pushV3(image, info, still, pushContext);
  } else if (pushV2) {
    VexocamFrameInfoV2 v2{};
    if (info) v2 = InfoV2(*info);
    pushV2(image, info ? &v2 : nullptr, still, pushContext);
  } else if (pushV1) {
    pushV1(image, header, still, pushContext);
  } else {
    return false;
  }
  return true;
}

void BaseImpl::FillErrorEnding() {
  if (pushPrivate)
    pushPrivate(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, pushContext);
  else
    PushToCaller(nullptr, nullptr, nullptr, 0);
  EvtCallback(grabEndCode.load() == kGrabDeviceGone ? kEventDisconnected : kEventError);
}

void BaseImpl::DeliverRawStill(FrameRec* frame, const StillRequest& request) {
  const std::optional<PreparedFrame> prepared = PrepareRawFrame(frame);
  if (!prepared) return;
  const uint8_t format = frame->raw.pixel_format;
  const uint32_t fourcc = RawFrameFourCC(frame->raw);
  const auto image_bytes = static_cast<uint32_t>(uint64_t{PixelFormatBytes(format)} *
                                                 static_cast<uint64_t>(prepared->width) *
                                                 static_cast<uint64_t>(prepared->height));
  const VexocamFrameInfoV3 info =
      FrameInfoOf(frame->raw, prepared->width, prepared->height, true);
  const BITMAPINFOHEADER header =
      Header(prepared->width, prepared->height, PixelFormatBits(format), fourcc, image_bytes);
  // A flush may have paused the fill thread meanwhile; a still survives it,
  // only the end of the stream drops it.
  if (fillState.load() == 0) return;
  if (pushPrivate) {
    pushPrivate(nullptr, &header, 1, frame->raw.data, nullptr, &info, format, fourcc,
                request.reserved, pushContext);
    return;
  }
  if (PushToCaller(frame->raw.data, &header, &info, 1) || !eventCallback) return;
  std::optional<BackendRec> still = StillBufferTake(image_bytes);
  if (!still) {
    ZLOG_ERROR("%s: no still buffer", "still_grab");
    EvtCallback(kEventError);
    return;
  }
  std::memcpy(still->buffer, frame->raw.data, image_bytes);
  still->info = info;
  still->pixel_format = format;
  still->raw = 1;
  StillQueuePush(*still);
  EvtCallback(kEventStillImage);
}

bool BaseImpl::FillProcessFrame(FrameRec* frame, void* output, void* second_output,
                                void* raw_target, bool still, BackendRec* backend) {
  RawFrame& raw = frame->raw;
  const std::optional<PreparedFrame> prepared = PrepareRawFrame(frame);
  if (!prepared) return false;
  const uint8_t format = raw.pixel_format;
  const uint64_t raw_bytes = uint64_t{PixelFormatBytes(format)} *
                             static_cast<uint64_t>(prepared->width) *
                             static_cast<uint64_t>(prepared->height);
  int32_t width = prepared->width, height = prepared->height;
  uint32_t bits;
  uint32_t fourcc = 0;
  uint64_t image_bytes;
  if (configuration->raw_mode.load()) {
    bits = PixelFormatBits(format);
    fourcc = RawFrameFourCC(raw);
    image_bytes = raw_bytes;
    if (backend && image_bytes > backend->capacity) {
      ZLOG_ERROR("%s: raw image of %llu bytes, buffer of %zu", "still_grab",
                 static_cast<unsigned long long>(image_bytes), backend->capacity);
      return false;
    }
    std::memcpy(output, raw.data, static_cast<size_t>(raw_bytes));
  } else {
    bits = OutputFormatBits(pl->rgb);
    const Rect* region = prepared->has_region ? &prepared->region : nullptr;
    if (rawCallback) rawCallback(raw.data, region, format, rawContext);
    if (raw_target) std::memcpy(raw_target, raw.data, static_cast<size_t>(raw_bytes));
    if (ModelHasWide(modelFlags) && PixFmtIsWide(format))
      PL_ProcessFrame(pl, reinterpret_cast<uint16_t*>(raw.data), output,
                      static_cast<uint16_t*>(second_output), region, prepared->bin, still,
                      prepared->frame_bytes);
    else
      PL_ProcessFrame(pl, raw.data, output, region, prepared->bin, still, prepared->frame_bytes);
    // A quarter turn swapped the sides and padded the rows for the new width.
    if (pl->PlbIsRotated90()) std::swap(width, height);
    image_bytes = PaddedStride(static_cast<uint32_t>(width), bits) * static_cast<uint64_t>(height);
  }
  const VexocamFrameInfoV3 info = FrameInfoOf(raw, width, height, still);
  const BITMAPINFOHEADER header =
      Header(width, height, bits, fourcc, static_cast<uint32_t>(image_bytes));

  // A flush pauses the fill thread and discards video frames; a still
  // survives it, and only the end of the stream drops one.
  const int32_t state = fillState.load();
  const bool deliver = still ? state != 0 : state == 3;
  if (pushPrivate || pushV3 || pushV2 || pushV1) {
    if (!deliver) return true;
    if (pushPrivate)
      pushPrivate(output, &header, still ? 1 : 0, raw_target, second_output, &info, format, fourcc,
                  nullptr, pushContext);
    else
      PushToCaller(output, &header, &info, still ? 1 : 0);
    return true;
  }
  if (!eventCallback || !backend) return true;
  backend->info = info;
  backend->pixel_format = format;
  if (still) {
    StillQueuePush(*backend);
    if (deliver) EvtCallback(kEventStillImage);
    return true;
  }
  bool sync_waiting;
  {
    std::lock_guard<std::mutex> lock(backendMutex);
    backendReady.push_back(*backend);
  }
  {
    std::lock_guard<std::mutex> lock(triggerSyncMutex);
    sync_waiting = triggerSyncWaiting.load() != 0;
    if (sync_waiting) ++triggerSyncFrames;
  }
  if (sync_waiting)
    triggerSyncCond.notify_all();
  else if (deliver)
    EvtCallback(kEventImage);
  return true;
}

// --- Stills at a resolution of their own ---------------------------------------------

void BaseImpl::CaptureStills(const StillRequest& request) {
  FrontQueueDiscardReady();
  ZLOG_DEBUG("%s: snapsize = %u, num = %u", "still_grab", request.index, request.count);
  const ResolutionEntry& nominal = modelDesc.res_table[request.index];
  const ResolutionEntry& real =
      hasRealSizeTable ? modelDesc.still_res_table[request.index] : nominal;
  const bool raw_still = configuration->raw_mode.load() || request.mode == 1;
  const uint8_t format = pl->pixelFormat;
  uint32_t fourcc = 0, bits, image_bytes;
  // A raw still is labelled as raw data whether the RAW option or the
  // request asked for it.
  if (raw_still) {
    fourcc = RawFourCC(0, 0);
    bits = PixelFormatBits(format);
    image_bytes = static_cast<uint32_t>(uint64_t{nominal.width} * nominal.height *
                                        PixelFormatBytes(format));
  } else {
    bits = OutputFormatBits(pl->rgb);
    image_bytes = static_cast<uint32_t>(PaddedStride(nominal.width, bits) * nominal.height);
  }
  if (!interrupt_grab(true)) {
    // The grab thread did not pause (the stream is ending or busy): the
    // request stays for a later pass.
    ZLOG_ERROR("%s: grab thread did not pause", "still_grab");
    RequeueStillRequest(request);
    clk::SleepMs(kPausedStepMs);
    return;
  }
  ZLOG_DEBUG("%s: StillCapture: %u, true", "still_grab", request.index);
  StillCapture(request.index, true, request.mode == 1);
  const bool flush_memory = StillNeedsCapture(request) && request.index == currentResolution;
  bool ended = false;
  bool gave_up = false;
  uint32_t done = 0;
  for (; done < request.count && grabState.load() != 0; ++done) {
    // The rest of the request waits for the caller to pull.
    if (!StillQueueHasRoom()) break;
    void* output = nullptr;
    void* raw_copy = nullptr;
    void* second = nullptr;
    std::optional<BackendRec> pooled;
    if (bufferProvider) {
      bufferProvider(1, &output, &raw_copy, &second, pushContext);
    } else {
      pooled = StillBufferTake(StillBufferBytes());
      if (pooled) output = pooled->buffer;
    }
    const auto release = [&] {
      if (pooled) StillBufferRelease(*pooled);
    };
    if (!output && !raw_copy) {
      ZLOG_ERROR("%s: no still buffer", "still_grab");
      EvtCallback(kEventError);
      continue;
    }
    StillFrameRequest frame;
    if (bufferProvider) {
      frame.output = request.mode == 1 ? nullptr : (second ? second : output);
      frame.raw_target = raw_copy;
      frame.bits = second ? 48 : 24;
    } else if (raw_still) {
      frame.raw_target = output;
    } else {
      frame.output = output;
      frame.bits = static_cast<int32_t>(bits);
    }
    frame.keep_going = &stillContinue;
    frame.width = static_cast<int32_t>(nominal.width);
    frame.height = static_cast<int32_t>(nominal.height);
    frame.real_width = static_cast<int32_t>(real.width);
    frame.real_height = static_cast<int32_t>(real.height);
    frame.index = request.index;
    const int result = ProcessFrame(frame);
    if (request.count == 1) {
      end_to_still_grab(flush_memory);
      ended = true;
    }
    ZLOG_DEBUG("%s: StillFrame: %d", "still_grab", result);
    if (result < 1) {
      // The still is not taken again: a camera that keeps answering nothing
      // would hold the stream in still captures and starve its video.
      release();
      if (result == E_TIMEOUT) {
        // Nor the rest of the request, each of which would wait as long:
        // the caller hears that no frame came, and the video goes on.
        EvtCallback(kEventNoFrame);
        gave_up = true;
        break;
      }
      if (result != 0) GrabError(result);
      continue;
    }
    int32_t width = frame.width, height = frame.height;
    uint32_t still_bytes = image_bytes;
    // A processed still is turned as a video frame is, a raw one not.
    if (!raw_still && pl->PlbIsRotated90()) {
      std::swap(width, height);
      still_bytes =
          static_cast<uint32_t>(PaddedStride(static_cast<uint32_t>(width), bits) * height);
    }
    VexocamFrameInfoV3 info{};
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    info.flag = ZECAM_FRAMEINFO_FLAG_STILL;
    const BITMAPINFOHEADER header = Header(width, height, bits, fourcc, still_bytes);
    // A push callback has the image for the call only: the buffer goes back
    // to the pool after it.
    if (pushPrivate) {
      pushPrivate(output, &header, 1, raw_copy, second, &info, format, fourcc, request.reserved,
                  pushContext);
      release();
    } else if (PushToCaller(output, &header, &info, 1)) {
      release();
    } else if (pooled) {
      pooled->info = info;
      pooled->pixel_format = format;
      pooled->raw = raw_still ? 1 : 0;
      StillQueuePush(*pooled);
      EvtCallback(kEventStillImage);
    }
  }
  if (!ended) end_to_still_grab(flush_memory);
  // Stills that found the still queue full are taken once the caller pulls,
  // unless the stream ends.
  if (!gave_up && done < request.count && grabState.load() != 0 && grabEndCode.load() >= 0) {
    StillRequest rest = request;
    rest.count = request.count - done;
    RequeueStillRequest(rest);
  }
}

// --- Hardware-event thread ---------------------------------------------------------

void BaseImpl::thread_event() {
  ZLOG_DEBUG("%s: <--", "thread_event");
  const bool focus = (modelFlags & kModelAutoFocus) != 0;
  while (eventThreadRun.load()) {
    uint8_t packet[kEventPacketBytes];
    const int32_t n = dev->ReadPipe(kEventPipe, packet, sizeof packet, &eventThreadRun);
    if (n < 0) {
      ZLOG_ERROR("%s: hr = 0x%08x", "thread_event", static_cast<unsigned>(n));
      // A pipe the device lacks, or a device that is gone, will not answer
      // again.
      if (n == E_INVALIDARG || n == E_DEVICE_IO || n == E_UNEXPECTED) break;
      clk::SleepMs(kHandshakeStepMs);
      continue;
    }
    if (n == 0 || packet[0] == 255) continue;
    if (focus) {
      const uint16_t position = dev->CheckFocusPos();
      ZLOG_DEBUG("%s: CheckFocusPos, %hu", "thread_event", position);
      if (position != focusPosition.exchange(position)) EvtCallback(kEventFocusPosition);
      continue;
    }
    const unsigned detail = n >= 2 ? packet[1] : 0;
    switch (packet[0]) {
      case 1:
        ZLOG_DEBUG("%s: expo start, %u", "thread_event", detail);
        EvtCallback(kEventExposureStart);
        break;
      case 2:
        ZLOG_DEBUG("%s: expo stop, %u", "thread_event", detail);
        EvtCallback(kEventExposureStop);
        break;
      case 3:
        ZLOG_DEBUG("%s: trigger allow", "thread_event");
        EvtCallback(kEventTriggerAllowed);
        break;
      case 4:
        ZLOG_DEBUG("%s: trigger in", "thread_event");
        EvtCallback(kEventTriggerIn);
        break;
      case 238:
        EvtCallback(kEventTriggerReady);
        break;
      default:
        ZLOG_DEBUG("%s: 0x%hhx", "thread_event", packet[0]);
        break;
    }
  }
  ZLOG_DEBUG("%s: -->", "thread_event");
}

}  // namespace zecam
