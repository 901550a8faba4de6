// The network-camera manager: the one thread that talks to every camera.
//
// `GMngr` keeps the table of camera records and runs the manager thread,
// which owns the control sockets: it waits at most 10 ms for any of them
// (or its wake socket, on which a thread that queued a command sends one
// byte), sends each camera's next command, dispatches what the cameras
// send (replies, notifications, events, all acknowledged as needed), and
// retransmits or drops unanswered commands whenever they are due — also
// while traffic keeps the sockets busy.  Cameras enter the table through
// `AddCamera`; discovery on the host's adapters feeds it the same way.
#ifndef ZECAM_DEVICE_GIGE_MANAGER_H
#define ZECAM_DEVICE_GIGE_MANAGER_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/thread_annotations.h"
#include "device/gige_command.h"

namespace zecam::gige {

class GMngr {
 public:
  explicit GMngr(std::function<void()> callback);
  ~GMngr();
  GMngr(const GMngr&) = delete;
  GMngr& operator=(const GMngr&) = delete;

  // The control socket: a byte sent on it ends the loop's wait (-1 when it
  // could not be made; the loop then notices work within its 10 ms wait).
  int wakeSock() const { return wakeSock_; }

  // Starts and stops the manager thread (Stop joins it; both idempotent).
  void Start();
  void Stop();

  // Enters a camera under its name and tells the caller; a name already
  // present keeps its record (false).
  bool AddCamera(std::shared_ptr<GCam> camera);
  std::shared_ptr<GCam> Find(const std::string& name);

 private:
  void loop();
  std::vector<std::shared_ptr<GCam>> Snapshot();

  std::function<void()> callback_;
  int wakeSock_ = -1;
  std::atomic<bool> running_{false};
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<GCam>> cameras_ ZECAM_GUARDED_BY(mutex_);
  Mutex threadMutex_;
  std::thread thread_ ZECAM_GUARDED_BY(threadMutex_);
};

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_MANAGER_H
