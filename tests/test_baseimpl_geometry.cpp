// The camera instance's geometry operations on model rows built in the
// test: the resolution and still lists, the region of interest (checks,
// stored keys, the upside-down mirror, the restart of a running stream),
// the raw format, flips, speed, bin/skip mode, pixel size, frame-rate
// figures and the real-time setting.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "camera_test_support.h"
#include "pipeline/bayer.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

// Only a literal of exactly four characters compiles, since the fifth element is the terminator.
// The first character goes into the lowest byte: "RGGB" gives 0x42474752. The casts to uint8_t
// keep a char above 127 from being sign-extended over the other bytes.
constexpr uint32_t FourCC(const char (&text)[5]) {
  return uint32_t{uint8_t(text[0])} | uint32_t{uint8_t(text[1])} << 8 |
         uint32_t{uint8_t(text[2])} << 16 | uint32_t{uint8_t(text[3])} << 24;
}

// Tests that look up stored keys make their cameras with this setting; a plain NewConfig() serves
// those that check return values and device state.
constexpr const char* kWithTree = "ini=/nonexistent/zecam/geometry.ini";

// Rows: 128x96 (30 fps), 64x48 (40, ratio 2), 64x36 (50, ratio 2),
// 32x24 (60, ratio 4); the second is the default.
class Geometry : public testing::Test {
 protected:
  // Must stay ahead of cam_: members are built in the order they are declared, and the initialiser
  // of cam_ reads model_.desc. Destruction runs the other way, so the camera goes before its model
  // row.
  CameraModel model_{kFormat0, /*still=*/2};
  std::unique_ptr<FakeCamera> cam_ = MakeCamera<FakeCamera>(model_.desc, NewConfig(kWithTree));

  // An empty optional means the key was never written, which the tests must tell apart from a
  // stored -1.
  std::optional<int32_t> Key(const std::string& key) {
    return cam_->configuration->Find<int32_t>(key.c_str());
  }
  struct Region {
    uint32_t x, y, w, h;
  };
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. If the call fails
  // the zeros of r come back, so the caller's size checks fail too.
  Region GetRoi() {
    Region r{};
    EXPECT_EQ(Api(*cam_).get_Roi(&r.x, &r.y, &r.w, &r.h), S_OK);
    return r;
  }
};

// --- Resolutions --------------------------------------------------------------------------------

TEST_F(Geometry, ResolutionList) {
  // Index 3 is the last of the four rows and index 4 the first one refused, for sizes and ratios
  // alike. The size and ratio getters accept null pointers, while get_eSize, which has a single
  // result, answers E_POINTER.
  EXPECT_EQ(Api(*cam_).get_ResolutionNumber(), 4);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Api(*cam_).get_Resolution(3, &w, &h), S_OK);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(Api(*cam_).get_Resolution(4, &w, &h), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_Resolution(0, nullptr, nullptr), S_OK);
  // Row 2 has ratio 2, reported as the pair 2 and 1.
  EXPECT_EQ(Api(*cam_).get_ResolutionRatio(2, &w, &h), S_OK);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(Api(*cam_).get_ResolutionRatio(4, &w, nullptr), E_INVALIDARG);
  uint32_t index = 9;
  EXPECT_EQ(Api(*cam_).get_eSize(&index), S_OK);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Api(*cam_).get_eSize(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_Size(&w, &h), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
}

// The model has two stills, so index 1 is the last valid one. 0xFFFFFFFF guards against a signed
// comparison: read as -1 it would pass a check for less than 2.
TEST_F(Geometry, StillList) {
  EXPECT_EQ(Api(*cam_).get_StillResolutionNumber(), 2);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Api(*cam_).get_StillResolution(1, &w, &h), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(Api(*cam_).get_StillResolution(2, &w, &h), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_StillResolution(0xFFFFFFFFu, &w, &h), E_INVALIDARG);
  // Selecting still 1 moves both getters: the index reads back as 1, and the size becomes that of
  // row 1, 64 x 48.
  ASSERT_EQ(Api(*cam_).put_eStillSize(1), S_OK);
  uint32_t index = 0;
  EXPECT_EQ(Api(*cam_).get_eStillSize(&index), S_OK);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Api(*cam_).get_eStillSize(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_StillSize(&w, &h), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
}

// Without stills the index is refused before the pointer is looked at.
TEST(StillList, NoStillResolutions) {
  CameraModel model(kFormat0, /*still=*/0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_EQ(Api(*cam).get_StillResolutionNumber(), 0);
  EXPECT_EQ(Api(*cam).get_eStillSize(nullptr), E_INVALIDARG);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Api(*cam).get_StillSize(&w, &h), E_INVALIDARG);
  EXPECT_EQ(Api(*cam).get_StillResolution(0, &w, &h), E_INVALIDARG);
}

// --- Region of interest -------------------------------------------------------------------------

struct RoiCase {
  // Becomes the suffix of the gtest name through the lambda of the table, so it has to be unique
  // there and made of letters and digits.
  const char* name;
  uint32_t x, y, w, h;
  HRESULT hr;
  // Holds edges, not a size: x 16 with width 32 gives a right edge of 48, and y 8 with height 16 a
  // bottom edge of 24. An empty rectangle stands for the full frame, and is also what a refused
  // call leaves behind.
  Rect region;                 // the device's region afterwards
  // 1 is stored for a region and -1 for the full frame; nothing is stored when the call is
  // refused.
  std::optional<int32_t> key;  // "roi1"
};

// Geometry already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PutRoi : public Geometry, public testing::WithParamInterface<RoiCase> {};

// The current resolution is 64 x 48.
TEST_P(PutRoi, ChecksAndStores) {
  const RoiCase& c = GetParam();
  EXPECT_EQ(Api(*cam_).put_Roi(c.x, c.y, c.w, c.h), c.hr);
  EXPECT_EQ(cam_->dev->roi, c.region);
  EXPECT_EQ(cam_->dev->roi_normalized, c.region);
  EXPECT_EQ(Key("roi1"), c.key);
  // Only a real change raises the pending flag. S_FALSE, where the full frame was already set,
  // leaves it at 0 although the key is still written.
  EXPECT_EQ(cam_->dev->roi_pending, c.hr == S_OK ? 1 : 0);
}

// The accepted corner ends exactly on the frame: 48 + 16 = 64 and 32 + 16 = 48. Two pixels further
// right, 50 + 16 = 66, it is refused. Offsets and sizes must be even, and 14 x 14 is refused
// although even, where 16 x 16 passes. In WrappingOffset, 0xFFFFFFF0 + 32 wraps to 16 in 32 bits,
// so a check of the sum alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, PutRoi,
    testing::Values(RoiCase{"AllZeroIsTheFullFrame", 0, 0, 0, 0, S_FALSE, {}, -1},
                    RoiCase{"TheFullSizeIsTheFullFrame", 0, 0, 64, 48, S_FALSE, {}, -1},
                    RoiCase{"Region", 16, 8, 32, 16, S_OK, {16, 8, 48, 24}, 1},
                    RoiCase{"LowerRightCorner", 48, 32, 16, 16, S_OK, {48, 32, 64, 48}, 1},
                    RoiCase{"FullWidthBand", 0, 16, 64, 16, S_OK, {0, 16, 64, 32}, 1},
                    RoiCase{"OddOffset", 1, 0, 16, 16, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"OddHeight", 0, 0, 16, 15, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"ZeroHeight", 0, 0, 64, 0, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"ZeroWidth", 0, 0, 0, 48, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"OffsetWithoutSize", 2, 0, 0, 0, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"Fourteen", 0, 0, 14, 14, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"XAtTheWidth", 64, 0, 16, 16, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"YAtTheHeight", 0, 48, 16, 16, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"WiderThanTheFrame", 0, 0, 66, 16, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"PastTheRight", 50, 0, 16, 16, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{"PastTheBottom", 0, 40, 16, 10, E_INVALIDARG, {}, std::nullopt},
                    RoiCase{
                        "WrappingOffset", 0xFFFFFFF0u, 0, 32, 16, E_INVALIDARG, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The digit at the end of each key is the index of the resolution, here the default 1. The keys
// hold offset and size as they were passed in, not the edges kept in dev->roi.
TEST_F(Geometry, RegionKeysAndRepeat) {
  EXPECT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_OK);
  EXPECT_EQ(Key("roi1"), 1);
  EXPECT_EQ(Key("xOffset1"), 16);
  EXPECT_EQ(Key("xWidth1"), 32);
  EXPECT_EQ(Key("yOffset1"), 8);
  EXPECT_EQ(Key("yHeight1"), 16);
  // Cleared by hand, so that the repeated call can show it does not raise the flag again.
  cam_->dev->roi_pending = 0;
  EXPECT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_FALSE);
  EXPECT_EQ(cam_->dev->roi_pending, 0);
  // The full size answers S_OK here because it replaces a region; on a camera already at the full
  // frame the same call answers S_FALSE. It is stored as -1 and leaves an empty rectangle, not one
  // of 64 x 48.
  EXPECT_EQ(Api(*cam_).put_Roi(0, 0, 64, 48), S_OK);
  EXPECT_EQ(Key("roi1"), -1);
  EXPECT_TRUE(cam_->dev->roi.IsEmpty());
  // The other resolutions keep their keys apart.
  EXPECT_EQ(Key("roi0"), std::nullopt);
}

// The device keeps an empty rectangle for the full frame, so the getter has to put in the size of
// the current resolution, 64 x 48. Each of its out pointers may be null.
TEST_F(Geometry, GetRoiReportsTheFullFrameOrTheRegion) {
  Region r = GetRoi();
  EXPECT_EQ(r.x, 0u);
  EXPECT_EQ(r.y, 0u);
  EXPECT_EQ(r.w, 64u);
  EXPECT_EQ(r.h, 48u);
  EXPECT_EQ(Api(*cam_).get_Roi(nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_OK);
  r = GetRoi();
  EXPECT_EQ(r.x, 16u);
  EXPECT_EQ(r.y, 8u);
  EXPECT_EQ(r.w, 32u);
  EXPECT_EQ(r.h, 16u);
}

// On an upside-down pipeline the sensor's rows run the other way: the
// region is mirrored within the resolution's height, and read back as given.
TEST_F(Geometry, UpsideDownMirror) {
  // Set before the region is, since the mirroring is expected in the rectangle that put_Roi hands
  // to the device.
  cam_->pl->upsideDown = 1;
  ASSERT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_OK);
  // The rows from 8 to 24 mirror within 48 to 48 - 24 = 24 and 48 - 8 = 40; the columns stay. The
  // stored key keeps the caller's 8, and get_Roi has to undo the mirroring to report it.
  EXPECT_EQ(cam_->dev->roi, (Rect{16, 24, 48, 40}));
  EXPECT_EQ(Key("yOffset1"), 8);
  const Region r = GetRoi();
  EXPECT_EQ(r.x, 16u);
  EXPECT_EQ(r.y, 8u);
  EXPECT_EQ(r.w, 32u);
  EXPECT_EQ(r.h, 16u);
}

// A region replaces a list of regions, even the list's own window.
TEST(RegionList, IsReplacedByARegion) {
  CameraModel model(kFormat0);
  auto cam = MakeStreamCamera(model.desc);
  // One window equal to the region set below. A check that compared only the rectangles could take
  // the region for unchanged and answer S_FALSE, leaving the list in force.
  const uint32_t x[] = {16}, y[] = {8}, w[] = {32}, h[] = {16};
  ASSERT_EQ(Api(*cam).put_RoiN(x, y, w, h, 1), S_OK);
  // Without a list in place first, the later check that it is empty would prove nothing.
  ASSERT_FALSE(cam->dev->roi_list.empty());
  EXPECT_EQ(Api(*cam).put_Roi(16, 8, 32, 16), S_OK);
  EXPECT_TRUE(cam->dev->roi_list.empty());
  EXPECT_EQ(cam->dev->roi, (Rect{16, 8, 48, 24}));
}

// --- A resolution the sensor reads at a size of its own ----------------------------------------

TEST(SensorSize, NoRegionAndNoRawFormatWhereTheSensorSizeDiffers) {
  CameraModel model(kFormat0);
  // Resolution 1 (64 x 48) is read at 128 x 96; resolution 2 as it is.
  const ResolutionEntry real[4] = {
      {128, 96, 30, 1, 1}, {128, 96, 40, 2, 1}, {64, 36, 50, 2, 1}, {32, 24, 60, 4, 1}};
  // Set before the camera is made. The array is declared ahead of the camera, so it also outlives
  // it.
  model.desc.still_res_table = real;
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  uint32_t x = 0, fourcc = 0, bits = 0;
  // The default resolution 1 is the one whose two sizes differ, so a region that would fit 64 x 48
  // is still refused, and with E_NOTIMPL, not E_INVALIDARG.
  EXPECT_EQ(Api(*cam).put_Roi(16, 8, 32, 16), E_NOTIMPL);
  EXPECT_EQ(Api(*cam).get_Roi(&x, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, &bits), E_NOTIMPL);
  // Resolution 2 has the same size in both tables, which makes the same calls work. The region
  // still fits: 8 + 16 = 24 of 36 rows.
  ASSERT_EQ(Api(*cam).put_eSize(2), S_OK);
  EXPECT_EQ(Api(*cam).put_Roi(16, 8, 32, 16), S_OK);
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, &bits), S_OK);
}

// --- Region of a running stream -----------------------------------------------------------------

class RoiStream : public StreamTest {
 protected:
  // Frames of 64 x 48 (the default resolution).
  CameraModel model_{kFormat0};
  // Declared before cam_ so that it is destroyed after it: a camera still streaming when a test
  // ends early must not report to a log that is gone.
  EventLog log_;
  std::unique_ptr<StreamCamera> cam_ = MakeStreamCamera(model_.desc);

  // The size of the next image pulled.  It may have been announced before
  // the call: a pulling camera whose images all wait for their pull
  // announces no more until one is pulled.
  std::pair<uint32_t, uint32_t> NextImageSize() {
    // Room for the largest resolution at 8 bytes a pixel, more than the 24-bit pull needs, so a
    // frame of an unexpected size still fits.
    std::vector<uint8_t> image(128 * 96 * 8);
    VexocamFrameInfoV3 info{};
    // Pulls again until an image arrives. When the wait runs out, the 0 x 0 returned matches none
    // of the expected sizes and the caller's comparison fails.
    if (!Eventually([&] { return cam_->PullImageV3(image.data(), 24, -1, &info) == S_OK; }))
      return {0, 0};
    return {info.width, info.height};
  }
};

// The count of stream enables shows the restarts: 1 after the start, 2 after the new region, and
// still 2 after the same region is set again.
TEST_F(RoiStream, NewRegionRestartsTheStreamWithoutTheOldCorrectionData) {
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  // Waits until images really flow, so that the region change meets a running stream.
  ASSERT_TRUE(log_.WaitFor(kEventImage));
  EXPECT_EQ(cam_->hw().stream_enables, 1);
  // Both flags are raised by hand, as if correction data had been loaded for 64 x 48 frames. The
  // restart must clear them, because the frames that follow are 32 x 16.
  cam_->pl->Engine8()->ffcPresent = 1;
  cam_->pl->Engine8()->dfcPresent = 1;
  EXPECT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_OK);
  EXPECT_EQ(cam_->hw().stream_enables, 2) << "restarted";
  EXPECT_EQ(cam_->pl->Engine8()->ffcPresent, 0);
  EXPECT_EQ(cam_->pl->Engine8()->dfcPresent, 0);
  // Images queued before the restart are gone with it.
  EXPECT_EQ(NextImageSize(), std::make_pair(32u, 16u));
  EXPECT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), S_FALSE);
  EXPECT_EQ(cam_->hw().stream_enables, 2) << "not restarted";
  // Four zeros ask for the full frame. That is a change here, so the stream goes back to 64 x 48
  // images, and neither of the two restarts may have raised an error event.
  EXPECT_EQ(Api(*cam_).put_Roi(0, 0, 0, 0), S_OK);
  EXPECT_EQ(NextImageSize(), std::make_pair(64u, 48u));
  EXPECT_EQ(log_.Count(kEventError), 0u);
  EXPECT_EQ(cam_->Stop(), S_OK);
}

// The stream's own threads cannot restart it.
TEST_F(RoiStream, RefusedFromTheEventCallback) {
  // Written by the thread that delivers events and read by the test's thread, hence atomic. It
  // starts as S_OK so that the check below fails unless the callback has really stored the
  // refusal.
  std::atomic<HRESULT> changed{S_OK};
  std::atomic<bool> asked{false}, answered{false};
  log_.hook = [&](uint32_t code) {
    // The exchange returns the old value, so only the first image event gets past this line and
    // put_Roi is called once.
    if (code != kEventImage || asked.exchange(true)) return;
    changed = Api(*cam_).put_Roi(16, 8, 32, 16);
    // Set after the result is stored, so once the test sees it true, changed already holds the
    // answer.
    answered = true;
  };
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  ASSERT_TRUE(Eventually([&] { return answered.load(); }));
  EXPECT_EQ(changed.load(), E_WRONG_THREAD);
  // The refusal must come before any change: no region is stored and the stream has not been
  // enabled a second time.
  EXPECT_TRUE(cam_->dev->roi.IsEmpty());
  EXPECT_EQ(cam_->hw().stream_enables, 1);
  EXPECT_EQ(cam_->Stop(), S_OK);
}

// A restart whose start fails leaves the camera stopped and says why.
TEST_F(RoiStream, FailedRestartStopsTheCamera) {
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  ASSERT_TRUE(log_.WaitFor(kEventImage));
  // Makes the launch of a thread fail during the restart, after the running stream has already
  // been stopped.
  FailThreadLaunchAfterForTesting(0);
  EXPECT_EQ(Api(*cam_).put_Roi(16, 8, 32, 16), E_OUTOFMEMORY);
  // Put back right after the call. The line above uses EXPECT, which does not leave the test on a
  // mismatch, so this line is still reached and the failure is not carried into later tests.
  FailThreadLaunchAfterForTesting(-1);
  EXPECT_EQ(cam_->running, 0);
  EXPECT_EQ(cam_->dev->roi, (Rect{16, 8, 48, 24})) << "the region is kept for the next start";
}

// --- Raw format and depth -----------------------------------------------------------------------

TEST(RawFormatCode, MosaicPhasesAndPackedFormats) {
  // Only the parity of the region's left and top edges counts: 2 and 4 keep phase 2, while two odd
  // edges turn phase 1 into 2. Index 4, which has no mosaic code, passes through unchanged.
  EXPECT_EQ(RegionBayerIndex(1, 1, 0), 0);
  EXPECT_EQ(RegionBayerIndex(1, 0, 1), 3);
  EXPECT_EQ(RegionBayerIndex(1, 1, 1), 2);
  EXPECT_EQ(RegionBayerIndex(2, 2, 4), 2);
  EXPECT_EQ(RegionBayerIndex(4, 1, 1), 4);
  struct {
    uint8_t format;
    int bayer;
    int32_t left, top;
    // 0 means that there is no code, as for phase 4 or format 12. Formats 5 to 8 and 11 have a
    // code of their own instead of a mosaic name. For format 10, phase 2 is BGGR, and with both
    // edges odd the pattern starts at its R, which gives RGGB.
    uint32_t code;
  } const cases[] = {
      {0, 0, 0, 0, FourCC("GBRG")},
      {0, 1, 0, 0, FourCC("RGGB")},
      {4, 2, 0, 0, FourCC("BGGR")},
      {2, 3, 0, 0, FourCC("GRBG")},
      {0, 1, 1, 0, FourCC("GBRG")},
      {3, 1, 0, 1, FourCC("GRBG")},
      {0, 4, 0, 0, 0},
      {5, 1, 0, 0, FourCC("Y411")},
      {6, 1, 0, 0, FourCC("VUYY")},
      {7, 1, 0, 0, FourCC("Y444")},
      {8, 1, 0, 0, FourCC("RGB8")},
      {9, 0, 0, 0, FourCC("RGGB")},
      {10, 2, 1, 1, FourCC("RGGB")},
      {11, 1, 0, 0, FourCC("UYVY")},
      {12, 1, 0, 0, 0},
  };
  // The format is widened to int for the message, because a uint8_t would be printed as a
  // character.
  for (const auto& c : cases)
    EXPECT_EQ(RawFormatCode(c.format, c.bayer, c.left, c.top), c.code)
        << int{c.format} << " " << c.bayer;
}

TEST(RawFormat, MonochromeColourAndBits) {
  CameraModel mono(kFormat0 | kModelMono);
  auto grey = MakeCamera<FakeCamera>(mono.desc, NewConfig());
  uint32_t fourcc = 0, bits = 0;
  EXPECT_EQ(Api(*grey).get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(fourcc, FourCC("YYYY"));
  EXPECT_EQ(bits, 8u);

  // The fake cameras' mosaic is RGGB.
  CameraModel colour(kFormat0 | PixelFormatFlag(7));
  auto cam = MakeCamera<FakeCamera>(colour.desc, NewConfig());
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, nullptr), S_OK);
  EXPECT_EQ(fourcc, FourCC("RGGB"));
  // Both out pointers are optional, singly or together.
  EXPECT_EQ(Api(*cam).get_RawFormat(nullptr, nullptr), S_OK);
  // Raw frames are never flipped.
  ASSERT_EQ(Api(*cam).put_HFlip(1), S_OK);
  ASSERT_EQ(Api(*cam).put_VFlip(1), S_OK);
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(fourcc, FourCC("RGGB"));
  // Sets the pipeline's format directly, to test how it is reported without going through an
  // option. Format 7 counts all three 8-bit samples of a pixel, hence 24 bits.
  cam->pl->pixelFormat = 7;
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(fourcc, FourCC("Y444"));
  EXPECT_EQ(bits, 24u);
  // Format 12 has no code, so the call fails instead of handing out 0.
  cam->pl->pixelFormat = 12;
  EXPECT_EQ(Api(*cam).get_RawFormat(&fourcc, &bits), E_UNEXPECTED);
}

// The depth comes back as the return value itself. With formats 1 and 3 together the answer is 10,
// not 14: the first wide format found wins, not the deepest. Format 7 does not count as wide and
// leaves the 8 bits of format 0.
TEST(MaxBitDepth, TheModelsFirstWideDepth) {
  struct {
    uint64_t flags;
    HRESULT depth;
  } const cases[] = {{0, 8},
                     {PixelFormatFlag(1), 10},
                     {PixelFormatFlag(2), 12},
                     {PixelFormatFlag(10), 12},
                     {PixelFormatFlag(3), 14},
                     {PixelFormatFlag(4), 16},
                     {PixelFormatFlag(1) | PixelFormatFlag(3), 10},
                     {PixelFormatFlag(7), 8}};
  for (const auto& c : cases) {
    CameraModel model(kFormat0 | c.flags);
    auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
    EXPECT_EQ(Api(*cam).get_MaxBitDepth(), c.depth) << std::hex << c.flags;
  }
}

// --- Flips --------------------------------------------------------------------------------------

TEST_F(Geometry, FlipBits) {
  // Start at -1, so that the 0 read for the vertical flip shows that the getter has written it.
  int32_t h = -1, v = -1;
  EXPECT_EQ(Api(*cam_).get_HFlip(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).put_HFlip(1), S_OK);
  EXPECT_EQ(Api(*cam_).get_HFlip(&h), S_OK);
  EXPECT_EQ(Api(*cam_).get_VFlip(&v), S_OK);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(v, 0);
  // A nonzero value counts as on: 7 sets just bit 1, and with the horizontal flip in bit 0 the
  // setting is 3. Turning the horizontal flip off then clears bit 0 alone and leaves 2.
  EXPECT_EQ(Api(*cam_).put_VFlip(7), S_OK);
  EXPECT_EQ(cam_->pl->Engine8()->settings.flip, 3);
  EXPECT_EQ(Api(*cam_).put_HFlip(0), S_OK);
  EXPECT_EQ(cam_->pl->Engine8()->settings.flip, 2);
  EXPECT_EQ(Api(*cam_).get_VFlip(&v), S_OK);
  EXPECT_EQ(v, 1);
  // With the pipeline deleted there is nowhere to keep the flips, so getter and setter must report
  // it instead of reaching for the engine.
  cam_->pl->PL_Delete();
  EXPECT_EQ(Api(*cam_).get_HFlip(&h), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_VFlip(1), E_UNEXPECTED);
}

// --- Speed and bin/skip mode ------------------------------------------------------------------

TEST_F(Geometry, SpeedIsLoweredToTheMaximum) {
  EXPECT_EQ(Api(*cam_).get_MaxSpeed(), 3);
  // Raised by hand to show that setting a speed clears it.
  cam_->pl->preciseInUse = 1;
  // 100 is cut to the maximum of 3 and still answers S_OK. The cut value, not the requested one,
  // is read back and stored under "FrameRate".
  EXPECT_EQ(Api(*cam_).put_Speed(100), S_OK);
  uint16_t level = 0;
  EXPECT_EQ(Api(*cam_).get_Speed(&level), S_OK);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(cam_->configuration->Find<uint16_t>("FrameRate"), 3);
  EXPECT_EQ(cam_->pl->preciseInUse, 0);
  EXPECT_EQ(Api(*cam_).put_Speed(1), S_OK);
  EXPECT_EQ(Api(*cam_).put_Speed(1), S_OK) << "unchanged is no failure";
  EXPECT_EQ(Api(*cam_).get_Speed(&level), S_OK);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(Api(*cam_).get_Speed(nullptr), E_POINTER);
}

TEST(Speed, NeedsAModelWithSpeeds) {
  CameraModel model(kFormat0);
  model.desc.pub.maxspeed = 0;
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_EQ(Api(*cam).get_MaxSpeed(), 0);
  EXPECT_EQ(Api(*cam).put_Speed(1), E_NOTIMPL);
  // The model is checked before the pointer: null gets E_UNEXPECTED here, but E_POINTER on a model
  // with speeds.
  EXPECT_EQ(Api(*cam).get_Speed(nullptr), E_UNEXPECTED);
}

TEST(BinSkipMode, NeedsTheCapability) {
  CameraModel plain(kFormat0);
  auto cam = MakeCamera<FakeCamera>(plain.desc, NewConfig(kWithTree));
  EXPECT_EQ(Api(*cam).put_Mode(1), E_NOTIMPL);
  // Without the capability even a null pointer gets E_NOTIMPL; E_POINTER is the answer only where
  // the mode exists.
  EXPECT_EQ(Api(*cam).get_Mode(nullptr), E_NOTIMPL);

  CameraModel skip(kFormat0 | kModelBinSkip);
  auto skipping = MakeCamera<FakeCamera>(skip.desc, NewConfig(kWithTree));
  int32_t mode = -1;
  EXPECT_EQ(Api(*skipping).get_Mode(nullptr), E_POINTER);
  EXPECT_EQ(Api(*skipping).put_Mode(0), S_OK);
  EXPECT_EQ(Api(*skipping).get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  // The key is written for mode 0 as well, so a stored 0 differs from a key never set.
  EXPECT_EQ(skipping->configuration->Find<int32_t>("Skip"), 0);
  EXPECT_EQ(Api(*skipping).put_Mode(1), S_OK);
  EXPECT_EQ(Api(*skipping).get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(skipping->configuration->Find<int32_t>("Skip"), 1);
}

// --- Figures of the resolutions ---------------------------------------------------------------

TEST_F(Geometry, PixelSizeFollowsTheRatio) {
  // Changed after the fixture has made the camera, so the instance has to read the model row at
  // the time of the call.
  model_.desc.pub.xpixsz = 2.4f;
  model_.desc.pub.ypixsz = 3.0f;
  float x = 0, y = 0;
  EXPECT_EQ(Api(*cam_).get_PixelSize(0, &x, &y), S_OK);
  EXPECT_FLOAT_EQ(x, 2.4f);
  EXPECT_FLOAT_EQ(y, 3.0f);
  // The pixel size is multiplied by the ratio of the row: 2.4 x 2 = 4.8 for row 1, and 3.0 x 4 =
  // 12 for row 3. One null pointer is accepted, two are not.
  EXPECT_EQ(Api(*cam_).get_PixelSize(1, &x, nullptr), S_OK);
  EXPECT_FLOAT_EQ(x, 4.8f);
  EXPECT_EQ(Api(*cam_).get_PixelSize(3, nullptr, &y), S_OK);
  EXPECT_FLOAT_EQ(y, 12.0f);
  EXPECT_EQ(Api(*cam_).get_PixelSize(4, &x, &y), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_PixelSize(0, nullptr, nullptr), E_POINTER);
}

TEST_F(Geometry, FrameRateFigures) {
  EXPECT_EQ(Api(*cam_).get_ResMaxFrameRate(2), 50);
  EXPECT_EQ(Api(*cam_).get_ResMaxFrameRate(99), 30) << "row 0 beyond the list";
  EXPECT_EQ(Api(*cam_).get_MaxFrameRate(), 40) << "the current row";
  // A row without a frame rate is reported as 25.
  model_.resolutions[3].fps = 0;
  EXPECT_EQ(Api(*cam_).get_ResMaxFrameRate(3), 25);
  EXPECT_EQ(Api(*cam_).get_Field(), 1);
  EXPECT_EQ(Api(*cam_).get_SensorTiming(nullptr, nullptr, nullptr), S_OK);
}

// --- Frame memory
// -----------------------------------------------------------------------------------

TEST_F(Geometry, RealtimeSetting) {
  // The values on either side of the range are refused; 2 is the highest accepted.
  EXPECT_EQ(Api(*cam_).put_RealTime(3), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).put_RealTime(-1), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).put_RealTime(2), S_OK);
  int32_t mode = -1;
  EXPECT_EQ(Api(*cam_).get_RealTime(&mode), S_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Api(*cam_).get_RealTime(nullptr), E_POINTER);
}

// A camera with frame memory takes the setting at once while it streams,
// and at its next start otherwise.
TEST_F(RoiStream, RealtimeSettingReachesAStreamingCamera) {
  // The test makes its own model, log and camera, because the fixture's model lacks the frame
  // memory flag.
  CameraModel model(kFormat0 | kModelFrameMemory);
  EventLog log;
  auto cam = MakeStreamCamera(model.desc);
  ASSERT_EQ(Api(*cam).put_AutoExpoEnable(0), S_OK);
  EXPECT_EQ(Api(*cam).put_RealTime(1), S_OK);
  EXPECT_EQ(cam->dev->realtime, 0) << "stopped";
  // Set back to 0 before the start, so that the 1 seen on the device later can only come from the
  // call made while streaming.
  EXPECT_EQ(Api(*cam).put_RealTime(0), S_OK);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_EQ(cam->dev->realtime, 0);
  EXPECT_EQ(Api(*cam).put_RealTime(1), S_OK);
  EXPECT_EQ(cam->dev->realtime, 1);
  EXPECT_EQ(cam->Stop(), S_OK);
}

}  // namespace
}  // namespace zecam::test
