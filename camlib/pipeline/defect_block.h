// The defect-pixel table a camera stores, and its decoder.
//
// The block as the device returns it (little-endian): a 32-bit length L of
// the defect part including its 9-byte header, the version character "2",
// a 32-bit length U of the decompressed table, L - 9 bytes of one bzip2
// stream, and optionally a 32-byte device information block right behind
// the defect part.  The decompressed table: version "2", a 16-bit list
// count N (one list per readout mode and resolution), then per list a
// 32-bit entry count C and groups until C entries are described; a group
// is an x high part, a y high part, a 16-bit count n, n y low parts and n x
// low parts, and entry k lies at x = xh x 255 + x_low[k], y = yh x 255 +
// y_low[k] (high parts count in units of 255).
//
// The device information block: 32 ASCII bytes, byte 31 NUL; two upper-
// case letters, the production date and time as twelve digits
// YYMMDDhhmmss, then digits or upper-case letters.
#ifndef ZECAM_PIPELINE_DEFECT_BLOCK_H
#define ZECAM_PIPELINE_DEFECT_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

// One defect pixel: position and whether the ordinary neighbour rule may
// repair it (0: the border rule).
struct DefectEntry {
  int16_t x;
  int16_t y;
  int16_t valid;
};

struct DefectList {
  uint8_t prepared = 0;
  int32_t count = 0;  // -1 when the list was reset
  std::vector<DefectEntry> entries;
};

// Bytes the device returns the block in at most.
constexpr uint32_t kDefectReadBytes = 131072;
// Bytes of the device information block.
constexpr size_t kDeviceInfoBytes = 32;

struct DefectBlock {
  enum class Info {
    kNotRead,   // not looked at: the model keeps none, or the block has no room for one
    kValid,     // passed its checks: `info` holds it
    kRejected,  // failed them
  };
  // The table was read whole: `lists` replace the controller's lists.
  bool decoded = false;
  // Every list sorted by y, then x; entries not yet prepared (valid 0).
  std::vector<std::vector<DefectEntry>> lists;
  Info info_state = Info::kNotRead;
  uint8_t info[kDeviceInfoBytes] = {};
  // Why the table was refused, as logged after the step's tag (empty when
  // it was decoded or the block ended before its table was looked at).
  std::string reason;
  // Entries dropped for a coordinate beyond 32767.
  uint32_t dropped = 0;
};

// Decodes the `stored` bytes of a block (the device's length E) for a
// controller of `list_count` lists; the information block is read when
// `read_info` is set.  A block whose defect part does not lie within the
// stored bytes (L below 9 or above E), whose version or table is wrong,
// whose decompression fails or gives another length than U, or whose lists
// are incomplete or overshoot their counts is not decoded.
DefectBlock DecodeDefectBlock(const uint8_t* stored, uint32_t stored_length, uint32_t list_count,
                              bool read_info);

// True when `info` passes the device information block's checks.
bool DeviceInfoValid(const uint8_t info[kDeviceInfoBytes]);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEFECT_BLOCK_H
