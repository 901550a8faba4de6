// The manager: adapters and their sockets, the loop, discovery replies.

#include "device/gige_manager.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/log.h"
#include "device/gige_caminfo.h"
#include "device/gige_model.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"

namespace zecam::gige {
namespace {

// Runs one thread that polls the wake socket, the adapter sockets and the camera sockets, and
// turns discovery replies into camera records. The constructor makes the sockets and Start
// launches loop; each pass snapshots the table, sends what is due, then reads at most one datagram
// from each readable adapter or camera socket. A discovery reply goes to OnDiscoveryReply, which
// checks source, name, room and block before AddCamera enters the record and calls the callback.
// mutex_ guards the camera table, while adapters_ is filled only during construction and is read
// without a lock.
constexpr int kWaitMs = 10;
// The name field begins at byte 5 and needs its two length bytes.
constexpr size_t kNameOffset = 5;
// Comes to 7, so a reply of 4 to 6 bytes skips the name lookup and goes on to the table and block
// checks.
constexpr size_t kMinNamedReply = kNameOffset + 2;

// A UDP socket on 127.0.0.1 connected to itself: what is sent on it
// arrives on it.
int MakeWakeSocket() {
  int sock = sockcreate(AF_INET);
  if (sock < 0) return -1;
  sockaddr_storage addr = MakeSockAddr("127.0.0.1", 0);
  socklen_t len = sizeof(sockaddr_in);
  // The order matters: bind to port 0 lets the kernel pick a free port, getsockname writes that
  // port back into addr, and connect then targets the socket's own address. Being connected, the
  // socket also receives nothing from other senders.
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(sock, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

// Gives host byte order, which the INADDR_ constants and IN_MULTICAST expect. The caller must have
// checked for AF_INET, since the bytes are read as a sockaddr_in.
uint32_t Ipv4Of(const sockaddr_storage& addr) {
  return ntohl(reinterpret_cast<const sockaddr_in&>(addr).sin_addr.s_addr);
}

}  // namespace

GMngr::GMngr(std::function<void()> callback) : callback_(std::move(callback)) {
  wakeSock_ = MakeWakeSocket();
  MakeAdapterSockets(CurrentAdapters());
}

GMngr::~GMngr() {
  // The thread is joined before any descriptor is closed, so loop cannot poll a closed or reused
  // one.
  Stop();
  for (GAdapter& adapter : adapters_)
    if (adapter.sock >= 0) close(adapter.sock);
  if (wakeSock_ >= 0) close(wakeSock_);
}

void GMngr::MakeAdapterSockets(std::vector<GAdapter> candidates) {
  ZLOG_DEBUG("%s: %u", "enum_adapter", static_cast<unsigned>(candidates.size()));
  for (GAdapter& adapter : candidates) {
    int sock = sockcreate(AF_INET);
    // The device name is passed with its terminator, hence size() + 1. A failed bind is logged
    // before close, which could change errno, and sets sock to -1 so that the check below skips
    // the adapter.
    if (sock >= 0 && adapter.bindToDevice &&
        setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, adapter.name.c_str(),
                   static_cast<socklen_t>(adapter.name.size() + 1)) != 0) {
      ZLOG_ERROR("%s: errno = %u, ret = %d", "socknew", static_cast<unsigned>(errno), -1);
      close(sock);
      sock = -1;
    }
    if (sock < 0 || socksetopt(sock, SO_BROADCAST, 1) != 0) {
      if (sock >= 0) close(sock);
      continue;
    }
    adapter.sock = sock;
    ZLOG_DEBUG("%s: %s, mtu = %d, ifindex = %d", "GMngr", SockAddrToString(adapter.addr).c_str(),
               adapter.mtu, adapter.ifindex);
    // Only adapters with a working broadcast socket get here; one failing adapter does not keep
    // the others out.
    adapters_.push_back(std::move(adapter));
  }
}

void GMngr::Start() {
  MutexLock lock(threadMutex_);
  if (thread_.joinable()) return;
  // Must be set before the thread exists, or loop could read false and end at once.
  running_.store(true);
  // The first broadcast goes out a period after the start.
  lastBroadcast_ = GigeNowMs();
  thread_ = std::thread([this] { loop(); });
}

// Call this from a thread other than the manager's, because join waits for that one to end.
// Holding threadMutex_ across the join is possible because loop does not take it.
void GMngr::Stop() {
  MutexLock lock(threadMutex_);
  // Cleared before the wake byte goes out, so the woken loop finds it false in the test right
  // after poll.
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
  // Called after the lock is released, so the callback may itself use Find or CameraCount without
  // deadlock.
  if (callback_) callback_();
  return true;
}

std::shared_ptr<GCam> GMngr::Find(const std::string& name) {
  MutexLock lock(mutex_);
  const auto it = cameras_.find(name);
  return it == cameras_.end() ? nullptr : it->second;
}

size_t GMngr::CameraCount() {
  MutexLock lock(mutex_);
  return cameras_.size();
}

// Copies the shared pointers so that loop can work without holding mutex_, and each camera stays
// alive for the whole pass.
std::vector<std::shared_ptr<GCam>> GMngr::Snapshot() {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<GCam>> cameras;
  cameras.reserve(cameras_.size());
  for (const auto& [name, camera] : cameras_) cameras.push_back(camera);
  return cameras;
}

void GMngr::Broadcast() {
  uint8_t request[kDiscoveryRequestSize] = {kMagic0, kMagic1, 0, kMsgDiscovery};
  for (const GAdapter& adapter : adapters_) {
    if (adapter.sock < 0) continue;
    const ssize_t sent =
        sendto(adapter.sock, request, sizeof request, MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&adapter.bcast), sizeof(sockaddr_in));
    if (sent < 1)
      ZLOG_ERROR("%s: errno = %u, ret = %d, len = %u", "socksendto", static_cast<unsigned>(errno),
                 static_cast<int>(sent), static_cast<unsigned>(sizeof request));
  }
}

// A camera answers from its own unicast address; a reply claiming to come
// from nowhere, a group or a broadcast address names no camera to talk to.
bool GMngr::AcceptableSource(const GAdapter& adapter, const sockaddr_storage& source) const {
  // Has to come first, as Ipv4Of is valid for IPv4 storage only.
  if (source.ss_family != AF_INET) return false;
  const uint32_t ip = Ipv4Of(source);
  if (ip == INADDR_ANY || ip == INADDR_BROADCAST || IN_MULTICAST(ip)) return false;
  return !(adapter.directed.ss_family == AF_INET && Ipv4Of(adapter.directed) == ip);
}

void GMngr::OnDiscoveryReply(const GAdapter& adapter, const uint8_t* msg, size_t length,
                             const sockaddr_storage& source, uint32_t now) {
  // HasMagic vouches for two bytes only, so the length test is what makes reading msg[3] valid.
  if (length <= 3 || !HasMagic(msg, length) || msg[3] != kMsgDiscovery) return;
  const std::string from = SockAddrToString(source);
  if (!AcceptableSource(adapter, source)) {
    ZLOG_DEBUG("%s: source %s refused", "discovery", from.c_str());
    return;
  }
  std::string name;
  bool named = false;
  if (length >= kMinNamedReply &&
      ReadLpString(&name, msg + kNameOffset, length - kNameOffset) >= 0) {
    named = true;
    // An empty name is replaced by the source address, giving the same key each time this camera
    // answers.
    if (name.empty()) name = from;
    // A known camera only has its receive time refreshed. This comes before the room check, so
    // cameras already listed are still refreshed when the table is full.
    if (std::shared_ptr<GCam> known = Find(name)) {
      known->SetLastRx(now);
      return;
    }
  }
  if (CameraCount() >= kMaxCameras) {
    if (!loggedTableFull_) ZLOG_ERROR("%s: %u cameras, %s dropped", "GCam",
                                      static_cast<unsigned>(kMaxCameras), from.c_str());
    loggedTableFull_ = true;
    return;
  }
  GCamInfo info;
  std::string refusal;
  if (!AcceptCamInfo(msg + 4, length - 4, AF_INET, from, &info, &refusal)) return;
  // The camera is talked to where its reply came from, whatever address
  // its block names: a block cannot aim the library at another host.
  if (info.ip != from) {
    ZLOG_DEBUG("%s: ip = %s differs from the source %s", "GCam", info.ip.c_str(), from.c_str());
    info.ip = from;
  }
  // The record must be stored under the name looked up above, or the next reply would miss it and
  // go through the whole path again.
  if (named) info.name = name;
  // Catches a duplicate whose name came only from the block, before a model row is requested for
  // it.
  if (Find(info.name)) return;
  const VexocamModelV2* model = RegisterGigeCamera(info);
  if (!model) {
    if (!loggedModelsFull_)
      ZLOG_ERROR("%s: model table full, %s dropped", "GCam", info.name.c_str());
    loggedModelsFull_ = true;
    return;
  }
  ZLOG_DEBUG("%s: ip = %s, name = %s", "GCam", info.ip.c_str(), info.model.c_str());
  // Chosen before Connect, because info is moved from there.
  const std::string display = !info.dispname.empty()  ? info.dispname
                              : !info.product.empty() ? info.product
                                                      : info.model;
  std::shared_ptr<GCam> camera =
      GCam::Connect(std::move(info), SockAddrToString(adapter.addr), wakeSock_, adapter.mtu);
  // Receive time and placement are set before AddCamera, since other threads can find the camera
  // as soon as it is entered.
  camera->SetLastRx(now);
  camera->Place(&adapter, model, display);
  AddCamera(std::move(camera));
}

void GMngr::loop() {
  ZLOG_DEBUG("%s: <--", "loop");
  MarkManagerThread();
  uint8_t buffer[kMaxDatagram];
  std::vector<pollfd> fds;
  while (running_.load()) {
    const std::vector<std::shared_ptr<GCam>> cameras = Snapshot();
    fds.clear();
    // Results are later matched by position: wake socket at 0, then adapters, then cameras. With 2
    // adapters and 3 cameras, the adapters are at 1 and 2 and the cameras at 3 to 5. poll ignores
    // a negative descriptor, so a missing wake socket still keeps its slot.
    fds.push_back({wakeSock_, POLLIN, 0});
    for (const GAdapter& adapter : adapters_) fds.push_back({adapter.sock, POLLIN, 0});
    for (const auto& camera : cameras) fds.push_back({camera->cmdSock(), POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), kWaitMs);
    if (!running_.load()) break;
    // The unsigned difference below survives clock wrap: with lastBroadcast_ at 4294966496 and now
    // at 200 it is 1000, so a broadcast is due.
    uint32_t now = GigeNowMs();
    // What is due runs on every pass, busy or idle.
    if (now - lastBroadcast_ >= kBroadcastPeriodMs) {
      Broadcast();
      lastBroadcast_ = now;
    }
    for (const auto& camera : cameras) camera->SendNext(now);
    for (const auto& camera : cameras) camera->CheckRetransmission(now);
    // On a timeout or a failed poll there are no results to read.
    if (ready <= 0) continue;
    // Drains all queued wake bytes; any left over would make the next poll return at once.
    if (fds[0].revents & POLLIN)
      while (recv(wakeSock_, buffer, 1, MSG_DONTWAIT) > 0) {
      }
    size_t at = 1;
    for (const GAdapter& adapter : adapters_) {
      if (!(fds[at++].revents & POLLIN)) continue;
      sockaddr_storage source{};
      socklen_t len = sizeof source;
      const ssize_t n = recvfrom(adapter.sock, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&source), &len);
      if (n > 0) OnDiscoveryReply(adapter, buffer, static_cast<size_t>(n), source, GigeNowMs());
    }
    // at now stands at the first camera's slot. Cameras added by the replies just handled are not
    // in this snapshot and are first polled on the next pass.
    for (size_t i = 0; i < cameras.size(); ++i) {
      if (!(fds[at + i].revents & POLLIN)) continue;
      const ssize_t n = recv(cameras[i]->cmdSock(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) continue;
      now = GigeNowMs();
      cameras[i]->OnDatagram(buffer, static_cast<size_t>(n), now);
    }
  }
  ZLOG_DEBUG("%s: -->", "loop");
}

}  // namespace zecam::gige
