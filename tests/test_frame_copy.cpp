// The streaming copy into frame buffers: every alignment of the destination
// and lengths around its 16- and 64-byte steps copy exactly the bytes asked
// for and touch nothing beside them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/frame_copy.h"

namespace zecam {
namespace {

TEST(StreamCopy, CopiesExactlyTheRangeAtAnyAlignment) {
  constexpr size_t kGuard = 64;
  for (size_t misalign = 0; misalign < 16; ++misalign) {
    for (size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 1000, 4099}) {
      std::vector<uint8_t> src(length + 3);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
      alignas(16) static uint8_t dst[kGuard + 16 + 4099 + kGuard];
      std::fill(std::begin(dst), std::end(dst), 0xEE);
      uint8_t* at = dst + kGuard + misalign;
      StreamCopy(at, src.data() + 3, length);
      for (size_t i = 0; i < length; ++i) ASSERT_EQ(at[i], src[i + 3]) << misalign << " " << length;
      for (uint8_t* p = dst; p < at; ++p) ASSERT_EQ(*p, 0xEE);
      for (uint8_t* p = at + length; p < std::end(dst); ++p) ASSERT_EQ(*p, 0xEE);
    }
  }
}

}  // namespace
}  // namespace zecam
