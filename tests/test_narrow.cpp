// Narrowing of 16-bit images to bytes: values, in-place use and the
// equality of the scalar, SSSE3 and AVX2 forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "api/startup.h"
#include "pipeline/image_layout.h"
#include "pipeline/narrow.h"

namespace zecam {
namespace {

// Reduces 16-bit samples to bytes and compares the results with known values, or one
// implementation with another. Narrow allocates a destination with padded rows and fills it with
// 0xAA, so that bytes left unwritten can be recognised. Its last argument allows the vector code,
// while NarrowTo8Form picks one implementation by name. Which of them can run depends on the
// processor, so the tests that compare or report them take that into account.
std::vector<uint8_t> Narrow(const std::vector<uint16_t>& src, int width, int height, int channels,
                            int bits, bool vector) {
  std::vector<uint8_t> dst(RowPitch<uint8_t>(width, channels) * height, 0xAA);
  NarrowTo8(src.data(), dst.data(), width, height, channels, bits, vector);
  return dst;
}

TEST(Narrow, Values) {
  const std::vector<uint16_t> src = {4095, 4000, 15, 0, 16, 0xFFFF};
  // Samples are shifted right by bits - 8, here 4: 4095 gives 255, 4000 gives 250, and 15
  // disappears. Larger values are not clamped; the low byte of the shifted value is kept.
  const auto twelve = Narrow(src, 6, 1, 1, 12, false);
  EXPECT_EQ(twelve[0], 255);
  EXPECT_EQ(twelve[1], 250);
  EXPECT_EQ(twelve[2], 0);
  EXPECT_EQ(twelve[3], 0);
  EXPECT_EQ(twelve[4], 1);
  EXPECT_EQ(twelve[5], 0xFF);  // low byte of 0xFFF

  const auto eight = Narrow(src, 6, 1, 1, 8, false);
  EXPECT_EQ(eight[0], 0xFF);
  EXPECT_EQ(eight[1], 0xA0);  // 4000 = 0xFA0: the low byte is kept
  EXPECT_EQ(eight[5], 0xFF);
}

TEST(Narrow, ShiftOfSixteenOrMoreGivesZero) {
  const std::vector<uint16_t> src(32, 0xFFFF);
  for (bool vector : {false, true}) {
    // 24 bits mean a shift of 16, which empties a 16-bit sample. 32 samples are enough to fill
    // whole registers in the vector code.
    const auto out = Narrow(src, 32, 1, 1, 24, vector);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(out[j], 0) << j;
  }
}

TEST(Narrow, PaddingIsNotWritten) {
  // 3 x 2 RGB: 9 samples a row, source rows of 10, destination rows of 12.
  std::vector<uint16_t> src(20, 0x0FF0);
  const auto out = Narrow(src, 3, 2, 3, 12, false);
  for (int row = 0; row < 2; ++row) {
    for (int j = 0; j < 9; ++j) EXPECT_EQ(out[row * 12 + j], 0xFF);
    for (int j = 9; j < 12; ++j) EXPECT_EQ(out[row * 12 + j], 0xAA);
  }
}

TEST(Narrow, InPlaceMatchesSeparateBuffer) {
  struct Case {
    int width, height, channels;
  };
  for (const Case c :
       {Case{3, 1, 3}, Case{3, 5, 3}, Case{37, 9, 4}, Case{33, 7, 1}, Case{64, 4, 3}}) {
    for (bool vector : {false, true}) {
      std::mt19937 random(c.width * 31 + c.height);
      std::vector<uint16_t> src(RowPitch<uint16_t>(c.width, c.channels) * c.height);
      for (auto& v : src) v = random() & 0x3FFF;
      const auto separate = Narrow(src, c.width, c.height, c.channels, 14, vector);
      std::vector<uint16_t> image = src;
      auto* bytes = reinterpret_cast<uint8_t*>(image.data());
      // Source and destination share memory, so rows and samples must be taken from the front. For
      // 3 x 5 RGB, row 1 is read from byte 20 and written to bytes 12 to 20: its last result lands
      // on its own first sample, which must have been read by then.
      NarrowTo8(image.data(), bytes, c.width, c.height, c.channels, 14, vector);
      const size_t pitch = RowPitch<uint8_t>(c.width, c.channels);
      for (int row = 0; row < c.height; ++row) {
        // Padding is left out, because in place it still holds old source bytes and in the
        // separate buffer 0xAA.
        EXPECT_EQ(0, std::memcmp(bytes + row * pitch, separate.data() + row * pitch,
                                 size_t(c.width) * c.channels))
            << c.width << "x" << c.height << "x" << c.channels << " row " << row;
      }
    }
  }
}

TEST(Narrow, VectorFormsEqualScalar) {
  const bool ssse3 = Startup().ssse3;
  const bool avx2 = Startup().avx2;
  if (!ssse3 && !avx2) GTEST_SKIP() << "processor has neither SSSE3 nor AVX2";
  std::mt19937 random(11);
  for (int width : {1, 5, 8, 15, 16, 17, 31, 32, 33, 100}) {
    for (int channels : {1, 3, 4}) {
      for (int bits : {8, 10, 12, 14, 16}) {
        const int height = 3;
        std::vector<uint16_t> src(RowPitch<uint16_t>(width, channels) * height);
        // The full 16-bit range is used even for smaller depths, so a vector form that clamps
        // while packing would differ from the scalar low byte.
        for (auto& v : src) v = static_cast<uint16_t>(random());
        std::vector<uint8_t> reference(RowPitch<uint8_t>(width, channels) * height, 0x5A);
        ASSERT_TRUE(NarrowTo8Form(NarrowForm::kScalar, src.data(), reference.data(), width, height,
                                  channels, bits));
        for (NarrowForm form : {NarrowForm::kSsse3, NarrowForm::kAvx2}) {
          std::vector<uint8_t> out(reference.size(), 0x5A);
          // A form that reports false is passed over. Equal fill bytes in both buffers let the
          // comparison cover the padding too.
          if (!NarrowTo8Form(form, src.data(), out.data(), width, height, channels, bits)) continue;
          EXPECT_EQ(out, reference) << "width " << width << " channels " << channels << " bits "
                                    << bits << " form " << static_cast<int>(form);
        }
      }
    }
  }
}

TEST(Narrow, VectorFormReportsAvailability) {
  std::vector<uint16_t> src(4, 0x100);
  std::vector<uint8_t> dst(4, 0);
  // Nine bits mean a shift of 1, so 0x100 becomes 0x80. Four samples are less than one register,
  // and they must still be converted.
  const bool ran = NarrowTo8Vector(src.data(), dst.data(), 4, 1, 1, 9);
  EXPECT_EQ(ran, Startup().ssse3 || Startup().avx2);
  if (ran) {
    EXPECT_EQ(dst[0], 0x80);
  }
}

}  // namespace
}  // namespace zecam
