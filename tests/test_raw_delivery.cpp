// Raw frames through the fill thread: RAW-mode images and raw stills cut
// to their region, converted from a four-phase mosaic and binned by the
// setting they were taken with; the raw-data callback with the frames the
// frame-rate limit drops; the region record of an upside-down camera; the
// format code of the region's first sample; packed formats delivered at
// full size; and frames whose region leaves the window the device read.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "pipeline/bayer.h"
#include "pipeline/raw_prepare.h"
#include "pipeline/soft_binning.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

constexpr uint64_t kFlags = kModelSensorTemp;
constexpr uint32_t kWidth = 64, kHeight = 48;  // CameraModel's default resolution
constexpr uint32_t kBinning = OptionCode(VexocamOption::BINNING);
constexpr uint32_t kFrameRate = OptionCode(VexocamOption::FRAMERATE);

constexpr uint32_t FourCC(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
         uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// The frame FrameScript reads into a window of `w` x `h`.
template <typename T = uint8_t>
std::vector<T> Synthetic(uint32_t w, uint32_t h, uint32_t sequence) {
  std::vector<T> frame(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = FrameScript::Sample(x, y, sequence);
      frame[size_t{y} * w + x] = static_cast<T>(sizeof(T) == 1 ? v : v << 4);
    }
  return frame;
}

std::vector<uint8_t> Crop(const std::vector<uint8_t>& frame, uint32_t w, const Rect& r) {
  std::vector<uint8_t> out;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) out.push_back(frame[size_t(y) * w + size_t(x)]);
  return out;
}

std::vector<uint8_t> Binned(std::vector<uint8_t> frame, uint32_t w, uint32_t h, uint8_t setting,
                            bool bayer) {
  SoftBinning(frame.data(), w, h, setting & 0x0F, setting & 0xF0, 8, bayer, false);
  frame.resize(BinnedLength(w, setting & 0x0F) * BinnedLength(h, setting & 0x0F));
  return frame;
}

// What the private push callback received.
struct Pushed {
  BITMAPINFOHEADER header{};
  VexocamFrameInfoV3 info{};
  int still = 0;
  int pixel_format = 0;
  uint32_t fourcc = 0;
  std::vector<uint8_t> data;  // the image, or for a raw still the raw data
};

class PushLog {
 public:
  static void Callback(const void* image, const BITMAPINFOHEADER* header, int still,
                       const void* raw_copy, const void*, const VexocamFrameInfoV3* info,
                       int pixel_format, uint32_t fourcc, const void*, void* context) {
    if (!header || !info) return;
    auto* self = static_cast<PushLog*>(context);
    Pushed p;
    p.header = *header;
    p.info = *info;
    p.still = still;
    p.pixel_format = pixel_format;
    p.fourcc = fourcc;
    const auto* bytes = static_cast<const uint8_t*>(image ? image : raw_copy);
    if (bytes) p.data.assign(bytes, bytes + header->biSizeImage);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->pushed_.push_back(std::move(p));
  }
  // The first push that `want` accepts, waiting for it.
  template <typename Pred>
  bool WaitFor(Pred want, Pushed* out) {
    return Eventually([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Pushed& p : pushed_)
        if (want(p)) {
          *out = p;
          return true;
        }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::vector<Pushed> pushed_;
};

HRESULT StartPrivatePush(BaseImpl& cam, PushLog& log) {
  return cam.StartPushModeV3(nullptr, nullptr, nullptr, &PushLog::Callback, nullptr, &log,
                             nullptr, nullptr, 0);
}

class RawDelivery : public StreamTest {
 protected:
  // A region in the window the device read: the fake device hands both to
  // every frame.
  static void SetRegion(StreamCamera& cam, const Rect& region, const Rect& window) {
    cam.hw().roi = region;
    cam.hw().roi_normalized = window;
    cam.hw().roi_pending = 0;
  }
  // Pulls the next image, raw in RAW mode.
  static bool PullNext(StreamCamera& cam, EventLog& log, std::vector<uint8_t>& image,
                       VexocamFrameInfoV3& info) {
    if (!log.WaitFor(kEventImage)) return false;
    image.assign(128 * 96 * 8, 0xEE);
    return cam.PullImageV3(image.data(), 24, 0, &info) == S_OK;
  }
  // Streams in pull mode for the first image, then stops.
  static bool FirstImage(StreamCamera& cam, std::vector<uint8_t>& image,
                         VexocamFrameInfoV3& info) {
    EventLog log;
    const bool pulled = StartPull(cam, log) == S_OK && PullNext(cam, log, image, info);
    cam.Stop();
    return pulled;
  }
};

// --- RAW-mode images ------------------------------------------------------------------------

struct BinnedCase {
  const char* name;
  uint64_t flags;
  uint8_t setting;
  uint32_t width, height;  // of the binned image
};

class BinnedRaw : public RawDelivery, public testing::WithParamInterface<BinnedCase> {};

// The setting's factor, mode and the model's layout reach the binning: the
// pulled image is the binned frame at its binned size.
TEST_P(BinnedRaw, PulledImageIsTheBinnedFrame) {
  const BinnedCase& c = GetParam();
  CameraModel model(c.flags);
  auto cam = MakeStreamCamera(model.desc);
  cam->configuration->raw_mode = 1;
  ASSERT_EQ(cam->put_Option(kBinning, c.setting), c.setting == 1 ? S_FALSE : S_OK);
  std::vector<uint8_t> image;
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(FirstImage(*cam, image, info));
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  const std::vector<uint8_t> want =
      Binned(Synthetic(kWidth, kHeight, info.seq), kWidth, kHeight, c.setting,
             !(c.flags & kModelMono));
  image.resize(want.size());
  EXPECT_EQ(image, want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BinnedRaw,
    testing::Values(BinnedCase{"ColourAverageTwo", kFlags, 0x82, 32, 24},
                    BinnedCase{"ColourSumThree", kFlags, 0x03, 20, 16},
                    BinnedCase{"MonoAverageFour", kFlags | kModelMono, 0x84, 16, 12},
                    BinnedCase{"MonoSumTwo", kFlags | kModelMono, 0x02, 32, 24},
                    BinnedCase{"NotBinned", kFlags, 0x01, 64, 48}),
    [](const auto& info) { return std::string(info.param.name); });

// The region is cut out of the window the device read, then binned; the
// image's code is that of the region's first sample (column 9 of an RGGB
// frame starts with G R / B G).
TEST_F(RawDelivery, RegionIsCutFromTheReadWindowThenBinned) {
  CameraModel model(kFlags);
  auto cam = MakeStreamCamera(model.desc);
  cam->configuration->raw_mode = 1;
  const Rect window{0, 0, 48, 32}, region{9, 4, 41, 28};
  SetRegion(*cam, region, window);
  ASSERT_EQ(cam->put_Option(kBinning, 0x82), S_OK);
  PushLog pushes;
  ASSERT_EQ(StartPrivatePush(*cam, pushes), S_OK);
  Pushed p;
  ASSERT_TRUE(pushes.WaitFor([](const Pushed& q) { return q.still == 0; }, &p));
  cam->Stop();
  EXPECT_EQ(p.header.biWidth, 16);
  EXPECT_EQ(p.header.biHeight, 12);
  EXPECT_EQ(p.header.biBitCount, 8);
  EXPECT_EQ(p.header.biCompression, FourCC("GBRG"));
  EXPECT_EQ(p.fourcc, FourCC("GBRG"));
  EXPECT_EQ(p.info.width, 16u);
  EXPECT_EQ(p.info.height, 12u);
  const std::vector<uint8_t> region_samples =
      Crop(Synthetic(48, 32, p.info.seq), 48, Rect{9, 4, 41, 28});
  EXPECT_EQ(p.data, Binned(region_samples, 32, 24, 0x82, true));
}

// A region that leaves the window the device read cannot be cut out: each
// such frame is dropped, and its output buffer goes back, so the fill
// thread keeps taking frames (more than the stream has buffers).
TEST_F(RawDelivery, RegionOutsideTheReadWindowDropsTheFramesAndTheStreamGoesOn) {
  CameraModel model(kFlags);
  EventLog log;
  auto cam = MakeStreamCamera(model.desc);
  SetRegion(*cam, Rect{40, 4, 60, 20}, Rect{0, 0, 48, 32});
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_TRUE(Eventually([&] { return cam->hw().frames.Frames() >= 16; }));
  cam->Stop();
  EXPECT_EQ(log.Count(kEventImage), 0u);
}

// --- Raw stills ---------------------------------------------------------------------------

struct StillCase {
  const char* name;
  bool region;
  Rect rect;  // the region, in the window (0, 0)-(48, 32)
  uint8_t binning;
  int32_t width, height;
  uint32_t fourcc;
};

class RawStill : public RawDelivery, public testing::WithParamInterface<StillCase> {};

// A raw still (snap mode 1) at the video resolution is the prepared frame:
// cut, binned, labelled with the code of its first sample and the bits of
// the pixel format.
TEST_P(RawStill, CarriesTheCodeOfItsFirstSample) {
  const StillCase& c = GetParam();
  CameraModel model(kFlags);
  auto cam = MakeStreamCamera(model.desc);
  const Rect window{0, 0, 48, 32};
  if (c.region) SetRegion(*cam, c.rect, window);
  if (c.binning != 1) {
    ASSERT_EQ(cam->put_Option(kBinning, c.binning), S_OK);
  }
  PushLog pushes;
  ASSERT_EQ(StartPrivatePush(*cam, pushes), S_OK);
  ASSERT_EQ(cam->SnapR(cam->currentResolution, 1, 1, nullptr), S_OK);
  Pushed p;
  ASSERT_TRUE(pushes.WaitFor([](const Pushed& q) { return q.still == 1; }, &p));
  cam->Stop();
  EXPECT_EQ(p.header.biCompression, c.fourcc);
  EXPECT_EQ(p.fourcc, c.fourcc);
  EXPECT_EQ(p.header.biWidth, c.width);
  EXPECT_EQ(p.header.biHeight, c.height);
  EXPECT_EQ(p.header.biBitCount, 8);
  EXPECT_EQ(p.header.biSizeImage, uint32_t(c.width * c.height));
  EXPECT_EQ(p.info.width, uint32_t(c.width));
  EXPECT_EQ(p.info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
  std::vector<uint8_t> samples = c.region ? Crop(Synthetic(48, 32, p.info.seq), 48, c.rect)
                                          : Synthetic(kWidth, kHeight, p.info.seq);
  const auto w = static_cast<uint32_t>(c.region ? c.rect.Width() : kWidth);
  const auto h = static_cast<uint32_t>(c.region ? c.rect.Height() : kHeight);
  EXPECT_EQ(p.data, Binned(samples, w, h, c.binning, true));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawStill,
    testing::Values(StillCase{"WholeFrame", false, {}, 1, 64, 48, FourCC("RGGB")},
                    StillCase{"WholeFrameBinned", false, {}, 0x82, 32, 24, FourCC("RGGB")},
                    StillCase{"OddColumn", true, {9, 4, 41, 28}, 0x82, 16, 12, FourCC("GBRG")},
                    StillCase{"OddRow", true, {8, 5, 40, 29}, 1, 32, 24, 0x47425247},
                    StillCase{"OddColumnAndRow", true, {9, 5, 41, 29}, 1, 32, 24,
                              FourCC("BGGR")}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw still at a resolution of its own is labelled as raw data too, when
// the snap asked for it and the RAW option is off.
TEST_F(RawDelivery, RawSnapAtItsOwnResolutionIsLabelledRaw) {
  CameraModel model(kFlags);
  auto cam = MakeStreamCamera(model.desc);
  PushLog pushes;
  ASSERT_EQ(StartPrivatePush(*cam, pushes), S_OK);
  ASSERT_EQ(cam->SnapR(0, 1, 1, nullptr), S_OK);  // 128 x 96
  Pushed p;
  ASSERT_TRUE(pushes.WaitFor([](const Pushed& q) { return q.still == 1; }, &p));
  cam->Stop();
  EXPECT_EQ(p.header.biCompression, FourCC("RGGB"));
  EXPECT_EQ(p.header.biBitCount, 8);
  EXPECT_EQ(p.header.biSizeImage, 128u * 96u);
}

// --- The raw-data callback -------------------------------------------------------------------

struct RawCalls {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<Rect> regions;
  size_t bytes = 0;  // of each frame
  static void Callback(const void* data, const void* region, int, void* context) {
    auto* self = static_cast<RawCalls*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->frames.emplace_back(bytes, bytes + self->bytes);
    Rect r{};
    if (region) std::memcpy(&r, region, sizeof r);
    self->regions.push_back(r);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
};

// Frames the frame-rate limit holds back still reach the raw-data callback,
// prepared as every other: cut to the region.
TEST_F(RawDelivery, RawCallbackGetsPreparedFramesAlsoThoseTheRateLimitDrops) {
  CameraModel model(kFlags);
  EventLog log;
  RawCalls calls;
  auto cam = MakeStreamCamera(model.desc);
  const Rect region{8, 6, 40, 30};
  SetRegion(*cam, region, Rect{0, 0, 48, 32});
  ASSERT_EQ(cam->put_Option(kFrameRate, 1), S_OK);
  calls.bytes = 32 * 24;
  cam->put_RawCallback(&RawCalls::Callback, &calls);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_TRUE(WaitPulling(*cam, log, kEventImage, 1));
  EXPECT_TRUE(Eventually([&] { return calls.Count() >= log.Count(kEventImage) + 5; }));
  cam->Stop();
  std::lock_guard<std::mutex> lock(calls.mutex);
  for (size_t i = 0; i < calls.frames.size(); ++i) {
    const std::vector<uint8_t>& frame = calls.frames[i];
    // The frame's sequence number from its first sample, (8 + 2 * 6 + s).
    const auto sequence = static_cast<uint8_t>(frame[0] - 20);
    ASSERT_EQ(frame, Crop(Synthetic(48, 32, sequence), 48, region)) << i;
    EXPECT_EQ(calls.regions[i].left, region.left);
    EXPECT_EQ(calls.regions[i].bottom, region.bottom);
  }
}

// The region record counts rows as the caller does: on a camera mounted
// upside down, (0, 0)-(100, 50) of the sensor is (0, 950)-(100, 1000) of a
// 1000-line resolution.
TEST_F(RawDelivery, UpsideDownRegionRecordIsMirroredInTheResolution) {
  CameraModel model(kFlags);
  model.resolutions[1] = {200, 1000, 30, 1, 1};
  model.desc.pub.res[1] = {200, 1000};
  EventLog log;
  RawCalls calls;
  auto cam = MakeStreamCamera(model.desc);
  ASSERT_EQ(cam->put_eSize(1), S_OK);
  cam->pl->upsideDown = 1;
  SetRegion(*cam, Rect{0, 0, 100, 50}, Rect{0, 0, 100, 50});
  calls.bytes = 100 * 50;
  cam->put_RawCallback(&RawCalls::Callback, &calls);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_TRUE(Eventually([&] { return calls.Count() >= 1; }));
  cam->Stop();
  std::lock_guard<std::mutex> lock(calls.mutex);
  const Rect& r = calls.regions.front();
  EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
            (std::vector<int32_t>{0, 950, 100, 1000}));
}

// --- Formats --------------------------------------------------------------------------------

// Packed RGB pixels are not binned: the image and its information keep the
// full size, and so does the final size the camera announces.
TEST_F(RawDelivery, PackedFormatsGoOutAtFullSize) {
  CameraModel model(kFlags | PixelFormatFlag(8));
  auto cam = MakeStreamCamera(model.desc);
  cam->configuration->raw_mode = 1;
  cam->pl->pixelFormat = 8;
  cam->pl->PlbInit(8, false);
  ASSERT_EQ(cam->put_Option(kBinning, 0x82), S_OK);
  int32_t fw = 0, fh = 0;
  ASSERT_EQ(cam->get_FinalSize(&fw, &fh), S_OK);
  EXPECT_EQ(std::vector<int32_t>({fw, fh}), (std::vector<int32_t>{64, 48}));
  PushLog pushes;
  ASSERT_EQ(StartPrivatePush(*cam, pushes), S_OK);
  Pushed p;
  ASSERT_TRUE(pushes.WaitFor([](const Pushed&) { return true; }, &p));
  cam->Stop();
  EXPECT_EQ(p.header.biWidth, 64);
  EXPECT_EQ(p.header.biHeight, 48);
  EXPECT_EQ(p.header.biBitCount, 24);
  EXPECT_EQ(p.header.biSizeImage, 64u * 48u * 3u);
  EXPECT_EQ(p.header.biCompression, FourCC("RGB8"));
  EXPECT_EQ(p.info.width, 64u);

  // The same setting on a mosaic format halves both sides.
  cam->pl->pixelFormat = 0;
  ASSERT_EQ(cam->get_FinalSize(&fw, &fh), S_OK);
  EXPECT_EQ(std::vector<int32_t>({fw, fh}), (std::vector<int32_t>{32, 24}));
}

struct MosaicCase {
  const char* name;
  uint64_t flag;
  uint8_t format;
  size_t conversion_bytes;
};

class FourPhase : public RawDelivery, public testing::WithParamInterface<MosaicCase> {
 protected:
  std::unique_ptr<StreamCamera> Camera(CameraModel& model) {
    auto cam = MakeStreamCamera(model.desc);
    cam->configuration->raw_mode = 1;
    cam->pl->pixelFormat = GetParam().format;
    cam->pl->PlbInit(GetParam().format, false);
    return cam;
  }
  // The frame as the camera read it, and as the conversion makes it.
  std::vector<uint8_t> Read(uint32_t sequence, bool converted) {
    const bool wide = GetParam().format == 10;
    std::vector<uint8_t> bytes;
    if (wide) {
      std::vector<uint16_t> f = Synthetic<uint16_t>(kWidth, kHeight, sequence);
      std::vector<uint16_t> scratch(f.size());
      if (converted) MosaicToRggb(f.data(), scratch.data(), 2 * f.size(), kWidth, kHeight, 10);
      bytes.resize(2 * f.size());
      std::memcpy(bytes.data(), f.data(), bytes.size());
    } else {
      bytes = Synthetic(kWidth, kHeight, sequence);
      std::vector<uint8_t> scratch(bytes.size());
      if (converted) MosaicToRggb(bytes.data(), scratch.data(), bytes.size(), kWidth, kHeight, 9);
    }
    return bytes;
  }
};

// Four-phase mosaics become RGGB through the conversion buffer, which lives
// from the stream's start to its stop; the code says "RGGB".
TEST_P(FourPhase, IsConvertedToRggbThroughTheConversionBuffer) {
  CameraModel model(kFlags | GetParam().flag);
  EventLog log;
  auto cam = Camera(model);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_NE(cam->conversionBuffer, nullptr);
  EXPECT_EQ(cam->conversionBytes, GetParam().conversion_bytes);
  std::vector<uint8_t> image;
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(PullNext(*cam, log, image, info));
  cam->Stop();
  EXPECT_EQ(cam->conversionBuffer, nullptr);
  const std::vector<uint8_t> want = Read(info.seq, true);
  image.resize(want.size());
  EXPECT_EQ(image, want);
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(cam->get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(fourcc, FourCC("RGGB"));
}

// Without a conversion buffer (its allocation failed) frames pass as they
// were read.
TEST_P(FourPhase, WithoutAConversionBufferFramesPassUnchanged) {
  CameraModel model(kFlags | GetParam().flag);
  auto cam = Camera(model);
  // The three back-end and four front buffers, then nothing.
  FailFrameBufferAllocAfterForTesting(7);
  std::vector<uint8_t> image;
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(FirstImage(*cam, image, info));
  const std::vector<uint8_t> want = Read(info.seq, false);
  image.resize(want.size());
  EXPECT_EQ(image, want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FourPhase,
    testing::Values(MosaicCase{"EightBits", kModelFourPhase8, 9, kWidth * kHeight},
                    MosaicCase{"TwelveBits", kModelFourPhase12, 10, kWidth * kHeight * 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Processed images ---------------------------------------------------------------------------

// The engine gets the binned frame with its factor: the processed image and
// its information have the binned size, as the final size announces.
TEST_F(RawDelivery, ProcessedImagesOfABinnedStreamHaveTheBinnedSize) {
  CameraModel model(kFlags);
  auto cam = MakeStreamCamera(model.desc);
  ASSERT_EQ(cam->put_Option(kBinning, 0x82), S_OK);
  int32_t fw = 0, fh = 0;
  ASSERT_EQ(cam->get_FinalSize(&fw, &fh), S_OK);
  EXPECT_EQ(std::vector<int32_t>({fw, fh}), (std::vector<int32_t>{32, 24}));
  std::vector<uint8_t> image;
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(FirstImage(*cam, image, info));
  EXPECT_EQ(info.width, 32u);
  EXPECT_EQ(info.height, 24u);
}

}  // namespace
}  // namespace zecam::test
