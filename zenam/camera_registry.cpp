// The registry of network cameras: a list under a lock.
#include "camera_registry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/thread_annotations.h"
#include "event_gate.h"

namespace zenam {
namespace {

using zecam::Mutex;
using zecam::MutexLock;

// The order of the vector is the order in which cameras are listed. Ids are unique in it because
// AddCamera replaces a camera with the same id.
struct Registry {
  Mutex lock;
  std::vector<std::shared_ptr<NetworkCamera>> cameras ZECAM_GUARDED_BY(lock);
};

// Built on first use, so it is ready whichever caller comes first.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The id as the device record holds it. strnlen stops at the end of the array, so an id that fills
// it without a closing zero is read correctly.
std::string IdOf(const NetworkCamera& camera) {
  const VexonamDevice device = camera.Device();
  return std::string(device.id, strnlen(device.id, sizeof device.id));
}

}  // namespace

void AddCamera(std::shared_ptr<NetworkCamera> camera) {
  if (!camera) return;
  Registry& r = TheRegistry();
  {
    const std::string id = IdOf(*camera);
    MutexLock hold(r.lock);
    auto same = std::find_if(r.cameras.begin(), r.cameras.end(),
                             [&id](const auto& c) { return IdOf(*c) == id; });
    // The new camera takes over the old one's place, so the order of the list does not change.
    if (same != r.cameras.end()) {
      *same = std::move(camera);
    } else {
      r.cameras.push_back(std::move(camera));
    }
  }
  // Raised after the lock is released, so the callback may list or look up cameras without
  // deadlock.
  RaiseLibraryEvent(VEXONAM_EVENT_LIST, 0);
}

bool RemoveCamera(const std::string& id) {
  Registry& r = TheRegistry();
  std::shared_ptr<NetworkCamera> removed;  // released outside the lock
  {
    MutexLock hold(r.lock);
    auto it = std::find_if(r.cameras.begin(), r.cameras.end(),
                           [&id](const auto& c) { return IdOf(*c) == id; });
    // Nothing changed, so no event is raised.
    if (it == r.cameras.end()) return false;
    removed = std::move(*it);
    r.cameras.erase(it);
  }
  RaiseLibraryEvent(VEXONAM_EVENT_LIST, 0);
  return true;
}

std::vector<std::shared_ptr<NetworkCamera>> Cameras() {
  Registry& r = TheRegistry();
  MutexLock hold(r.lock);
  // Returns a copy whose shared pointers keep the cameras alive, even if one is removed while the
  // caller goes through the list.
  return r.cameras;
}

std::shared_ptr<NetworkCamera> FindCamera(const std::string& id) {
  // Searches a copy, so the registry's lock is not held while the ids are read.
  for (auto& camera : Cameras()) {
    if (IdOf(*camera) == id) return camera;
  }
  return nullptr;
}

}  // namespace zenam
