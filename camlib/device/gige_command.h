// The command channel of a network camera.
//
// Every setting, query and transfer for a network camera is a `GCmd`
// appended to the camera's queue by an application thread, which then wakes
// the manager thread.  The manager thread alone talks to the camera: it
// sends one command at a time, sends it again when no reply came within a
// third of its time-out, gives it up after the third transmission, and
// completes it when the reply with its sequence number arrives.  A caller
// that waits sleeps on its own `GRes` until the completion or its deadline
// (library time), whichever comes first; a completion before the caller
// starts to wait is not lost.  Values the camera pushes by itself
// (notifications, replies nobody waits for) are cached for a few codes.
//
// `GCam` is the camera record, shared by the manager's table and the camera
// device; this file holds its command half.  Manager-thread operations take
// the current time so that the channel's rules depend on nothing else.
#ifndef ZECAM_DEVICE_GIGE_COMMAND_H
#define ZECAM_DEVICE_GIGE_COMMAND_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/thread_annotations.h"
#include "device/gige_caminfo.h"

namespace zecam::gige {

// The rendezvous of one waiting caller.
struct GRes {
  Mutex mutex;
  std::condition_variable_any cond;
  bool completed ZECAM_GUARDED_BY(mutex) = false;
  std::vector<uint8_t> data ZECAM_GUARDED_BY(mutex);  // the reply's bytes from 12
};

// One command.
struct GCmd {
  uint32_t code = 0;
  std::array<uint32_t, 4> p{};
  uint32_t timeout = 150;  // ms
  std::vector<uint8_t> data;  // the request payload
  std::shared_ptr<GRes> waiter;
};

constexpr uint32_t kCommandTimeoutMs = 150;
constexpr uint32_t kMaxTransmissions = 3;
// A camera silent this long is reported as gone (its commands still run).
constexpr uint32_t kSilenceMs = 4000;
// Commands a camera may have waiting; more are refused as busy.
constexpr size_t kMaxQueued = 64;
// Event raised through the event hook when the control socket fails to
// send: a code of the library's own, outside the camera's event codes.
constexpr int32_t kEventControlSendFailed = static_cast<int32_t>(0x80000100u);

class GCam {
 public:
  using EventHook = std::function<void(int32_t event, int32_t value)>;

  // A record for the camera described by `info`, whose control socket
  // `cmdSock` (or -1) it then owns; `wakeSock` is the manager's control
  // socket that queueing sends one byte on (-1: none).
  GCam(GCamInfo info, int cmdSock, int wakeSock);
  ~GCam();
  GCam(const GCam&) = delete;
  GCam& operator=(const GCam&) = delete;

  // A record whose control socket is bound to `local_ip` and connected to
  // the camera's address and control port; cmdSock stays -1 when that fails.
  static std::shared_ptr<GCam> Connect(GCamInfo info, const std::string& local_ip, int wakeSock);

  const GCamInfo& info() const { return info_; }
  int cmdSock() const { return cmdSock_; }

  // Caller side (any thread).  Codes below 0x20000000 are commands;
  // 0x40000001 to 0x40000003 switch the stream receiver; others are refused.
  HRESULT put(uint32_t code, uint32_t value);
  HRESULT PutParams(uint32_t code, const std::array<uint32_t, 4>& p, bool wait);
  HRESULT QueryParams(uint32_t code, const std::array<uint32_t, 4>& p, std::vector<uint8_t>* reply);
  HRESULT GetU32(uint32_t code, uint32_t value, int32_t* out);
  HRESULT GetCached(uint32_t code, int32_t* out);
  // `length` all ones: `bytes` is a zero-terminated text.
  HRESULT PutBytes(uint32_t code, const void* bytes, size_t length);
  HRESULT PutData(uint32_t code, uint32_t p1, const void* bytes, size_t length, bool wait);

  // Appends `cmd` to the queue and wakes the manager; refuses it when the
  // camera has no control socket or its queue is full.
  HRESULT Enqueue(std::shared_ptr<GCmd> cmd);
  // Waits for `cmd` (queued with a waiter) until completion or its time-out.
  static HRESULT Await(const GCmd& cmd);

  void SetEventHook(EventHook hook);

  // Manager side (the manager thread only).
  // Sends the next queued command when none is outstanding.
  void SendNext(uint32_t now);
  // Retransmits or drops the outstanding command when due; notes silence.
  void CheckRetransmission(uint32_t now, bool idle);
  // Handles one datagram of the control socket.
  void OnDatagram(const uint8_t* msg, size_t length, uint32_t now);
  void Complete(const uint8_t* reply, size_t length);
  void CacheNotify(const uint8_t* msg, size_t length);
  void OnEvent(int32_t event, int32_t value);

  // State for tests and the manager.
  bool HasCurrent() const { return current_ != nullptr; }
  uint32_t seq() const { return seq_; }
  uint32_t lastRx() const { return lastRx_.load(std::memory_order_relaxed); }
  void SetLastRx(uint32_t now) { lastRx_.store(now, std::memory_order_relaxed); }
  size_t QueuedForTesting();

 private:
  HRESULT Queue(std::shared_ptr<GCmd> cmd, bool wait);
  void req();
  void Acknowledge(const uint8_t* msg);
  void Wake();

  const GCamInfo info_;
  const int cmdSock_;
  const int wakeSock_;

  Mutex mutex_;
  std::deque<std::shared_ptr<GCmd>> queue_ ZECAM_GUARDED_BY(mutex_);
  std::map<uint32_t, int32_t> notifyCache_ ZECAM_GUARDED_BY(mutex_);
  Mutex hookMutex_;
  EventHook eventHook_ ZECAM_GUARDED_BY(hookMutex_);

  // Manager thread only.
  std::shared_ptr<GCmd> current_;
  uint32_t sentAt_ = 0;
  uint32_t seq_ = 0;
  uint32_t nextSeq_ = 0;
  uint32_t retries_ = 0;
  std::atomic<uint32_t> lastRx_{0};
};

// Monotonic library time in milliseconds, modulo 2^32, the unit of every
// time the network-camera path compares.
uint32_t GigeNowMs();

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_COMMAND_H
