// The correction-file codec: sizes by kind and layout, one and three
// planes written and read back, and every refusal.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/field_file.h"
#include "pipeline/field_correction.h"

namespace zecam::test {
namespace {

// Checks the correction-file codec in memory, on 6 x 4 planes small enough to work out by hand.
// Planes makes sample bytes and Expect says what a reader will accept; the tests pass the first
// through EncodeFieldFile and hand the resulting string to DecodeFieldFile with the second. The
// refusal test starts from one good file and changes either the file or the expectation, so that
// each error can be tied to a single cause.
constexpr int32_t kW = 6, kH = 4;

// Flat-field samples take 4 bytes in every layout tried here, while dark-field ones take 1 or 2 by
// layout. Layouts 7 and 11 hold three planes: a flat field of layout 7 is 25 + 3 * 24 * 4 = 313
// bytes. A size of 0 marks a layout or frame that has no file.
TEST(FieldFile, SizesFollowTheKindAndTheLayout) {
  EXPECT_EQ(FieldFileBytes(FieldKind::kFlat, kW, kH, 0), 25u + kW * kH * 4);
  EXPECT_EQ(FieldFileBytes(FieldKind::kFlat, kW, kH, 2), 25u + kW * kH * 4);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, kW, kH, 0), 25u + kW * kH);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, kW, kH, 2), 25u + 2 * kW * kH);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, kW, kH, 10), 25u + 2 * kW * kH);
  EXPECT_EQ(FieldFileBytes(FieldKind::kFlat, kW, kH, 7), 25u + 3 * kW * kH * 4);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, kW, kH, 11), 25u + 3 * kW * kH);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, kW, kH, 12), 0u);
  EXPECT_EQ(FieldFileBytes(FieldKind::kDark, 0, kH, 0), 0u);
}

// Planes of `layout` whose samples count up from `seed`.
std::vector<uint8_t> Planes(FieldKind kind, uint8_t layout, uint8_t seed) {
  // The layout must be one that has a file: for a size of 0 the unsigned subtraction would wrap to
  // a huge length.
  std::vector<uint8_t> planes(FieldFileBytes(kind, kW, kH, layout) - kFieldHeaderBytes);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(seed + i);
  // Byte 3 cleared and byte 2 masked leave at most 0x0FFFFF = 1048575, read low byte first.
  if (kind == FieldKind::kFlat)  // gains stay below the limit of 12 bits
    for (size_t i = 0; i < planes.size(); i += 4) planes[i + 2] &= 0x0F, planes[i + 3] = 0;
  return planes;
}

FieldFileExpect Expect(FieldKind kind, uint8_t layout) {
  FieldFileExpect e;
  e.kind = kind;
  e.width = kW;
  e.height = kH;
  e.layout = layout;
  e.gain_limit = GainLimit(12);
  return e;
}

TEST(FieldFile, OneAndThreePlanesReadBackAsWritten) {
  for (FieldKind kind : {FieldKind::kFlat, FieldKind::kDark})
    for (uint8_t layout : {0, 2, 7, 11}) {
      SCOPED_TRACE(std::to_string(layout));
      const std::vector<uint8_t> planes = Planes(kind, layout, 3);
      const std::string file = EncodeFieldFile(kind, kW, kH, layout, planes.data());
      ASSERT_EQ(file.size(), FieldFileBytes(kind, kW, kH, layout));
      EXPECT_EQ(static_cast<uint8_t>(file[24]), layout);
      std::vector<uint8_t> back(planes.size());
      ASSERT_EQ(DecodeFieldFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                Expect(kind, layout), back.data()),
                FieldFileError::kNone);
      EXPECT_EQ(back, planes);
      // Encoding the decoded planes again must give the same bytes, header included.
      EXPECT_EQ(EncodeFieldFile(kind, kW, kH, layout, back.data()), file);
    }
}

TEST(FieldFile, EveryRefusal) {
  const std::vector<uint8_t> planes = Planes(FieldKind::kFlat, 0, 9);
  const std::string good = EncodeFieldFile(FieldKind::kFlat, kW, kH, 0, planes.data());
  std::vector<uint8_t> out(planes.size());
  const auto decode = [&](const std::string& file, FieldFileExpect expect) {
    return DecodeFieldFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), expect,
                           out.data());
  };
  const FieldFileExpect flat = Expect(FieldKind::kFlat, 0);
  // The dark file would also be shorter (49 bytes against 121), so this pins the tag's error as
  // the one reported.
  EXPECT_EQ(decode(good, Expect(FieldKind::kDark, 0)), FieldFileError::kTag);
  FieldFileExpect other = flat;
  other.width = kW + 2;
  // A width of 8 would need 153 bytes, yet the answer is the size error and not a short file.
  EXPECT_EQ(decode(good, other), FieldFileError::kSize);
  other = flat;
  other.height = kH - 1;
  EXPECT_EQ(decode(good, other), FieldFileError::kSize);
  other = flat;
  other.layout = 1;
  EXPECT_EQ(decode(good, other), FieldFileError::kLayout);
  // Cut inside the tag, the width, the height, at the layout byte and
  // inside the planes.
  for (size_t length : {size_t{0}, size_t{15}, size_t{16}, size_t{19}, size_t{23}, size_t{24},
                        size_t{25}, good.size() - 1})
    EXPECT_EQ(decode(good.substr(0, length), flat), FieldFileError::kShort) << length;
  // Adding a char appends a real zero byte; the literal "\0" would append nothing.
  EXPECT_EQ(decode(good + '\0', flat), FieldFileError::kLong);
  std::string hot = good;
  const uint32_t above = GainLimit(12) + 1;
  // Overwrites the sixth gain, at byte 45; memcpy because that offset is not aligned for a
  // uint32_t.
  std::memcpy(&hot[25 + 4 * 5], &above, 4);
  EXPECT_EQ(decode(hot, flat), FieldFileError::kGain);
  // The limit itself is still accepted; only a gain above it is refused.
  const uint32_t limit = GainLimit(12);
  std::memcpy(&hot[25 + 4 * 5], &limit, 4);
  EXPECT_EQ(decode(hot, flat), FieldFileError::kNone);
  // A layout no engine has is never expected, and never read.
  other = flat;
  other.layout = 12;
  std::string twelve = good;
  // File and expectation now agree on 12, so comparing the two would not be enough to refuse it.
  twelve[24] = 12;
  EXPECT_NE(decode(twelve, other), FieldFileError::kNone);
}

}  // namespace
}  // namespace zecam::test
