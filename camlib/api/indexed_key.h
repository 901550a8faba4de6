// Configuration keys that carry a number: a name followed by a resolution
// index ("roi2", "xOffset2") and the I/O keys "Io<line>x<type>".
#ifndef ZECAM_API_INDEXED_KEY_H
#define ZECAM_API_INDEXED_KEY_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace zecam {

// The configuration key `name` followed by a resolution index.
struct IndexedKey {
  IndexedKey(const char* name, uint32_t index) {
    std::snprintf(text, sizeof text, "%s%" PRIu32, name, index);
  }
  char text[32];
};

// The key of an I/O setting of `line`.
struct IoKey {
  IoKey(uint32_t line, uint32_t type) {
    std::snprintf(text, sizeof text, "Io%" PRIu32 "x%" PRIu32, line, type);
  }
  char text[32];
};

}  // namespace zecam

#endif  // ZECAM_API_INDEXED_KEY_H
