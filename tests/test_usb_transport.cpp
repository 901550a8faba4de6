// The USB control transport against emulated cameras: open and close
// sequences, authentication, scrambled registers, tables, the libusb error
// mapping, name block, versions, defect block, level range, gamma, EEPROM
// ranges, pipes, temperatures and the flash image steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/clock.h"
#include "api/log.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_framework.h"
#include "device/sony.h"
#include "device/usb.h"
#include "device/usb_flash.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;
using namespace usbproto;

// The simulated cameras and the ids built by IdOf must agree on the bus, or an open would look for
// the camera in the wrong place.
constexpr uint8_t kBus = 3;

// Returns null for an unknown name. Plug dereferences the row without a check, so names passed on
// to it must exist in the model table.
const ModelDesc* RowOf(const char* class_name) {
  for (size_t i = 0; i < ModelRowCount(); ++i)
    if (strcmp(ModelRow(i).class_name, class_name) == 0) return &ModelRow(i);
  return nullptr;
}

// Finds the first row that has all the given flags, skipping filter wheels because they share the
// table with cameras. Callers check for null, since the table may hold no such model.
const ModelDesc* RowWith(uint64_t flags) {
  for (size_t i = 0; i < ModelRowCount(); ++i)
    if ((ModelRow(i).pub.flag & flags) == flags && !(ModelRow(i).pub.flag & kModelFilterWheel))
      return &ModelRow(i);
  return nullptr;
}

// CameraId takes the product id before the vendor id, the reverse of this helper's own order.
std::string IdOf(uint8_t address, uint16_t vid, uint16_t pid) {
  return sim::CameraId(kBus, address, pid, vid);
}

// The bRequest of every setup packet the device saw, in order.
std::vector<int> Requests(sim::DeviceId id) {
  std::vector<int> out;
  for (const sim::JournalEntry& e : sim::SetupPackets(id)) out.push_back(e.request);
  return out;
}

// Returns the matching packets in the order they were sent. Tests clear the journal first when
// they count requests, since the open sequence is recorded too.
std::vector<sim::JournalEntry> Setups(sim::DeviceId id, uint8_t request) {
  std::vector<sim::JournalEntry> out;
  for (const sim::JournalEntry& e : sim::SetupPackets(id))
    if (e.request == request) out.push_back(e);
  return out;
}

// The code of the challenge and answer requests can vary from one open to the next, so tests check
// the range instead of a fixed number. The answer range has one code in its middle that does not
// count as an answer.
bool IsChallenge(int r) { return r >= kChallengeFirst && r <= kChallengeLast; }
bool IsAnswer(int r) { return r >= kAnswerFirst && r <= kAnswerLast && r != kAnswerSkipped; }

// Each test starts with no devices and leaves the global log flags and clock speed as it found
// them. Plug creates the simulated camera and the object, Open starts the session, and a test then
// compares the results with the simulator's journal.
class Transport : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    saved_flag_ = g_private_flag.load();
    clk::SetSpeedupForTesting(20);
  }
  void TearDown() override {
    // The object goes first, so that its destructor can still close the session and handle while
    // the simulated camera exists.
    dev_.reset();
    sim::RemoveAllDevices();
    g_private_flag = saved_flag_;
    clk::SetSpeedupForTesting(1);
  }

  // Plugs a camera of `row` and builds its device object (not opened).
  sim::DeviceId Plug(const ModelDesc* row, uint8_t address = 5, uint16_t bcd = 256,
                     sim::DeviceConfig config = {}) {
    // The row and bcd arguments override whatever the passed config holds for these two fields;
    // the rest of it, such as versions or defect data, is kept.
    config.model = row->class_name;
    config.bcd_device = bcd;
    const sim::DeviceId id = sim::PlugUnpaced(kBus, address, config);
    EXPECT_NE(id, sim::kNoDevice);
    // Replacing dev_ destroys the object of an earlier Plug in the same test. Nothing is sent
    // here: the session begins with Open.
    dev_ = std::make_unique<CSonyCmos>(&res_index_, 0x40000, 1, &row->pub, nullptr,
                                       IdOf(address, kVendorId, row->pid[0]).c_str());
    return id;
  }

  // Opens as the models' open step does, keeping the result as HrOpen.
  HRESULT Open(bool legacy = true) {
    // bOpenUSB only returns its result, so the caller has to store it in HrOpen. CloseUSB later
    // sets it back to E_UNEXPECTED.
    dev_->HrOpen = dev_->bOpenUSB(legacy);
    return dev_->HrOpen;
  }

  sim::DeviceId OpenQM01() {
    const sim::DeviceId id = Plug(RowOf("QM01"));
    // This is an EXPECT because the ASSERT macros return void and do not compile in a function
    // that returns a value. Clearing the journal afterwards lets the test count its own requests
    // from zero.
    EXPECT_EQ(Open(), S_OK);
    sim::ClearJournal(id);
    return id;
  }

  uint32_t saved_flag_ = 0;
  uint8_t res_index_ = 0;
  // Declared after res_index_, and so destroyed before it: the object was given that member's
  // address.
  std::unique_ptr<CSonyCmos> dev_;
};

// --- Open and close -----------------------------------------------------------

TEST_F(Transport, NewProtocolOpenAndClose) {
  // The default revision 256 selects the new protocol: poll, challenge, answer, then the open
  // request.
  const sim::DeviceId id = Plug(RowOf("QM01"));
  ASSERT_EQ(Open(), S_OK);
  EXPECT_TRUE(dev_->IsAlive());
  EXPECT_TRUE(sim::Authenticated(id));
  // Host and camera must derive the same scramble word from the session word, or the camera would
  // decode each register access to a wrong address and value.
  EXPECT_EQ(dev_->ScrambleWord(), ScrambleWord(sim::SessionWord(id)));
  EXPECT_EQ(dev_->GetRevision(), 256);
  EXPECT_EQ(dev_->Vid(), kVendorId);
  // Closing has two levels. CloseUSB ends the session with the camera but keeps the libusb handle,
  // and CloseInternalHandle gives up the handle as well.
  dev_->CloseUSB();
  EXPECT_EQ(dev_->HrOpen, E_UNEXPECTED);
  EXPECT_FALSE(dev_->IsAlive());
  EXPECT_TRUE(dev_->HasHandle());

  const std::vector<int> r = Requests(id);
  ASSERT_GE(r.size(), 5u);
  EXPECT_EQ(r[0], kReqAuthPoll);
  EXPECT_TRUE(IsChallenge(r[1])) << r[1];
  EXPECT_TRUE(IsAnswer(r[2])) << r[2];
  EXPECT_EQ(r[3], kReqNewOpen);
  EXPECT_EQ(r.back(), kReqNewClose);
  EXPECT_EQ(std::count(r.begin(), r.end(), kReqLegacyInit), 0);

  // A second close finds nothing left to stop.
  sim::ClearJournal(id);
  dev_->CloseUSB();
  EXPECT_TRUE(Requests(id).empty());
  dev_->CloseInternalHandle();
  EXPECT_FALSE(dev_->HasHandle());
}

TEST_F(Transport, RequestTracingKeepsTheSessionWordZero) {
  // The flags must be set before Open, because the session word is settled during the open.
  // TearDown restores them.
  g_private_flag = kFlagGod | kFlagLogVerbose;
  const sim::DeviceId id = Plug(RowOf("QM01"));
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(sim::SessionWord(id), 0);
  EXPECT_EQ(dev_->ScrambleWord(), 0);
  const std::vector<int> r = Requests(id);
  EXPECT_EQ(r[1], kChallengeFirst);  // the verbose log fixes the codes
  EXPECT_EQ(r[2], kAnswerFirst);
  // A register write with session word 0 goes out in clear.
  sim::ClearJournal(id);
  ASSERT_EQ(dev_->WriteReg(0x8000, 0x1234), S_OK);
  const auto writes = Setups(id, kReqWriteReg);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 0x8000);
  EXPECT_EQ(writes[0].value, 0x1234);
}

TEST_F(Transport, LegacyOpenAndClose) {
  // 0x00FF is 255, one below the revision where the new protocol starts. The six requests are the
  // three of the authentication and three init requests with values 1, 0, 1.
  const sim::DeviceId id = Plug(RowOf("QM04"), 6, 0x00FF);
  ASSERT_EQ(Open(/*legacy=*/true), S_OK);
  std::vector<int> r = Requests(id);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], kReqAuthPoll);
  const auto inits = Setups(id, kReqLegacyInit);
  ASSERT_EQ(inits.size(), 3u);
  EXPECT_EQ(inits[0].value, 1);
  EXPECT_EQ(inits[1].value, 0);
  EXPECT_EQ(inits[2].value, 1);
  EXPECT_EQ(inits[0].index, 15);

  sim::ClearJournal(id);
  dev_->CloseUSB();
  r = Requests(id);
  // The close mirrors the open: an init request with value 0 first, then the final request.
  EXPECT_EQ(r, (std::vector<int>{kReqLegacyInit, kReqLegacyFini}));
  EXPECT_EQ(Setups(id, kReqLegacyInit)[0].value, 0);
  EXPECT_EQ(Setups(id, kReqLegacyFini)[0].request_type, kTypeVendorOut);  // revision above 4
}

TEST_F(Transport, LegacyOpenWithoutTheLegacyStart) {
  const sim::DeviceId id = Plug(RowOf("QM04"), 6, 0x00FF);
  // Without the legacy start the camera is still authenticated, but the three init requests are
  // left out.
  ASSERT_EQ(Open(/*legacy=*/false), S_OK);
  EXPECT_EQ(Requests(id).size(), 3u);  // poll, challenge, answer
}

// A wrong answer must stop the sequence before the open request, so no session starts with a
// camera that failed the check.
TEST_F(Transport, WrongAnswerIsADataError) {
  const sim::DeviceId id = Plug(RowOf("QM01"));
  sim::InjectFault(id, {sim::FaultKind::kWrongAuthAnswer});
  EXPECT_EQ(Open(), E_DATA);
  const std::vector<int> r = Requests(id);
  EXPECT_EQ(std::count(r.begin(), r.end(), kReqNewOpen), 0);
}

TEST_F(Transport, CameraThatNeverGetsReadyIsRefusedAfterTwoSeconds) {
  const sim::DeviceId id = Plug(RowOf("QM01"));
  sim::InjectFault(id, {sim::FaultKind::kAuthNeverReady});
  // The poll's pauses move library time by their length, so the count of
  // polls and the time waited are the same on any machine.
  clk::StepSleepsOfThisThreadForTesting();
  // The start time is taken after stepping is switched on, so both readings come from the same
  // clock behaviour.
  const int64_t start = clk::NowMs();
  EXPECT_EQ(Open(), E_ACCESSDENIED);
  const int64_t waited = clk::NowMs() - start;
  EXPECT_GT(waited, 2000);
  EXPECT_LE(waited, 2200) << "gives up at the first poll after two seconds";
  const std::vector<int> r = Requests(id);
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](int q) { return q == kReqAuthPoll; }));
  // One poll every 200 ms.
  EXPECT_GE(r.size(), 10u);
  // Polls at 0, 200 and so on up to 2000 ms make 11, and one more at 2200 ms makes 12, the upper
  // bound. The lower bound leaves room for a slightly different spacing.
  EXPECT_LE(r.size(), 12u);
}

// A poll that fails is not the same as a camera that is not ready yet. The stall maps to E_FAIL
// and ends the open after one request, with no two-second wait.
TEST_F(Transport, FailedPollEndsTheOpenAtOnce) {
  const sim::DeviceId id = Plug(RowOf("QM01"));
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqAuthPoll});
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_EQ(Requests(id).size(), 1u);
}

TEST_F(Transport, FailedOpenLeavesNothingOpenAfterDestruction) {
  const sim::DeviceId id = Plug(RowOf("QM01"));
  sim::InjectFault(id, {sim::FaultKind::kWrongAuthAnswer});
  EXPECT_EQ(Open(), E_DATA);
  // A failed open keeps its handle, so releasing it is left to CloseInternalHandle or the
  // destructor.
  EXPECT_TRUE(dev_->HasHandle());
  dev_.reset();  // the owner never called CloseInternalHandle
  // The leak checker finds the context and handle when they stay open.
}

// --- Open by id ---------------------------------------------------------------

TEST_F(Transport, UsbOpenChecksTheIdAndTheDevice) {
  const ModelDesc* row = RowOf("QM01");
  Plug(row, 5);
  sim::DeviceConfig foreign;
  foreign.vid = 0x1234;
  foreign.pid = 0x5678;
  foreign.bus = kBus;
  foreign.address = 7;
  // A device that is no camera, placed on the same bus so that the address alone would find it.
  const sim::DeviceId other = sim::AddDevice(foreign);
  ASSERT_NE(other, sim::kNoDevice);

  UsbHandle h;
  // An id needs exactly five dash-separated parts beginning with vx. Four parts, six parts or
  // another prefix are E_INVALIDARG, while a well-formed id that matches no camera is E_FAIL.
  EXPECT_EQ(usb_open("vx-3-5-1351", &h), E_INVALIDARG);
  EXPECT_EQ(usb_open("vx-3-5-1351-4836-1", &h), E_INVALIDARG);
  EXPECT_EQ(usb_open("xx-3-5-1351-4836", &h), E_INVALIDARG);
  EXPECT_EQ(usb_open(IdOf(9, kVendorId, row->pid[0]).c_str(), &h), E_FAIL);
  // The foreign device at 7, named with a camera's ids or with its own.
  EXPECT_EQ(usb_open(IdOf(7, kVendorId, row->pid[0]).c_str(), &h), E_FAIL);
  EXPECT_EQ(usb_open(IdOf(7, 0x1234, 0x5678).c_str(), &h), E_FAIL);
  // The camera at 5 under a different product id.
  EXPECT_EQ(usb_open(IdOf(5, kVendorId, row->pid[0] + 7).c_str(), &h), E_FAIL);

  EXPECT_EQ(replug(IdOf(7, 0x1234, 0x5678).c_str()), E_FAIL);
  // The refusal has to come before any traffic: the foreign device must not see a single request.
  EXPECT_TRUE(sim::Journal(other).empty());
  EXPECT_EQ(replug("vx-3-5-1351"), E_INVALIDARG);
  EXPECT_EQ(replug(""), E_INVALIDARG);
  EXPECT_EQ(replug(nullptr), E_INVALIDARG);
  // S_FALSE is a success code, so a caller using SUCCEEDED cannot tell it from S_OK.
  EXPECT_EQ(replug(IdOf(5, kVendorId, row->pid[0]).c_str()), S_FALSE);

  ASSERT_EQ(usb_open(IdOf(5, kVendorId, row->pid[0]).c_str(), &h), S_OK);
  EXPECT_EQ(h.vid, kVendorId);
  EXPECT_EQ(h.pid, row->pid[0]);
  EXPECT_EQ(h.revision, 256);
  // usb_open hands both the handle and the context to the caller. libusb requires the handle to be
  // closed before its context is released.
  libusb_close(h.handle);
  libusb_exit(h.ctx);
}

TEST_F(Transport, OpenOfAMissingDeviceFails) {
  Plug(RowOf("QM01"));
  // The object keeps a valid id for a camera that is gone, so the failure comes from the search
  // and no handle is left behind.
  sim::RemoveAllDevices();
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_FALSE(dev_->HasHandle());
}

// --- Registers -------------------------------------------------------------------

TEST_F(Transport, ScrambledRegisterWriteAndDoubleRead) {
  const sim::DeviceId id = OpenQM01();
  // Address and value are both XORed with this word on the wire. If it were 0x1234, address 0x8000
  // would travel as 0x9234 and 2200 (0x0898) as 0x1AAC. The simulator undoes this, so its register
  // holds the plain value.
  const uint16_t r = dev_->ScrambleWord();
  ASSERT_EQ(dev_->WriteReg(0x8000, 2200), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id, 0x8000), 2200);
  auto writes = Setups(id, kReqWriteReg);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 0x8000 ^ r);
  EXPECT_EQ(writes[0].value, 2200 ^ r);
  EXPECT_EQ(writes[0].request_type, kTypeVendorOut);

  sim::ClearJournal(id);
  uint16_t value = 0;
  ASSERT_EQ(dev_->ReadReg(0x8000, &value), S_OK);
  EXPECT_EQ(value, 2200);
  const auto reads = Setups(id, kReqReadReg);
  // One ReadReg sends the same request twice, which matters to any test that counts reads.
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& e : reads) {
    EXPECT_EQ(e.value, r);
    EXPECT_EQ(e.index, 0x8000 ^ r);
    EXPECT_EQ(e.length, 2u);
  }

  ASSERT_EQ(dev_->WriteSensorReg(0x3030, 0x77), S_OK);
  EXPECT_EQ(sim::SensorRegister(id, 0x3030), 0x77);
}

TEST_F(Transport, FailedFirstReadEndsTheRead) {
  const sim::DeviceId id = OpenQM01();
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqReadReg});
  // The 7 is a marker: a failed read must leave the caller's variable alone, and must not go on to
  // the second request.
  uint16_t value = 7;
  EXPECT_EQ(dev_->ReadReg(0x8000, &value), E_FAIL);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Setups(id, kReqReadReg).size(), 1u);
}

TEST_F(Transport, LegacyRegisterWritesReadOneByte) {
  const sim::DeviceId id = Plug(RowOf("QM04"), 6, 0x00FF);
  ASSERT_EQ(Open(), S_OK);
  sim::ClearJournal(id);
  ASSERT_EQ(dev_->WriteReg(0x0A00, 0x10), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id, 0x0A00), 0x10);
  const auto writes = Setups(id, kReqWriteReg);
  ASSERT_EQ(writes.size(), 1u);
  // On old revisions a register write is an IN request that reads one byte back, so its direction
  // bit differs from the new protocol's.
  EXPECT_EQ(writes[0].request_type, kTypeVendorIn);
  EXPECT_EQ(writes[0].length, 1u);
  EXPECT_EQ(dev_->Pause(1), S_FALSE);  // no pause request before revision 256
  EXPECT_EQ(Setups(id, kReqPause).size(), 0u);
}

TEST_F(Transport, RegisterTableHonoursPausesAndStopsAtTheFirstFailure) {
  const sim::DeviceId id = OpenQM01();
  // The table is a flat list of address and value pairs, and the length passed is the number of
  // 16-bit words, here 10. A pair with the pause address waits for its value in milliseconds and
  // sends nothing, so five pairs give three writes.
  const uint16_t table[] = {0x8000, 1, kPauseAddress, 300, 0x8200, 2, kPauseAddress, 0, 0x8400, 3};
  const int64_t start = clk::NowMs();
  ASSERT_EQ(dev_->WriteRegTable(table, std::size(table)), S_OK);
  EXPECT_GE(clk::NowMs() - start, 300);
  EXPECT_EQ(sim::FpgaRegister(id, 0x8000), 1);
  EXPECT_EQ(sim::FpgaRegister(id, 0x8200), 2);
  EXPECT_EQ(sim::FpgaRegister(id, 0x8400), 3);
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 3u);
  EXPECT_EQ(dev_->WriteRegTable(table, 0), S_OK);

  sim::ClearJournal(id);
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqWriteReg});
  const uint16_t second[] = {0x8600, 5, 0x8800, 6};
  EXPECT_EQ(dev_->WriteRegTable(second, std::size(second)), E_FAIL);
  // The first failure stops the table, so registers after it keep their old values and the camera
  // is left partly configured.
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 1u);
  EXPECT_NE(sim::FpgaRegister(id, 0x8800), 6);
}

struct FaultCase {
  sim::FaultKind kind;
  HRESULT expected;
};

// Joins the fixture with a parameter, so each fault kind runs as its own test with a freshly
// opened camera.
class TransportFaults : public Transport, public testing::WithParamInterface<FaultCase> {};

TEST_P(TransportFaults, LibusbFailuresMapToResults) {
  const sim::DeviceId id = OpenQM01();
  // The simulator produces the libusb error and ResetDevice passes the mapped result on. A stall,
  // for example, is LIBUSB_ERROR_PIPE and so E_FAIL, whereas a timeout is E_DEVICE_IO.
  sim::InjectFault(id, {GetParam().kind, kReqResetDevice});
  EXPECT_EQ(dev_->ResetDevice(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TransportFaults,
                         testing::Values(FaultCase{sim::FaultKind::kStall, E_FAIL},
                                         FaultCase{sim::FaultKind::kOverflow, E_FAIL},
                                         FaultCase{sim::FaultKind::kTimeout, E_DEVICE_IO},
                                         FaultCase{sim::FaultKind::kNoDevice, E_DEVICE_IO}));

TEST_F(Transport, UnpluggedCameraReadsAsDeviceIoError) {
  const sim::DeviceId id = OpenQM01();
  // The handle stays open after the unplug, which is why the result is E_DEVICE_IO and not the
  // E_UNEXPECTED of an object without a handle.
  sim::RemoveDevice(id);
  EXPECT_EQ(dev_->WriteReg(0x8000, 1), E_DEVICE_IO);
  uint16_t value = 0;
  EXPECT_EQ(dev_->ReadReg(0x8000, &value), E_DEVICE_IO);
}

// --- Identity and storage ----------------------------------------------------------

TEST_F(Transport, VersionTextsAreAlwaysTerminated) {
  struct Case {
    std::string fw;
    std::string expected;
  };
  for (const Case& c : {Case{"3.1.4", "3.1.4"}, Case{"0123456789ABCDEF", "0123456789ABCDEF"}}) {
    // The next camera uses the same bus and address, so the previous one has to go first.
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.fw_version = c.fw;
    config.hw_version = c.fw;
    Plug(RowOf("QM01"), 5, 256, config);
    ASSERT_EQ(Open(), S_OK);
    char text[kVersionTextMax + 1];
    // Filling the buffer with x makes a missing terminator visible, since the string would then
    // run on into the filler.
    memset(text, 'x', sizeof text);
    ASSERT_EQ(dev_->GetFwVersion(text), S_OK);
    EXPECT_EQ(std::string(text), c.expected);
    memset(text, 'x', sizeof text);
    ASSERT_EQ(dev_->GetHwVersion(text), S_OK);
    EXPECT_EQ(std::string(text), c.expected);
  }
  sim::RemoveAllDevices();
  sim::DeviceConfig empty;
  empty.fw_version = "";
  Plug(RowOf("QM01"), 5, 256, empty);
  ASSERT_EQ(Open(), S_OK);
  char text[kVersionTextMax + 1];
  // An empty version counts as a failure, so callers never get S_OK with an empty text.
  EXPECT_EQ(dev_->GetFwVersion(text), E_FAIL);
}

TEST_F(Transport, NameBlock) {
  const sim::DeviceId id = OpenQM01();
  char name[64];
  EXPECT_EQ(dev_->QueryName(name), E_UNEXPECTED);  // erased EEPROM

  ASSERT_EQ(dev_->SetName("bench camera"), S_OK);
  std::vector<uint8_t> eeprom = sim::Eeprom(id);
  // The block starts with an 8-character tag, followed by the 12 characters of the name and its
  // terminator: 21 bytes. QueryName needs the tag to tell a stored name from an erased EEPROM.
  EXPECT_EQ(memcmp(eeprom.data(), "$NAMEV1$bench camera", 21), 0);
  EXPECT_TRUE(std::all_of(eeprom.begin() + 21, eeprom.begin() + 192, [](uint8_t b) { return !b; }));
  EXPECT_EQ(eeprom[192], 0xFF);  // the block is 192 bytes
  ASSERT_EQ(dev_->QueryName(name), S_OK);
  EXPECT_STREQ(name, "bench camera");

  const std::string long_name(100, 'n');
  ASSERT_EQ(dev_->SetName(long_name.c_str()), S_OK);
  memset(name, 'x', sizeof name);
  ASSERT_EQ(dev_->QueryName(name), S_OK);
  // A longer name is cut without an error to 63 characters, which with the terminator fill the
  // caller's 64 bytes.
  EXPECT_EQ(std::string(name), std::string(63, 'n'));

  ASSERT_EQ(dev_->SetName(""), S_OK);
  // A block with an empty name gives S_FALSE, while a missing block gives E_UNEXPECTED.
  EXPECT_EQ(dev_->QueryName(name), S_FALSE);
  EXPECT_EQ(dev_->SetName(nullptr), E_POINTER);
}

TEST_F(Transport, EepromRangesAndRequests) {
  const sim::DeviceId id = OpenQM01();
  const uint8_t data[4] = {1, 2, 3, 4};
  // Success is the number of bytes moved and failure a negative HRESULT, so callers must compare
  // with the length and not with S_OK.
  EXPECT_EQ(dev_->WriteEEPROM(1000, data, 4), 4);
  uint8_t back[4] = {};
  EXPECT_EQ(dev_->ReadEEPROM(1000, back, 4), 4);
  EXPECT_EQ(memcmp(back, data, 4), 0);
  const auto reads = Setups(id, kReqEepromRead);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].value, 1000);
  EXPECT_EQ(reads[0].index, 0);

  sim::ClearJournal(id);
  std::vector<uint8_t> big(64);
  // 0xFFF0 + 32 is 0x10010, past the 64 KiB address space. Such ranges are refused before anything
  // is sent, so the one request counted at the end is the valid 16-byte read.
  EXPECT_EQ(dev_->ReadEEPROM(0xFFF0, big.data(), 32), E_INVALIDARG);
  EXPECT_EQ(dev_->WriteEEPROM(0x10000, big.data(), 1), E_INVALIDARG);
  EXPECT_EQ(dev_->ReadEEPROM(0x80000000u, big.data(), 1), E_INVALIDARG);
  EXPECT_EQ(dev_->ReadEEPROM(0, nullptr, 1), E_POINTER);
  EXPECT_EQ(dev_->ReadEEPROM(0xFFF0, big.data(), 16), 16);  // up to the last byte
  EXPECT_EQ(Requests(id).size(), 1u);
}

// The first four bytes hold the stored length in little-endian order, and the rest is a pattern
// that makes misplaced chunks visible.
std::vector<uint8_t> DefectArea(uint32_t stored_length) {
  std::vector<uint8_t> area(0x20000 + 32);
  for (size_t i = 4; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 13);
  for (int i = 0; i < 4; ++i) area[i] = static_cast<uint8_t>(stored_length >> (8 * i));
  return area;
}

TEST_F(Transport, DefectBlockLengthRules) {
  struct Case {
    uint32_t stored;
    uint32_t expected;
  };
  // The result is the stored length plus 32, capped at 0x20000: 100 gives 132, and 0x1FFF0 would
  // give 0x20010 and is cut. A stored length of 0 or above 0x20000 gives 0.
  for (const Case& c : {Case{100, 132}, Case{0, 0}, Case{0x20001, 0}, Case{0x20000, 0x20000},
                        Case{0x1FFF0, 0x20000}, Case{8000, 8032}}) {
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.defect = DefectArea(c.stored);
    const sim::DeviceId id = Plug(RowOf("QM01"), 5, 256, config);
    ASSERT_EQ(Open(), S_OK);
    sim::ClearJournal(id);
    std::vector<uint8_t> buffer(kDefectBlockMax, 0xEE);
    EXPECT_EQ(dev_->ReadDefect(buffer.data()), c.expected) << c.stored;
    if (c.expected == 0) continue;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expected, config.defect.begin()));
    const auto reads = Setups(id, kReqDefectBlock);
    // One request fetches the length and the rest fetch chunks of up to 4096 bytes. For 8032 bytes
    // that is 1 + 2 = 3 requests. The chunks start again at offset 0, so the length bytes are part
    // of the returned block.
    ASSERT_EQ(reads.size(), 1 + (c.expected + 4095) / 4096);
    EXPECT_EQ(reads[1].value, 0);
    if (reads.size() > 2) {
      EXPECT_EQ(reads[2].value, 4096);
    }
    EXPECT_LE(reads.back().length, 4096u);
  }
}

TEST_F(Transport, DefectBlockFailedChunkGivesNothing) {
  sim::DeviceConfig config;
  config.defect = DefectArea(9000);
  const sim::DeviceId id = Plug(RowOf("QM01"), 5, 256, config);
  ASSERT_EQ(Open(), S_OK);
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqDefectBlock, 0, 0, 0, 0, 1});
  std::vector<uint8_t> buffer(kDefectBlockMax);
  // ReadDefect has no separate error code: a failure looks the same as a camera without defect
  // data.
  EXPECT_EQ(dev_->ReadDefect(buffer.data()), 0u);  // the length read fails
}

// --- ISP, level range ------------------------------------------------------------

std::vector<sim::JournalEntry> FpgaWrites(sim::DeviceId id, uint8_t request) {
  // Reads the register writes as the camera decoded them, so one bulk request yields one entry per
  // register, already unscrambled and in order.
  std::vector<sim::JournalEntry> out;
  for (const sim::JournalEntry& e : sim::Journal(id))
    if (e.kind == sim::JournalKind::kFpgaWrite && e.request == request) out.push_back(e);
  return out;
}

TEST_F(Transport, IspSwitchesWriteOneToTheirRegisters) {
  const sim::DeviceId id = OpenQM01();
  EXPECT_EQ(IspEnWB(*dev_), S_OK);
  EXPECT_EQ(IspEnMatrix(*dev_), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id, 0xFC00), 1);
  EXPECT_EQ(sim::FpgaRegister(id, 0xF800), 1);
  // Each switch costs exactly one register write.
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 2u);
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqWriteReg});
  EXPECT_EQ(IspEnMatrix(*dev_), E_FAIL);  // the write's result
}

TEST_F(Transport, LevelRangeWindowAndPairs) {
  const ModelDesc* row = RowWith(kModelMono);
  ASSERT_NE(row, nullptr);
  const sim::DeviceId id = Plug(row);
  ASSERT_EQ(Open(), S_OK);
  sim::ClearJournal(id);
  const uint16_t low[4] = {1, 2, 3, 40};
  const uint16_t high[4] = {5, 6, 7, 200};
  const Rect window{5, 6, 1023, 700};
  // One bulk request carries 17 registers: the mode, eight levels, the window as left, top, width
  // and height, then the remainder.
  ASSERT_EQ(dev_->bWriteLevelRange(0xFFFF, &window, low, high), S_OK);
  const auto pairs = FpgaWrites(id, kReqWriteRegBulk);
  ASSERT_EQ(pairs.size(), 17u);
  EXPECT_EQ(pairs[0].index, 0x4E00);
  EXPECT_EQ(pairs[0].value, 0xFFFF);
  // A mono camera takes the fourth entry of each array for all channels and sends four low levels
  // followed by four high ones. Colour cameras alternate low and high instead.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(pairs[i].value, 40);  // mono: luminance levels
  for (int i = 5; i <= 8; ++i) EXPECT_EQ(pairs[i].value, 200);
  EXPECT_EQ(pairs[9].value, 8);          // left 5 rounded up
  EXPECT_EQ(pairs[10].value, 6);         // top
  // Left and right are moved inward to multiples of 4, and the register takes the width: 1020 - 8
  // = 1012. Top and bottom are not rounded, so the height is 694.
  EXPECT_EQ(pairs[11].value, 1020 - 8);  // right 1023 rounded down
  EXPECT_EQ(pairs[12].value, 700 - 6);
  EXPECT_EQ(pairs[13].value, 0);

  // No rectangle and an all-zero stored one: the current resolution.
  sim::ClearJournal(id);
  // The level arrays may be null too, in which case the low levels go out as 0.
  ASSERT_EQ(dev_->bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr), S_OK);
  const auto full = FpgaWrites(id, kReqWriteRegBulk);
  ASSERT_EQ(full.size(), 17u);
  EXPECT_EQ(full[1].value, 0);
  EXPECT_EQ(full[9].value, 0);
  EXPECT_EQ(full[11].value, row->pub.res[0].width / 4 * 4);
  EXPECT_EQ(full[12].value, row->pub.res[0].height);
}

TEST_F(Transport, ColourLevelsGoInChannelPairs) {
  const sim::DeviceId id = OpenQM01();
  const uint16_t low[4] = {1, 2, 3, 4};
  const uint16_t high[4] = {11, 12, 13, 14};
  ASSERT_EQ(dev_->bWriteLevelRange(0xFFFF, nullptr, low, high), S_OK);
  const auto pairs = FpgaWrites(id, kReqWriteRegBulk);
  ASSERT_EQ(pairs.size(), 17u);
  // For colour each channel sends its low level and then its high one, so low[0] and high[0] come
  // first.
  const uint16_t expected[] = {1, 11, 2, 12, 3, 13, 4, 14};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pairs[1 + i].value, expected[i]);
}

TEST_F(Transport, GammaGoesOutInWholeZeroPaddedBlocks) {
  const sim::DeviceId id = OpenQM01();
  // A 256-entry table: one block, padded (the sanitizer would catch a read
  // past the caller's table).
  std::vector<uint16_t> small(256, 0x1111);
  // The second argument is the bit depth, which sets the table length: 8 bits mean 256 entries, 12
  // bits mean 4096.
  ASSERT_EQ(dev_->IspSetGamma(small.data(), 8), S_OK);
  auto blocks = Setups(id, kReqIspGamma);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].index, 0x2200);
  EXPECT_EQ(blocks[0].length, 2048u);

  sim::ClearJournal(id);
  std::vector<uint16_t> wide(4096, 7);
  ASSERT_EQ(dev_->IspSetGamma(wide.data(), 12), S_OK);
  blocks = Setups(id, kReqIspGamma);
  // 4096 entries of two bytes are 8192 bytes, or four blocks of 2048. The index moves on by 512
  // per block although a block holds 1024 entries.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].index, 0x2200 + 512);
  EXPECT_EQ(blocks[3].index, 0x2200 + 1536);
  // Depths the table length cannot be derived for are refused; 17 would need more entries than a
  // 16-bit input can select.
  EXPECT_EQ(dev_->IspSetGamma(wide.data(), 17), E_INVALIDARG);
  EXPECT_EQ(dev_->IspSetGamma(nullptr, 8), E_POINTER);
}

TEST_F(Transport, IspWhiteBalanceAndRegionTables) {
  const sim::DeviceId id = OpenQM01();
  const int32_t gains[3] = {300, 256, 400};
  ASSERT_EQ(dev_->IspSetWB(gains), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id, 0xD400), 300);
  EXPECT_EQ(sim::FpgaRegister(id, 0xD800), 400);
  // The first two arguments are divided by 4 and the last two go out unchanged. The registers take
  // them in the order first, third, second, fourth.
  ASSERT_EQ(dev_->IspSetAERect(400, 100, 200, 50), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id, 0x7200), 100);  // 400 >> 2
  EXPECT_EQ(sim::FpgaRegister(id, 0x7400), 200);
  EXPECT_EQ(sim::FpgaRegister(id, 0x7600), 25);  // 100 >> 2
  EXPECT_EQ(sim::FpgaRegister(id, 0x7800), 50);
  sim::ClearJournal(id);
  // This hardware generation gets the region as one bulk write in place of separate register
  // writes.
  dev_->hw_generation = 51;
  ASSERT_EQ(dev_->IspSetAWBRect(8, 8, 16, 16), S_OK);
  EXPECT_EQ(Setups(id, kReqWriteRegBulk).size(), 1u);
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 0u);
}

// --- Pipes -----------------------------------------------------------------------

TEST_F(Transport, ReadPipeWithoutTheTransferEndsTheCaller) {
  OpenQM01();
  // The test depends on the model having no event pipe, so it skips itself if the table ever gives
  // QM01 that flag. Without the pipe ReadPipe fails at once and does not wait for data that cannot
  // come.
  if (RowOf("QM01")->pub.flag & kModelEvent) GTEST_SKIP() << "QM01 has hardware events";
  uint8_t buffer[8];
  RunFlag keep{1};
  EXPECT_EQ(dev_->ReadPipe(2, buffer, sizeof buffer, &keep), E_INVALIDARG);
}

TEST_F(Transport, ReadPipeReadsAndCancels) {
  const ModelDesc* row = RowWith(kModelEvent);
  ASSERT_NE(row, nullptr);
  const sim::DeviceId id = Plug(row);
  ASSERT_EQ(Open(), S_OK);
  // The fed value comes back as byte 4 of an 8-byte event packet.
  ASSERT_EQ(dev_->FeedPipe(9), S_OK);
  uint8_t buffer[64] = {};
  RunFlag keep{1};
  EXPECT_EQ(dev_->ReadPipe(2, buffer, sizeof buffer, &keep), 8);
  EXPECT_EQ(buffer[4], 9);

  // Nothing queued: clearing the flag ends the wait within a slice.
  keep = 0;
  EXPECT_EQ(dev_->ReadPipe(2, buffer, sizeof buffer, &keep), E_UNEXPECTED);

  // A stalled pipe is cleared on the IN endpoint, so the next read works.
  keep = 1;
  // The fault hits the event pipe's second packet (the first was read above).
  sim::InjectFault(id, {sim::FaultKind::kStall, sim::kAnyRequest, 0x82, 1});
  // A stall and a cancelled wait give the same result, so the read that follows is what proves the
  // pipe works again.
  EXPECT_EQ(dev_->ReadPipe(2, buffer, sizeof buffer, &keep), E_UNEXPECTED);
  ASSERT_EQ(dev_->FeedPipe(3), S_OK);
  EXPECT_EQ(dev_->ReadPipe(2, buffer, sizeof buffer, &keep), 8);
}

// --- Sensor helpers ------------------------------------------------------------------

TEST_F(Transport, BoardTemperatureAndTecVoltage) {
  const sim::DeviceId id = OpenQM01();
  sim::SetTemperature(id, 253, -25.0);
  EXPECT_FLOAT_EQ(dev_->ReadBoardTemperature(), -25.0f);
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqBoardTemperature});
  // A failed request turns into the missing-reading marker, which CelsiusToTenths refuses, so it
  // cannot pass for a real temperature.
  EXPECT_FLOAT_EQ(dev_->ReadBoardTemperature(), kNoTemperature);

  sim::SetFpgaRegister(id, 0x4600, 1234);
  sim::ClearJournal(id);
  // With the cooler at 0 two register writes come before the measurement; with a level set it
  // reads straight away. Both cases show two read requests because ReadReg sends each read twice.
  dev_->cooler = 0;
  const int primed = dev_->GetTECVoltage();
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 2u);
  EXPECT_EQ(Setups(id, kReqReadReg).size(), 2u);
  sim::ClearJournal(id);
  dev_->cooler = 3;
  const int direct = dev_->GetTECVoltage();
  EXPECT_EQ(Setups(id, kReqWriteReg).size(), 0u);
  EXPECT_EQ(Setups(id, kReqReadReg).size(), 2u);
  EXPECT_GE(primed, 0);
  EXPECT_GE(direct, 0);
  sim::RemoveDevice(id);
  // Voltages are never negative, so -1 is free to mean failure.
  EXPECT_EQ(dev_->GetTECVoltage(), -1);
}

TEST_F(Transport, CoolerRegisterWaitsAndRemembersTheLevel) {
  const sim::DeviceId id = OpenQM01();
  const int64_t start = clk::NowMs();
  // Only the low byte of the level is kept: 0x1F7 is stored and written as 0xF7. The call returns
  // after at least 120 ms of library time, so it should not sit on a path that must be quick.
  ASSERT_EQ(dev_->SetCoolerReg(0x1F7, 0x2700), S_OK);
  EXPECT_GE(clk::NowMs() - start, 120);
  EXPECT_EQ(dev_->cooler, 0xF7);
  EXPECT_EQ(sim::FpgaRegister(id, 0x2700), 0xF7);
  // Switching the fan off also resets the remembered cooler level, and with it the path
  // GetTECVoltage takes.
  ASSERT_EQ(dev_->SetFan(0), S_OK);
  EXPECT_EQ(dev_->cooler, 0);
}

// --- Flash -----------------------------------------------------------------------

std::vector<uint8_t> Image(size_t n) {
  std::vector<uint8_t> image(n);
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
  return image;
}

TEST_F(Transport, FlashWriteVerifyAndErase) {
  const sim::DeviceId id = OpenQM01();
  ASSERT_EQ(dev_->FlashSetMode(0), S_OK);
  // 70000 bytes reach into a second 65536-byte sector. The image is also longer than one chunk of
  // 4096, so the read back covers many requests.
  const std::vector<uint8_t> image = Image(70000);
  double progress = 0;
  const double weight = 99 / (2.1 * image.size());
  // Erasing has to come before writing, because flash programming can only clear bits and cannot
  // set them again.
  ASSERT_EQ(UpdateEraseImage(*dev_, image.size(), &progress, nullptr, nullptr, weight), S_OK);
  ASSERT_EQ(
      UpdateWriteImage(*dev_, image.data(), image.size(), &progress, nullptr, nullptr, weight),
      S_OK);
  // Two erased sectors, then every byte written and read back.
  EXPECT_NEAR(progress, (2 * 6553.6 + 2.0 * image.size()) * weight, 1e-6);
  EXPECT_EQ(sim::Flash(id, 0, 0, image.size()), image);
  EXPECT_EQ(Setups(id, kReqFlashErase).size(), 3u);  // sector 0 twice, then 1

  // A page that cannot be read back ends the image with the device error:
  // nothing was compared.
  sim::InjectFault(id, {sim::FaultKind::kStall, kReqSpiRead});
  // Progress is reset by the caller, since the update steps only add to it.
  progress = 0;
  EXPECT_EQ(UpdateWriteImage(*dev_, image.data(), 5000, &progress, nullptr, nullptr, weight),
            E_DEVICE_IO);
}

TEST_F(Transport, FlashUnpluggedDuringTheBusyWait) {
  const sim::DeviceId id = OpenQM01();
  clk::SetSpeedupForTesting(200);
  sim::InjectFault(id, {sim::FaultKind::kNoDevice, kReqSpiStatus});
  const std::vector<uint8_t> image = Image(9000);
  double progress = 0;
  EXPECT_EQ(UpdateWriteImage(*dev_, image.data(), image.size(), &progress, nullptr, nullptr, 0.001),
            E_DEVICE_IO);
  // A chunk counts only after its busy wait has ended. The first write went out here, but its
  // completion was never seen, so progress stays at 0.
  EXPECT_EQ(progress, 0);
}

TEST_F(Transport, SpiCommandAndQuery) {
  const sim::DeviceId id = OpenQM01();
  SpiCommand cmd;
  // The command block borrows the device, which must therefore outlive it.
  cmd.device = dev_.get();
  cmd.command = 0x0F;
  ASSERT_EQ(SpiSetMode(cmd, 1), S_OK);
  // The two sizes are in bits. Sending 0 bits leaves just the command byte, and 32 bits of answer
  // make a read of 5 bytes, one more than the 4 of data.
  ASSERT_EQ(SpiQuery(cmd, 0, 32), S_OK);
  EXPECT_EQ(cmd.error, 0);
  const auto writes = Setups(id, kReqSpiWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 1u);
  EXPECT_EQ(writes[0].index, 0);
  const auto reads = Setups(id, kReqSpiRead);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].length, 5u);
  EXPECT_EQ(reads[0].index, 1);
  // The largest answer (32 bytes) fills the 16-byte reply and no more.
  ASSERT_EQ(SpiQuery(cmd, 128, 248), S_OK);
  // 128 bits are 16 data bytes plus the command, so 17 bytes go out; 248 bits are 31 bytes plus
  // one, so 32 come in.
  EXPECT_EQ(Setups(id, kReqSpiWrite).back().length, 17u);
  EXPECT_EQ(Setups(id, kReqSpiRead).back().length, 32u);
  // 136 bits are 17 bytes, one more than the 16 a command can carry, so the call is refused.
  EXPECT_EQ(SpiWrite(cmd, 0xEE, 136, cmd.data), E_INVALIDARG);
}

}  // namespace
}  // namespace zecam
