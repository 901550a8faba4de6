// Where the emulated cameras may sit: this machine only.  A camera on an
// address of a real network would answer other hosts' discovery and take
// their connections, so the cameras file names loopback addresses, and
// netns-run's wire only inside the namespace that script makes.

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <set>
#include <string>

#include "gigesim.h"

namespace zecam::gigesim {

const char* const kAddressRule =
    " is no loopback address (127.0.0.1 to 127.255.255.254) nor one of netns-run's wire "
    "(10.77.0.2 to 10.77.0.254)";

AddressPlace PlaceOf(const std::string& ip) {
  in_addr addr{};
  if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return AddressPlace::kElsewhere;
  const uint32_t a = ntohl(addr.s_addr);
  const uint32_t host = a & 0xFF;
  if ((a >> 24) == 127) {
    // The network's own number and its broadcast address name no camera.
    const uint32_t low = a & 0xFFFFFF;
    return low == 0 || low == 0xFFFFFF ? AddressPlace::kElsewhere : AddressPlace::kLoopback;
  }
  if ((a >> 8) == ((10u << 16) | (77u << 8)) && host >= 2 && host <= 254)
    return AddressPlace::kNamespaceWire;
  return AddressPlace::kElsewhere;
}

bool InNetnsRunNamespace(std::string* stranger) {
  static const std::set<std::string> kOwn = {"lo", "gv0", "gv1"};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    *stranger = "(the interfaces cannot be listed)";
    return false;
  }
  bool own = true;
  for (const ifaddrs* it = list; it && own; it = it->ifa_next)
    if (it->ifa_name && !kOwn.count(it->ifa_name)) {
      *stranger = it->ifa_name;
      own = false;
    }
  freeifaddrs(list);
  return own;
}

}  // namespace zecam::gigesim
