// The host's network adapters that cameras are looked for on.
//
// Discovery broadcasts from every wired Ethernet adapter that is up, has an
// IPv4 address and carries full-size (1500-byte) frames.  Which interfaces
// qualify is decided by `SelectAdapters`, a pure function over what the
// system says of each interface (flags, address, the wireless, MTU and
// hardware-address queries), so that every rule can be checked on a table
// of made-up interfaces; `ListInterfaces` asks the system.
//
// Tests of the internal library replace the adapters and the discovery
// destination (`SetAdaptersForTesting`), as they replace the clock: an
// emulated camera on a loopback address is found through "lo" without a
// network.  The shipped library reads no environment and never calls it.
#ifndef ZECAM_DEVICE_GIGE_ADAPTER_H
#define ZECAM_DEVICE_GIGE_ADAPTER_H

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zecam::gige {

// One usable adapter.
struct GAdapter {
  sockaddr_storage addr{};   // its IPv4 address, port 0
  std::array<uint8_t, 6> mac{};
  int32_t ifindex = 0;
  int32_t mtu = 0;
  std::string name;
  sockaddr_storage bcast{};  // where discovery requests go
  // The subnet's broadcast address (family 0 when the system gave none):
  // no camera answers from it.
  sockaddr_storage directed{};
  int sock = -1;             // bound to the interface, broadcast enabled
  bool bindToDevice = true;  // false only for adapters a test injects
};

// What the system says of one interface address.
struct InterfaceEntry {
  std::string name;
  unsigned flags = 0;              // IFF_*
  sockaddr_storage addr{};         // family 0: the entry has no address
  sockaddr_storage broadaddr{};    // family 0: none
  bool wireless = false;           // the wireless-name query succeeded
  std::optional<int> mtu;          // empty: the query failed
  std::optional<std::array<uint8_t, 6>> ether;  // empty: no Ethernet hardware address
  int32_t ifindex = 0;
};

// The adapters among `entries`, in their order: up, not loopback, IPv4 and
// not 0.0.0.0, not wireless, MTU at least 1500, Ethernet hardware.  An
// interface with several addresses gives one adapter per address.
std::vector<GAdapter> SelectAdapters(const std::vector<InterfaceEntry>& entries);

// Every IPv4 interface address of the host with the answers to the queries.
std::vector<InterfaceEntry> ListInterfaces();

// Adapters a test puts in place of the host's: each named address with its
// MTU; discovery requests go to `destination` (an address and port) instead
// of 255.255.255.255:59018.
struct InjectedAdapter {
  std::string ip;
  int mtu = 1500;
  std::string name = "lo";
};
struct AdapterSeam {
  std::vector<InjectedAdapter> adapters;
  std::string destination_ip;
  uint16_t destination_port = 0;
};
void SetAdaptersForTesting(std::optional<AdapterSeam> seam);

// The adapters a new manager works with: the injected ones, or the host's.
// Sockets are not made here.
std::vector<GAdapter> CurrentAdapters();

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_ADAPTER_H
