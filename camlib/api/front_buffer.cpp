// Frame statistics and the tear-down of the front buffers.

#include "api/front_buffer.h"

#include <cstdlib>

#include "api/log.h"

namespace zecam {

void CFrameRate::ResetStatistics() {
  MutexLock lock(statsMutex_);
  startTime = grabbed = delivered = 0;
  oldest_ = write_ = count_ = 0;
}

void CFrameRate::CountGrabbed(uint32_t now_ms) {
  MutexLock lock(statsMutex_);
  if (startTime == 0) startTime = now_ms;
  ++grabbed;
  AddSample(now_ms);
}

void CFrameRate::CountDelivered(uint32_t now_ms) {
  MutexLock lock(statsMutex_);
  ++delivered;
  AddSample(now_ms);
}

void CFrameRate::AddSample(uint32_t now_ms) {
  if (count_ > 0) {
    const FrameRateSample& newest = ring_[(write_ + kSamples - 1) % kSamples];
    if (now_ms - newest.time < kSampleSpacingMs) return;
  }
  ring_[write_] = {now_ms, grabbed, delivered};
  write_ = (write_ + 1) % kSamples;
  if (count_ == kSamples)
    oldest_ = write_;
  else
    ++count_;
}

FrameWindow CFrameRate::Window(uint32_t now_ms) {
  MutexLock lock(statsMutex_);
  FrameWindow w;
  w.total = grabbed;
  w.total_delivered = delivered;
  if (count_ > 0) {
    const FrameRateSample& from = ring_[oldest_];
    w.frames = grabbed - from.grabbed;
    w.delivered = delivered - from.delivered;
    w.milliseconds = now_ms - from.time;
  } else {
    w.frames = grabbed;
    w.delivered = delivered;
    // Before the first frame there is no start time to measure from.
    w.milliseconds = startTime != 0 ? now_ms - startTime : 0;
  }
  return w;
}

FrontBufferImpl::~FrontBufferImpl() { fini_frontbuffer(); }

void FrontBufferImpl::fini_frontbuffer() {
  ZLOG_DEBUG("%s: frontend = %d", "fini_frontbuffer", frontendLength);
  MutexLock lock(queueMutex);
  for (FrameRec& rec : frames) {
    std::free(rec.buffer);
    rec = FrameRec{};
  }
  readyList = FrameList{};
  freeList = FrameList{};
}

}  // namespace zecam
