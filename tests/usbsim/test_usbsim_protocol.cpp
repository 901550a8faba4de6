// The cameras' vendor protocol as the emulator answers it: authentication,
// scrambled register access, register lists, journal, storage, the wheel and
// the faults of control requests, a held answer among them.

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/usb_protocol.h"
#include "eventually.h"
#include "usbsim.h"
#include "usbsim_fixture.h"

namespace zecam::usbsim::testing {
namespace {

namespace proto = usbproto;
// A non-zero session makes the register words travel scrambled. The tests that need them in clear
// authenticate with 0 instead.
constexpr uint16_t kSession = 0x1234;

// Every test starts with a QM01 plugged at address 5 and opened, but not yet authenticated. A test
// that needs a scrambled session calls Authenticate itself, and further cameras take other
// addresses (6, 8, 9) so that Open can tell them apart.
class UsbsimProtocol : public UsbsimTest {
 protected:
  void SetUp() override {
    UsbsimTest::SetUp();
    id_ = Plug("QM01", 5);
    h_ = Open(5);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // handle.
    ASSERT_NE(h_, nullptr);
  }
  DeviceId id_ = kNoDevice;
  libusb_device_handle* h_ = nullptr;
};

// Packs words low byte first, as the register lists expect them: 0x02BA becomes BA 02. N words
// give 2N bytes, which is the count the tests then expect back from Out.
std::vector<uint8_t> Le16s(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
  return out;
}

TEST_F(UsbsimProtocol, AuthenticationAnswersTheMixedChallenge) {
  const std::vector<uint8_t> answer = Authenticate(h_, kSession);
  proto::Challenge challenge;
  // This must rebuild the same bytes that Authenticate sends, or the comparison means nothing. The
  // cast keeps the low byte: i = 1 gives 42, and i = 7 would give 264 - 256 = 8.
  for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(i * 37 + 5);
  const proto::Challenge expected = proto::MixChallenge(challenge);
  EXPECT_EQ(answer, std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_EQ(SessionWord(id_), kSession);
  EXPECT_TRUE(Authenticated(id_));

  std::vector<uint8_t> skipped(16);
  // This request stalls even on a handle that has just authenticated.
  EXPECT_EQ(In(h_, proto::kAnswerSkipped, 0, 0, &skipped), LIBUSB_ERROR_PIPE);
}

TEST_F(UsbsimProtocol, WrongAuthenticationAnswerFault) {
  InjectFault(id_, {FaultKind::kWrongAuthAnswer});
  const std::vector<uint8_t> answer = Authenticate(h_, kSession);
  proto::Challenge challenge;
  for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(i * 37 + 5);
  const proto::Challenge expected = proto::MixChallenge(challenge);
  // Only the difference is checked, so the fault is free to choose which wrong bytes it returns.
  EXPECT_NE(answer, std::vector<uint8_t>(expected.begin(), expected.end()));
}

TEST_F(UsbsimProtocol, DescrambledWriteLandsAndReadsBack) {
  Authenticate(h_, kSession);
  ASSERT_EQ(WriteReg(h_, kSession, 0x8000, 2200), 0);
  // Looks at the emulator's own register, because a read back alone could agree with a word that
  // was stored still scrambled.
  EXPECT_EQ(FpgaRegister(id_, 0x8000), 2200);
  EXPECT_EQ(ReadReg(h_, kSession, 0x8000), 2200);
  // The relay register reaches the sensor: bank 5, register 0x2E.
  ASSERT_EQ(WriteReg(h_, kSession, 0x1005, 0x2E02), 0);
  // The low byte of the relay address is the bank, the high byte of the value is the register and
  // its low byte the data: 0x1005 with 0x2E02 gives 0x052E = 0x02.
  EXPECT_EQ(SensorRegister(id_, 0x052E), 0x02);
  // Request 38 writes the sensor directly.
  const uint16_t r = proto::ScrambleWord(kSession);
  // The value travels in the first word and the register address in the second, each XORed with
  // the same session word.
  ASSERT_EQ(Out(h_, proto::kReqWriteSensorReg, 0x0077 ^ r, 0x3030 ^ r), 0);
  EXPECT_EQ(SensorRegister(id_, 0x3030), 0x77);
}

TEST_F(UsbsimProtocol, ReadyAndVersionRegisters) {
  Authenticate(h_, kSession);
  EXPECT_EQ(ReadReg(h_, kSession, 0xFFFF), 0x1291);
  EXPECT_EQ(ReadReg(h_, kSession, 0xFEFF), 0x0400);
  InjectFault(id_, {FaultKind::kNeverReady});
  EXPECT_EQ(ReadReg(h_, kSession, 0xFFFF), 0);
  // The fault only masks the register: once it is cleared the old value is back without any write.
  ClearFaults(id_);
  EXPECT_EQ(ReadReg(h_, kSession, 0xFFFF), 0x1291);
}

TEST_F(UsbsimProtocol, LegacyFormsAnswerOneByte) {
  const DeviceId legacy = Plug("QM04", 6, 0x00FF);
  libusb_device_handle* h = Open(6);
  std::vector<uint8_t> one(1);
  // The write request sent in the IN direction still writes, and returns one byte. This handle
  // never authenticated, so value and address go in clear.
  EXPECT_EQ(In(h, proto::kReqWriteReg, 0x0010, 0x0A00, &one), 1);
  EXPECT_EQ(FpgaRegister(legacy, 0x0A00), 0x0010);
  EXPECT_EQ(Out(h, proto::kReqLegacyInit, 1, 15), 0);
  std::vector<uint8_t> two(2);
  EXPECT_EQ(In(h, proto::kReqLegacyFini, 0, 0, &two), 2);
}

TEST_F(UsbsimProtocol, RegisterListsAndTheJournal) {
  Authenticate(h_, kSession);
  // Drops the entries left by authentication, since the whole journal text is compared below.
  ClearJournal(id_);
  // Address and value pairs, sent in clear although the session is scrambled: 4 words make 8
  // bytes. The second pair goes through the relay, so 0x1000 with 0x0529 sets sensor register
  // 0x0005 to 0x29.
  ASSERT_EQ(Out(h_, proto::kReqWriteRegBulk, 0, 0, Le16s({0xA200, 1516, 0x1000, 0x0529})), 8);
  // Triples of target, address and value: 9 words make 18 bytes. Target 0x02BA is the FPGA, 0x0120
  // the sensor, and a triple starting with two 0xFFFF words is a pause of the third word's length.
  ASSERT_EQ(Out(h_, proto::kReqWriteHwBulk, 0, 0,
                Le16s({0x02BA, 0x0400, 2, 0xFFFF, 0xFFFF, 10, 0x0120, 0x3004, 0x1C})),
            18);
  EXPECT_EQ(FpgaRegister(id_, 0xA200), 1516);
  EXPECT_EQ(SensorRegister(id_, 0x0005), 0x29);
  EXPECT_EQ(SensorRegister(id_, 0x3004), 0x1C);
  // The order matters: each setup line precedes the effects of its request, and a relayed write
  // shows up twice, first as the FPGA write and then as the sensor write. Setup lines give the
  // request in hex and the r suffix in decimal, so da is r218 and 22 is r34.
  EXPECT_EQ(FormatJournal(Journal(id_)),
            "setup 40 da 0000 0000 8\n"
            "fpga a200=05ec r218\n"
            "fpga 1000=0529 r218\n"
            "sensor 0005=0029 r218\n"
            "setup 40 22 0000 0000 18\n"
            "fpga 0400=0002 r34\n"
            "pause 10\n"
            "sensor 3004=001c r34\n");
  // A list that is not whole triples is refused.
  EXPECT_EQ(Out(h_, proto::kReqWriteHwBulk, 0, 0, Le16s({0x02BA, 0x0400})), LIBUSB_ERROR_PIPE);
}

// The 4128 x 2808 boards relay only triples addressed to their sensor's own
// target; a triple to another target reaches no register.
TEST_F(UsbsimProtocol, TriplesReachOnlyTheModelsSensorTarget) {
  const DeviceId board = Plug("QM15", 6);
  libusb_device_handle* h = Open(6);
  Authenticate(h, kSession);
  ClearJournal(board);
  // The transfer succeeds at its full 12 bytes even though the first triple, to 0x0134, lands
  // nowhere. Only the journal's stray line tells of it.
  ASSERT_EQ(Out(h, proto::kReqWriteHwBulk, 0, 0,
                Le16s({0x0134, 0x3004, 0x11, 0x0120, 0x3005, 0x22})),
            12);
  EXPECT_EQ(SensorRegister(board, 0x3004), 0);
  EXPECT_EQ(SensorRegister(board, 0x3005), 0x22);
  EXPECT_EQ(FormatJournal(Journal(board)),
            "setup 40 22 0000 0000 12\n"
            "stray 0134:3004=0011 r34\n"
            "sensor 3005=0022 r34\n");
}

TEST_F(UsbsimProtocol, StorageVersionsAndSensors) {
  std::vector<uint8_t> name(192, 0);
  const char marker[] = "$NAMEV1$scope";
  // The - 1 leaves out the terminating zero, so 13 characters are copied and the rest of the 192
  // bytes stays zero.
  std::copy(marker, marker + sizeof marker - 1, name.begin());
  ASSERT_EQ(Out(h_, proto::kReqEepromWrite, 0, 0, name), 192);
  std::vector<uint8_t> back(16);
  ASSERT_EQ(In(h_, proto::kReqEepromRead, 0, 0, &back), 16);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 13), "$NAMEV1$scope");
  // The EEPROM ends at 64 KiB: a read across the end is short.
  EXPECT_EQ(In(h_, proto::kReqEepromRead, 0xFFF8, 0, &back), 8);

  std::vector<uint8_t> text(16);
  ASSERT_EQ(In(h_, proto::kReqFwVersion, 0, 0, &text), 5);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 5), "3.1.4");

  // The two temperatures come back by different routes, both as two's complement: the board's -25
  // as the byte 256 - 25 = 0xE7, and the -1000 through register 0x8800 as 65536 - 1000 = 0xFC18.
  SetTemperature(id_, -1000, -25.0);
  std::vector<uint8_t> board(2);
  ASSERT_EQ(In(h_, proto::kReqBoardTemperature, 0, 0, &board), 2);
  EXPECT_EQ(board, (std::vector<uint8_t>{0xE7, 0x00}));
  Authenticate(h_, 0);
  EXPECT_EQ(ReadReg(h_, 0, 0x8800), 0xFC18);

  // The emulated UART hands back what was written to it, and a read asking for 8 bytes ends short
  // at the 3 available.
  ASSERT_EQ(Out(h_, proto::kReqUartWrite, 0, 0, {1, 2, 3}), 3);
  std::vector<uint8_t> uart(8);
  ASSERT_EQ(In(h_, proto::kReqUartRead, 0, 0, &uart), 3);
  EXPECT_EQ(uart[2], 3);

  // The second word packs the LED's index in its high byte and the state in its low byte; the
  // first word is the period.
  ASSERT_EQ(Out(h_, proto::kReqLed, 500, (1 << 8) | 2), 0);
  EXPECT_EQ(Led(id_).index, 1);
  EXPECT_EQ(Led(id_).state, 2);
  EXPECT_EQ(Led(id_).period, 500);

  ASSERT_EQ(Out(h_, proto::kReqGuidePulse + 2, 100, 0), 0);  // 3 s
  std::vector<uint8_t> guiding(1);
  // Must be asked while the pulse is still running, which is why the pulse is long compared with
  // one request.
  ASSERT_EQ(In(h_, proto::kReqGuideState, 0, 0, &guiding), 1);
  EXPECT_EQ(guiding[0], 1);

  ASSERT_EQ(Out(h_, proto::kReqSetHeartbeat, 0x1234, 0), 0);
  std::vector<uint8_t> beat(2);
  ASSERT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &beat), 2);
  // The heartbeat comes back high byte first, unlike the little-endian register lists.
  EXPECT_EQ(beat, (std::vector<uint8_t>{0x12, 0x34}));
}

TEST_F(UsbsimProtocol, FlashPagesKeepNorFlashRules) {
  ASSERT_EQ(Out(h_, proto::kReqSpiMode, 0, 1), 0);  // FPGA flash
  std::vector<uint8_t> erased(1);
  // Erasing sets the bits to 1. Programming can only clear them, so the page would not read back
  // equal without this.
  ASSERT_EQ(In(h_, proto::kReqFlashErase, 0, 0, &erased), 1);
  std::vector<uint8_t> page(4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  // The last word addresses the flash in units of 256 bytes: 16 x 256 = 4096, the offset that
  // Flash is asked for below.
  ASSERT_EQ(Out(h_, proto::kReqSpiWrite, 0, 16, page), 4096);
  std::vector<uint8_t> busy(1);
  ASSERT_EQ(In(h_, proto::kReqSpiStatus, 0, 0, &busy), 1);
  // The write leaves the flash busy for at least one poll, so the read back has to wait until the
  // status falls to 0.
  EXPECT_EQ(busy[0], 1);
  while (busy[0] != 0) ASSERT_EQ(In(h_, proto::kReqSpiStatus, 0, 0, &busy), 1);
  std::vector<uint8_t> back(4096);
  ASSERT_EQ(In(h_, proto::kReqSpiRead, 0, 16, &back), 4096);
  EXPECT_EQ(back, page);
  EXPECT_EQ(Flash(id_, 1, 4096, 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  // Programming over programmed bits only clears more of them.
  ASSERT_EQ(Out(h_, proto::kReqSpiWrite, 0, 16, std::vector<uint8_t>(4096, 0xF0)), 4096);
  // The byte at 0x0F was programmed as 0x0F, and 0x0F & 0xF0 leaves 0x00.
  EXPECT_EQ(Flash(id_, 1, 4096 + 0x0F, 1), (std::vector<uint8_t>{0x00}));
  EXPECT_EQ(Flash(id_, 0, 4096, 1), (std::vector<uint8_t>{0xFF}));  // firmware flash untouched

  // The SPI channel: device id query, then a data unit.
  ASSERT_EQ(Out(h_, proto::kReqSpiWrite, 0, 0, {0x0F, 0, 0, 0, 0}), 5);
  std::vector<uint8_t> reply(5);
  ASSERT_EQ(In(h_, proto::kReqSpiRead, 0, 1, &reply), 5);
  EXPECT_EQ(reply, (std::vector<uint8_t>{0x0F, 0xCF, 0x01, 0x81, 0x0F}));
  ASSERT_EQ(Out(h_, proto::kReqSpiWrite, 0, 0, {0xAE, 1}), 2);
  std::vector<uint8_t> unit(17, 0x5A);
  // The first byte is the command and the other 16 are data. Only the data reaches the programmed
  // image.
  unit[0] = 0xEE;
  ASSERT_EQ(Out(h_, proto::kReqSpiWrite, 0, 0, unit), 17);
  EXPECT_EQ(SpiProgrammedImage(id_), std::vector<uint8_t>(16, 0x5A));
}

TEST_F(UsbsimProtocol, FilterWheelMovesAndReportsItsPosition) {
  Plug("FILTERWHEEL", 8);
  libusb_device_handle* wheel = Open(8);
  Authenticate(wheel, kSession);
  const uint16_t r = proto::ScrambleWord(kSession);
  std::vector<uint8_t> position(4);
  ASSERT_EQ(In(wheel, proto::kReqWheelPosition, 0, 1, &position), 4);
  // Before homing the position reads 0xFF, yet the answer already carries its valid mark.
  EXPECT_EQ(position, (std::vector<uint8_t>{0xFF, 0xFF, proto::kWheelAnswerValid, 0}));
  // The second word selects the action (1 home, 4 slot count, 2 move) and the first is its
  // argument, both scrambled with the session word.
  ASSERT_EQ(Out(wheel, proto::kReqWheelCommand, 0 ^ r, 1 ^ r), 0);  // home
  ASSERT_EQ(Out(wheel, proto::kReqWheelCommand, 5 ^ r, 4 ^ r), 0);  // five slots
  ASSERT_EQ(Out(wheel, proto::kReqWheelCommand, 3 ^ r, 2 ^ r), 0);  // to slot 3
  int polls = 0;
  // The limit of 10 polls keeps a wheel that never arrives from hanging the test.
  do {
    ASSERT_EQ(In(wheel, proto::kReqWheelPosition, 0, 1, &position), 4);
    ++polls;
  } while (position[0] != 3 && polls < 10);
  EXPECT_GT(polls, 1);  // it takes a while
  EXPECT_EQ(position[2], proto::kWheelAnswerValid);
  // Slots count from 0, so with five of them 4 is the last and a move to 5 is refused.
  EXPECT_EQ(Out(wheel, proto::kReqWheelCommand, 5 ^ r, 2 ^ r), LIBUSB_ERROR_PIPE);
}

// Each control fault reaches the caller with libusb's synchronous mapping.
TEST_F(UsbsimProtocol, ControlFaults) {
  struct Case {
    FaultKind kind;
    int expected;
  };
  const Case cases[] = {{FaultKind::kStall, LIBUSB_ERROR_PIPE},
                        {FaultKind::kTimeout, LIBUSB_ERROR_TIMEOUT},
                        {FaultKind::kOverflow, LIBUSB_ERROR_OVERFLOW}};
  for (const Case& c : cases) {
    Fault fault;
    fault.kind = c.kind;
    // Ties the fault to one request, so that no other control transfer can use it up.
    fault.request = proto::kReqGetHeartbeat;
    InjectFault(id_, fault);
    std::vector<uint8_t> answer(2);
    EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 50), c.expected);
    EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 50), 2);  // one-shot
  }
  // The same 30 ms delay is tried against a time-out shorter than it (5 ms), which fails, and one
  // longer (5000 ms), which still gets its answer.
  Fault delay;
  delay.kind = FaultKind::kDelay;
  delay.ms = 30;
  InjectFault(id_, delay);
  std::vector<uint8_t> answer(2);
  EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 5), LIBUSB_ERROR_TIMEOUT);
  InjectFault(id_, delay);
  EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 5000), 2);

  Fault silence;
  silence.kind = FaultKind::kSilence;
  silence.ms = 60000;
  InjectFault(id_, silence);
  EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 20), LIBUSB_ERROR_TIMEOUT);
  // The silence would last 60 s, so the answer within 20 ms below shows that clearing ends it at
  // once.
  ClearFaults(id_);
  EXPECT_EQ(In(h_, proto::kReqGetHeartbeat, 0, 0, &answer, 20), 2);
}

// A held answer outlasts the transfer's own time-out: the request takes
// effect when it comes, and the answer when the faults are cleared, or
// NO_DEVICE when the camera goes first.
TEST_F(UsbsimProtocol, AHeldAnswerWaitsForTheFaultsToClear) {
  // The unplugged round has to come last, because it removes the camera that both rounds share.
  for (const bool unplugged : {false, true}) {
    Fault hold;
    hold.kind = FaultKind::kHold;
    hold.request = proto::kReqSetHeartbeat;
    InjectFault(id_, hold);
    // Without this the second round would find the first round's setup entry and stop waiting
    // before its own request arrived.
    ClearJournal(id_);
    std::atomic<bool> answered{false};
    // A plain int is enough: the caller thread writes it and this thread reads it only after join.
    int result = 0;
    std::thread caller([&] {
      result = Out(h_, proto::kReqSetHeartbeat, 7, 0, {}, 1);
      answered = true;
    });
    // Waits until the camera has taken the request. Releasing the hold earlier could let the
    // request through without ever being held.
    ASSERT_TRUE(test::Eventually([&] {
      for (const JournalEntry& e : Journal(id_))
        if (e.kind == JournalKind::kSetup && e.request == proto::kReqSetHeartbeat) return true;
      return false;
    }));
    EXPECT_FALSE(answered);
    if (unplugged)
      RemoveDevice(id_);
    else
      ClearFaults(id_);
    caller.join();
    EXPECT_EQ(result, unplugged ? LIBUSB_ERROR_NO_DEVICE : 0);
  }
}

// A fault can pick one register write out of a sequence: the register
// (and value) the scrambled request names.
TEST_F(UsbsimProtocol, ControlFaultOnOneRegisterWrite) {
  Authenticate(h_, kSession);
  // The kind is left at its default, which stalls the request.
  Fault fault;
  fault.request = proto::kReqWriteReg;
  fault.address = 0x0A00;
  fault.value = 0xFFFF;
  InjectFault(id_, fault);
  // Writes that match only the address or only the value pass and leave the fault armed for the
  // one that matches both.
  EXPECT_EQ(WriteReg(h_, kSession, 0x0A00, 1), 0) << "another value";
  EXPECT_EQ(WriteReg(h_, kSession, 0x0B00, 0xFFFF), 0) << "another register";
  EXPECT_EQ(WriteReg(h_, kSession, 0x0A00, 0xFFFF), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(FpgaRegister(id_, 0x0A00), 1) << "the stalled write has no effect";
  EXPECT_EQ(WriteReg(h_, kSession, 0x0A00, 0xFFFF), 0) << "one-shot";
}

TEST_F(UsbsimProtocol, NoDeviceFaultUnplugsTheCamera) {
  Fault fault;
  fault.kind = FaultKind::kNoDevice;
  fault.request = proto::kReqNewOpen;
  InjectFault(id_, fault);
  EXPECT_EQ(Out(h_, proto::kReqNewOpen, 0, 0), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_TRUE(AttachedDevices().empty());
  std::vector<uint8_t> answer(2);
  // The handle is still open, but requests on it now fail as for a camera that has gone.
  EXPECT_EQ(In(h_, proto::kReqAuthPoll, 0, 0, &answer), LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(UsbsimProtocol, UnknownRequestsStall) {
  std::vector<uint8_t> answer(4);
  EXPECT_EQ(In(h_, 99, 0, 0, &answer), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(Out(h_, proto::kReqReadReg, 0, 0), LIBUSB_ERROR_PIPE);  // wrong direction
  // A device with foreign ids and no model can be opened, but it stalls the cameras' vendor
  // requests.
  DeviceConfig foreign;
  foreign.vid = 0x1234;
  foreign.pid = 1;
  foreign.bus = 3;
  foreign.address = 9;
  AddDevice(foreign);
  libusb_device_handle* other = Open(9);
  EXPECT_EQ(In(other, proto::kReqAuthPoll, 0, 0, &answer), LIBUSB_ERROR_PIPE);
}

// Needs no camera or context: the unsupported calls must answer before they touch their null
// arguments.
TEST(UsbsimLibusb, UnimplementedEntryPointsSayNotSupported) {
  EXPECT_EQ(libusb_get_bos_descriptor(nullptr, nullptr), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_wrap_sys_device(nullptr, 0, nullptr), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(libusb_dev_mem_alloc(nullptr, 4096), nullptr);
  EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_NO_DEVICE), "LIBUSB_ERROR_NO_DEVICE");
  EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG), 1);
  // By libusb's convention 1 means the caller need not track transfer time-outs itself when it
  // polls descriptors.
  EXPECT_EQ(libusb_pollfds_handle_timeouts(nullptr), 1);
}

}  // namespace
}  // namespace zecam::usbsim::testing
