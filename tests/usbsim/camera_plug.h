// Plugging an emulated camera for a program that opens it through the
// library.
//
// Tests and benchmarks of the library plug an unpaced camera (it sends
// frames as fast as they are read) at a bus and address of their choosing
// and open it by the id that enumeration gives it.  These helpers keep that
// plug, the id's format and the journal's setup packets in one place.
#ifndef ZECAM_TESTS_USBSIM_CAMERA_PLUG_H
#define ZECAM_TESTS_USBSIM_CAMERA_PLUG_H

#include <cstdint>
#include <string>
#include <vector>

#include "api/model_table.h"
#include "usbsim.h"

namespace zecam::usbsim {

// The product id of the QM01 (its USB 2 identity is one more).
constexpr uint16_t kQM01ProductId = 0x12E4;

// Plugs an unpaced camera of `config` (a QM01 when it names no model) at
// `bus`/`address`; kNoDevice when that place is taken.
inline DeviceId PlugUnpaced(uint8_t bus, uint8_t address, DeviceConfig config = {}) {
  if (config.model.empty()) config.model = "QM01";
  config.bus = bus;
  config.address = address;
  config.fps = 0;
  return AddDevice(config);
}

// The id by which enumeration names a camera of vendor `vid` and product
// `pid` at `bus`/`address`.
inline std::string CameraId(uint8_t bus, uint8_t address, uint16_t pid, uint16_t vid = kVendorId) {
  return "vx-" + std::to_string(bus) + "-" + std::to_string(address) + "-" + std::to_string(vid) +
         "-" + std::to_string(pid);
}

// The setup packets of the journal, in order.
inline std::vector<JournalEntry> SetupPackets(DeviceId id) {
  std::vector<JournalEntry> out;
  for (const JournalEntry& e : Journal(id))
    if (e.kind == JournalKind::kSetup) out.push_back(e);
  return out;
}

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_CAMERA_PLUG_H
