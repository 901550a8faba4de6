// Decoding of the stored defect-pixel table: the header checks, bzip2
// decompression into the stated length, the lists and their groups, and
// the device information block.

#include "pipeline/defect_block.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zecam {
namespace {

constexpr uint8_t kVersion = '2';
constexpr uint32_t kHeaderBytes = 9;
// The limit itself is refused, so a list describes at most 32,767 entries.
constexpr uint32_t kMaxListCount = 32768;
// The largest value DefectEntry's int16_t fields can hold.
constexpr int kMaxCoordinate = 32767;

// Each byte is widened to unsigned before its shift; a top byte of 128 or more shifted by 24 as a
// plain int would run into the sign bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Longer text is cut to 127 characters; vsnprintf still ends it with a NUL.
std::string Format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the decompressed table into `block`; false with the reason set.
bool ReadTable(const std::vector<uint8_t>& table, uint32_t list_count, DefectBlock* block) {
  const uint8_t* p = table.data();
  const uint8_t* const end = p + table.size();
  // Evaluated afresh at each use, since p moves on. A read must be preceded by a check against it,
  // which keeps p from passing end.
  const auto left = [&] { return static_cast<size_t>(end - p); };
  if (left() < 1) {
    block->reason = "short table";
    return false;
  }
  if (p[0] != kVersion) {
    block->reason = Format("bad ver, %c", static_cast<char>(p[0]));
    return false;
  }
  if (left() < 3) {
    block->reason = "short table";
    return false;
  }
  const uint16_t n = Le16(p + 1);
  p += 3;
  if (n != list_count) {
    block->reason = Format("bad number, %hu, %u", n, list_count);
    return false;
  }
  std::vector<std::vector<DefectEntry>> lists(n);
  for (auto& list : lists) {
    if (left() < 4) {
      block->reason = "short table";
      return false;
    }
    const uint32_t count = Le32(p);
    p += 4;
    // Tested before the reserve below, so a damaged count cannot ask for a huge allocation.
    if (count >= kMaxListCount) {
      block->reason = Format("bad defect, %d", static_cast<int>(count));
      return false;
    }
    list.reserve(count);
    uint32_t described = 0;
    // A group of zero entries is accepted. It leaves `described` unchanged but uses up its four
    // bytes, so the loop still ends when the table runs out.
    while (described < count) {
      if (left() < 4) {
        block->reason = "short table";
        return false;
      }
      const int xh = p[0], yh = p[1];
      const uint16_t group = Le16(p + 2);
      p += 4;
      // The sum cannot wrap: `described` is below 32,768 here and a group adds at most 65,535.
      if (described + group > count) {
        block->reason = Format("bad defect, %hu, %d", static_cast<uint16_t>(described + group),
                               static_cast<int>(count));
        return false;
      }
      if (left() < 2u * group) {
        block->reason = "short table";
        return false;
      }
      const uint8_t* y_low = p;
      const uint8_t* x_low = p + group;
      for (uint32_t k = 0; k < group; ++k) {
        // A high part of 2 and a low part of 10 give 2 x 255 + 10 = 520. The largest possible
        // result is 65,280, hence the range test that follows.
        const int x = xh * 255 + x_low[k], y = yh * 255 + y_low[k];
        // A coordinate beyond 16 bits would wrap into a defect that does
        // not exist.
        if (x > kMaxCoordinate || y > kMaxCoordinate) {
          // A dropped entry still counts towards `described`, so the finished list can be shorter
          // than its stated count.
          ++block->dropped;
          continue;
        }
        list.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 0});
      }
      p += 2u * group;
      described += group;
    }
    std::sort(list.begin(), list.end(), [](const DefectEntry& a, const DefectEntry& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
  }
  // Handed over only once every list has been read, so a refused table leaves the block's lists
  // empty.
  block->lists = std::move(lists);
  return true;
}

}  // namespace

bool DeviceInfoValid(const uint8_t info[kDeviceInfoBytes]) {
  if (info[31] != 0 || !IsUpper(info[0]) || !IsUpper(info[1])) return false;
  for (int i = 2; i < 14; ++i)
    if (!IsDigit(info[i])) return false;
  for (int i = 14; i < 31; ++i)
    if (!IsDigit(info[i]) && !IsUpper(info[i])) return false;
  // Relies on the digit loop above: bytes 2 to 13 are known to be digits, so each pair yields 0 to
  // 99.
  const auto two = [&](int at) { return (info[at] - '0') * 10 + (info[at + 1] - '0'); };
  const int year = two(2), month = two(4), day = two(6), hour = two(8), minute = two(10),
            second = two(12);
  return year >= 11 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 &&
         minute <= 59 && second <= 59;
}

DefectBlock DecodeDefectBlock(const uint8_t* stored, uint32_t stored_length, uint32_t list_count,
                              bool read_info) {
  DefectBlock block;
  // Returns with no reason set and the information block marked as not read.
  if (!stored || stored_length < kHeaderBytes) return block;
  const uint32_t length = Le32(stored);
  // The defect part must lie within the bytes the device returned: the
  // decompressor reads all of it.
  if (length < kHeaderBytes || length > stored_length || stored[4] != kVersion) {
    if (length > stored_length) block.reason = Format("bad length, %u, %u", length, stored_length);
    return block;
  }
  // Added in 64 bits so that a large length cannot wrap. The information block is taken before the
  // table is decoded, so it is kept even when the table is then refused.
  if (read_info && uint64_t{length} + kDeviceInfoBytes <= stored_length) {
    std::memcpy(block.info, stored + length, kDeviceInfoBytes);
    block.info_state =
        DeviceInfoValid(block.info) ? DefectBlock::Info::kValid : DefectBlock::Info::kRejected;
    if (block.info_state != DefectBlock::Info::kValid) std::memset(block.info, 0, sizeof block.info);
  }
  const uint32_t table_length = Le32(stored + 5);
  // Bounds the allocation by the stored size: 131,072 stored bytes allow a table of at most
  // 2,097,152.
  if (uint64_t{table_length} > uint64_t{16} * stored_length) {
    block.reason = Format("bad size, %u, %u", table_length, stored_length);
    return block;
  }
  // At least one byte is allocated, so the decompressor gets a real destination pointer even for a
  // stated length of zero.
  std::vector<uint8_t> table(std::max<uint32_t>(table_length, 1));
  // Holds the room available going in and the bytes written coming out.
  unsigned int produced = table_length;
  // bzip2 takes non-const pointers but only reads the source.
  char* source = reinterpret_cast<char*>(const_cast<uint8_t*>(stored + kHeaderBytes));
  const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(table.data()), &produced,
                                            source, length - kHeaderBytes, 0, 0);
  // A stream that unpacks to more than the stated length also ends here, because the destination
  // is full; only a shorter one reaches the next check.
  if (rc != BZ_OK) {
    block.reason = "decompress failed";
    return block;
  }
  if (produced != table_length) {
    block.reason = Format("bad length, %u, %u", produced, table_length);
    return block;
  }
  // Undoes the one-byte minimum, so an empty table is refused by ReadTable as short.
  table.resize(table_length);
  block.decoded = ReadTable(table, list_count, &block);
  return block;
}

}  // namespace zecam
