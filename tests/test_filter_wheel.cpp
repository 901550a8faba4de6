// The filter wheel on the emulated bus: its factory and open (homing, no
// FPGA poll, no legacy start), the slot count and moves as the wheel sees
// them, arguments refused before anything goes out, the position reads
// while it turns, a faulty status byte, and the wheel options through the
// camera instance.  A second thread polls the position during moves.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "api/vexocam_option.h"
#include "camera_plug.h"
#include "device/filter_wheel.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint16_t kWheelProductId = 0xBF10;
constexpr uint8_t kBus = 2;
constexpr uint8_t kAddress = 10;
constexpr uint32_t kSlotOption = OptionCode(VexocamOption::FILTERWHEEL_SLOT);
constexpr uint32_t kPositionOption = OptionCode(VexocamOption::FILTERWHEEL_POSITION);

// The journal line of one wheel command.
std::string Command(int command, int argument) { return Fpga(command, argument, 13); }

class FilterWheelTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(20);
  }
  void TearDown() override {
    if (cam_) cam_->Close();
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(1);
  }

  // Plugs the wheel and builds it with its row's factory.
  BaseImpl* Open() {
    id_ = sim::PlugUnpaced(kBus, kAddress, WheelConfig());
    EXPECT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, kWheelProductId);
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return nullptr;
    const std::string id = sim::CameraId(kBus, kAddress, kWheelProductId);
    cam_ = row->factory(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    return cam_;
  }

  static sim::DeviceConfig WheelConfig() {
    sim::DeviceConfig config;
    config.model = "FILTERWHEEL";
    return config;
  }

  CFILTERWHEEL& Wheel() { return *dynamic_cast<CFILTERWHEEL*>(cam_); }

  // The wheel commands `action` sends.
  template <class Action>
  std::string CommandsOf(Action action) {
    sim::ClearJournal(id_);
    action();
    return Writes(id_);
  }

  // Polls the position until it is not "moving"; the number of polls.
  int PollsUntilStill(int* position) {
    for (int polls = 1; polls <= 10; ++polls) {
      *position = Wheel().get_Position();
      if (*position != IFILTERWHEEL::kMoving) return polls;
    }
    return -1;
  }

  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
};

// Open homes the wheel: the transport's authentication, then command 1 with
// 0 and nothing else: no FPGA register is read and no legacy start goes out.
TEST_F(FilterWheelTest, OpenHomesTheWheelWithoutPollOrLegacyStart) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_NE(cam_->wheel, nullptr);
  EXPECT_EQ(cam_->dev->HrOpen, S_OK);
  EXPECT_EQ(Writes(id_), Command(1, 0));
  for (const sim::JournalEntry& e : sim::SetupPackets(id_)) {
    EXPECT_NE(e.request, usbproto::kReqReadReg);
    EXPECT_NE(e.request, usbproto::kReqLegacyInit);
    EXPECT_NE(e.request, usbproto::kReqWriteReg);
  }
  EXPECT_EQ(Wheel().get_SlotNum(), CFILTERWHEEL::kDefaultSlots);
  EXPECT_EQ(Wheel().Target(), 0);
  // A wheel streams nothing.
  RawFrame frame{};
  EXPECT_EQ(Wheel().PlbReadFrame(frame, 0, 0, nullptr, nullptr), -1);
}

TEST_F(FilterWheelTest, AFailedOpenLeavesNoCamera) {
  sim::DeviceConfig config = WheelConfig();
  id_ = sim::PlugUnpaced(kBus, kAddress, config);
  sim::Fault stall;
  stall.kind = sim::FaultKind::kStall;
  stall.request = usbproto::kReqWheelCommand;
  sim::InjectFault(id_, stall);
  const ModelDesc* row = FindModelRow(kVendorId, kWheelProductId);
  ASSERT_NE(row, nullptr);
  const std::string id = sim::CameraId(kBus, kAddress, kWheelProductId);
  EXPECT_EQ(CreateFilterWheel(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub), nullptr);
}

// A move sends the direction (bit 8) and then the slot; the position reads
// "moving" until the wheel stands at it.
TEST_F(FilterWheelTest, MoveSendsDirectionThenSlotAndReadsMovingUntilThere) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_SlotNum(5), S_OK); }), Command(4, 5));
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_Position(0x103), S_OK); }),
            Command(3, 1) + Command(2, 3));
  EXPECT_EQ(Wheel().Target(), 3);
  int position = 0;
  EXPECT_GT(PollsUntilStill(&position), 1);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_Position(2), S_OK); }),
            Command(3, 0) + Command(2, 2));
  EXPECT_EQ(Wheel().get_Position(), IFILTERWHEEL::kMoving);
  EXPECT_GT(PollsUntilStill(&position), 0);
  EXPECT_EQ(position, 2);
}

// Arguments the wheel cannot take are refused before anything goes out: a
// slot at or past the count, a position outside -1 .. 0x1FF (the command
// carries 16 bits, -2 would reach the wheel as slot 254), a count outside
// 1 .. 255.
TEST_F(FilterWheelTest, RefusedArgumentsSendNothing) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Wheel().put_SlotNum(5), S_OK);
  ASSERT_EQ(Wheel().put_Position(1), S_OK);
  for (int position : {5, 0x105, 7, -2, -0x10000, 0x200, 0x10003}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_Position(position), E_INVALIDARG); }), "");
    EXPECT_EQ(Wheel().Target(), 1);
  }
  for (int slots : {0, -1, 256, 0x10005}) {
    SCOPED_TRACE(slots);
    EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_SlotNum(slots), E_INVALIDARG); }), "");
    EXPECT_EQ(Wheel().get_SlotNum(), 5);
  }
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_SlotNum(255), S_OK); }), Command(4, 255));
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_Position(0x1FE), S_OK); }),
            Command(3, 1) + Command(2, 254));
}

// -1 homes the wheel, also while it turns towards another slot.
TEST_F(FilterWheelTest, MinusOneHomesEvenWhileMoving) {
  ASSERT_NE(Open(), nullptr);
  int position = 0;
  ASSERT_GT(PollsUntilStill(&position), 0);
  ASSERT_EQ(position, 0);
  ASSERT_EQ(Wheel().put_Position(4), S_OK);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_Position(-1), S_OK); }), Command(1, 0));
  EXPECT_EQ(Wheel().Target(), 0);
  EXPECT_GT(PollsUntilStill(&position), 0);
  EXPECT_EQ(position, 0);
}

// Before the wheel has found its home it answers 0xFF, 0xFF: "moving".
TEST_F(FilterWheelTest, NoPositionYetReadsMoving) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Wheel().get_Position(), IFILTERWHEEL::kMoving);
  int position = 0;
  EXPECT_GT(PollsUntilStill(&position), 0);
  EXPECT_EQ(position, 0);
}

// A new slot count resets the target without moving the wheel: the wheel
// still stands at its slot, which is no longer the target.
TEST_F(FilterWheelTest, NewCountResetsTheTarget) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Wheel().put_Position(2), S_OK);
  int position = 0;
  ASSERT_GT(PollsUntilStill(&position), 0);
  ASSERT_EQ(position, 2);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(Wheel().put_SlotNum(6), S_OK); }), Command(4, 6));
  EXPECT_EQ(Wheel().Target(), 0);
  EXPECT_EQ(Wheel().get_Position(), IFILTERWHEEL::kMoving);
}

// A faulty status byte is E_FAIL; a failed request its mapped code, and a
// failed move keeps the target.
TEST_F(FilterWheelTest, BadStatusAndFailedRequests) {
  ASSERT_NE(Open(), nullptr);
  sim::Fault bad_status;
  bad_status.kind = sim::FaultKind::kBadWheelStatus;
  sim::InjectFault(id_, bad_status);
  EXPECT_EQ(Wheel().get_Position(), E_FAIL);
  sim::ClearFaults(id_);
  int position = 0;
  EXPECT_GT(PollsUntilStill(&position), 0);

  sim::Fault stall;
  stall.kind = sim::FaultKind::kStall;
  stall.request = usbproto::kReqWheelPosition;
  sim::InjectFault(id_, stall);
  const int failed = Wheel().get_Position();
  EXPECT_LT(failed, IFILTERWHEEL::kMoving);

  stall.request = usbproto::kReqWheelCommand;
  sim::InjectFault(id_, stall);
  EXPECT_LT(Wheel().put_Position(3), 0);  // the direction failed: no move
  EXPECT_EQ(Wheel().Target(), 0);
  sim::ClearFaults(id_);
  // The emulated wheel refuses a slot past its own count: the camera's
  // count says 7, the wheel was told 2.
  sim::ClearJournal(id_);
  ASSERT_EQ(Wheel().WheelCommand(wheelcmd::kSlotCount, 2), S_OK);
  EXPECT_LT(Wheel().put_Position(3), 0);
  EXPECT_EQ(Wheel().Target(), 0);
}

// The options SLOT and POSITION through the camera instance; other codes
// are not a wheel's.
TEST_F(FilterWheelTest, OptionsThroughTheInstance) {
  ASSERT_NE(Open(), nullptr);
  int32_t value = 0;
  EXPECT_EQ(cam_->get_Option(kSlotOption, &value), S_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(cam_->put_Option(kSlotOption, 5), S_OK);
  EXPECT_EQ(cam_->put_Option(kPositionOption, 5), E_INVALIDARG);
  EXPECT_EQ(cam_->put_Option(kSlotOption, 0), E_INVALIDARG);
  EXPECT_EQ(cam_->put_Option(kSlotOption, 256), E_INVALIDARG);
  EXPECT_EQ(cam_->put_Option(kPositionOption, -2), E_INVALIDARG);
  EXPECT_EQ(cam_->get_Option(kSlotOption, &value), S_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(cam_->put_Option(kPositionOption, 0x103), S_OK);
  int polls = 0;
  do {
    ASSERT_EQ(cam_->get_Option(kPositionOption, &value), S_OK);
  } while (value != 3 && ++polls < 10);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(cam_->put_Option(kPositionOption, -1), S_OK);
  polls = 0;
  do {
    ASSERT_EQ(cam_->get_Option(kPositionOption, &value), S_OK);
  } while (value != 0 && ++polls < 10);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cam_->put_Option(OptionCode(VexocamOption::TEC), 1), E_NOTIMPL);
}

// Position reads from a second thread while the caller moves the wheel:
// every answer is a slot, "moving" or the target, never a failure.
TEST_F(FilterWheelTest, PollsFromASecondThreadDuringMoves) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Wheel().put_SlotNum(5), S_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::thread poller([&] {
    while (!stop.load()) {
      const int position = Wheel().get_Position();
      if (position < IFILTERWHEEL::kMoving || position >= 5) failures.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(Wheel().put_Position(round % 5 | (round & 1) << 8), S_OK);
    EXPECT_EQ(Wheel().get_SlotNum(), 5);
  }
  EXPECT_EQ(Wheel().put_Position(-1), S_OK);
  while (reads.load() < 10) std::this_thread::yield();
  stop.store(true);
  poller.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zecam::test
