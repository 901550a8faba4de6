// The I/O control types a camera instance checks and stores.
//
// `IoRestoreTable` gives, per settable type, the range a value must lie in
// and whether a successful setting is recorded in the configuration (and
// restored at the next open).  The same table serves the range check of
// IoControl and the restore at first open, so both always agree.
#ifndef ZECAM_API_IO_TABLE_H
#define ZECAM_API_IO_TABLE_H

#include <array>
#include <cstdint>

namespace zecam {

struct IoRestoreEntry {
  uint32_t enabled;  // 1: recorded under "Io<line>x<type>" and restored
  uint32_t type;
  uint32_t minimum;
  uint32_t maximum;
};

inline constexpr std::array<IoRestoreEntry, 22> IoRestoreTable = {{
    {1, 4, 0, 1},        {1, 6, 0, 5},        {1, 8, 0, 1},
    {1, 10, 0, 1},       {1, 12, 0, 20000},   {1, 16, 0, 5000000},
    {1, 18, 1, 65535},   {1, 20, 0, 2},       {1, 22, 1, 65535},
    {1, 30, 0, 2},       {1, 32, 0, 3},       {1, 34, 0, 1},
    {1, 36, 0, 5000000}, {1, 38, 0, 5000000}, {1, 40, 0, 4294967295u},
    {1, 48, 0, 1},       {1, 54, 0, 1},       {1, 50, 0, 16384},
    {1, 52, 0, 16384},   {0, 42, 0, 1},       {0, 46, 0, 1},
    {0, 44, 0, 4},
}};

// The types that belong to the camera rather than to one line (their line
// number is taken as 0); they are also the types whose query fills the
// caller's output.
constexpr bool IsIoGetCode(uint32_t type) {
  switch (type) {
    case 9:
    case 10:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 29:
    case 30:
    case 39:
    case 40:
    case 47:
    case 48:
    case 51:
    case 52:
    case 53:
    case 54:
      return true;
    default:
      return false;
  }
}

}  // namespace zecam

#endif  // ZECAM_API_IO_TABLE_H
