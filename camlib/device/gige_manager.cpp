// The manager thread's control loop.

#include "device/gige_manager.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "api/log.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"

namespace zecam::gige {
namespace {

constexpr int kWaitMs = 10;

// A UDP socket on 127.0.0.1 connected to itself: what is sent on it
// arrives on it.
int MakeWakeSocket() {
  int sock = sockcreate(AF_INET);
  if (sock < 0) return -1;
  sockaddr_storage addr = MakeSockAddr("127.0.0.1", 0);
  socklen_t len = sizeof(sockaddr_in);
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(sock, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

}  // namespace

GMngr::GMngr(std::function<void()> callback) : callback_(std::move(callback)) {
  wakeSock_ = MakeWakeSocket();
}

GMngr::~GMngr() {
  Stop();
  if (wakeSock_ >= 0) close(wakeSock_);
}

void GMngr::Start() {
  MutexLock lock(threadMutex_);
  if (thread_.joinable()) return;
  running_.store(true);
  thread_ = std::thread([this] { loop(); });
}

void GMngr::Stop() {
  MutexLock lock(threadMutex_);
  running_.store(false);
  if (wakeSock_ >= 0) {
    const char byte = 't';
    (void)send(wakeSock_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  if (thread_.joinable()) thread_.join();
}

bool GMngr::AddCamera(std::shared_ptr<GCam> camera) {
  {
    MutexLock lock(mutex_);
    if (!cameras_.emplace(camera->info().name, camera).second) return false;
  }
  if (callback_) callback_();
  return true;
}

std::shared_ptr<GCam> GMngr::Find(const std::string& name) {
  MutexLock lock(mutex_);
  const auto it = cameras_.find(name);
  return it == cameras_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<GCam>> GMngr::Snapshot() {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<GCam>> cameras;
  cameras.reserve(cameras_.size());
  for (const auto& [name, camera] : cameras_) cameras.push_back(camera);
  return cameras;
}

void GMngr::loop() {
  ZLOG_DEBUG("%s: <--", "loop");
  uint8_t buffer[kMaxDatagram];
  std::vector<pollfd> fds;
  while (running_.load()) {
    const std::vector<std::shared_ptr<GCam>> cameras = Snapshot();
    fds.clear();
    fds.push_back({wakeSock_, POLLIN, 0});
    for (const auto& camera : cameras) fds.push_back({camera->cmdSock(), POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), kWaitMs);
    if (!running_.load()) break;
    uint32_t now = GigeNowMs();
    for (const auto& camera : cameras) camera->SendNext(now);
    // Retransmission is checked on every pass: a busy camera must not
    // starve another camera's time-outs.
    for (const auto& camera : cameras) camera->CheckRetransmission(now, ready == 0);
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN)
      while (recv(wakeSock_, buffer, 1, MSG_DONTWAIT) > 0) {
      }
    for (size_t i = 0; i < cameras.size(); ++i) {
      if (!(fds[i + 1].revents & POLLIN)) continue;
      const ssize_t n = recv(cameras[i]->cmdSock(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) continue;
      now = GigeNowMs();
      cameras[i]->OnDatagram(buffer, static_cast<size_t>(n), now);
    }
  }
  ZLOG_DEBUG("%s: -->", "loop");
}

}  // namespace zecam::gige
