// The slide and focus scenes: where each frame's window lies, what it
// shows through the colour filter at 8 bits and wide, the sensor's
// response on top, and the pictures of the model's other resolutions drawn
// ahead once one of them streams.

#include <gtest/gtest.h>
#include <libusb.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "camera_plug.h"
#include "device/usb_protocol.h"
#include "eventually.h"
#include "microscope_scenes.h"
#include "opencv_calling_threads.h"
#include "usbsim.h"
#include "usbsim_fixture.h"

namespace zecam::usbsim::testing {
namespace {

namespace proto = usbproto;
constexpr uint32_t kWidth = 256, kHeight = 64;
constexpr uint32_t kTrailer = 68;  // the QM01's

// The sample a QM01 (red at (0, 0)) reads at (x, y) of an R, G, B picture
// `width` wide.
uint8_t FilterSample(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x, uint32_t y) {
  const uint32_t channel = y % 2 == 0 ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
  return rgb[(size_t{y} * width + x) * 3 + channel];
}

class UsbsimScenes : public UsbsimTest {
 protected:
  // Plugs and starts an unpaced QM01 of `config` with a window of
  // kWidth x kHeight 8-bit samples.
  libusb_device_handle* Start(DeviceConfig config) {
    config.model = "QM01";
    id_ = PlugUnpaced(3, 5, config);
    libusb_device_handle* h = Open(5);
    Authenticate(h, 0);
    EXPECT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
    EXPECT_EQ(WriteReg(h, 0, 0xA200, kWidth / 4), 0);
    EXPECT_EQ(WriteReg(h, 0, 0xA400, kHeight), 0);
    EXPECT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
    EXPECT_EQ(WriteReg(h, 0, 0x0A00, 0xFFFF), 0);  // continuous
    return h;
  }

  // The payload of the next frame (each fits one transfer) of samples
  // `bytes` wide.
  static std::vector<uint8_t> NextFrame(libusb_device_handle* h, uint32_t bytes = 1) {
    std::vector<uint8_t> buffer(kWidth * kHeight * bytes + kTrailer);
    int got = 0;
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), static_cast<int>(buffer.size()), &got,
                                   20000),
              0);
    EXPECT_EQ(got, static_cast<int>(buffer.size()));
    buffer.resize(kWidth * kHeight * bytes);
    return buffer;
  }

  DeviceId id_ = kNoDevice;
};

TEST(UsbsimScenePaths, TheSlideFollowsThreeRowsAndComesBack) {
  const uint32_t w = 640, h = 480, step = 20;
  EXPECT_EQ(SlideStep(w, std::nullopt), 20u);
  EXPECT_EQ(SlideStep(2016, std::nullopt), 62u);  // 63 is odd
  EXPECT_EQ(SlideStep(40, std::nullopt), 2u);
  EXPECT_EQ(SlideStep(w, 24u), 24u);

  // Out along right, down, left, down, right: 3 x 640 + 2 x 240 = 2400 px.
  const uint64_t steps = 2400 / step;
  std::set<uint32_t> rows;
  for (uint64_t f = 0; f <= 2 * steps + 3; ++f) {
    const auto [x, y] = SlideOrigin(f, w, h, step);
    SCOPED_TRACE(f);
    EXPECT_EQ(x % 2, 0u);
    EXPECT_EQ(y % 2, 0u);
    EXPECT_LE(x, w);  // the window stays on the 2 x 2-window specimen
    EXPECT_LE(y, h);
    const auto [nx, ny] = SlideOrigin(f + 1, w, h, step);
    const uint32_t moved = static_cast<uint32_t>(std::abs(int(nx) - int(x)) +
                                                 std::abs(int(ny) - int(y)));
    EXPECT_LE(moved, step);  // no jumps, not even where it turns back
    EXPECT_GT(moved, 0u);
    if (ny == y && nx != x) rows.insert(y);
  }
  EXPECT_EQ(rows, (std::set<uint32_t>{0, 240, 480}));
  const std::array<uint32_t, 2> start{0, 0}, first{640, 0}, corner{640, 240}, far{640, 480};
  EXPECT_EQ(SlideOrigin(0, w, h, step), start);
  EXPECT_EQ(SlideOrigin(32, w, h, step), first);
  EXPECT_EQ(SlideOrigin(44, w, h, step), corner);  // 880 px along
  EXPECT_EQ(SlideOrigin(steps, w, h, step), far);
  EXPECT_EQ(SlideOrigin(steps + 76, w, h, step), corner);  // on the way back
  EXPECT_EQ(SlideOrigin(2 * steps, w, h, step), start);
  EXPECT_EQ(SlideOrigin(2 * steps + 1, w, h, step), SlideOrigin(1, w, h, step));
}

TEST(UsbsimScenePaths, TheFocusSweepsUpAndDown) {
  std::vector<uint32_t> planes;
  for (uint64_t f = 0; f < 10; ++f) planes.push_back(FocusPlane(f, 4));
  EXPECT_EQ(planes, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 0, 1, 2, 3}));
  EXPECT_EQ(FocusPlane(7, 2), 1u);
}

// Frame f shows the specimen's window at its origin through the filter.
TEST_F(UsbsimScenes, SlideFramesShowTheSpecimenAlongThePath) {
  DeviceConfig config;
  config.scene = "slide";
  config.step = 16;
  libusb_device_handle* h = Start(config);
  const std::vector<uint8_t> specimen = SlideSpecimen(kWidth, kHeight);
  ASSERT_EQ(specimen.size(), size_t{4} * kWidth * kHeight * 3);
  for (uint64_t f = 0; f < 20; ++f) {
    const std::vector<uint8_t> frame = NextFrame(h);
    const auto [ox, oy] = SlideOrigin(f, kWidth, kHeight, 16);
    int mismatches = 0;
    double sum = 0, squares = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t sample = frame[y * kWidth + x];
        mismatches += sample != FilterSample(specimen, 2 * kWidth, x + ox, y + oy);
        sum += sample;
        squares += double(sample) * sample;
      }
    }
    EXPECT_EQ(mismatches, 0) << "frame " << f;
    // A specimen, not a flat field.
    const double n = kWidth * kHeight;
    EXPECT_GT(std::sqrt(squares / n - (sum / n) * (sum / n)), 10.0) << "frame " << f;
  }
  // 19 steps of 16 px: 256 px right, 32 down, 16 back left.
  const std::array<uint32_t, 2> at19{240, 32};
  EXPECT_EQ(SlideOrigin(19, kWidth, kHeight, 16), at19);
}

// The focus plane sweeps one plane a frame; the height rises along x, so
// the first plane shows the left side sharper than the last, which shows
// the right side sharper.
// The sensor's response applies as on the bars.
TEST_F(UsbsimScenes, FocusFramesSweepThePlanesAndAnswerTheLight) {
  const uint32_t planes = 4;
  DeviceConfig config;
  config.scene = "focus";
  config.planes = planes;
  config.light = 0.5;  // at the default exposure and gain: half of each level
  libusb_device_handle* h = Start(config);
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t p = 0; p < planes; ++p)
    pictures.push_back(FocusPlanePicture(kWidth, kHeight, planes, p));
  for (uint64_t f = 0; f < 8; ++f) {
    const std::vector<uint8_t> frame = NextFrame(h);
    const std::vector<uint8_t>& picture = pictures[FocusPlane(f, planes)];
    int mismatches = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        mismatches += frame[y * kWidth + x] !=
                      std::floor(FilterSample(picture, kWidth, x, y) * 0.5 + 0.5);
    EXPECT_EQ(mismatches, 0) << "frame " << f;
  }

  // Mean difference from the sharp reference over the left and right
  // quarters of the rows below the staircase.
  const std::vector<uint8_t> reference = FocusReference(kWidth, kHeight, planes);
  const auto blur = [&](const std::vector<uint8_t>& picture, uint32_t x0) {
    double sum = 0;
    for (uint32_t y = kHeight / 2; y < kHeight; ++y)
      for (uint32_t x = x0; x < x0 + kWidth / 4; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          const size_t i = (size_t{y} * kWidth + x) * 3 + c;
          sum += std::abs(int(picture[i]) - int(reference[i]));
        }
    return sum;
  };
  const uint32_t left = 0, right = kWidth - kWidth / 4;
  EXPECT_LT(blur(pictures.front(), left), blur(pictures.back(), left));
  EXPECT_GT(blur(pictures.front(), right), blur(pictures.back(), right));
}

// A slide at 14-bit samples and through the sensor's response, and back
// at 8 bits: each frame is the specimen's window, widened and answered.
TEST_F(UsbsimScenes, SlideFramesAtEitherDepthAnswerTheLight) {
  DeviceConfig config;
  config.scene = "slide";
  config.step = 16;
  config.light = 0.5;  // at the default exposure and gain: half of each level
  libusb_device_handle* h = Start(config);
  const std::vector<uint8_t> specimen = SlideSpecimen(kWidth, kHeight);
  struct Case {
    uint16_t wide;
    uint32_t shift;
  };
  // The depth is read when a frame starts: each frame below starts after
  // the write before it.
  uint64_t f = 0;
  for (const Case c : {Case{0, 0}, Case{1, 6}, Case{0, 0}}) {
    ASSERT_EQ(WriteReg(h, 0, 0x0200, c.wide), 0);
    const uint32_t bytes = c.wide ? 2 : 1;
    const std::vector<uint8_t> frame = NextFrame(h, bytes);
    const auto [ox, oy] = SlideOrigin(f++, kWidth, kHeight, 16);
    int mismatches = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const size_t i = (size_t{y} * kWidth + x) * bytes;
        const uint32_t sample = bytes == 1 ? frame[i] : frame[i] | frame[i + 1] << 8;
        const uint32_t level = FilterSample(specimen, 2 * kWidth, x + ox, y + oy);
        mismatches += sample != std::floor((level << c.shift) * 0.5 + 0.5);
      }
    EXPECT_EQ(mismatches, 0) << "frame " << f - 1 << " at " << (c.wide ? 14 : 8) << " bits";
  }
}

// Once one of the model's resolutions is asked for, the others are drawn
// without being asked, and every window shows the same specimen at either
// depth, drawn ahead or not.
TEST(UsbsimSpecimenScenes, TheOtherResolutionsAreDrawnAhead) {
  DeviceConfig config;
  config.scene = "slide";
  SpecimenScenes scenes(config, scene::SensorLayout::kRGGB, {{64, 32}, {96, 48}});
  const std::unique_ptr<scene::SceneFrames> odd = scenes.Frames(40, 16, 8);
  EXPECT_FALSE(scenes.Drawn(96, 48));
  const std::unique_ptr<scene::SceneFrames> first = scenes.Frames(64, 32, 8);
  ASSERT_TRUE(test::Eventually([&] { return scenes.Drawn(96, 48); }));
  const std::vector<uint8_t> specimen = SlideSpecimen(96, 48);
  for (const uint32_t bits : {8u, 14u}) {
    const std::unique_ptr<scene::SceneFrames> frames = scenes.Frames(96, 48, bits);
    std::vector<uint8_t> payload(frames->payload_bytes());
    frames->Copy(0, 0, payload.data(), payload.size());
    const uint32_t bytes = bits > 8 ? 2 : 1;
    int mismatches = 0;
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 96; ++x) {
        const size_t i = (size_t{y} * 96 + x) * bytes;
        const uint32_t sample = bytes == 1 ? payload[i] : payload[i] | payload[i + 1] << 8;
        mismatches += sample != uint32_t{FilterSample(specimen, 192, x, y)} << (bits - 8);
      }
    EXPECT_EQ(mismatches, 0) << bits << " bits";
  }
}

// Going while drawing ahead: the window under way ends and nothing is left
// running.
TEST(UsbsimSpecimenScenes, GoingWhileDrawingAhead) {
  DeviceConfig config;
  config.scene = "focus";
  config.planes = 2;
  auto scenes = std::make_unique<SpecimenScenes>(
      config, scene::SensorLayout::kRGGB,
      std::vector<std::array<uint32_t, 2>>{{64, 32}, {640, 480}, {320, 240}});
  scenes->Frames(64, 32, 8);
  scenes.reset();
}

// The scene is drawn for the window in force: a new window gets its own.
TEST_F(UsbsimScenes, ANewWindowGetsItsOwnSpecimen) {
  DeviceConfig config;
  config.scene = "slide";
  libusb_device_handle* h = Start(config);
  NextFrame(h);
  ASSERT_EQ(WriteReg(h, 0, 0xA200, 128 / 4), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, 32), 0);
  std::vector<uint8_t> buffer(kWidth * kHeight + kTrailer);
  int got = 0;
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), static_cast<int>(buffer.size()), &got,
                                 20000),
            0);
  ASSERT_EQ(got, static_cast<int>(128 * 32 + kTrailer));
  const std::vector<uint8_t> specimen = SlideSpecimen(128, 32);
  const auto [ox, oy] = SlideOrigin(1, 128, 32, SlideStep(128, std::nullopt));
  int mismatches = 0;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      mismatches += buffer[y * 128 + x] != FilterSample(specimen, 256, x + ox, y + oy);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace zecam::usbsim::testing
