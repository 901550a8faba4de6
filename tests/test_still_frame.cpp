// Stills read synchronously at a resolution of their own: the read loop and
// its results, the raw copies, which engine processes the frame, the work
// buffer and output sizes, and agreement with the per-frame pass, with
// sharpening, flips, the negative and turns too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/image_geometry.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/resize_output.h"
#include "pl_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

constexpr int kW = 16, kH = 8;
constexpr uint32_t kRawBytes = 4096;
constexpr uint8_t kUntouched = 0xEE;

// A controller whose frame reader is a frame script.
class ScriptedPipeline : public TestPipeline {
 public:
  FrameScript frames;
  // Each read waits out its whole time-out, in library time that stands
  // still otherwise.
  bool waits_out_time_out = false;
  int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                   const RunFlag* running) override {
    ++reads;
    if (waits_out_time_out) clk::AdvanceForTesting(PlbFrameTimeout());
    return frames.Read(frame, width, height, roi, running);
  }
};

// A controller of a `width` x `height` model with the engine for raw
// format `format` and output format `rgb`, and a camera instance to run
// the still read on.
struct StillSetup {
  StillSetup(uint64_t flags, uint8_t format, uint32_t rgb, int width = kW, int height = kH,
             uint32_t raw_bytes = kRawBytes, bool curves = false)
      : model(flags | kFormat0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)),
        rig((model.desc.curve_supported = curves, model.desc), nullptr, 2, raw_bytes) {
    rig.pl.pixelFormat = format;
    rig.pl.rgb = rgb;
    rig.pl.frames.SetPeriodMs(0);
    rig.pl.PlbNew(nullptr);
  }

  // One still of a `frame_w` x `frame_h` frame into an image of
  // `out_w` x `out_h`.
  StillFrameResult Grab(void* output, void* raw_target, int bits, int out_w = kW, int out_h = kH,
                        int frame_w = kW, int frame_h = kH) {
    StillFrameRequest r;
    r.output = output;
    r.raw_target = raw_target;
    r.bits = bits;
    r.keep_going = &keep;
    r.width = out_w;
    r.height = out_h;
    r.real_width = frame_w;
    r.real_height = frame_h;
    r.index = 1;
    return host->SyncGrabFrame(r, rig.pl);
  }

  TestModel model;
  RigOf<ScriptedPipeline> rig;
  RunFlag keep{1};
  CameraModel host_model{0};
  std::unique_ptr<FakeCamera> host = MakeCamera<FakeCamera>(host_model.desc, NewConfig());
};

// The first frame of the script, as raw samples.
template <typename T>
std::vector<T> FirstFrame(int width = kW, int height = kH) {
  std::vector<T> raw(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t v = FrameScript::Sample(x, y, 1);
      raw[static_cast<size_t>(y) * width + x] = static_cast<T>(sizeof(T) == 2 ? v << 4 : v);
    }
  return raw;
}

TEST(StillFrame, RawDeliveryCopiesTheFrameIntoOutputAndRawTarget) {
  StillSetup s(0, 0, kOutRgb24);
  std::vector<uint8_t> out(kW * kH, kUntouched), raw(kW * kH, kUntouched);
  const StillFrameResult r = s.Grab(out.data(), raw.data(), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
  EXPECT_EQ(r.info.seq, 1u);
  EXPECT_EQ(r.info.width, static_cast<uint32_t>(kW));
  EXPECT_EQ(r.info.height, static_cast<uint32_t>(kH));
  EXPECT_EQ(out, FirstFrame<uint8_t>());
  EXPECT_EQ(raw, FirstFrame<uint8_t>());
}

TEST(StillFrame, WideEngineAtTheFrameSizeHandsOver48BitsUnnarrowed) {
  StillSetup s(Bit(13), 2, kOutRgb24);
  ASSERT_TRUE(s.rig.pl.engine16);
  std::vector<uint16_t> out(kW * 3 * kH, 0), raw(kW * kH, 0);
  ASSERT_EQ(s.Grab(out.data(), raw.data(), 48).status, 1);
  EXPECT_EQ(raw, FirstFrame<uint16_t>());
  // The per-frame pass's 16-bit result of the same frame.
  std::vector<uint8_t> bytes(kW * 3 * kH);
  std::vector<uint16_t> wide(kW * 3 * kH, 0);
  PL_ProcessFrame(&s.rig.pl, raw.data(), bytes.data(), wide.data(), nullptr, 1, true);
  EXPECT_EQ(out, wide);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 255) << "not narrowed";
}

// The still at the engine's own size gives what the per-frame pass gives.
struct SamePass {
  const char* name;
  uint64_t flags;
  uint8_t format;
  uint32_t rgb;
  int bits;
  uint8_t chrome;
  bool live;
};

class StillMatchesVideo : public ::testing::TestWithParam<SamePass> {};

TEST_P(StillMatchesVideo, ForTheSameRawFrame) {
  const SamePass& c = GetParam();
  // Wide enough for the vector forms of the colour stages.
  constexpr int kLiveW = 96, kLiveH = 16;
  const int w = c.live ? kLiveW : kW, h = c.live ? kLiveH : kH;
  StillSetup s(c.flags, c.format, c.rgb, w, h, 2 * kLiveW * kLiveH, /*curves=*/true);
  s.rig.pl.WithEngine([&](auto& e) {
    e.settings.chrome = c.chrome;
    if (c.live) LiveSettings(e, /*curve=*/true);
  });
  const bool wide = s.rig.pl.engine16 != nullptr;
  const size_t bytes = OutputRowBytes(c.rgb, w) * h;
  // Both start alike: a fourth sample is left as it was.
  std::vector<uint8_t> still(bytes, kUntouched), video(bytes, kUntouched);
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h * (wide ? 2 : 1));
  ASSERT_EQ(s.Grab(still.data(), raw.data(), c.bits, w, h, w, h).status, 1);
  if (wide)
    PL_ProcessFrame(&s.rig.pl, reinterpret_cast<uint16_t*>(raw.data()), video.data(), nullptr,
                    nullptr, 1, true);
  else
    PL_ProcessFrame(&s.rig.pl, raw.data(), video.data(), nullptr, 1, true);
  EXPECT_EQ(still, video);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, StillMatchesVideo,
    ::testing::Values(SamePass{"Mono8", kModelMono, 0, kOutGrey8, 8, 0, false},
                      SamePass{"Colour8", 0, 0, kOutRgb24, 24, 0, false},
                      SamePass{"Colour8Grey", 0, 0, kOutRgb24, 24, 1, false},
                      SamePass{"Colour8Rgb32", 0, 0, kOutRgb32, 32, 0, false},
                      SamePass{"Colour16Narrowed", Bit(13), 2, kOutRgb24, 24, 0, false},
                      SamePass{"Colour16Grey", Bit(13), 2, kOutRgb24, 24, 1, false},
                      SamePass{"Mono16Grey16", kModelMono | Bit(13), 2, kOutGrey16, 16, 0, false},
                      SamePass{"Colour16Rgb48", Bit(13), 2, kOutRgb48, 48, 0, false},
                      SamePass{"LiveMono8", kModelMono, 0, kOutGrey8, 8, 0, true},
                      SamePass{"LiveColour8", 0, 0, kOutRgb24, 24, 0, true},
                      SamePass{"LiveColour8Grey", 0, 0, kOutRgb24, 24, 1, true},
                      SamePass{"LiveColour8Rgb32", 0, 0, kOutRgb32, 32, 0, true},
                      SamePass{"LiveColour8Grey8", 0, 0, kOutGrey8, 8, 0, true},
                      SamePass{"LiveColour16Narrowed", Bit(13), 2, kOutRgb24, 24, 0, true},
                      SamePass{"LiveMono16Grey16", kModelMono | Bit(13), 2, kOutGrey16, 16, 0,
                               true},
                      SamePass{"LiveColour16Rgb48", Bit(13), 2, kOutRgb48, 48, 0, true}),
    [](const auto& info) { return info.param.name; });

// With sharpening, both flips, the negative and each turn, a still at the
// engine's own size is the video frame's image, in every output format,
// handed over as the samples it holds: a 48-bit still of a byte format in
// the 16-bit engine is the video pass's wide image, one of the 8-bit
// engine the byte image.
struct TurnedPass {
  const char* name;
  uint64_t flags;
  uint8_t format;
  uint32_t rgb;
  int bits;
};

class StillTurnsLikeVideo : public ::testing::TestWithParam<std::tuple<TurnedPass, uint32_t>> {};

TEST_P(StillTurnsLikeVideo, ForTheSameRawFrame) {
  const TurnedPass& c = std::get<0>(GetParam());
  const uint32_t rotation = std::get<1>(GetParam());
  StillSetup s(c.flags, c.format, c.rgb);
  s.rig.pl.WithEngine([&](auto& e) {
    e.settings.flip = 3;
    e.settings.procFlags = (e.settings.procFlags & ~(kProcUsmMask | kProcRotateMask)) |
                           (150u << kProcUsmShift) | kProcNegative | rotation;
    e.usmRadius = 2;
  });
  const bool wide = s.rig.pl.engine16 != nullptr;
  const bool wide_of_bytes = wide && c.bits == 48 && !OutputIs16Bit(c.rgb);
  const size_t still_bytes = std::max(PaddedStride(kW, static_cast<uint32_t>(c.bits)) * kH,
                                      PaddedStride(kH, static_cast<uint32_t>(c.bits)) * kW);
  const size_t video_bytes = OutputImageBytes(kW, kH, c.rgb, c.format);
  std::vector<uint8_t> still(still_bytes, kUntouched), video(video_bytes, kUntouched);
  std::vector<uint8_t> video_wide(still_bytes, kUntouched);
  std::vector<uint8_t> raw(kW * kH * (wide ? 2 : 1));
  ASSERT_EQ(s.Grab(still.data(), raw.data(), c.bits).status, 1);
  if (wide)
    PL_ProcessFrame(&s.rig.pl, reinterpret_cast<uint16_t*>(raw.data()), video.data(),
                    wide_of_bytes ? reinterpret_cast<uint16_t*>(video_wide.data()) : nullptr,
                    nullptr, 1, true);
  else
    PL_ProcessFrame(&s.rig.pl, raw.data(), video.data(), nullptr, 1, true);
  if (wide_of_bytes) {
    EXPECT_EQ(still, video_wide);
  } else {
    ASSERT_GE(still.size(), video.size());
    EXPECT_EQ(std::vector<uint8_t>(still.begin(), still.begin() + video.size()), video);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StillTurnsLikeVideo,
    ::testing::Combine(::testing::Values(TurnedPass{"Rgb24", 0, 0, kOutRgb24, 24},
                                         TurnedPass{"Rgb32", 0, 0, kOutRgb32, 32},
                                         TurnedPass{"Grey8", kModelMono, 0, kOutGrey8, 8},
                                         TurnedPass{"Rgb24Into48", 0, 0, kOutRgb24, 48},
                                         TurnedPass{"Rgb48", Bit(13), 2, kOutRgb48, 48},
                                         TurnedPass{"Rgb64", Bit(13), 2, kOutRgb64, 64},
                                         TurnedPass{"Grey16", kModelMono | Bit(13), 2, kOutGrey16,
                                                    16},
                                         TurnedPass{"Wide24As48", Bit(13), 2, kOutRgb24, 48},
                                         TurnedPass{"Wide24", Bit(13), 2, kOutRgb24, 24}),
                       ::testing::Values(0u, kProcRotate90, kProcRotate180, kProcRotate270)),
    [](const auto& info) {
      const uint32_t r = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + (r == kProcRotate90    ? "Turned90"
                                                          : r == kProcRotate180 ? "Turned180"
                                                          : r == kProcRotate270 ? "Turned270"
                                                                                : "Upright");
    });
// Where the caller's demosaic routine was asked to write.
void RecordDestination(uint32_t, uint32_t, uint32_t, const void*, void* dst, int, void* context) {
  *static_cast<void**>(context) = dst;
}

TEST(StillFrame, SixteenBitsAtTheFrameSizeAreWrittenStraightIntoTheCallersBuffer) {
  StillSetup s(Bit(13), 2, kOutRgb24);
  ASSERT_TRUE(s.rig.pl.engine16);
  void* destination = nullptr;
  s.rig.pl.engine16->hooks.demosaic = RecordDestination;
  s.rig.pl.engine16->hooks.demosaicContext = &destination;
  std::vector<uint16_t> out(kW * 3 * kH, 0);
  ASSERT_EQ(s.Grab(out.data(), nullptr, 48).status, 1);
  EXPECT_EQ(destination, out.data());
  // Bytes need a work buffer of their own to narrow from.
  std::vector<uint8_t> bytes(kW * 3 * kH, 0);
  ASSERT_EQ(s.Grab(bytes.data(), nullptr, 24).status, 1);
  EXPECT_NE(destination, bytes.data());
}

TEST(StillFrame, FrameOfAnotherSizeThanTheEngineIsProcessedAtItsOwnSize) {
  constexpr int kBigW = 24, kBigH = 12;
  StillSetup s(0, 0, kOutRgb24);  // the engine's frame is kW x kH
  StillSetup big(0, 0, kOutRgb24, kBigW, kBigH);
  const size_t bytes = OutputRowBytes(kOutRgb24, kBigW) * kBigH;
  std::vector<uint8_t> still(bytes, kUntouched), video(bytes, 0), raw(kBigW * kBigH);
  ASSERT_EQ(s.Grab(still.data(), raw.data(), 24, kBigW, kBigH, kBigW, kBigH).status, 1);
  EXPECT_EQ(raw, FirstFrame<uint8_t>(kBigW, kBigH));
  PL_ProcessFrame(&big.rig.pl, raw.data(), video.data(), nullptr, 1, true);
  EXPECT_EQ(still, video);
}

// An output of another shape than the frame receives the full image as
// the output fitting makes it: a shrink across, a stretch down, or the
// centred part.
struct Fitting {
  const char* name;
  uint64_t flags;
  uint8_t format;
  int bits;
};

template <typename S>
std::vector<uint8_t> Fitted(std::vector<uint8_t> full, int out_w, int out_h) {
  // Row padding is left as the caller had it.
  std::vector<uint8_t> out(PaddedStride(out_w, 3 * 8 * sizeof(S)) * out_h, kUntouched);
  ResizeOutput<S>(out_w, out_h, kW, kH, reinterpret_cast<S*>(out.data()),
                  reinterpret_cast<S*>(full.data()), 3);
  return out;
}

class StillFitting : public ::testing::TestWithParam<Fitting> {};

TEST_P(StillFitting, OutputOfAnotherShapeIsTheFittedFullImage) {
  const Fitting& c = GetParam();
  const size_t full_row = PaddedStride(kW, static_cast<uint32_t>(c.bits));
  std::vector<uint8_t> full(full_row * kH, 0);
  {
    StillSetup s(c.flags, c.format, kOutRgb24);
    ASSERT_EQ(s.Grab(full.data(), nullptr, c.bits).status, 1);
  }
  const struct {
    int w, h;
  } shapes[] = {{kW / 2, kH}, {kW, 2 * kH}, {kW / 2, 2 * kH}, {kW / 2, kH / 2}, {kW + 6, kH}};
  for (const auto& shape : shapes) {
    const size_t image_bytes = PaddedStride(shape.w, static_cast<uint32_t>(c.bits)) * shape.h;
    std::vector<uint8_t> part(image_bytes + 16, kUntouched);
    StillSetup s(c.flags, c.format, kOutRgb24);
    ASSERT_EQ(s.Grab(part.data(), nullptr, c.bits, shape.w, shape.h).status, 1);
    const std::vector<uint8_t> expected = c.bits == 48 ? Fitted<uint16_t>(full, shape.w, shape.h)
                                                       : Fitted<uint8_t>(full, shape.w, shape.h);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), part.begin()))
        << shape.w << " x " << shape.h;
    EXPECT_EQ(part[image_bytes], kUntouched) << "nothing behind the image";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StillFitting,
                         ::testing::Values(Fitting{"Eight", 0, 0, 24},
                                           Fitting{"SixteenNarrowed", Bit(13), 2, 24},
                                           Fitting{"SixteenWide", Bit(13), 2, 48}),
                         [](const auto& info) { return info.param.name; });

// Nothing could process the frame: a failure, not a still, while the raw
// copy is made.
TEST(StillFrame, EightBitFrameWithOnlyASixteenBitEngineFailsAndLeavesTheOutput) {
  StillSetup s(Bit(13), 2, kOutRgb24);
  ASSERT_TRUE(s.rig.pl.engine16);
  ASSERT_FALSE(s.rig.pl.engine8);
  s.rig.pl.pixelFormat = 0;
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched), raw(kW * kH, 0);
  const StillFrameResult r = s.Grab(out.data(), raw.data(), 24);
  EXPECT_EQ(r.status, E_UNEXPECTED);
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(out, std::vector<uint8_t>(kW * 3 * kH, kUntouched));
  EXPECT_EQ(raw, FirstFrame<uint8_t>()) << "the raw copy is made all the same";
}

TEST(StillFrame, TryAgainRepeatsWhileTheFlagIsSet) {
  StillSetup s(0, 0, kOutRgb24);
  s.rig.pl.frames.Queue({0, 0});
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched);
  EXPECT_EQ(s.Grab(out.data(), nullptr, 24).status, 1);
  EXPECT_EQ(s.rig.pl.reads, 3);
}

TEST(StillFrame, StoppedCameraReturnsZeroAndLeavesTheBuffers) {
  StillSetup s(0, 0, kOutRgb24);
  s.rig.pl.frames.Queue({0});
  s.keep = 0;
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched), raw(kW * kH, kUntouched);
  const StillFrameResult r = s.Grab(out.data(), raw.data(), 24);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.rig.pl.reads, 1);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kUntouched));
  EXPECT_EQ(raw, std::vector<uint8_t>(raw.size(), kUntouched));
}

// The camera is told of a no-packet answer, and the frame is read again,
// as in the video.
TEST(StillFrame, NoPacketIsToldAndTheFrameReadAgain) {
  StillSetup s(0, 0, kOutRgb24);
  EventLog log;
  s.host->eventCallback = &EventLog::Callback;
  s.host->eventContext = &log;
  s.rig.pl.frames.Queue({kGrabNoPacket, kGrabNoPacket});
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched);
  EXPECT_EQ(s.Grab(out.data(), nullptr, 24).status, 1);
  EXPECT_EQ(s.rig.pl.reads, 3);
  EXPECT_EQ(log.Codes(), (std::vector<uint32_t>{kEventNoPacket, kEventNoPacket}));
  s.host->eventCallback = nullptr;
}

// The video waits while a still is read: a frame that never comes gives up
// after two exposures and ten seconds, the last read bounded by what is
// left, however long the model's longest exposure lets one read wait.
TEST(StillFrame, FrameThatNeverComesGivesUpAfterTwoExposuresAndTenSeconds) {
  StillSetup s(0, 0, kOutRgb24);
  s.rig.pl.expoMax = 5000000;  // one read may wait 8 s
  s.rig.pl.sentExpoTime = 1000000;
  s.rig.pl.waits_out_time_out = true;
  s.rig.pl.frames.Queue(std::vector<int>(100, 0));
  clk::FreezeForTesting();
  const int64_t start = clk::NowMs();
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched);
  const int status = s.Grab(out.data(), nullptr, 24).status;
  const int64_t waited = clk::NowMs() - start;
  clk::SetSpeedupForTesting(1);
  EXPECT_EQ(status, E_TIMEOUT);
  EXPECT_EQ(waited, 12000);
  EXPECT_EQ(s.rig.pl.reads, 2) << "8 s, then the 4 s left";
  EXPECT_EQ(s.rig.pl.PlbFrameTimeout(), 8000) << "the video's reads wait as before";
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kUntouched));
}

class ReaderFailure : public ::testing::TestWithParam<int> {};

TEST_P(ReaderFailure, IsTheStatusAndLeavesTheBuffers) {
  StillSetup s(0, 0, kOutRgb24);
  s.rig.pl.frames.Queue({GetParam()});
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched), raw(kW * kH, kUntouched);
  EXPECT_EQ(s.Grab(out.data(), raw.data(), 24).status, GetParam());
  EXPECT_EQ(s.rig.pl.reads, 1);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kUntouched));
  EXPECT_EQ(raw, std::vector<uint8_t>(raw.size(), kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Codes, ReaderFailure,
                         ::testing::Values(-1, kGrabDeviceGone, E_INVALIDARG));

// Results the caller's buffer of `bits` a pixel cannot hold are refused
// before anything is written.
struct TooWide {
  const char* name;
  uint32_t rgb;
  int bits;
};

class StillTooWide : public ::testing::TestWithParam<TooWide> {};

TEST_P(StillTooWide, IsRefused) {
  const TooWide& c = GetParam();
  StillSetup s(Bit(13), 2, c.rgb);
  std::vector<uint8_t> out(PaddedStride(kW, static_cast<uint32_t>(c.bits)) * kH, kUntouched);
  EXPECT_EQ(s.Grab(out.data(), nullptr, c.bits).status, E_INVALIDARG);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Formats, StillTooWide,
                         ::testing::Values(TooWide{"Rgb48Into24", kOutRgb48, 24},
                                           TooWide{"Rgb32WorkInto48", kOutRgb32, 48},
                                           TooWide{"Grey16Into8", kOutGrey16, 8}),
                         [](const auto& info) { return info.param.name; });

TEST(StillFrame, FrameLargerThanTheStillRawBufferIsNotRead) {
  StillSetup s(0, 0, kOutRgb24);
  std::vector<uint8_t> raw(kRawBytes + 64, kUntouched);
  const StillFrameResult r = s.Grab(nullptr, raw.data(), 24, 64, 65, 64, 65);  // 4160 bytes
  EXPECT_EQ(r.status, E_INVALIDARG);
  EXPECT_EQ(s.rig.pl.reads, 0);
  EXPECT_EQ(raw[0], kUntouched);
}

TEST(StillFrame, NoStillRawBufferIsStatusMinusOne) {
  StillSetup s(0, 0, kOutRgb24, kW, kH, /*raw_bytes=*/0);
  std::vector<uint8_t> out(kW * 3 * kH, kUntouched);
  const StillFrameResult r = s.Grab(out.data(), nullptr, 24);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.format, kNoPixelFormat);
  EXPECT_EQ(s.rig.pl.reads, 0);
}

TEST(StillFrame, StillRawBufferIsKeptBetweenStills) {
  StillSetup s(0, 0, kOutRgb24);
  std::vector<uint8_t> out(kW * 3 * kH);
  ASSERT_EQ(s.Grab(out.data(), nullptr, 24).status, 1);
  uint8_t* first = s.rig.pl.PlbRawBuffer();
  ASSERT_EQ(s.Grab(out.data(), nullptr, 24).status, 1);
  EXPECT_EQ(s.rig.pl.PlbRawBuffer(), first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kFrameBufferAlign, 0u);
}

// Models with two readout modes per resolution keep two defect lists for
// every resolution but the first.
TEST(DefectListIndex, FollowsTheReadoutModeOnModelsWithTwoModes) {
  struct Case {
    uint64_t flags;
    uint32_t readout;
    uint32_t resolution;
    int list;
  };
  const Case cases[] = {
      {0, 0, 2, 2},
      {kModelBinSkip, 0, 0, 0},
      {kModelBinSkip, 0, 2, 3},
      {kModelBinSkip, 1, 2, 4},
      {kModelBinSkip, 1, 1, 2},
  };
  for (const Case& c : cases) {
    TestModel m(c.flags | kFormat0, kW, kH);
    Rig rig(m.desc);
    rig.pl.readoutMode = c.readout;
    EXPECT_EQ(rig.pl.PlbDefectListIndex(c.resolution), c.list)
        << c.flags << " " << c.readout << " " << c.resolution;
  }
}

}  // namespace
}  // namespace zecam::test
