// The exports that need no camera: the library's identity, the default
// automatic-exposure limits, the caller's program name, enabling network
// cameras, the firmware update's argument checks, and the checks the image
// utilities make before touching a pixel.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/image_exports.h"
#include "api/library_info.h"
#include "api/zecam.h"

namespace zecam {
namespace {

// Calls exports that work without an open camera and compares their return codes and outputs with
// fixed values. The caller's name and the network camera manager belong to the whole process, so
// their tests depend on the order of the calls inside them. The image tests pass buffers of a few
// bytes for frames that claim to be far larger, which works because those checks look at sizes and
// pointers, not at pixels.
TEST(LibraryIdentity, NamesAndVersion) {
  EXPECT_STREQ(Zecam_Version(), "53.22149.20230223");
  EXPECT_STREQ(DllVersion(), "53.22149.20230223");
  EXPECT_STREQ(DllPrefix(), "Zecam");
  EXPECT_STREQ(DllCompany(), "Halvorn");
  EXPECT_STREQ(DllMmgrName(), "ZeCam");
  EXPECT_STREQ(DllCamName(), "ZeCam");
}

// Either pointer may be null: the other value is still delivered, and the result stays S_OK even
// when both are null.
TEST(LibraryIdentity, DefaultExposureLimitsGoWhereAsked) {
  uint32_t time = 0;
  uint16_t gain = 0;
  EXPECT_EQ(DllGetDefAE(&time, &gain), S_OK);
  EXPECT_EQ(time, 350000u);
  EXPECT_EQ(gain, 500u);
  EXPECT_EQ(DllGetDefAE(nullptr, &gain), S_OK);
  EXPECT_EQ(DllGetDefAE(&time, nullptr), S_OK);
  EXPECT_EQ(DllGetDefAE(nullptr, nullptr), S_OK);
}

TEST(LibraryIdentity, AppNameIsACopyUntilReplacedOrCleared) {
  std::string name = "microscope bench";
  DllAppName(name.c_str());
  // Overwrites the caller's buffer at the same length; a library that had kept the pointer would
  // now return a row of x.
  name.assign(name.size(), 'x');
  EXPECT_EQ(CallerAppName(), "microscope bench");
  const std::string long_name(10000, 'n');
  DllAppName(long_name.c_str());
  EXPECT_EQ(CallerAppName(), long_name);
  DllAppName("");
  EXPECT_EQ(CallerAppName(), "");
  // Sets a name again, so that the empty result below comes from the null call and not from the
  // empty string before it.
  DllAppName("again");
  DllAppName(nullptr);
  EXPECT_EQ(CallerAppName(), "");
}

void CountCalls(void* context) { ++*static_cast<int*>(context); }

// One manager per process: the second call keeps the first.
TEST(GigeEnable, FirstCallCreatesTheManagerLaterCallsKeepIt) {
  int calls = 0;
  // The missing adapter is reported by the first call in the process, so an earlier DllGigeEnable
  // in this program would turn this result into S_FALSE.
  EXPECT_EQ(DllGigeEnable(CountCalls, &calls), E_NOINTERFACE);  // no adapter
  EXPECT_EQ(DllGigeEnable(CountCalls, &calls), S_FALSE);
  EXPECT_EQ(DllGigeEnable(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(calls, 0);
}

TEST(FirmwareUpdate, RefusesMissingAndEmptyArguments) {
  EXPECT_EQ(Zecam_Update(nullptr, "/tmp/fw.bin", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Zecam_Update("vx-1-2-1351-4836", nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Zecam_Update("", "/tmp/fw.bin", nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(Zecam_Update("vx-1-2-1351-4836", "", nullptr, nullptr), E_INVALIDARG);
}

TEST(ImageExports, ConverterTakesOnlyFramesItCanAddress) {
  uint8_t in[16] = {};
  uint8_t out[64] = {};
  const struct {
    const char* name;
    int width, height;
    const void* input;
    void* output;
    bool expected;
  } cases[] = {
      {"4x4", 4, 4, in, out, true},
      {"no input", 4, 4, nullptr, out, false},
      {"no output", 4, 4, in, nullptr, false},
      {"zero width", 0, 4, in, out, false},
      {"negative height", 4, -4, in, out, false},
      {"largest", 16384, 16383, in, out, true},
      {"too large", 16384, 16384, in, out, false},
      {"huge", 0x7FFFFFFF, 0x7FFFFFFF, in, out, false},
  };
  // 16384 x 16384 is 2^28 pixels and is refused, while one row fewer passes. In 32-bit arithmetic
  // the huge case, (2^31 - 1) squared, would wrap to 1 and look tiny.
  for (const auto& c : cases)
    EXPECT_EQ(ConvertibleFrame(c.width, c.height, c.input, c.output), c.expected) << c.name;
}

TEST(ImageExports, RefusedConversionsLeaveTheOutputAlone) {
  const uint8_t in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> out(64, 0xA5);
  Zecam_deBayer(0x42474752, 4, -4, in, out.data(), 8);
  Zecam_deBayerV2(0x42474752, 4, 4, nullptr, out.data(), 8, 24);
  Zecam_deBayerV2(0x42474752, 4, 4, in, nullptr, 8, 24);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xA5));
}

TEST(ImageExports, FocusRegionMustLieInsideAKnownImage) {
  const uint8_t image[1] = {};
  // Makes the region's right edge wrap in 32 bits: 0xFFFFFFFF + 2 and 4 + 0xFFFFFFFD both give 1,
  // which would seem to lie inside a width of 10.
  const uint32_t max = 0xFFFFFFFFu;
  const struct {
    const char* name;
    const void* image;
    int bits;
    uint32_t width, height, x, y, w, h;
    bool expected;
  } cases[] = {
      {"whole 24-bit image", image, 24, 10, 10, 0, 0, 10, 10, true},
      {"last 2x2", image, 8, 10, 10, 8, 8, 2, 2, true},
      {"42 bits", image, 42, 10, 10, 0, 0, 2, 2, true},
      {"no image", nullptr, 24, 10, 10, 0, 0, 2, 2, false},
      {"12 bits", image, 12, 10, 10, 0, 0, 2, 2, false},
      {"narrower than 2", image, 24, 10, 10, 0, 0, 1, 2, false},
      {"lower than 2", image, 24, 10, 10, 0, 0, 2, 1, false},
      {"past the right edge", image, 24, 10, 10, 9, 0, 2, 2, false},
      {"past the bottom", image, 24, 10, 10, 0, 9, 2, 2, false},
      {"offset that wraps", image, 24, 10, 10, max, 0, 2, 2, false},
      {"region that wraps", image, 24, 10, 10, 4, 0, max - 2, 2, false},
      {"image beyond memory", image, 64, max, max, 0, 0, 2, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClarityRegionValid(c.image, c.bits, c.width, c.height, c.x, c.y, c.w, c.h),
              c.expected)
        << c.name;
    // Accepted regions are not measured here, since the image is one byte long and reading its
    // pixels would run past it.
    if (!c.expected) {
      EXPECT_EQ(Zecam_calc_ClarityFactorV2(c.image, c.bits, c.width, c.height, c.x, c.y, c.w, c.h),
                -1.0)
          << c.name;
    }
  }
}

TEST(ImageExports, FocusMeasureOfTheCentredFifth) {
  // The width is 1000 / 5 = 200 and starts at (1000 - 200) / 2 = 400; the height follows the same
  // rule.
  const ClarityRegion r = CentredFifth(1000, 500);
  EXPECT_EQ(r.x, 400u);
  EXPECT_EQ(r.y, 200u);
  EXPECT_EQ(r.width, 200u);
  EXPECT_EQ(r.height, 100u);
  // Below 10 pixels the fifth is narrower than 2.
  const uint8_t image[9 * 20] = {};
  EXPECT_EQ(Zecam_calc_ClarityFactor(image, 8, 9, 20), -1.0);
  EXPECT_EQ(Zecam_calc_ClarityFactor(image, 8, 20, 9), -1.0);
}

}  // namespace
}  // namespace zecam
