// The network-camera manager: the one thread that talks to every camera.
//
// `GMngr` finds network cameras on the host's wired adapters and keeps one
// record per camera that answered.  Its thread owns the control sockets: it
// waits at most 10 ms for any of them (or its wake socket, on which a thread
// that queued a command sends one byte), broadcasts a discovery request from
// every adapter once a second, turns each new discovery reply into a camera
// record with its model-table row (and tells the caller), sends each
// camera's next command, dispatches what the cameras send (replies,
// notifications, events, all acknowledged as needed), and retransmits or
// drops unanswered commands.  Broadcasts, silence and retransmission run
// whenever they are due, so a flood of datagrams starves none of them.
//
// Replies are outside input: a camera is addressed only at the address its
// reply came from, sources that cannot be a camera are refused, and the
// table is bounded by what enumeration can list.
#ifndef ZECAM_DEVICE_GIGE_MANAGER_H
#define ZECAM_DEVICE_GIGE_MANAGER_H

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/thread_annotations.h"
#include "device/gige_adapter.h"
#include "device/gige_command.h"

namespace zecam::gige {

// Cameras the table holds at most: what one enumeration lists.
constexpr size_t kMaxCameras = 128;
constexpr uint32_t kBroadcastPeriodMs = 1000;

class GMngr {
 public:
  // Lists the adapters (the injected ones in tests) and makes their
  // sockets; an empty list is a valid manager that discovers nothing.
  explicit GMngr(std::function<void()> callback);
  ~GMngr();
  GMngr(const GMngr&) = delete;
  GMngr& operator=(const GMngr&) = delete;

  // The control socket: a byte sent on it ends the loop's wait (-1 when it
  // could not be made; the loop then notices work within its 10 ms wait).
  int wakeSock() const { return wakeSock_; }
  const std::vector<GAdapter>& adapters() const { return adapters_; }

  // Starts and stops the manager thread (Stop clears the run flag, wakes
  // the loop and joins it; both idempotent).
  void Start();
  void Stop();

  // Enters a camera under its name and tells the caller; a name already
  // present keeps its record (false).
  bool AddCamera(std::shared_ptr<GCam> camera);
  std::shared_ptr<GCam> Find(const std::string& name);
  size_t CameraCount();

  // One discovery reply of `length` bytes received on `adapter` from
  // `source` (the manager thread; tests call it directly).
  void OnDiscoveryReply(const GAdapter& adapter, const uint8_t* msg, size_t length,
                        const sockaddr_storage& source, uint32_t now);

 private:
  void MakeAdapterSockets(std::vector<GAdapter> candidates);
  void loop();
  void Broadcast();
  bool AcceptableSource(const GAdapter& adapter, const sockaddr_storage& source) const;
  std::vector<std::shared_ptr<GCam>> Snapshot();

  std::function<void()> callback_;
  int wakeSock_ = -1;
  std::vector<GAdapter> adapters_;
  std::atomic<bool> running_{false};
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<GCam>> cameras_ ZECAM_GUARDED_BY(mutex_);
  Mutex threadMutex_;
  std::thread thread_ ZECAM_GUARDED_BY(threadMutex_);
  // Set by Start before the thread runs, then the thread's own.
  uint32_t lastBroadcast_ = 0;
  // Manager thread only: each refusal for want of room is logged once.
  bool loggedTableFull_ = false;
  bool loggedModelsFull_ = false;
};

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_MANAGER_H
