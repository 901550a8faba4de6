// The storage operations of the camera instance on model rows built in the
// test: the EEPROM address rules, which way the serial port goes, the
// argument checks of the pipes and the flash, and what a camera without a
// USB transport answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/eeprom_area.h"
#include "camera_test_support.h"

namespace zecam::test {
namespace {

// --- EEPROM ------------------------------------------------------------------------------------

struct EepromCase {
  const char* name;
  // User addresses count from byte 192 of the device. From 0x80000000 up the address is raw, and
  // what is left without the top bit is the device address.
  uint32_t address;
  uint32_t length;
  // On success this is the number of bytes moved, the same for the read and the write.
  HRESULT result;
  uint32_t device_address;  // where the bytes come from when read
};

class EepromAddress : public testing::TestWithParam<EepromCase> {};

TEST_P(EepromAddress, MapsOrRefusesBeforeTheDevice) {
  const EepromCase& c = GetParam();
  CameraModel model(0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  std::vector<uint8_t>& eeprom = cam->hw().eeprom;
  // Multiplying by 13 alone would repeat every 256 bytes. Adding i >> 8 shifts each block by one,
  // so a read from the right offset in the wrong block is noticed: byte 0 holds 0 and byte 256
  // holds 1.
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  // Room for what may be read and one byte more; a refused range is never touched.
  std::vector<uint8_t> buf(std::min<uint64_t>(c.length, kEepromBytes) + 1, 0xA5);
  // Taken after the camera is made, so that opens during its making do not count.
  const int opens = cam->hw().opens;
  ASSERT_EQ(cam->read_EEPROM(c.address, buf.data(), c.length), c.result);
  // Failures are negative HRESULTs, so any byte count takes this branch.
  if (c.result >= 0) {
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.length, eeprom.begin() + c.device_address));
    EXPECT_EQ(buf[c.length], 0xA5) << "nothing past the length";
    // Writes a different pattern to the same address, to show that writing maps addresses just as
    // reading does.
    const std::vector<uint8_t> data(c.length, 0x3C);
    ASSERT_EQ(cam->write_EEPROM(c.address, data.data(), c.length), c.result);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eeprom.begin() + c.device_address));
  } else {
    EXPECT_EQ(buf[0], 0xA5);
    // For the longest lengths the buffer is smaller than the length passed, so the refusal has to
    // come before a single byte is used.
    EXPECT_EQ(cam->write_EEPROM(c.address, buf.data(), c.length), c.result);
    EXPECT_EQ(cam->hw().eeprom_writes, 0);
    EXPECT_EQ(cam->hw().opens, opens) << "refused before the device is opened";
  }
}

// The user area ends where the device does: 0xFF3F + 192 = 0xFFFF is the last byte and 0xFF40 is
// already past it. RunsPastTheEnd starts inside, but 0xFF30 + 17 = 0xFF41. The two NotWrapped
// cases would pass a 32-bit sum: 0xFFFFFFFF + 2 wraps to 1, and 192 + 0xFFFFFFFF to 191.
INSTANTIATE_TEST_SUITE_P(
    Table, EepromAddress,
    testing::Values(EepromCase{"UserAreaStart", 0, 16, 16, 192},
                    EepromCase{"LastUserByte", 0xFF3F, 1, 1, 0xFFFF},
                    EepromCase{"PastTheEnd", 0xFF40, 1, E_INVALIDARG, 0},
                    EepromCase{"RunsPastTheEnd", 0xFF30, 17, E_INVALIDARG, 0},
                    EepromCase{"TopOfTheUserRange", 0x7FFFFFFF, 1, E_INVALIDARG, 0},
                    EepromCase{"RawNameBlock", 0x80000000, 8, 8, 0},
                    EepromCase{"RawLastByte", 0x8000FFFF, 1, 1, 0xFFFF},
                    EepromCase{"RawWholeEeprom", 0x80000000, 0x10000, 0x10000, 0},
                    EepromCase{"RawPastTheEnd", 0x80010000, 1, E_INVALIDARG, 0},
                    EepromCase{"RawNotWrapped", 0xFFFFFFFF, 2, E_INVALIDARG, 0},
                    EepromCase{"LengthNotWrapped", 0, 0xFFFFFFFF, E_INVALIDARG, 0},
                    EepromCase{"LengthZero", 0, 0, E_INVALIDARG, 0}),
    [](const auto& info) { return info.param.name; });

TEST(Eeprom, NullBufferBeforeEverything) {
  CameraModel model(0);
  // With an open that fails, the answer shows how far a call got: pointer first, then range, then
  // the open.
  auto cam = MakeCameraFailingOpen<FakeCamera>(model.desc, E_DEVICE_IO);
  // Address and length are invalid too, so E_POINTER proves that the pointer is checked first.
  EXPECT_EQ(cam->read_EEPROM(0xFF40, nullptr, 0), E_POINTER);
  EXPECT_EQ(cam->write_EEPROM(0xFF40, nullptr, 0), E_POINTER);
  uint8_t buf[4];
  EXPECT_EQ(cam->read_EEPROM(0xFF40, buf, 1), E_INVALIDARG) << "ranges before the open";
  EXPECT_EQ(cam->read_EEPROM(0, buf, 4), E_DEVICE_IO);
}

// --- Serial port -------------------------------------------------------------------------------

struct UartCase {
  const char* name;
  uint32_t io_lines;
  bool ext_control;
  int32_t length;
  // On success the length itself, as a count of bytes.
  HRESULT result;
  std::vector<std::string> calls;  // reads then writes
};

class UartPath : public testing::TestWithParam<UartCase> {};

TEST_P(UartPath, TakesTheWayTheModelHas) {
  const UartCase& c = GetParam();
  CameraModel model(0, 2, c.io_lines);
  auto cam = MakeCamera<IoCamera>(model.desc, NewConfig());
  cam->hw().ext_control = c.ext_control;
  // Drops whatever was recorded while the camera was made, so that the comparison sees the two
  // calls below and nothing else.
  cam->hw().calls.clear();
  uint8_t buf[4] = {};
  EXPECT_EQ(cam->read_UART(buf, c.length), c.result);
  EXPECT_EQ(cam->write_UART(buf, c.length), c.result);
  // An empty list in the table means that the refusal came before either way to the port was
  // tried.
  EXPECT_EQ(cam->hw().calls, c.calls);
}

// A model with I/O lines uses the Io calls and needs external control for them; without it the
// answer is E_NOTIMPL, with no fall back to the plain calls. A model without lines ignores that
// flag. A length of 0 is passed on to the device, while a negative one is refused on both ways.
INSTANTIATE_TEST_SUITE_P(
    Table, UartPath,
    testing::Values(
        UartCase{"NoLines", 0, false, 4, 4, {"ReadUART(4)", "WriteUART(4)"}},
        UartCase{"NoLinesExtControlIgnored", 0, true, 3, 3, {"ReadUART(3)", "WriteUART(3)"}},
        UartCase{"LinesWithExtControl", 2, true, 4, 4, {"IoReadUART(4)", "IoWriteUART(4)"}},
        UartCase{"LinesWithoutExtControl", 2, false, 4, E_NOTIMPL, {}},
        UartCase{"LongestRequest", 0, false, 65535, 65535, {"ReadUART(65535)", "WriteUART(65535)"}},
        UartCase{"LengthZero", 0, false, 0, 0, {"ReadUART(0)", "WriteUART(0)"}},
        // A length the 16-bit request would cut: 65537 would read one byte.
        UartCase{"LongerThanARequest", 0, false, 65536, E_INVALIDARG, {}},
        UartCase{"FarLonger", 0, false, 65537, E_INVALIDARG, {}},
        UartCase{"Negative", 0, false, -1, E_INVALIDARG, {}},
        UartCase{"NegativeOnLines", 2, true, -1, E_INVALIDARG, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Uart, NullBufferThenAFailedOpen) {
  CameraModel model(0);
  auto cam = MakeCameraFailingOpen<IoCamera>(model.desc, E_DEVICE_IO);
  uint8_t buf[4];
  // The length is invalid as well, so the pointer must be checked before it.
  EXPECT_EQ(cam->read_UART(nullptr, -1), E_POINTER);
  EXPECT_EQ(cam->write_UART(nullptr, 4), E_POINTER);
  EXPECT_EQ(cam->read_UART(buf, 4), E_DEVICE_IO);
  EXPECT_EQ(cam->write_UART(buf, 4), E_DEVICE_IO);
}

// --- Pipes -------------------------------------------------------------------------------------

TEST(Pipes, ArgumentsAndTheNetworkCameraFeed) {
  CameraModel model(0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  uint8_t buf[8];
  EXPECT_EQ(cam->read_Pipe(2, nullptr, 8), E_POINTER);
  // Unlike the serial port, the pipes refuse a length of 0.
  EXPECT_EQ(cam->read_Pipe(2, buf, 0), E_INVALIDARG);
  EXPECT_EQ(cam->write_Pipe(2, nullptr, 8), E_POINTER);
  EXPECT_EQ(cam->write_Pipe(2, buf, 0), E_INVALIDARG);
  // The device's own answers pass through.
  EXPECT_EQ(cam->read_Pipe(2, buf, 8), E_NOTIMPL);
  EXPECT_EQ(cam->feed_Pipe(2), E_NOTIMPL);

  // Each of the three flags alone must mark a network camera.
  for (uint64_t gige : {uint64_t{1} << 45, uint64_t{1} << 46, uint64_t{kModelGige}}) {
    CameraModel network(gige);
    auto net = MakeCamera<FakeCamera>(network.desc, NewConfig());
    // The open is set to fail, so E_NOTIMPL shows that the feed is turned down without opening the
    // device; a failed open would give E_DEVICE_IO.
    net->hw().open_result = E_DEVICE_IO;
    EXPECT_EQ(net->feed_Pipe(2), E_NOTIMPL) << std::hex << gige;
  }
}

// The arguments are valid, so the error of the open must come back as it is, in place of the
// device's E_NOTIMPL.
TEST(Pipes, AFailedOpenIsAnswered) {
  CameraModel model(0);
  auto cam = MakeCameraFailingOpen<FakeCamera>(model.desc, E_DEVICE_IO);
  uint8_t buf[8];
  EXPECT_EQ(cam->read_Pipe(2, buf, 8), E_DEVICE_IO);
  EXPECT_EQ(cam->write_Pipe(2, buf, 8), E_DEVICE_IO);
  EXPECT_EQ(cam->feed_Pipe(2), E_DEVICE_IO);
}

// --- Flash -------------------------------------------------------------------------------------

struct RwcCase {
  const char* name;
  uint32_t action;
  uint32_t length;
  // Whether the call gets a real buffer or a null pointer.
  bool buffer;
  HRESULT result;  // on a device that has no flash of this kind
};

class RwcFlashArguments : public testing::TestWithParam<RwcCase> {};

TEST_P(RwcFlashArguments, AreCheckedBeforeTheOpen) {
  const RwcCase& c = GetParam();
  CameraModel model(0);
  auto cam = MakeCameraFailingOpen<FakeCamera>(model.desc, E_DEVICE_IO);
  uint8_t buf[16];
  // Bad arguments are refused whatever the open does; a call with good ones gets as far as the
  // open and returns its error.
  const HRESULT failed_open = c.result == E_INVALIDARG ? E_INVALIDARG : E_DEVICE_IO;
  EXPECT_EQ(cam->rwc_Flash(c.action, 0, c.length, c.buffer ? buf : nullptr), failed_open)
      << "a failed open comes back unchanged";
  // Now the open may succeed, so accepted actions reach the device and get its E_NOTIMPL, while
  // bad arguments are still refused.
  cam->hw().open_result = S_OK;
  cam->hw().HrOpen = E_UNEXPECTED;
  EXPECT_EQ(cam->rwc_Flash(c.action, 0, c.length, c.buffer ? buf : nullptr), c.result);
}

// Action 4 is refused without a length and action 5 without a buffer, while 6 needs a length but
// no buffer. 0 and 3 need neither, and 7 is refused even with both. The top byte of the action is
// dropped: 0x7000000 acts as 0, and 0x1000004 as 4, so its length of 0 is still refused.
INSTANTIATE_TEST_SUITE_P(Table, RwcFlashArguments,
                         testing::Values(RwcCase{"Query", 0, 0, false, E_NOTIMPL},
                                         RwcCase{"Three", 3, 0, false, E_NOTIMPL},
                                         RwcCase{"ReadWithBuffer", 4, 16, true, E_NOTIMPL},
                                         RwcCase{"ReadWithoutLength", 4, 0, true, E_INVALIDARG},
                                         RwcCase{"WriteWithoutBuffer", 5, 16, false, E_INVALIDARG},
                                         RwcCase{"EraseWithLength", 6, 16, false, E_NOTIMPL},
                                         RwcCase{"EraseWithoutLength", 6, 0, false, E_INVALIDARG},
                                         RwcCase{"Seven", 7, 16, true, E_INVALIDARG},
                                         RwcCase{"HighBitsIgnored", 0x7000000, 0, false,
                                                 E_NOTIMPL},
                                         RwcCase{"HighBitsKeepTheCheck", 0x1000004, 0, true,
                                                 E_INVALIDARG}),
                         [](const auto& info) { return info.param.name; });

// The page, length and address are ordinary values, so E_NOTIMPL comes from the missing transport
// and not from an argument check.
TEST(FlashPages, NeedTheUsbTransport) {
  CameraModel model(0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  uint8_t page[16] = {};
  EXPECT_EQ(cam->write_FlashPage(page, 16, 0), E_NOTIMPL);
  EXPECT_EQ(cam->read_FlashPage(page, 16, 0), E_NOTIMPL);
  EXPECT_EQ(cam->erase_FlashSector(0), E_NOTIMPL);
  EXPECT_EQ(cam->query_FlashBusy(), E_NOTIMPL);
  EXPECT_EQ(cam->put_FlashMode(1), E_NOTIMPL);
  // The refusals must leave no trace on the device: not one call may have been recorded.
  EXPECT_EQ(cam->hw().calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace zecam::test
