// The front-buffer part of a camera instance: raw frames between the grab
// thread and the fill thread, and the frame statistics.
//
// `CFrameCount` counts frames since the start of streaming, `CFrameRate`
// adds a ring of samples (one at most every 200 ms, 20 of them, so about
// four seconds) from which the frame rate of the recent past is read, and
// `FrontBufferImpl` holds the 1024 frame records with their ready and free
// lists and the two wake-up objects of the hand-over.  All three are plain
// data bases of the camera instance.
#ifndef ZECAM_API_FRONT_BUFFER_H
#define ZECAM_API_FRONT_BUFFER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/frame_records.h"
#include "api/sync_event.h"
#include "api/thread_annotations.h"

namespace zecam {

// Counts since the last start, under the statistics mutex of `CFrameRate`.
struct CFrameCount {
  // Monotonic milliseconds of the first frame after the start; 0 before it.
  uint32_t startTime = 0;
  uint32_t grabbed = 0;
  uint32_t delivered = 0;
};

struct FrameRateSample {
  uint32_t time;  // monotonic milliseconds
  uint32_t grabbed;
  uint32_t delivered;
};

// Frames in the sample window (from the oldest sample, or from the start
// while there is none) and since the start.
struct FrameWindow {
  uint32_t frames = 0;
  uint32_t milliseconds = 0;
  uint32_t total = 0;
  uint32_t delivered = 0;
  uint32_t total_delivered = 0;
};

class CFrameRate : public CFrameCount {
 public:
  static constexpr size_t kSamples = 20;
  static constexpr uint32_t kSampleSpacingMs = 200;

  // Forgets the counts and the samples (streaming starts).
  void ResetStatistics();
  // A frame arrived from the device / went to the caller, at `now_ms`.
  void CountGrabbed(uint32_t now_ms);
  void CountDelivered(uint32_t now_ms);
  FrameWindow Window(uint32_t now_ms);
  // Frames grabbed less frames delivered since the start; 0 when the
  // deliveries are not behind.
  uint32_t FramesPending();

 private:
  void AddSample(uint32_t now_ms) ZECAM_REQUIRES(statsMutex_);

  Mutex statsMutex_;
  std::array<FrameRateSample, kSamples> ring_ ZECAM_GUARDED_BY(statsMutex_){};
  size_t oldest_ ZECAM_GUARDED_BY(statsMutex_) = 0;
  size_t write_ ZECAM_GUARDED_BY(statsMutex_) = 0;
  size_t count_ ZECAM_GUARDED_BY(statsMutex_) = 0;
};

// A doubly linked list through the records' links.
struct FrameList {
  FrameRec* head = nullptr;
  FrameRec* tail = nullptr;
};

class FrontBufferImpl : public CFrameRate {
 public:
  static constexpr size_t kFrameRecords = 1024;

  FrontBufferImpl() = default;
  FrontBufferImpl(const FrontBufferImpl&) = delete;
  FrontBufferImpl& operator=(const FrontBufferImpl&) = delete;
  ~FrontBufferImpl();

  // Gives the first `frontendLength` records a buffer of `bytes` each and
  // puts them on the free list, stopping at the first failed allocation;
  // the number of records that got one.  Records without a buffer never
  // reach a list.
  int init_frontbuffer(size_t bytes);
  // Frees the records' buffers, clears the records and empties both lists.
  void fini_frontbuffer();

  // --- The hand-over between the grab and the fill thread ------------------
  // The first free record, prepared for a read with the device's binning
  // byte (factor in the low nibble, mode in the high one); null when none.
  FrameRec* FrontQueuePopFree(uint8_t binning);
  // Queues a read frame for the fill thread (after counting it at `now_ms`);
  // `drop` first returns every frame still waiting to the free list, so the
  // fill thread always gets the newest.
  void FrontQueuePush(FrameRec* rec, bool drop, uint32_t now_ms);
  // The oldest ready frame, or null.  With `newest_of_two` and two or more
  // frames waiting, the oldest goes back to the free list and the next one
  // is taken.
  FrameRec* FrontQueuePopReady(bool newest_of_two = false);
  // A record whose read failed or was not taken: back to the head of the
  // free list (used again first).
  void FrontQueueReturnFree(FrameRec* rec);
  // A frame the fill thread could not handle yet: back to the head of the
  // ready list, and the fill thread is woken to try again.
  void FrontQueueUnpopReady(FrameRec* rec);
  // A processed frame back to the free list: at its head when more than
  // four buffers exist (the warmest buffer is reused), else at its tail (the
  // buffers are used in turn).
  void FrontQueueRelease(FrameRec* rec);
  // Returns every ready frame to the free list; how many there were.
  uint32_t FrontQueueDiscardReady();
  // Frames waiting for the fill thread now.
  uint32_t FrontQueueReadyCount();

  // FRONTEND_DEQUE_LENGTH: how many records get buffers at a start.
  int32_t frontendLength = 4;
  std::array<FrameRec, kFrameRecords> frames;
  Mutex queueMutex;
  FrameList readyList ZECAM_GUARDED_BY(queueMutex);
  FrameList freeList ZECAM_GUARDED_BY(queueMutex);
  // A record went back to the free list / a frame is ready.
  SyncEvent freeBufferEvent{1};
  SyncEvent frameReadyEvent{0};

 private:
  // Bytes of each record's buffer since the last start.
  size_t bufferBytes_ = 0;
};

}  // namespace zecam

#endif  // ZECAM_API_FRONT_BUFFER_H
