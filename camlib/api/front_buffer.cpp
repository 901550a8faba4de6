// Frame statistics and the tear-down of the front buffers.

#include "api/front_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "api/aligned_buffer.h"
#include "api/log.h"

namespace zecam {
namespace {

// Keeps the frame statistics and passes raw frame records between a free list and a ready list. A
// record is popped free, filled by the caller, pushed ready, popped again and released; between a
// pop and the next push it is on neither list and belongs to the thread holding it. The lists run
// through the records' own links, so a record can be on only one at a time. Counts and samples are
// guarded by the statistics mutex, both lists by the queue mutex, and the events are signalled
// after the queue mutex is released.
void PushHead(FrameList& list, FrameRec* rec) {
  rec->prev = nullptr;
  rec->next = list.head;
  if (list.head)
    list.head->prev = rec;
  else
    list.tail = rec;
  list.head = rec;
}

void PushTail(FrameList& list, FrameRec* rec) {
  rec->next = nullptr;
  rec->prev = list.tail;
  if (list.tail)
    list.tail->next = rec;
  else
    list.head = rec;
  list.tail = rec;
}

FrameRec* PopHead(FrameList& list) {
  FrameRec* rec = list.head;
  if (!rec) return nullptr;
  list.head = rec->next;
  if (list.head)
    list.head->prev = nullptr;
  else
    list.tail = nullptr;
  rec->prev = rec->next = nullptr;
  return rec;
}

}  // namespace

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
    // Adding kSamples - 1 steps back one slot without going below zero: with write_ at 0 the
    // newest sample is in slot 19.
    const FrameRateSample& newest = ring_[(write_ + kSamples - 1) % kSamples];
    // The unsigned difference stays right when the millisecond clock wraps.
    if (now_ms - newest.time < kSampleSpacingMs) return;
  }
  ring_[write_] = {now_ms, grabbed, delivered};
  write_ = (write_ + 1) % kSamples;
  // In a full ring the slot just written held the oldest sample, so the oldest is now the next
  // one: the 21st sample overwrites slot 0 and oldest_ becomes 1.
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
    // The oldest sample already includes its own frame, so this counts the frames after it: 11
    // grabbed against a sample of 1 gives 10.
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

uint32_t CFrameRate::FramesPending() {
  MutexLock lock(statsMutex_);
  // The counts are unsigned, so 5 grabbed and 7 delivered would wrap to a huge number without the
  // test.
  return grabbed > delivered ? grabbed - delivered : 0;
}

FrontBufferImpl::~FrontBufferImpl() { fini_frontbuffer(); }

int FrontBufferImpl::init_frontbuffer(size_t bytes) {
  ZLOG_DEBUG("%s: frontend = %d, size = %zu", "init_frontbuffer", frontendLength, bytes);
  MutexLock lock(queueMutex);
  readyList = FrameList{};
  freeList = FrameList{};
  bufferBytes_ = bytes;
  const int count = std::clamp<int>(frontendLength, 0, static_cast<int>(kFrameRecords));
  for (int i = 0; i < count; ++i) {
    FrameRec& rec = frames[static_cast<size_t>(i)];
    rec.raw.pixel_format = kNoPixelFormat;
    // A repeated start replaces the buffer left from the last one; on a first start this frees
    // null, which does nothing.
    std::free(rec.buffer);
    rec.buffer = AllocFrameBuffer(bytes);
    if (!rec.buffer) {
      ZLOG_ERROR("%s: failed to alloc front buffer, %d", "init_frontbuffer", i);
      return i;
    }
    PushTail(freeList, &rec);
  }
  return count;
}

void FrontBufferImpl::fini_frontbuffer() {
  ZLOG_DEBUG("%s: frontend = %d", "fini_frontbuffer", frontendLength);
  MutexLock lock(queueMutex);
  for (FrameRec& rec : frames) {
    std::free(rec.buffer);
    // Clearing the buffer pointer lets the destructor run after an explicit call without freeing
    // twice. No thread may still hold a record here, since records on neither list are cleared
    // too.
    rec = FrameRec{};
  }
  readyList = FrameList{};
  freeList = FrameList{};
  bufferBytes_ = 0;
}

FrameRec* FrontBufferImpl::FrontQueuePopFree(uint8_t binning) {
  FrameRec* rec;
  {
    MutexLock lock(queueMutex);
    rec = PopHead(freeList);
  }
  if (!rec) return nullptr;
  // The record is the caller's alone from here on.
  RawFrame& raw = rec->raw;
  raw = RawFrame{};
  // The reset above wiped the data pointer, so it is set again from the buffer the record keeps.
  raw.data = rec->buffer;
  raw.capacity = bufferBytes_;
  raw.pixel_format = kNoPixelFormat;
  rec->trailer_bytes = 0;
  rec->info = VexocamFrameInfoV3{};
  rec->binning_mode = static_cast<uint8_t>(binning & 0xF0);
  // A binning byte of 0x82 gives mode 0x80 and factor 2.
  rec->binning_factor = static_cast<uint8_t>(binning & 0x0F);
  return rec;
}

void FrontBufferImpl::FrontQueuePush(FrameRec* rec, bool drop, uint32_t now_ms) {
  CountGrabbed(now_ms);
  bool freed = false;
  {
    MutexLock lock(queueMutex);
    if (drop) {
      while (FrameRec* stale = PopHead(readyList)) {
        PushHead(freeList, stale);
        freed = true;
      }
    }
    // Queued after the drain, so the new frame is not dropped with the stale ones.
    PushTail(readyList, rec);
  }
  if (freed) freeBufferEvent.Signal();
  frameReadyEvent.Signal();
}

FrameRec* FrontBufferImpl::FrontQueuePopReady(bool newest_of_two) {
  bool freed = false;
  FrameRec* rec;
  {
    MutexLock lock(queueMutex);
    // With A, B and C waiting, A is freed, B is returned and C stays; a single waiting frame is
    // never skipped.
    if (newest_of_two && readyList.head && readyList.head->next) {
      PushHead(freeList, PopHead(readyList));
      freed = true;
    }
    rec = PopHead(readyList);
  }
  if (freed) freeBufferEvent.Signal();
  return rec;
}

void FrontBufferImpl::FrontQueueReturnFree(FrameRec* rec) {
  {
    MutexLock lock(queueMutex);
    PushHead(freeList, rec);
  }
  freeBufferEvent.Signal();
}

void FrontBufferImpl::FrontQueueUnpopReady(FrameRec* rec) {
  {
    MutexLock lock(queueMutex);
    // The head keeps arrival order, as the record was taken from there and later frames join at
    // the tail.
    PushHead(readyList, rec);
  }
  frameReadyEvent.Signal();
}

void FrontBufferImpl::FrontQueueRelease(FrameRec* rec) {
  {
    MutexLock lock(queueMutex);
    if (frontendLength > 4)
      PushHead(freeList, rec);
    else
      PushTail(freeList, rec);
  }
  freeBufferEvent.Signal();
}

uint32_t FrontBufferImpl::FrontQueueDiscardReady() {
  uint32_t count = 0;
  {
    MutexLock lock(queueMutex);
    while (FrameRec* rec = PopHead(readyList)) {
      PushHead(freeList, rec);
      ++count;
    }
  }
  if (count) freeBufferEvent.Signal();
  return count;
}

uint32_t FrontBufferImpl::FrontQueueReadyCount() {
  MutexLock lock(queueMutex);
  uint32_t count = 0;
  for (const FrameRec* rec = readyList.head; rec; rec = rec->next) ++count;
  return count;
}

}  // namespace zecam
