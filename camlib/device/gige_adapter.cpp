// Listing the host's adapters: the rules over interface entries, the
// system's listing and the test seam.

#include "device/gige_adapter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "device/gige_protocol.h"
#include "device/gige_socket.h"

namespace zecam::gige {
namespace {

constexpr int kMinMtu = 1500;
// The wireless-name query of the wireless extensions (linux/wireless.h,
// whose headers clash with net/if.h); it succeeds on wireless interfaces
// only, and its answer fits an ifreq.
constexpr unsigned long kWirelessNameQuery = 0x8B01;

// Guards g_seam: SetAdaptersForTesting may replace it on one thread while CurrentAdapters reads it
// on another.
std::mutex g_seam_mutex;
std::optional<AdapterSeam> g_seam;

// Null or non-IPv4 input leaves `to` untouched. ListInterfaces passes zeroed storage, so family 0
// then stands for "no address".
void CopyAddress(const sockaddr* from, sockaddr_storage* to) {
  if (!from || from->sa_family != AF_INET) return;
  std::memcpy(to, from, sizeof(sockaddr_in));
}

// One query on a fresh probing socket, as each answer stands alone.
bool Query(unsigned long request, const std::string& name, void* data) {
  // The socket carries no traffic; the ioctl only needs a descriptor to reach the network stack
  // through.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  // `data` must be a zeroed ifreq. Its first member is the interface name, and copying at most
  // IFNAMSIZ - 1 bytes leaves a zero byte as the terminator.
  std::strncpy(static_cast<char*>(data), name.c_str(), IFNAMSIZ - 1);
  const bool ok = ioctl(probe, request, data) == 0;
  close(probe);
  return ok;
}

}  // namespace

std::vector<GAdapter> SelectAdapters(const std::vector<InterfaceEntry>& entries) {
  std::vector<GAdapter> adapters;
  for (const InterfaceEntry& e : entries) {
    if (e.name.empty() || e.addr.ss_family != AF_INET) continue;
    if (!(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK)) continue;
    const auto& in = reinterpret_cast<const sockaddr_in&>(e.addr);
    if (in.sin_addr.s_addr == htonl(INADDR_ANY)) continue;
    // The optionals are tested before they are read, so a failed MTU or hardware query drops the
    // interface. An MTU of 1499 is dropped, 1500 passes.
    if (e.wireless || !e.mtu || *e.mtu < kMinMtu || !e.ether) continue;
    GAdapter a;
    a.addr = e.addr;
    reinterpret_cast<sockaddr_in&>(a.addr).sin_port = 0;
    a.mac = *e.ether;
    a.ifindex = e.ifindex;
    a.mtu = *e.mtu;
    a.name = e.name;
    a.bcast = MakeSockAddr("255.255.255.255", kDiscoveryPort);
    if (e.broadaddr.ss_family == AF_INET) a.directed = e.broadaddr;
    adapters.push_back(std::move(a));
  }
  return adapters;
}

std::vector<InterfaceEntry> ListInterfaces() {
  std::vector<InterfaceEntry> entries;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return entries;
  // getifaddrs gives one node per address, including other families and nodes without an address,
  // so ifa_addr is tested for null before its family is read.
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name || !it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    InterfaceEntry e;
    e.name = it->ifa_name;
    e.flags = it->ifa_flags;
    CopyAddress(it->ifa_addr, &e.addr);
    // On Linux this field shares storage with the peer address of point-to-point links; the flag
    // tells which one it holds.
    if (it->ifa_flags & IFF_BROADCAST) CopyAddress(it->ifa_broadaddr, &e.broadaddr);
    ifreq wireless{};
    // Only the success of the query matters here; the answer itself is dropped.
    e.wireless = Query(kWirelessNameQuery, e.name, &wireless);
    ifreq mtu{};
    if (Query(SIOCGIFMTU, e.name, &mtu)) e.mtu = mtu.ifr_mtu;
    ifreq hw{};
    // Other hardware types answer too, so the type is checked; for those `ether` stays empty and
    // SelectAdapters skips the interface.
    if (Query(SIOCGIFHWADDR, e.name, &hw) && hw.ifr_hwaddr.sa_family == ARPHRD_ETHER) {
      std::array<uint8_t, 6> mac{};
      std::memcpy(mac.data(), hw.ifr_hwaddr.sa_data, mac.size());
      e.ether = mac;
    }
    e.ifindex = static_cast<int32_t>(if_nametoindex(it->ifa_name));
    entries.push_back(std::move(e));
  }
  freeifaddrs(list);
  return entries;
}

// An empty `seam` brings the host's own adapters back.
void SetAdaptersForTesting(std::optional<AdapterSeam> seam) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  g_seam = std::move(seam);
}

// Injected adapters bypass SelectAdapters, which would refuse loopback; their `mac` and `directed`
// stay zeroed. The lock ends with the inner block, so it is not held during the system queries.
std::vector<GAdapter> CurrentAdapters() {
  {
    std::lock_guard<std::mutex> lock(g_seam_mutex);
    if (g_seam) {
      std::vector<GAdapter> adapters;
      for (const InjectedAdapter& injected : g_seam->adapters) {
        GAdapter a;
        a.addr = MakeSockAddr(injected.ip, 0);
        a.mtu = injected.mtu;
        a.name = injected.name;
        a.ifindex = static_cast<int32_t>(if_nametoindex(injected.name.c_str()));
        a.bcast = MakeSockAddr(g_seam->destination_ip, g_seam->destination_port);
        a.bindToDevice = false;
        adapters.push_back(std::move(a));
      }
      return adapters;
    }
  }
  return SelectAdapters(ListInterfaces());
}

}  // namespace zecam::gige
