// The drop-in network-camera library: libzenam.so with the emulated
// cameras of the devices file named by ZENAMSIM_DEVICES.
//
// Built to <build>/zenamsim/libzenam.so.  When the library is loaded it
// reads the file.  A discovery starts when the application installs its
// event callback (Vexonam_Init): each camera is added to the library's
// camera list its "appear_ms" later, which raises the list-changed event as
// a discovery's find would.  A file that cannot be read or is no devices file is reported on
// the standard error stream and gives no camera.  The shipped library
// reads no environment variable; only this one does.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "camera_registry.h"
#include "event_gate.h"
#include "zenamsim.h"

namespace zenam::sim {
namespace {

constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

bool ReadFile(const std::string& path, std::string* text) {
  // Only a regular file: a device node or a pipe could block or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return false;
  std::ifstream file(path, std::ios::binary);
  text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return file.good() || file.eof();
}

// Plugs the cameras at their times on a thread of its own, which the
// process's exit stops.
class Discovery {
 public:
  explicit Discovery(std::vector<CameraConfig> cameras) {
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const auto& a, const auto& b) { return a.appearMs < b.appearMs; });
    thread_ = std::thread([this, cameras = std::move(cameras)]() mutable { Run(cameras); });
  }
  ~Discovery() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run(std::vector<CameraConfig>& cameras) {
    // Until the application listens, there is nobody to tell.
    while (!EventGateOpen()) {
      std::unique_lock<std::mutex> hold(lock_);
      if (wake_.wait_for(hold, std::chrono::milliseconds(20), [this] { return stopping_; }))
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (CameraConfig& camera : cameras) {
      std::unique_lock<std::mutex> hold(lock_);
      if (wake_.wait_until(hold, start + std::chrono::milliseconds(camera.appearMs),
                           [this] { return stopping_; }))
        return;
      hold.unlock();
      Plug(std::move(camera));
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

__attribute__((constructor)) void StartDiscovery() {
  const char* path = std::getenv("ZENAMSIM_DEVICES");
  if (!path || !*path) return;
  std::string text, error;
  std::vector<CameraConfig> cameras;
  if (!ReadFile(path, &text)) {
    std::fprintf(stderr, "zenamsim: cannot read the devices file %s\n", path);
    return;
  }
  if (!ParseDevices(text, &cameras, &error)) {
    std::fprintf(stderr, "zenamsim: %s: %s\n", path, error.c_str());
    return;
  }
  // The camera list and the event gate are made first, so that they are
  // destroyed after the discovery has stopped.
  Cameras();
  RaiseLibraryEvent(0, 0);
  static Discovery discovery(std::move(cameras));
}

}  // namespace
}  // namespace zenam::sim
