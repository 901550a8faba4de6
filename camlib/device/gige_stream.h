// Stream reception of a network camera: packets in, whole frames out.
//
// A camera sends each frame as a run of UDP datagrams, the stream packets,
// numbered within the frame (pno of tot) and by frame (fno, from 1).  The
// receiver `GEng` collects up to four frames at once in baskets of packet
// slots taken from one pool allocated per stream, asks again for packets
// missing before a later one (backward) or when the camera says it sent the
// frame ("A", forward), gives up frames the camera dropped ("D"), and hands
// every frame whose packets 0 to tot - 1 all arrived to the frame hook, in
// increasing frame order, acknowledging it.  A complete frame waits for an
// older one that is nearly complete (the wait percentage); older frames are
// dropped once a newer one is delivered, and the oldest incomplete frame
// gives its basket up when a newer frame finds all four taken.
//
// `OnDatagram` takes one datagram apart from any socket, so the rules can be
// driven by tests, the fuzzer and the benchmark; on a camera the receive
// thread (`Start`, `Stop`) feeds the same steps from its stream socket.
#ifndef ZECAM_DEVICE_GIGE_STREAM_H
#define ZECAM_DEVICE_GIGE_STREAM_H

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "api/thread_annotations.h"

namespace zecam::gige {

class GCam;

// One packet slot: a datagram's room and where its header and payload lie.
struct GPkt {
  GPkt* next = nullptr;          // free list
  uint8_t* hdr = nullptr;        // the 16-byte header (after any prefix)
  uint8_t* payload = nullptr;    // datagram + hsize
  uint32_t len = 0;              // payload bytes received
  uint8_t* datagram = nullptr;   // room for hsize + payloadSize bytes
};

// One frame being collected (fno 0: free).
struct GBasket {
  uint32_t fno = 0, num = 0, tot = 0;
  std::vector<GPkt*> pkts;  // maxnum entries indexed by pno
};

// What sizes a stream: header and payload size, and the frame's bytes.
struct GStreamShape {
  uint32_t hsize = 16;
  uint32_t payloadSize = 1408;
  uint64_t frameBytes = 0;
};

// Where a socket-free receiver's results go.
struct GEngOutlets {
  std::function<void(GPkt* const* packets, uint32_t count)> frame;  // no hook: frames dropped
  std::function<void(const uint8_t* msg, size_t length)> send;      // acks and resend requests
  std::function<void(int32_t code)> fatal;
};

class GEng {
 public:
  static constexpr size_t kBaskets = 4;
  // Room past the pixels for the camera's frame trailer.
  static constexpr uint64_t kTrailerRoom = 64;
  // The slot pool of one stream is refused beyond this (out of memory).
  static constexpr uint64_t kMaxSlotMemory = uint64_t{2} << 30;

  // A receiver without sockets.
  GEng(const GStreamShape& shape, GEngOutlets outlets);
  // The receiver of `cam`'s stream of resolution `resIndex` (2-byte pixels
  // when `wide`) and region {left, top, right, bottom} (all 0: full frame).
  GEng(GCam& cam, uint8_t resIndex, uint8_t wide, const int32_t region[4]);
  ~GEng();
  GEng(const GEng&) = delete;
  GEng& operator=(const GEng&) = delete;

  // Starts the receive thread; Stop ends it (the stop message is sent) and
  // joins it.
  void Start();
  void Stop();
  // Ends the receive loop without waiting for it (any thread).
  void End() { runState_.store(0); }

  // One datagram of `length` bytes as the stream socket received it.
  void OnDatagram(const uint8_t* datagram, size_t length);
  // Delivers, oldest first, every frame that may go now.
  void DeliverReady();

  // The local codes: wait percentage, flush, pause (any thread).
  void SetWaitPercent(uint32_t percent) { waitPercent_.store(percent); }
  void RequestFlush() { flushRequest_.store(true); }
  void SetPaused(bool paused) { paused_.store(paused); }

  // State (tests, the fuzzer, the benchmark).
  uint32_t maxnum() const { return maxnum_; }
  uint32_t lastFno() const { return lastFno_; }
  bool HasSlots() const { return slotMemory_ != nullptr; }
  size_t FreeSlots();
  size_t HeldSlots() const;
  const GBasket& basket(size_t i) const { return baskets_[i]; }
  uint64_t recv() const { return recv_.load(); }
  uint64_t lost() const { return lost_.load(); }
  uint64_t oversize() const { return oversize_.load(); }
  uint64_t icmpErrors() const { return icmpErrors_.load(); }
  uint32_t totalFrame() const { return totalFrame_.load(); }
  uint32_t discard() const { return discard_.load(); }
  // Incomplete frames given up to make room for newer ones.
  uint32_t dropped() const { return dropped_.load(); }
  uint32_t ack() const { return ack_.load(); }
  bool running() const { return runState_.load() != 0; }

 private:
  void Allocate(const GStreamShape& shape);
  void OpenSockets();
  void loopsock();
  // Takes a slot that holds `length` received bytes (more than it can hold
  // when the datagram was truncated).
  void Process(GPkt* slot, size_t length);
  void OnStreamPacket(GPkt* slot, uint32_t fno, uint32_t pno, uint32_t tot, size_t length);
  void OnControl(const uint8_t* msg, size_t length);
  void Complete(GBasket& basket);
  bool check_frame(const GBasket& basket) const;
  void scan_frame(GBasket& basket);
  void discard_basket(GBasket& basket);
  void Flush();
  void Fatal(int32_t code);
  void SendAck(uint32_t fno);
  void SendResend(uint32_t fno, uint32_t first, uint32_t last);
  void SendToCamera(const uint8_t* msg, size_t length);
  void SendStart(uint8_t kind);
  GPkt* TakeSlot();
  void PutSlot(GPkt* slot);

  GCam* cam_ = nullptr;
  GEngOutlets outlets_;
  uint8_t resIndex_ = 0;
  uint8_t wide_ = 0;
  std::array<int32_t, 4> region_{};
  uint32_t hsize_ = 16;
  uint32_t hdrOffset_ = 0;  // 2 with 18-byte headers
  uint32_t payloadSize_ = 1408;
  uint32_t slotSize_ = 0;
  std::atomic<int32_t> runState_{3};
  std::atomic<uint32_t> waitPercent_{1};
  std::atomic<bool> paused_{false};
  std::atomic<bool> flushRequest_{false};
  uint32_t maxnum_ = 0;
  uint32_t lastFno_ = 0;
  int streamSock_ = -1;
  int ackSock_ = -1;
  sockaddr_storage localAddr_{};
  std::atomic<uint64_t> recv_{0};
  std::atomic<uint64_t> lost_{0};
  std::atomic<uint64_t> oversize_{0};
  std::atomic<uint64_t> icmpErrors_{0};
  std::atomic<uint32_t> totalFrame_{0};
  std::atomic<uint32_t> discard_{0};
  std::atomic<uint32_t> dropped_{0};
  std::atomic<uint32_t> ack_{0};
  bool fatalRaised_ = false;
  Mutex freeMutex_;
  GPkt* freeList_ ZECAM_GUARDED_BY(freeMutex_) = nullptr;
  size_t freeCount_ ZECAM_GUARDED_BY(freeMutex_) = 0;
  std::array<GBasket, kBaskets> baskets_;
  std::unique_ptr<uint8_t[]> slotMemory_;
  std::unique_ptr<GPkt[]> slots_;
  std::array<uint8_t, 30> ackMsg_{};
  std::thread thread_;
};

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_STREAM_H
