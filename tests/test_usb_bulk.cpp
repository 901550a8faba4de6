// The bulk frame read against an emulated QM01: the block plan (a frame
// smaller than one read, a general frame, a frame of whole reads ended by a
// zero-length packet), the in-place restart after a short packet and the
// give-up, unplugging, stopping, silent cameras and the no-packet time-out,
// a stalled endpoint, and the reads refused before anything is submitted.
// Every read must leave no transfer in flight behind it.

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/clock.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/sony.h"
#include "device/usb.h"
#include "device/usb_protocol.h"
#include "eventually.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 4;
constexpr uint8_t kAddress = 9;
constexpr uint32_t kTrailer = 68;
// QM01's window registers (width in units of 4 pixels), wide-sample switch
// and trigger register.
constexpr uint16_t kWidthReg = 0xA200, kHeightReg = 0xA400, kWideReg = 0x0200;
constexpr uint16_t kTriggerReg = 0x0A00;
// A frame time-out that no healthy read comes near, even on a loaded machine.
constexpr uint32_t kGenerousMs = 60000;

// The camera object with a look at its transfer slots.
class BulkCamera : public CSonyCmos {
 public:
  using CSonyCmos::CSonyCmos;
  // Slots whose transfer libusb still holds (each one found is cancelled).
  int TransfersInFlight() {
    int n = 0;
    for (libusb_transfer* t : xfer_)
      if (t != nullptr && libusb_cancel_transfer(t) == LIBUSB_SUCCESS) ++n;
    return n;
  }
  uint8_t* SlotBuffer(uint32_t slot) { return buf_[slot]; }
};

struct Window {
  uint32_t width, height;
  uint32_t FrameBytes() const { return width * height + kTrailer; }
};

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The camera's sequence number of a frame read into `frame`.
uint32_t SequenceOf(const std::vector<uint8_t>& frame, const Window& w) {
  return Le32(&frame[w.FrameBytes() - 20]);
}

// Whether the 8-bit payload is the scene of frame `seq`, sampled RGGB.
bool PayloadIsScene(const std::vector<uint8_t>& frame, const Window& w, uint32_t seq) {
  for (uint32_t y = 0; y < w.height; ++y) {
    for (uint32_t x = 0; x < w.width; ++x) {
      uint8_t rgb[3];
      sim::SceneColour(seq, x, y, w.width, w.height, rgb);
      const int channel = (x % 2 == 0 && y % 2 == 0) ? 0 : (x % 2 == 1 && y % 2 == 1) ? 2 : 1;
      if (frame[static_cast<size_t>(y) * w.width + x] != rgb[channel]) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " of frame " << seq;
        return false;
      }
    }
  }
  return true;
}

class BulkRead : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(10);
  }
  void TearDown() override {
    // Unplugged first: a camera left silent would hold up the close.
    sim::RemoveAllDevices();
    dev_.reset();
    clk::SetSpeedupForTesting(1);
  }

  // Plugs an unpaced QM01, opens it and lets it stream `w` in 8-bit samples;
  // `extra_flags` are added to the model's flags.
  void StartStreaming(const Window& w, uint64_t extra_flags = 0) {
    id_ = sim::PlugUnpaced(kBus, kAddress);
    ASSERT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    ASSERT_NE(row, nullptr);
    model_ = row->pub;
    model_.flag |= extra_flags;
    const std::string id = sim::CameraId(kBus, kAddress, sim::kQM01ProductId);
    dev_ =
        std::make_unique<BulkCamera>(&res_index_, kBulkReadSize, 1, &model_, nullptr, id.c_str());
    ASSERT_EQ(dev_->bOpenUSB(true), S_OK);
    ASSERT_EQ(dev_->WriteReg(kWidthReg, static_cast<uint16_t>(w.width / 4)), S_OK);
    ASSERT_EQ(dev_->WriteReg(kHeightReg, static_cast<uint16_t>(w.height)), S_OK);
    ASSERT_EQ(dev_->WriteReg(kWideReg, 0), S_OK);
    ASSERT_EQ(dev_->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(dev_->WriteReg(kTriggerReg, 0xFFFF), S_OK);
    window_ = w;
    frame_.assign(w.FrameBytes(), 0);
  }

  int32_t Read(uint32_t timeout_ms = kGenerousMs, uint32_t quiet_ms = kWaitForever) {
    return dev_->BulkReadFrame(frame_.data(), frame_.size(), &running_, window_.FrameBytes(),
                               timeout_ms, quiet_ms);
  }

  // Words 4 (retries) and 5 (failed packets) of the sensor information.
  std::pair<uint32_t, uint32_t> RetriesAndFailures() {
    uint32_t record[8] = {};
    EXPECT_EQ(dev_->GetSensorInfo(record), S_OK);
    return {record[4], record[5]};
  }

  // Clears the keep-running flag from another thread after `real_ms`.
  std::thread StopAfter(int real_ms) {
    return std::thread([this, real_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(real_ms));
      running_.store(0);
    });
  }

  uint8_t res_index_ = 0;
  VexocamModelV2 model_{};
  RunFlag running_{1};
  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<BulkCamera> dev_;
  Window window_{};
  std::vector<uint8_t> frame_;
};

// --- The block plan -------------------------------------------------------------

struct PlanCase {
  const char* name;
  Window window;
  uint32_t packets;  // non-empty reads per frame
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class BlockPlan : public BulkRead, public testing::WithParamInterface<PlanCase> {};

TEST_P(BlockPlan, ConsecutiveFramesArriveWholeAndInPlace) {
  const PlanCase& c = GetParam();
  StartStreaming(c.window);
  for (uint32_t n = 0; n < 3; ++n) {
    std::fill(frame_.begin(), frame_.end(), 0xEE);
    ASSERT_EQ(Read(), 1) << "frame " << n;
    EXPECT_EQ(SequenceOf(frame_, window_), n);
    EXPECT_TRUE(PayloadIsScene(frame_, window_, n));
    EXPECT_EQ(dev_->TransfersInFlight(), 0);
  }
  EXPECT_EQ(dev_->PacketCount(), 3 * c.packets);
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(0u, 0u));
}

INSTANTIATE_TEST_SUITE_P(Frames, BlockPlan,
                         testing::Values(
                             // One read of the whole frame; the other slots stay free.
                             PlanCase{"SmallerThanOneRead", {256, 200}, 1},
                             // Two full reads and a short one.
                             PlanCase{"General", {1000, 700}, 3},
                             // 1764 x 743 + 68 = 5 x 0x40000: five full reads, then the zero-length
                             // packet that the sixth read receives.
                             PlanCase{"WholeReads", {1764, 743}, 5}),
                         [](const testing::TestParamInfo<PlanCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(BulkRead, ShortPacketRestartsTheFrameWithTheReadsInFlightRenumbered) {
  StartStreaming({1764, 743});
  // Block 1 of the first frame comes short and the camera drops the rest of
  // that frame: the reads already in flight carry the start of the next one.
  sim::InjectFault(id_, {sim::FaultKind::kShortPacket, sim::kAnyRequest, 0x81, 1, 1000, 0, 1});
  ASSERT_EQ(Read(), 1);
  EXPECT_EQ(SequenceOf(frame_, window_), 1u);
  EXPECT_TRUE(PayloadIsScene(frame_, window_, 1));
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(1u, 1u));
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

TEST_F(BulkRead, SecondBadPacketOfAFrameGivesUp) {
  StartStreaming({1764, 743});
  sim::InjectFault(id_, {sim::FaultKind::kShortPacket, sim::kAnyRequest, 0x81, 1, 1000, 0, 2});
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(1u, 2u));
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

// --- Reads that end without a frame -----------------------------------------------

TEST_F(BulkRead, UnplugInTheMiddleOfAFrameReadsAsDeviceGone) {
  StartStreaming({1764, 743});
  sim::InjectFault(id_, {sim::FaultKind::kNoDevice, sim::kAnyRequest, 0x81, 2});
  EXPECT_EQ(Read(), -2);
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(0u, 0u));
}

TEST_F(BulkRead, UnplugWhileTheCameraPausesReadsAsDeviceGone) {
  StartStreaming({1764, 743});
  sim::InjectFault(id_, {sim::FaultKind::kDelay, sim::kAnyRequest, 0x81, 2, 0, 600000});
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim::RemoveDevice(id_);
  });
  EXPECT_EQ(Read(), -2);
  unplug.join();
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

TEST_F(BulkRead, ClearingTheRunningFlagEndsTheReadWithNothingLeftInFlight) {
  StartStreaming({1764, 743});
  // The data stops in the middle of the frame for ten minutes.
  sim::InjectFault(id_, {sim::FaultKind::kDelay, sim::kAnyRequest, 0x81, 2, 0, 600000});
  std::thread stopper = StopAfter(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(kWaitForever), 0);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(0u, 0u));
}

TEST_F(BulkRead, ReadWithTheRunningFlagClearedEndsAtOnce) {
  StartStreaming({256, 200});
  running_.store(0);
  EXPECT_EQ(Read(kWaitForever), 0);
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

struct SilenceCase {
  const char* name;
  uint8_t trigger_mode;
  int32_t nopacket_ms;
  uint32_t timeout_ms;
  int32_t expected;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class Silence : public BulkRead, public testing::WithParamInterface<SilenceCase> {};

TEST_P(Silence, SilentCameraEndsTheReadWithTheTimeOutThatExpired) {
  const SilenceCase& c = GetParam();
  StartStreaming({1764, 743});
  sim::InjectFault(id_, {sim::FaultKind::kSilence, sim::kAnyRequest, 0, 0, 0, 600000});
  dev_->trigger_mode = c.trigger_mode;
  dev_->nopacket_timeout_ms = c.nopacket_ms;
  // Without any time-out the read waits until it is stopped.
  std::thread stopper;
  if (c.timeout_ms == kWaitForever) stopper = StopAfter(300);
  EXPECT_EQ(Read(c.timeout_ms), c.expected);
  if (stopper.joinable()) stopper.join();
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    TimeOuts, Silence,
    testing::Values(SilenceCase{"NoPacketTimeOutInVideoMode", 0, 1000, 5000, -3},
                    SilenceCase{"FrameTimeOutShorterThanTheNoPacketOne", 0, 5000, 1000, 0},
                    SilenceCase{"EqualTimeOutsAreTheFrameTimeOut", 0, 1000, 1000, 0},
                    SilenceCase{"NoNoPacketTimeOut", 0, 0, 1000, 0},
                    // Trigger mode ignores the no-packet time-out and has no frame
                    // time-out: only the running flag ends the read.
                    SilenceCase{"TriggerModeWaitsUntilStopped", 1, 1000, kWaitForever, 0}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// A read with a quiet limit and no time-out of its own: data that stops,
// in the middle of a frame or before its first block, ends it as empty once
// none came for the limit; data that keeps coming, with pauses shorter than
// the limit, keeps it going for longer than the limit in all.  A stopper far
// beyond the limit tells the limit's end from a stop.
struct QuietCase {
  const char* name;
  std::vector<sim::Fault> faults;
  int32_t expected;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class Quiet : public BulkRead, public testing::WithParamInterface<QuietCase> {};

// The limit, in library time (ten times real time here): 1 s of real time.
constexpr uint32_t kQuietMs = 10000;

TEST_P(Quiet, NoDataForTheQuietLimitEndsTheReadAsEmpty) {
  const QuietCase& c = GetParam();
  StartStreaming({1764, 743});
  for (const sim::Fault& fault : c.faults) sim::InjectFault(id_, fault);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    for (int i = 0; i < 600 && running_.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopped = running_.exchange(0) != 0;
  });
  EXPECT_EQ(Read(kWaitForever, kQuietMs), c.expected);
  running_.store(0);
  stopper.join();
  EXPECT_FALSE(stopped.load()) << "ended by the stopper, not by the limit";
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

// Faults on the frame endpoint; delays in real milliseconds.
sim::Fault DelayOfBlock(uint32_t block, uint32_t ms) {
  return {sim::FaultKind::kDelay, sim::kAnyRequest, 0x81, block, 0, ms};
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Quiet,
    testing::Values(QuietCase{"DataStopsInTheMiddle", {DelayOfBlock(2, 600000)}, 0},
                    QuietCase{"NothingComes",
                              {{sim::FaultKind::kSilence, sim::kAnyRequest, 0, 0, 0, 600000}},
                              0},
                    // Five pauses of 300 ms: 1.5 s in all, each far below 1 s.
                    QuietCase{"PausesShorterThanTheLimit",
                              {DelayOfBlock(0, 300), DelayOfBlock(1, 300), DelayOfBlock(2, 300),
                               DelayOfBlock(3, 300), DelayOfBlock(4, 300)},
                              1}),
    [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// A transfer the camera never answers lets the next one complete first, with
// the data meant for it: such a block is not placed anywhere, it is a bad
// packet, and a frame that keeps going wrong is given up.
TEST_F(BulkRead, BlockCompletingOutOfOrderIsABadPacket) {
  StartStreaming({1764, 743});
  sim::InjectFault(id_, {sim::FaultKind::kTimeout, sim::kAnyRequest, 0x81, 2});
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(RetriesAndFailures(), std::make_pair(1u, 2u));
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
}

TEST_F(BulkRead, StallIsClearedOnTheReadEndpointSoTheNextFrameArrives) {
  StartStreaming({1000, 700});
  sim::InjectFault(id_, {sim::FaultKind::kStall, sim::kAnyRequest, 0x81, 1});
  // The halted endpoint stalls the restarted reads too: the frame is lost.
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(dev_->TransfersInFlight(), 0);
  // The emulator clears the halt only for 0x81 itself, not for endpoint 1.
  ASSERT_EQ(Read(), 1);
  EXPECT_TRUE(PayloadIsScene(frame_, window_, SequenceOf(frame_, window_)));
}

// The event-pipe reader handles the events of the same libusb context as the
// frame read, so completions of either kind run on the other's thread too:
// a pipe read must not end, and its transfer be filled again, while the
// frame read's thread is still in the pipe's completion.
TEST_F(BulkRead, FramesAndPipeReadsShareTheEventHandling) {
  StartStreaming({256, 200}, kModelEvent);
  RunFlag pipe_run{1};
  std::atomic<int> pipe_reads{0};
  std::thread reader([&] {
    uint8_t packet[64];
    while (pipe_run.load()) {
      const int32_t n = dev_->ReadPipe(2, packet, sizeof packet, &pipe_run);
      if (n > 0) ++pipe_reads;
    }
  });
  std::thread feeder([&] {
    while (pipe_run.load()) {
      sim::QueuePipeData(id_, {1, 2});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int n = 0; n < 200; ++n) {
    const int32_t result = Read();
    EXPECT_EQ(result, 1) << "frame " << n;
    if (result != 1) break;
  }
  EXPECT_TRUE(test::Eventually([&] { return pipe_reads.load() > 0; }));
  pipe_run.store(0);
  feeder.join();
  reader.join();
}

// A frame read stopped at any point while the event-pipe reader handles the
// completions: a completion there may be submitting the next read just as
// the stopped read cancels what is in flight.
TEST_F(BulkRead, StopWhileAnotherThreadHandlesTheCompletions) {
  StartStreaming({1764, 743}, kModelEvent);
  RunFlag pipe_run{1};
  std::thread reader([&] {
    uint8_t packet[64];
    while (pipe_run.load()) dev_->ReadPipe(2, packet, sizeof packet, &pipe_run);
  });
  for (int n = 0; n < 300; ++n) {
    running_.store(1);
    std::thread stopper([this, n] {
      std::this_thread::sleep_for(std::chrono::microseconds(50 * (n % 40)));
      running_.store(0);
    });
    const int32_t result = Read();
    stopper.join();
    EXPECT_TRUE(result == 0 || result == 1) << "read " << n << ": " << result;
    EXPECT_EQ(dev_->TransfersInFlight(), 0);
  }
  pipe_run.store(0);
  reader.join();
}

// --- Reads refused before anything is submitted -----------------------------------

TEST_F(BulkRead, FrameLargerThanTheBufferIsRefused) {
  StartStreaming({1000, 700});
  std::vector<uint8_t> small(window_.FrameBytes() - 1, 0x5A);
  EXPECT_EQ(
      dev_->BulkReadFrame(small.data(), small.size(), &running_, window_.FrameBytes(), kGenerousMs),
      E_INVALIDARG);
  EXPECT_EQ(sim::FramesSent(id_), 0u);
  EXPECT_EQ(std::count(small.begin(), small.end(), 0x5A), static_cast<long>(small.size()));
  EXPECT_EQ(dev_->BulkReadFrame(nullptr, 0, &running_, 0, kGenerousMs), E_POINTER);
  EXPECT_EQ(dev_->BulkReadFrame(frame_.data(), frame_.size(), nullptr, 100, kGenerousMs),
            E_POINTER);
}

TEST_F(BulkRead, TransportWithoutTransferSizeRefusesBulkReads) {
  StartStreaming({256, 200});
  CUsb name_device(nullptr, 0, 0, nullptr, nullptr, dev_->Id());
  ASSERT_EQ(name_device.OpenInternalHandle(), S_OK);
  EXPECT_EQ(name_device.BulkReadFrame(frame_.data(), frame_.size(), &running_, window_.FrameBytes(),
                                      kGenerousMs),
            E_UNEXPECTED);
  EXPECT_EQ(sim::FramesSent(id_), 0u);
}

TEST_F(BulkRead, ClosedTransportRefusesBulkReads) {
  StartStreaming({256, 200});
  dev_->CloseUSB();
  EXPECT_EQ(Read(), E_UNEXPECTED);
}

// --- The packet step ----------------------------------------------------------------

// A read is placed only where it was planned: one that is not the next read
// of the frame is rejected and copies nothing.
TEST_F(BulkRead, PacketOutOfOrderIsRejectedAndCopiesNothing) {
  StartStreaming({1000, 700});
  std::vector<uint8_t> dst(window_.FrameBytes(), 0);
  BulkFrameCtx frame;
  frame.owner = dev_.get();
  frame.dst = dst.data();
  frame.frame_bytes = window_.FrameBytes();
  frame.nBlockNum = frame.frame_bytes / kBulkReadSize + 1;
  frame.last_len = frame.frame_bytes % kBulkReadSize;
  std::memset(dev_->SlotBuffer(0), 0x11, kBulkReadSize);
  frame.lengths[0] = kBulkReadSize;

  frame.xfer[0].read_index = 1;  // ahead of the frame
  EXPECT_EQ(dev_->OnGrabPacket(frame, 0, 0), 0);
  EXPECT_EQ(frame.nReaded.load(), 0u);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), static_cast<long>(dst.size()));

  frame.xfer[0].read_index = 0;
  frame.lengths[0] = kBulkReadSize - 1;  // short
  EXPECT_EQ(dev_->OnGrabPacket(frame, 0, 0), 0);

  frame.lengths[0] = kBulkReadSize;
  EXPECT_EQ(dev_->OnGrabPacket(frame, 0, 0), 1);
  EXPECT_EQ(frame.nReaded.load(), 1u);
  EXPECT_EQ(std::count(dst.begin(), dst.begin() + kBulkReadSize, 0x11),
            static_cast<long>(kBulkReadSize));
  EXPECT_EQ(dst[kBulkReadSize], 0);

  // The last read must bring exactly what is left of the frame.
  frame.nReaded = frame.nBlockNum - 1;
  frame.xfer[0].read_index = frame.nBlockNum - 1;
  EXPECT_EQ(dev_->OnGrabPacket(frame, 0, 0), 0);
  frame.lengths[0] = frame.last_len;
  EXPECT_EQ(dev_->OnGrabPacket(frame, 0, 0), 1);
  EXPECT_EQ(dst.back(), 0x11);
}

}  // namespace
}  // namespace zecam
