// Fuzz target: the devices file of the emulated network cameras
// (ZENAMSIM_DEVICES).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zenamsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zenam::sim::CameraConfig> cameras;
  std::string error;
  zenam::sim::ParseDevices(std::string(reinterpret_cast<const char*>(data), size), &cameras,
                           &error);
  return 0;
}
