// Stored defect tables built in the test: the decompressed table, written
// list by list and group by group, and the block a camera returns, with
// the bzip2 stream made here by libbz2.
#ifndef ZECAM_TESTS_DEFECT_TEST_SUPPORT_H
#define ZECAM_TESTS_DEFECT_TEST_SUPPORT_H

#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zecam::test {

// A decompressed table under construction.
class DefectTable {
 public:
  explicit DefectTable(uint16_t lists, uint8_t version = '2')
      : bytes_{version, static_cast<uint8_t>(lists), static_cast<uint8_t>(lists >> 8)} {}
  DefectTable& List(uint32_t count) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(count >> (8 * i)));
    return *this;
  }
  // One group: high parts and the (x low, y low) parts of its entries.
  DefectTable& Group(uint8_t xh, uint8_t yh, const std::vector<std::pair<uint8_t, uint8_t>>& lows,
                     std::optional<uint16_t> count = std::nullopt) {
    const uint16_t n = count.value_or(static_cast<uint16_t>(lows.size()));
    bytes_.insert(bytes_.end(), {xh, yh, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    for (const auto& low : lows) bytes_.push_back(low.second);
    for (const auto& low : lows) bytes_.push_back(low.first);
    return *this;
  }
  // A list of the pixels at `points`, one group each.
  DefectTable& ListOf(const std::vector<std::pair<int, int>>& points) {
    List(static_cast<uint32_t>(points.size()));
    for (const auto& [x, y] : points)
      Group(static_cast<uint8_t>(x / 255), static_cast<uint8_t>(y / 255),
            {{static_cast<uint8_t>(x % 255), static_cast<uint8_t>(y % 255)}});
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The block of `table`: L, version, U, the bzip2 stream, then the
// information block when given.  `length`, `table_length` and `version`
// replace the true values; `cut` drops bytes off the end of the stream.
struct DefectBlockShape {
  std::optional<uint32_t> length;
  std::optional<uint32_t> table_length;
  uint8_t version = '2';
  size_t cut = 0;
  std::string info;  // 31 characters; the NUL is added
};

inline std::vector<uint8_t> DefectBlockOf(const std::vector<uint8_t>& table,
                                          const DefectBlockShape& shape = {}) {
  std::vector<char> stream(table.size() + table.size() / 100 + 700);
  unsigned int stream_length = static_cast<unsigned int>(stream.size());
  std::vector<char> source(table.begin(), table.end());
  if (BZ2_bzBuffToBuffCompress(stream.data(), &stream_length, source.data(),
                               static_cast<unsigned int>(source.size()), 9, 0, 0) != BZ_OK)
    return {};
  stream_length -= static_cast<unsigned int>(shape.cut);
  const uint32_t length = shape.length.value_or(9 + stream_length);
  const uint32_t table_length = shape.table_length.value_or(static_cast<uint32_t>(table.size()));
  std::vector<uint8_t> block(9);
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(length >> (8 * i));
  block[4] = shape.version;
  for (int i = 0; i < 4; ++i) block[5 + i] = static_cast<uint8_t>(table_length >> (8 * i));
  block.insert(block.end(), stream.begin(), stream.begin() + stream_length);
  if (!shape.info.empty()) {
    std::string info = shape.info;
    info.resize(31, '0');
    block.insert(block.end(), info.begin(), info.end());
    block.push_back(0);
  }
  return block;
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_DEFECT_TEST_SUPPORT_H
