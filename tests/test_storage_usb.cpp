// The storage operations of the camera instance on emulated USB cameras,
// with the requests the journal shows: the EEPROM address rules, the
// serial port, the pipes and their waits, the flash pages, the names read
// while the camera streams, and the shipped library loaded by a program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "camera_test_support.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"
#include "emulated_bus_test.h"
#include "emulated_qm01.h"
#include "eventually.h"
#include "loader_tool.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;
using namespace usbproto;

constexpr uint8_t kBus = 3;
constexpr uint8_t kAddress = 7;

// The control requests of code `request` the camera received.
std::vector<sim::JournalEntry> Requests(sim::DeviceId id, uint8_t request) {
  // Journal order is kept, so index 0 is the oldest match since the journal was last cleared.
  // Entries of another kind are skipped even when their request code matches.
  std::vector<sim::JournalEntry> found;
  for (const sim::JournalEntry& e : sim::Journal(id))
    if (e.kind == sim::JournalKind::kSetup && e.request == request) found.push_back(e);
  return found;
}

// Takes exactly `n` bytes, zeros included, so a block with a terminator inside is compared whole
// instead of being cut at the first zero.
std::string Text(const uint8_t* bytes, size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// A QM01 built by its model's factory.
class StorageUsb : public EmulatedBusTest {
 protected:
  // The camera is closed before the base class takes the emulated bus down. `cam_` is still null
  // when Open() failed before the factory call.
  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }
  // Returns void because the ASSERT macros need it. A fatal failure leaves only this function, so
  // each test wraps the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  void Open() {
    id_ = sim::PlugUnpaced(kBus, kAddress);
    ASSERT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    ASSERT_NE(row, nullptr);
    const std::string id = sim::CameraId(kBus, kAddress, sim::kQM01ProductId);
    cam_ = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    ASSERT_NE(cam_, nullptr);
    ASSERT_EQ(cam_->dev->HrOpen, S_OK);
    // Drops whatever plugging in and opening left in the journal, so the tests can count requests
    // from zero and take an empty journal as proof that nothing was sent.
    sim::ClearJournal(id_);
  }

  sim::DeviceId id_ = sim::kNoDevice;
  // A plain pointer, because the object is given up through Close() in TearDown and not by a
  // delete.
  BaseImpl* cam_ = nullptr;
};

// --- EEPROM ------------------------------------------------------------------------------------

struct EepromRequestCase {
  const char* name;
  // With the top bit set, the rest is the device address itself; otherwise it is a user address,
  // which lies 192 bytes further up in the device.
  uint32_t address;
  uint32_t length;
  bool buffer;
  // The number of bytes read on success, or the error code.
  HRESULT result;
  int32_t request_value;  // of the read request 239; -1: nothing is sent
};

class EepromRequests : public StorageUsb, public testing::WithParamInterface<EepromRequestCase> {};

TEST_P(EepromRequests, ReachTheDeviceAddress) {
  const EepromRequestCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open());
  // 64 is the longest length in the table, and the buffer must hold at least that: a row that asks
  // for more needs a larger one here.
  std::vector<uint8_t> buf(64, 0xA5);
  EXPECT_EQ(cam_->read_EEPROM(c.address, c.buffer ? buf.data() : nullptr, c.length), c.result);
  const std::vector<sim::JournalEntry> reads = Requests(id_, kReqEepromRead);
  // The second check is the stronger one: a refused call must not reach the device with a
  // different request either.
  if (c.request_value < 0) {
    EXPECT_TRUE(reads.empty()) << "nothing sent";
    EXPECT_TRUE(sim::Journal(id_).empty());
    return;
  }
  ASSERT_EQ(reads.size(), 1u);
  // 0xC0 is the USB request type for device to host, vendor request, addressed to the device as a
  // whole.
  EXPECT_EQ(reads[0].request_type, 0xC0);
  EXPECT_EQ(reads[0].value, c.request_value);
  EXPECT_EQ(reads[0].length, c.length);
  const std::vector<uint8_t> eeprom = sim::Eeprom(id_);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.length, eeprom.begin() + c.request_value));
}

// The limits follow from the 192 bytes added to a user address: 0xFF3F + 192 is 0xFFFF, the last
// byte, while 0xFF40 gives 0x10000 and is refused. 0xFF00 becomes 0xFFC0, and 64 bytes from there
// end exactly at 0x10000; starting one byte later runs over. Raw addresses have the same end,
// without the shift.
INSTANTIATE_TEST_SUITE_P(
    Table, EepromRequests,
    testing::Values(EepromRequestCase{"UserAreaStart", 0, 16, true, 16, 192},
                    EepromRequestCase{"LastUserByte", 0xFF3F, 1, true, 1, 0xFFFF},
                    EepromRequestCase{"RawNameBlock", 0x80000000, 8, true, 8, 0},
                    EepromRequestCase{"RawInside", 0x80001234, 4, true, 4, 0x1234},
                    EepromRequestCase{"PastTheEnd", 0xFF40, 1, true, E_INVALIDARG, -1},
                    EepromRequestCase{"RawPastTheEnd", 0x80010000, 1, true, E_INVALIDARG, -1},
                    EepromRequestCase{"EndsAtTheEnd", 0xFF00, 64, true, 64, 0xFFC0},
                    EepromRequestCase{"RunsPastTheEnd", 0xFF01, 64, true, E_INVALIDARG, -1},
                    EepromRequestCase{"LengthZero", 0, 0, true, E_INVALIDARG, -1},
                    EepromRequestCase{"NullBuffer", 0, 16, false, E_POINTER, -1}),
    [](const auto& info) { return info.param.name; });

TEST_F(StorageUsb, TheNameBlockThroughTheRawAddress) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(cam_->set_Name("bench-7"), S_OK);
  uint8_t block[16];
  ASSERT_EQ(cam_->read_EEPROM(0x80000000, block, sizeof block), 16);
  // The prefix has 8 characters and the name 7, so the explicit length of 16 takes in the
  // terminator and checks that it was stored too.
  EXPECT_EQ(Text(block, sizeof block), std::string("$NAMEV1$bench-7", 16));
  // The user area starts behind the block and does not disturb it.
  const uint8_t data[3] = {7, 8, 9};
  ASSERT_EQ(cam_->write_EEPROM(0, data, sizeof data), 3);
  const std::vector<sim::JournalEntry> writes = Requests(id_, kReqEepromWrite);
  // The first write is the one from set_Name, so index 1 is the user data, sent to 0 + 192.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].value, 192);
  char name[64] = {};
  ASSERT_EQ(cam_->query_Name(name), S_OK);
  EXPECT_STREQ(name, "bench-7");
}

TEST_F(StorageUsb, ANameTooLongIsRefusedWithNothingWritten) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // 63 characters and the terminator just fill the 64-byte buffer that query_Name gets below.
  const std::string longest(63, 'n');
  ASSERT_EQ(cam_->set_Name(longest.c_str()), S_OK);
  // Forgets the accepted write, so the empty journal below speaks for the two refused calls alone.
  sim::ClearJournal(id_);
  EXPECT_EQ(cam_->set_Name((longest + "x").c_str()), E_INVALIDARG);
  EXPECT_EQ(cam_->set_Name(nullptr), E_POINTER);
  EXPECT_TRUE(sim::Journal(id_).empty());
  // Reads the name again, since a refused call must leave the one stored before it intact.
  char name[64] = {};
  ASSERT_EQ(cam_->query_Name(name), S_OK);
  EXPECT_EQ(std::string(name), longest);
}

// --- Serial port -------------------------------------------------------------------------------

TEST_F(StorageUsb, SerialPortLoopsBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
  ASSERT_EQ(cam_->write_UART(ping, 4), 4);
  uint8_t back[4] = {};
  ASSERT_EQ(cam_->read_UART(back, 4), 4);
  EXPECT_EQ(Text(back, 4), "ping");
  // One request per transfer: the four bytes are neither split nor sent twice.
  ASSERT_EQ(Requests(id_, kReqUartWrite).size(), 1u);
  ASSERT_EQ(Requests(id_, kReqUartRead).size(), 1u);

  sim::ClearJournal(id_);
  // The length field of a control request has 16 bits, so 65535 is the most it can carry. Cut to
  // 16 bits, 65536 would become 0 and 65537 would become 1, and the call would seem to work; both
  // must be refused up front, also because the buffers hold only 4 bytes.
  for (int32_t length : {-1, 65536, 65537}) {
    EXPECT_EQ(cam_->write_UART(ping, length), E_INVALIDARG) << length;
    EXPECT_EQ(cam_->read_UART(back, length), E_INVALIDARG) << length;
  }
  EXPECT_TRUE(sim::Journal(id_).empty()) << "nothing sent";
}

// --- Flash -------------------------------------------------------------------------------------

TEST_F(StorageUsb, FlashPageWrittenAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(cam_->erase_FlashSector(0), S_OK);
  // The erase goes on after its call returns, so the page is written only once the flash reports
  // ready.
  ASSERT_TRUE(Eventually([&] { return cam_->query_FlashBusy() == S_OK; }));
  std::vector<uint8_t> page(4096);
  // Byte i holds (i + 3) mod 256: the counter is a uint8_t and wraps to 0 at byte 253.
  std::iota(page.begin(), page.end(), uint8_t{3});
  ASSERT_EQ(cam_->write_FlashPage(page.data(), 4096, 16), S_OK);
  EXPECT_EQ(cam_->query_FlashBusy(), E_PENDING) << "right after the write";
  // Starts at 1 for the query just above. The bound of 10 turns a flash that stays busy into a
  // failed check instead of an endless loop.
  int polls = 1;
  while (cam_->query_FlashBusy() != S_OK && polls < 10) ++polls;
  EXPECT_LT(polls, 10) << "ready a few polls later";
  std::vector<uint8_t> back(4096);
  ASSERT_EQ(cam_->read_FlashPage(back.data(), 4096, 16), 4096);
  EXPECT_EQ(back, page);
  // Looks at the flash contents directly, so a write and a read that are wrong by the same offset
  // cannot hide each other: 16 pages of 256 bytes put the data at 4096.
  EXPECT_EQ(sim::Flash(id_, 0, 16 * 256, 4096), page) << "page 16 lies at 4096";

  const std::vector<sim::JournalEntry> writes = Requests(id_, kReqSpiWrite);
  // The 4096 bytes, 16 pages' worth, travel in a single request whose index is the first page.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 16);
  EXPECT_EQ(writes[0].length, 4096u);
}

TEST_F(StorageUsb, FlashArgumentsAreCheckedBeforeAnyRequest) {
  ASSERT_NO_FATAL_FAILURE(Open());
  uint8_t page[32] = {};
  EXPECT_EQ(cam_->erase_FlashSector(256), E_INVALIDARG) << "would erase sector 0";
  EXPECT_EQ(cam_->write_FlashPage(nullptr, 16, 0), E_POINTER);
  EXPECT_EQ(cam_->read_FlashPage(nullptr, 16, 0), E_POINTER);
  // Each pair breaks one argument and keeps the other valid, so a refusal can be put down to that
  // argument. -1 and 65536 are the nearest values outside the 16-bit fields.
  for (const auto& [length, page_index] :
       {std::pair{-1, 0}, std::pair{65536, 0}, std::pair{16, -1}, std::pair{16, 65536}}) {
    EXPECT_EQ(cam_->write_FlashPage(page, length, page_index), E_INVALIDARG);
    EXPECT_EQ(cam_->read_FlashPage(page, length, page_index), E_INVALIDARG);
  }
  EXPECT_TRUE(sim::Journal(id_).empty()) << "nothing sent";
  // The highest sector accepted, which places the limit exactly between 255 and 256.
  ASSERT_EQ(cam_->erase_FlashSector(255), S_OK);
  const std::vector<sim::JournalEntry> erases = Requests(id_, kReqFlashErase);
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].index, 255);
}

TEST_F(StorageUsb, AShortFlashReadIsAFailure) {
  ASSERT_NO_FATAL_FAILURE(Open());
  uint8_t page[64];
  // The fault hits one request and is then used up, which is why the second read succeeds without
  // any clearing.
  sim::InjectFault(id_, {sim::FaultKind::kStall, kReqSpiRead});
  EXPECT_EQ(cam_->read_FlashPage(page, sizeof page, 0), E_FAIL);
  EXPECT_EQ(cam_->read_FlashPage(page, sizeof page, 0), 64) << "the next read is whole";
}

// A status request that fails says nothing about the flash, so the answer must not be "ready": a
// caller that polls then simply asks again.
TEST_F(StorageUsb, BusyQueryThatFailsReadsAsBusy) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(cam_->query_FlashBusy(), S_OK);
  sim::InjectFault(id_, {sim::FaultKind::kStall, kReqSpiStatus});
  EXPECT_EQ(cam_->query_FlashBusy(), E_PENDING);
  EXPECT_EQ(cam_->query_FlashBusy(), S_OK);
}

TEST_F(StorageUsb, FlashModeAndActions) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(cam_->put_FlashMode(1), S_OK);
  const std::vector<sim::JournalEntry> modes = Requests(id_, kReqSpiMode);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].index, 1);
  uint8_t buf[16];
  // The all-zero call gets as far as "not implemented", while the three below are refused for
  // their arguments, so the two answers stay distinct.
  EXPECT_EQ(cam_->rwc_Flash(0, 0, 0, nullptr), E_NOTIMPL) << "USB cameras have no such flash";
  EXPECT_EQ(cam_->rwc_Flash(7, 0, 16, buf), E_INVALIDARG);
  EXPECT_EQ(cam_->rwc_Flash(4, 0, 0, buf), E_INVALIDARG);
  EXPECT_EQ(cam_->rwc_Flash(6, 0, 0, nullptr), E_INVALIDARG);
}

// --- Pipes -------------------------------------------------------------------------------------

// A camera of a row with hardware events (bit 42), which has the pipe
// transfer, on an emulated camera whose pipe loops back.
class PipeUsb : public EmulatedBusTest {
 protected:
  void SetUp() override {
    EmulatedBusTest::SetUp();
    id_ = sim::PlugUnpaced(kBus, kAddress);
    ASSERT_NE(id_, sim::kNoDevice);
    const std::string id = sim::CameraId(kBus, kAddress, sim::kQM01ProductId);
    // The camera is built after the plug because its id names the bus and address of the emulated
    // device.
    cam_ = MakeCamera<SimCamera>(model_.desc, NewConfig(), id.c_str());
    ASSERT_EQ(cam_->dev->HrOpen, S_OK);
  }
  void TearDown() override {
    // The camera goes before the bus it sits on. The pointer is already null when a test released
    // it.
    cam_.reset();
    EmulatedBusTest::TearDown();
  }

  // Starts a read of an empty pipe on its own thread and waits until it
  // is under way; its result goes to `result`.
  std::thread WaitingRead(HRESULT* result) {
    // The thread holds the camera itself: a test may release `cam_`.
    std::thread reader([cam = cam_.get(), result] {
      uint8_t buf[64];
      *result = cam->read_Pipe(2, buf, sizeof buf);
    });
    // EXPECT and not ASSERT: the function returns a value, and the thread must reach the caller to
    // be joined, since destroying a running std::thread ends the program. `result` has to outlive
    // that join.
    EXPECT_TRUE(Eventually([&] { return cam_->pipeReads.InProgress() == 1; }));
    return reader;
  }

  // Declared before `cam_`, so it is destroyed after the camera that was made from its
  // description.
  CameraModel model_{kModelEvent};
  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<SimCamera> cam_;
};

TEST_F(PipeUsb, WrittenBytesComeBackAndAFeedBringsAPacket) {
  const uint8_t data[5] = {'p', 'i', 'p', 'e', '!'};
  ASSERT_EQ(cam_->write_Pipe(2, data, sizeof data), 5);
  uint8_t back[64] = {};
  // The read asks for 64 bytes and returns with the 5 that were there; it does not wait to fill
  // the buffer.
  ASSERT_EQ(cam_->read_Pipe(2, back, sizeof back), 5);
  EXPECT_EQ(Text(back, 5), "pipe!");

  ASSERT_EQ(cam_->feed_Pipe(2), S_OK);
  ASSERT_EQ(cam_->read_Pipe(2, back, sizeof back), 8);
  EXPECT_EQ(back[0], 1) << "the first feed";
  EXPECT_EQ(back[4], 2) << "of pipe 2";
  const std::vector<sim::JournalEntry> feeds = Requests(id_, kReqFeedPipe);
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(feeds[0].value, 2);
}

TEST_F(PipeUsb, StopEndsAWaitingReadAndLaterReadsWork) {
  // Starts as a success, so a reader that never stored its result fails the check below. It is
  // read only after the join, which orders the two threads.
  HRESULT result = S_OK;
  std::thread reader = WaitingRead(&result);
  ASSERT_EQ(cam_->Stop(), S_OK);
  reader.join();
  EXPECT_LT(result, 0) << "ended without data";
  EXPECT_EQ(cam_->pipeReads.InProgress(), 0u);

  const uint8_t data[3] = {1, 2, 3};
  // The stop ends the reads under way and does not leave the pipe cancelled for those that follow.
  ASSERT_EQ(cam_->write_Pipe(2, data, sizeof data), 3);
  uint8_t back[8] = {};
  EXPECT_EQ(cam_->read_Pipe(2, back, sizeof back), 3);
  EXPECT_EQ(back[2], 3);
}

TEST_F(PipeUsb, CloseReturnsAfterTheWaitingRead) {
  HRESULT result = S_OK;
  std::thread reader = WaitingRead(&result);
  // Close destroys the camera: the read must have left it by then (the
  // address sanitizer sees any later touch).
  cam_.release()->Close();
  reader.join();
  EXPECT_LT(result, 0);
}

// --- Names while streaming ---------------------------------------------------------------------

class NamesWhileStreaming : public EmulatedQM01 {};

TEST_F(NamesWhileStreaming, LeaveNoGapInTheFrames) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const std::string id =
      sim::CameraId(EmulatedQM01::kBus, EmulatedQM01::kAddress, sim::kQM01ProductId);
  ASSERT_EQ(Zecam_put_Name(id.c_str(), "scope"), S_OK);
  // Frames must be flowing before the names are read, or the loop would not show that the two can
  // overlap.
  ASSERT_TRUE(Pull());
  for (int i = 0; i < 4; ++i) {
    char name[64] = {};
    ASSERT_EQ(Zecam_get_Name(id.c_str(), name), S_OK);
    EXPECT_STREQ(name, "scope");
    VexocamDeviceV2 list[ZECAM_MAX] = {};
    // Runs on the streaming camera's own device too, and must list it once with the stored name.
    ASSERT_EQ(Zecam_EnumWithName(list), 1u);
    EXPECT_STREQ(list[0].displayname, "scope");
    ASSERT_TRUE(Pull()) << i;
  }
  // A gap would mean a lost frame. Errors and retries are checked as well, because a grab that was
  // disturbed and then repeated would leave no gap.
  EXPECT_EQ(cam_->sequenceGap.load(), 0u);
  EXPECT_EQ(cam_->grabErrors.load(), 0u);
  EXPECT_EQ(cam_->grabRetries.load(), 0u);
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

// --- The shipped library -----------------------------------------------------------------------

TEST(StorageProgram, ExportsAgainstTheEmulatedCamera) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  // The single quotes keep a library path with spaces in one piece for the shell; the JSON text
  // describes the one camera to emulate.
  ASSERT_TRUE(run.Run(ZECAM_STORAGE_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "'",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  // A lower bound, because a program that checked nothing would also report no failed checks.
  EXPECT_GT(run.PassedChecks(), 20);
  ASSERT_FALSE(run.Lines().empty());
  // Shows that the program ran to its end and did not stop after its last successful check.
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
