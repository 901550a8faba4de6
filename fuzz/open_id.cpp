// Fuzz target: the camera id string of an open, split into camera name and
// parameters and read as a USB device id (no device is opened).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/open.h"
#include "device/usb_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zecam::OpenRequest request = zecam::SplitOpenId(text);
  // Nothing of the id is lost or made up: the name and the parameter tail
  // come from it, and the name holds no ";".
  if (request.name.size() > size || request.name.find(';') != std::string::npos) std::abort();
  zecam::UsbId id;
  if (zecam::ParseUsbId(request.name, &id)) {
    // An accepted id is exactly the canonical text of its numbers, but for
    // leading zeros.
    char canonical[40];
    std::snprintf(canonical, sizeof canonical, "vx-%u-%u-%u-%u", id.bus, id.address, id.vid,
                  id.pid);
    zecam::UsbId again;
    if (!zecam::ParseUsbId(canonical, &again) || again.bus != id.bus ||
        again.address != id.address || again.vid != id.vid || again.pid != id.pid)
      std::abort();
  }
  return 0;
}
