// The device id of a USB camera: "vx-<bus>-<address>-<vid>-<pid>".
//
// Enumeration makes these ids and callers hand them back to open a camera,
// read its stored name or replug it.  The text comes from outside the
// library, so it is read strictly: four decimal numbers of 0 to 65535 after
// "vx-", separated by single "-", and nothing else (no signs, no spaces, no
// trailing characters).  A lenient reading would wrap 70372 to 4836 and open
// a camera the caller never named.
#ifndef ZECAM_DEVICE_USB_ID_H
#define ZECAM_DEVICE_USB_ID_H

#include <cstdint>
#include <string_view>

namespace zecam {

struct UsbId {
  uint16_t bus = 0;
  uint16_t address = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
};

// True when `text` is exactly one device id; `out` is written only then.
bool ParseUsbId(std::string_view text, UsbId* out);

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_ID_H
