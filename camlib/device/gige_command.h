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

#include <sys/socket.h>

#include "api/hresult.h"
#include "api/thread_annotations.h"
#include "api/zecam.h"
#include "device/gige_caminfo.h"

namespace zecam::gige {

class GEng;
struct GPkt;
struct GAdapter;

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
// Codes of the library's own raised through the event hook for the camera
// device to map: the stream receiver ended on a receive error (1) or on too
// many oversize datagrams (2); the camera fell silent (3, raised once when
// it goes quiet).
constexpr int32_t kEventReceiveError = static_cast<int32_t>(0x80000001u);
constexpr int32_t kEventOversize = static_cast<int32_t>(0x80000002u);
constexpr int32_t kEventSilent = static_cast<int32_t>(0x80000003u);

// Stream packet payload size for an adapter's MTU and a header size: the
// largest of 8000, 4000 and 1408 whose datagram fits.
uint32_t PayloadSizeFor(int mtu, int hsize);

class GCam {
 public:
  using EventHook = std::function<void(int32_t event, int32_t value)>;
  // Called on the receive thread with a delivered frame's packet slots in
  // packet order.
  using FrameHook = std::function<void(GPkt* const* packets, uint32_t count)>;

  // A record for the camera described by `info`, whose control socket
  // `cmdSock` (or -1) it then owns; `wakeSock` is the manager's control
  // socket that queueing sends one byte on (-1: none).
  GCam(GCamInfo info, int cmdSock, int wakeSock);
  ~GCam();
  GCam(const GCam&) = delete;
  GCam& operator=(const GCam&) = delete;

  // A record whose control socket is bound to `local_ip` and connected to
  // the camera's address and control port; cmdSock stays -1 when that fails.
  // Streams go through the same local address, with the payload size its
  // adapter's `mtu` allows.
  static std::shared_ptr<GCam> Connect(GCamInfo info, const std::string& local_ip, int wakeSock,
                                       int mtu = 1500);

  const GCamInfo& info() const { return info_; }
  int cmdSock() const { return cmdSock_; }

  // The stream path: the local address streams are received on, the packet
  // header size, payload size and their sum.
  const sockaddr_storage& localAddr() const { return localAddr_; }
  int hsize() const { return info_.hsize; }
  uint32_t payloadSize() const { return payloadSize_; }
  uint32_t packetSize() const { return static_cast<uint32_t>(info_.hsize) + payloadSize_; }

  // Where the manager found the camera and the row it registered for it;
  // `device()` is the camera as enumeration records list cameras.
  void Place(const GAdapter* adapter, const VexocamModelV2* model, const std::string& display);
  const GAdapter* adapter() const { return adapter_; }
  const VexocamDeviceV2& device() const { return device_; }

  // Streaming (the camera device).  StartStream: 1 when a receiver runs
  // already; StopStream stops and joins it (0), or 1 when there was none.
  HRESULT StartStream(uint8_t resIndex, uint8_t wide, const int32_t region[4]);
  HRESULT StopStream();
  std::shared_ptr<GEng> engine();
  // Ends the receiver without waiting for its thread (StopStream joins it).
  void EndStream();
  void SetFrameHook(FrameHook hook);
  // Installs both hooks of a streaming camera device unless a device holds
  // them already (false: the camera streams to another one).
  bool InstallHooks(FrameHook frame, EventHook event);
  void ClearHooks();
  // The receiver hands over a frame; false when no hook takes it.  Hooks
  // run under their lock, so none runs once ClearHooks returned.
  bool DeliverFrame(GPkt* const* packets, uint32_t count);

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
  // Waits for `cmd` (queued with a waiter) until completion or `deadline`
  // (library milliseconds).
  static HRESULT Await(const GCmd& cmd, int64_t deadline);

  void SetEventHook(EventHook hook);

  // Manager side (the manager thread only).
  // Sends the next queued command when none is outstanding.
  void SendNext(uint32_t now);
  // Retransmits or drops the outstanding command when due; notes the
  // camera falling silent (once, with kEventSilent) and coming back.
  void CheckRetransmission(uint32_t now);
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
  sockaddr_storage localAddr_{};
  uint32_t payloadSize_ = 1408;
  const GAdapter* adapter_ = nullptr;
  VexocamDeviceV2 device_{};

  Mutex mutex_;
  std::deque<std::shared_ptr<GCmd>> queue_ ZECAM_GUARDED_BY(mutex_);
  std::map<uint32_t, int32_t> notifyCache_ ZECAM_GUARDED_BY(mutex_);
  std::shared_ptr<GEng> engine_ ZECAM_GUARDED_BY(mutex_);
  Mutex frameHookMutex_;
  FrameHook frameHook_ ZECAM_GUARDED_BY(frameHookMutex_);
  Mutex eventHookMutex_;
  EventHook eventHook_ ZECAM_GUARDED_BY(eventHookMutex_);

  // Manager thread only.
  std::shared_ptr<GCmd> current_;
  uint32_t sentAt_ = 0;
  uint32_t seq_ = 0;
  uint32_t nextSeq_ = 0;
  uint32_t retries_ = 0;
  bool silent_ = false;
  std::atomic<uint32_t> lastRx_{0};
};

// True on the manager's thread, where a caller waiting for a command would
// wait for itself.
bool OnManagerThread();
void MarkManagerThread();

// Monotonic library time in milliseconds, modulo 2^32, the unit of every
// time the network-camera path compares.
uint32_t GigeNowMs();

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_COMMAND_H
