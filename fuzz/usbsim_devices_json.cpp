// Fuzz target: the emulator's devices file (USBSIM_DEVICES).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbsim.h"

// Feeds the input to the parser once and ignores configs and error, so malformed text is a normal
// outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zecam::usbsim::DeviceConfig> configs;
  std::string error;
  // The explicit size keeps embedded zero bytes and needs no terminator.
  zecam::usbsim::ParseDevicesJson(std::string(reinterpret_cast<const char*>(data), size), &configs,
                                  &error);
  return 0;
}
