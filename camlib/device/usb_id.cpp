// Strict reading of USB camera ids.

#include "device/usb_id.h"

namespace zecam {
namespace {

// Reads one decimal number of at most 65535 from the front of `text` and
// drops it from there; false when there is none or it is too large.
bool TakeNumber(std::string_view* text, uint16_t* out) {
  uint32_t value = 0;
  size_t digits = 0;
  while (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9') {
    value = value * 10 + static_cast<uint32_t>((*text)[digits] - '0');
    if (value > 0xFFFF) return false;
    ++digits;
  }
  if (digits == 0) return false;
  text->remove_prefix(digits);
  *out = static_cast<uint16_t>(value);
  return true;
}

bool TakeText(std::string_view* text, std::string_view expected) {
  if (text->substr(0, expected.size()) != expected) return false;
  text->remove_prefix(expected.size());
  return true;
}

}  // namespace

bool ParseUsbId(std::string_view text, UsbId* out) {
  UsbId id;
  uint16_t* fields[] = {&id.bus, &id.address, &id.vid, &id.pid};
  if (!TakeText(&text, "vx")) return false;
  for (uint16_t* field : fields)
    if (!TakeText(&text, "-") || !TakeNumber(&text, field)) return false;
  if (!text.empty()) return false;
  *out = id;
  return true;
}

}  // namespace zecam
