// Stills asked for through the exported functions while the full frame
// streams in pull mode and the caller leaves its video images unpulled (so
// that every back-end record is taken): every still arrives whole at the
// size of its resolution, processed or raw, or the snap is refused at once;
// the video goes on after it.  The QM02 family at every still resolution,
// and one model of each other family at the resolutions it offers.  A
// camera that sends no frame for a still ends the still in event 0x82 and
// the video goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/handle.h"
#include "api/image_geometry.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "emulated_bus_test.h"
#include "eventually.h"
#include "scene/scene.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 6;
constexpr uint8_t kAddress = 4;
constexpr uint32_t kPreview = 0xFFFFFFFFu;
// Snaps of each case, one after the other, with the video still unpulled.
constexpr int kRounds = 3;

struct Model {
  const char* class_name;
  uint16_t pid;
  uint32_t stills;       // still resolutions it offers besides the preview
  bool switches = true;  // the sensor switches to a still resolution
};

const Model kModels[] = {
    {"QM02", 0x11E6, 4},
    {"QM03", 0x11A2, 4},
    {"QM04", 0x1112, 3},
    {"QM05", 0x11EC, 4},
    {"QM06", 0x11A0, 4},
    {"QM01", 0x12E4, 0},
    {"QM07", 0x146F, 0},
    {"QM09", 0x13DA, 0},
    {"QM13", 0x1445, 0},
    {"QM15", 0x1433, 0},
    {"QM17", 0x11FD, 4, /*switches=*/false},
    {"QM20", 0x1426, 0},
};

struct StillCase {
  const Model* model;
  uint32_t index;  // still resolution, or kPreview
  bool raw;
};

std::vector<StillCase> AllCases() {
  std::vector<StillCase> cases;
  for (const Model& m : kModels) {
    std::vector<uint32_t> indices{kPreview};
    for (uint32_t i = 0; i < m.stills; ++i) indices.push_back(i);
    for (const uint32_t index : indices)
      for (const bool raw : {false, true}) cases.push_back({&m, index, raw});
  }
  return cases;
}

std::string Describe(const StillCase& c) {
  return std::string(c.model->class_name) + "_" +
         (c.index == kPreview ? std::string("Preview") : "Still" + std::to_string(c.index)) +
         (c.raw ? "_Raw" : "_Processed");
}

std::string CaseName(const testing::TestParamInfo<StillCase>& info) { return Describe(info.param); }

void PrintTo(const StillCase& c, std::ostream* os) { *os << Describe(c); }

// What a pulled still shows of the scene at its top row: the white bar at
// the left and the black one at the right, with room for the scene's
// drift.  A still read as a slice of a larger frame has another bar there.
struct TopRow {
  int left;
  int right;
};

class StillsWhileStreaming : public EmulatedBusTest, public testing::WithParamInterface<StillCase> {
 protected:
  void SetUp() override {
    EmulatedBusTest::SetUp();
    sim::DeviceConfig config;
    config.model = GetParam().model->class_name;
    id_ = sim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, sim::kNoDevice);
    h_ = Zecam_Open(sim::CameraId(kBus, kAddress, GetParam().model->pid).c_str());
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    if (h_) Zecam_Close(h_);
    EmulatedBusTest::TearDown();
  }

  // Starts the full frame and waits until the back-end is full: the caller
  // pulls nothing, so every record holds an image.
  void StartUnpulled() {
    ASSERT_EQ(Zecam_put_eSize(h_, 0), S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h_, &EventLog::Callback, &log_), S_OK);
    const auto& cam = *static_cast<BaseImpl*>(CameraOf(h_));
    ASSERT_TRUE(log_.WaitFor(kEventImage, static_cast<size_t>(cam.backendLength)));
  }

  // Pulls video images until more image events than `events` came, the
  // last pulled at the full size: the video goes on.
  bool VideoGoesOn(size_t events) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(Zecam_get_Resolution(h_, 0, &width, &height), S_OK);
    std::vector<uint8_t> image(PaddedStride(static_cast<uint32_t>(width), 24) *
                               static_cast<uint32_t>(height));
    VexocamFrameInfoV3 info{};
    return Eventually([&] {
      return Zecam_PullImageV3(h_, image.data(), 0, 24, 0, &info) == S_OK &&
             info.width == static_cast<uint32_t>(width) &&
             info.height == static_cast<uint32_t>(height) && log_.Count(kEventImage) > events;
    });
  }

  // Pulls the waiting still, checks its size and flag, and reads its top
  // row's two bars as 8-bit levels.
  TopRow PullStill(int32_t width, int32_t height) {
    const bool raw = GetParam().raw;
    const bool mono = Zecam_get_MonoMode(h_) == S_OK;
    // Models whose sensor reads more than they deliver name no raw format;
    // they stream 8-bit samples here.
    uint32_t fourcc = 0, raw_bits = 8;
    if (Zecam_get_RawFormat(h_, &fourcc, &raw_bits) != S_OK) raw_bits = 8;
    const size_t sample = raw ? (raw_bits > 8 ? 2 : 1) : (mono ? 1 : 3);
    const int32_t bits = raw ? 0 : static_cast<int32_t>(sample * 8);
    const size_t row =
        raw ? sample * static_cast<size_t>(width)
            : PaddedStride(static_cast<uint32_t>(width), static_cast<uint32_t>(bits));
    std::vector<uint8_t> still(row * static_cast<size_t>(height));
    VexocamFrameInfoV3 info{};
    TopRow top{-1, -1};
    const HRESULT hr = Zecam_PullImageV3(h_, still.data(), 1, bits, 0, &info);
    EXPECT_EQ(hr, S_OK);
    if (hr != S_OK) return top;
    EXPECT_EQ(info.width, static_cast<uint32_t>(width));
    EXPECT_EQ(info.height, static_cast<uint32_t>(height));
    EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
    if (info.width != static_cast<uint32_t>(width) || info.height != static_cast<uint32_t>(height))
      return top;
    // Raw rows come top first, processed images bottom-up.  A raw sample
    // is the red one of its pair at an even column of an even row.
    const uint8_t* first = raw ? still.data() : still.data() + row * (height - 1);
    const auto level = [&](int32_t x) {
      if (raw && sample == 2) {
        const int value = first[2 * x] | (first[2 * x + 1] << 8);
        return value >> (raw_bits - 8);
      }
      int lowest = 255;
      for (size_t c = 0; c < (raw ? 1 : sample); ++c)
        lowest = std::min<int>(lowest, first[static_cast<size_t>(x) * (raw ? 1 : sample) + c]);
      return lowest;
    };
    const auto right = static_cast<int32_t>((width - 1 - scene::kMaxSceneShift) & ~1);
    top.left = level(0);
    top.right = level(right);
    return top;
  }

  sim::DeviceId id_ = sim::kNoDevice;
  // Before the camera, whose threads raise events until it is closed.
  EventLog log_;
  HZecam h_ = nullptr;
};

TEST_P(StillsWhileStreaming, ArrivesWholeOrIsRefusedAndTheVideoGoesOn) {
  const StillCase& c = GetParam();
  ASSERT_EQ(Zecam_get_StillResolutionNumber(h_), static_cast<HRESULT>(c.model->stills));
  int32_t width = 0, height = 0;
  if (c.index == kPreview)
    ASSERT_EQ(Zecam_get_Resolution(h_, 0, &width, &height), S_OK);
  else
    ASSERT_EQ(Zecam_get_StillResolution(h_, c.index, &width, &height), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartUnpulled());

  const auto snap = [&] { return c.raw ? Zecam_SnapR(h_, c.index, 1) : Zecam_Snap(h_, c.index); };
  // The full frame's own index is the video's resolution.
  const bool refused = !c.model->switches && c.index != kPreview && c.index != 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("snap " + std::to_string(round));
    if (refused) {
      EXPECT_EQ(snap(), E_NOTIMPL) << "the sensor has no still mode";
      continue;
    }
    ASSERT_EQ(snap(), S_OK);
    ASSERT_TRUE(log_.WaitFor(kEventStillImage, static_cast<size_t>(round)));
    const TopRow top = PullStill(width, height);
    EXPECT_GT(top.left, 150) << "white at the left";
    EXPECT_LT(top.right, 80) << "black at the right";
  }
  EXPECT_TRUE(VideoGoesOn(log_.Count(kEventImage) + 1));
  EXPECT_EQ(log_.Count(kEventError), 0u);
  EXPECT_EQ(log_.Count(kEventNoFrame), 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, StillsWhileStreaming, testing::ValuesIn(AllCases()), CaseName);

// A still whose frame never comes ends in event 0x82 within its bound
// (two exposures and ten seconds), and the video goes on at its size.
class StillWithoutFrame : public StillsWhileStreaming {};

TEST_P(StillWithoutFrame, EndsInEventNoFrameAndTheVideoGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartUnpulled());
  sim::HoldFrames(id_);
  ASSERT_EQ(Zecam_Snap(h_, GetParam().index), S_OK);
  ASSERT_TRUE(log_.WaitFor(kEventNoFrame));
  EXPECT_EQ(log_.Count(kEventStillImage), 0u);
  std::vector<uint8_t> still(PaddedStride(1824, 24) * 1216);
  EXPECT_EQ(Zecam_PullImageV3(h_, still.data(), 1, 24, 0, nullptr), E_PENDING);
  sim::HoldFrames(id_, false);
  EXPECT_TRUE(VideoGoesOn(log_.Count(kEventImage) + 1));
  EXPECT_EQ(log_.Count(kEventError), 0u);
  EXPECT_EQ(log_.Count(kEventNoFrame), 1u) << "the still is not read again";
}

// A still that finds no buffer is lost with event 0x80; the video, whose
// buffers the start allocated, goes on.
TEST_P(StillWithoutFrame, WithoutABufferEndsInAnErrorAndTheVideoGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartUnpulled());
  FailFrameBufferAllocAfterForTesting(0);
  ASSERT_EQ(Zecam_Snap(h_, GetParam().index), S_OK);
  ASSERT_TRUE(log_.WaitFor(kEventError));
  EXPECT_EQ(log_.Count(kEventStillImage), 0u);
  EXPECT_TRUE(VideoGoesOn(log_.Count(kEventImage) + 1));
  EXPECT_EQ(log_.Count(kEventError), 1u);
}

INSTANTIATE_TEST_SUITE_P(Models, StillWithoutFrame,
                         testing::Values(StillCase{&kModels[0], 3, false}), CaseName);

}  // namespace
}  // namespace zecam::test
