// Transport helpers that need no device: the libusb error mapping, the
// temperature conversions, region alignment and the flash image steps.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "api/clock.h"
#include "api/model_table.h"
#include "device/sony.h"
#include "device/usb.h"
#include "device/usb_error.h"
#include "device/usb_flash.h"

namespace zecam {
namespace {

// Positive input counts as success because libusb returns a byte count from a finished transfer,
// hence the 5. Timeout, lost device and I/O failure all fold into E_DEVICE_IO, so a caller cannot
// tell them apart by the result. The made-up code -55 pins the fallback, E_FAIL.
TEST(UsbError, MapsEveryLibusbError) {
  const std::map<int, HRESULT> expected = {
      {LIBUSB_SUCCESS, S_OK},
      {5, S_OK},
      {LIBUSB_ERROR_IO, E_DEVICE_IO},
      {LIBUSB_ERROR_INVALID_PARAM, E_INVALIDARG},
      {LIBUSB_ERROR_ACCESS, E_ACCESSDENIED},
      {LIBUSB_ERROR_NO_DEVICE, E_DEVICE_IO},
      {LIBUSB_ERROR_NOT_FOUND, E_DEVICE_IO},
      {LIBUSB_ERROR_BUSY, E_BUSY},
      {LIBUSB_ERROR_TIMEOUT, E_DEVICE_IO},
      {LIBUSB_ERROR_OVERFLOW, E_FAIL},
      {LIBUSB_ERROR_PIPE, E_FAIL},
      {LIBUSB_ERROR_INTERRUPTED, E_FAIL},
      {LIBUSB_ERROR_NO_MEM, E_OUTOFMEMORY},
      {LIBUSB_ERROR_NOT_SUPPORTED, E_NOTIMPL},
      {LIBUSB_ERROR_OTHER, E_FAIL},
      {-55, E_FAIL},
  };
  // The loop uses EXPECT and prints the libusb code, so one wrong row names itself and the
  // remaining rows are still checked.
  for (const auto& [error, hr] : expected) EXPECT_EQ(UsbErrorToHr(error), hr) << error;
}

// Asynchronous transfers end with a status, not an error code. Turning it into the matching libusb
// error lets UsbErrorToHr serve both paths: TIMED_OUT becomes LIBUSB_ERROR_TIMEOUT, which the
// table above maps to E_DEVICE_IO. A cancelled transfer is treated like a plain I/O error.
TEST(UsbError, TransferStatusAsLibusbError) {
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_COMPLETED), 0);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_TIMED_OUT), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_STALL), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_NO_DEVICE), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_OVERFLOW), LIBUSB_ERROR_OVERFLOW);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_ERROR), LIBUSB_ERROR_IO);
  EXPECT_EQ(TransferStatusToUsbError(LIBUSB_TRANSFER_CANCELLED), LIBUSB_ERROR_IO);
}

TEST(Temperature, BoardSensorBytes) {
  struct Case {
    uint8_t high, low;
    float celsius;
    int16_t tenths;
  };
  for (const Case& c : {Case{0x19, 0x00, 25.0f, 250}, Case{0xE7, 0x00, -25.0f, -250},
                        Case{0x7F, 0xE0, 127.875f, 1278}, Case{0x00, 0x1F, 0.0f, 0},
                        Case{0xFF, 0xE0, -0.125f, -1}}) {
    const float celsius = BoardTempToCelsius(c.high, c.low);
    EXPECT_FLOAT_EQ(celsius, c.celsius);
    int16_t tenths = 0;
    ASSERT_EQ(CelsiusToTenths(celsius, &tenths), S_OK);
    EXPECT_EQ(tenths, c.tenths);
  }
}

// The word is a signed 16-bit count of tenths: 0xFC18 is -1000, so -100.0 degrees. CelsiusToTenths
// refuses readings at or below -273.0, which catches both the missing-reading marker and the word
// 0x8000. The last two checks pin the limit from either side, with -272.9 still accepted.
TEST(Temperature, FpgaWordAndMissingReadings) {
  EXPECT_FLOAT_EQ(TempWordToCelsius(0xFC18), -100.0f);
  EXPECT_FLOAT_EQ(TempWordToCelsius(253), 25.3f);
  int16_t tenths = 0;
  ASSERT_EQ(CelsiusToTenths(TempWordToCelsius(0xFC18), &tenths), S_OK);
  EXPECT_EQ(tenths, -1000);
  EXPECT_EQ(CelsiusToTenths(kNoTemperature, &tenths), E_FAIL);
  EXPECT_EQ(CelsiusToTenths(TempWordToCelsius(0x8000), &tenths), E_FAIL);  // -3276.8
  EXPECT_EQ(CelsiusToTenths(-273.0f, &tenths), E_FAIL);
  EXPECT_EQ(CelsiusToTenths(-272.9f, &tenths), S_OK);
}

// The value initialisation leaves each field not set here at zero, so a test sees the effect of
// the flags it passes and of nothing else.
VexocamModelV2 ModelWithFlags(uint64_t flags) {
  VexocamModelV2 m{};
  m.name = "test";
  m.flag = flags;
  m.preview = 1;
  m.res[0] = {1920, 1080};
  return m;
}

// Without flag bit 3 a region is dropped and the default Rect comes back. With it, left and top go
// down to an even number and right and bottom go up: 5 to 4, 7 to 6, 17 to 18, while 18 stays. The
// result therefore covers the requested area.
TEST(CUsbWithoutDevice, NormalizeRoi) {
  const VexocamModelV2 plain = ModelWithFlags(0);
  const VexocamModelV2 aligned = ModelWithFlags(1ull << 3);
  CUsb no_roi(nullptr, 0, 0, &plain, nullptr, nullptr);
  CUsb roi(nullptr, 0, 0, &aligned, nullptr, nullptr);
  EXPECT_EQ(no_roi.NormalizeRoi({5, 5, 17, 17}), Rect{});
  EXPECT_EQ(roi.NormalizeRoi({5, 7, 17, 18}), (Rect{4, 6, 18, 18}));
  EXPECT_EQ(roi.NormalizeRoi({0, 0, 0, 0}), Rect{});
}

// No open has happened, so HrOpen still holds its initial E_UNEXPECTED and the requests return the
// same code without touching a device.
TEST(CUsbWithoutDevice, EveryRequestNeedsAHandle) {
  CUsb dev(nullptr, 0, 0, nullptr, nullptr, "vx-1-2-1351-4836");
  EXPECT_STREQ(dev.Id(), "vx-1-2-1351-4836");
  EXPECT_FALSE(dev.IsAlive());
  EXPECT_EQ(dev.HrOpen, E_UNEXPECTED);
  EXPECT_EQ(dev.WriteReg(0x1000, 1), E_UNEXPECTED);
  EXPECT_EQ(dev.ResetDevice(), E_UNEXPECTED);
  char text[kVersionTextMax + 1];
  EXPECT_EQ(dev.GetFwVersion(text), E_UNEXPECTED);
  // The null check comes before the handle check: with both wrong, the caller gets E_POINTER.
  EXPECT_EQ(dev.GetFwVersion(nullptr), E_POINTER);
  uint8_t buffer[8];
  EXPECT_EQ(dev.WritePipe(1, buffer, 8), E_UNEXPECTED);
  EXPECT_EQ(dev.ReadPipe(2, buffer, 8, nullptr), E_UNEXPECTED);
  // With no handle the flash reads as still busy, not as ready, so a wait loop cannot mistake a
  // missing device for a finished write.
  EXPECT_EQ(dev.FlashQueryBusy(), E_PENDING);
  dev.CloseUSB();  // nothing to close
}

// IsUsb2 must accept a null model, and then answers true. With a model the flag decides, as the
// other two cases show.
TEST(CSonyCmosWithoutDevice, NoModelCountsAsUsb2) {
  const VexocamModelV2 usb3 = ModelWithFlags(kModelUsb3);
  const VexocamModelV2 usb2 = ModelWithFlags(kModelUsb2);
  EXPECT_TRUE(CSonyCmos(nullptr, 0, 0, nullptr, nullptr, nullptr).IsUsb2());
  EXPECT_FALSE(CSonyCmos(nullptr, 0, 0, &usb3, nullptr, nullptr).IsUsb2());
  EXPECT_TRUE(CSonyCmos(nullptr, 0, 0, &usb2, nullptr, nullptr).IsUsb2());
}

// A flash in memory that records the calls.
class FakeFlash : public FlashPages {
 public:
  // Memory starts as 0xFF, the state of erased flash. The erase tests pass a size of 0, which
  // works because FlashEraseSector records the call and leaves memory alone.
  explicit FakeFlash(size_t bytes) : memory(bytes, 0xFF) {}

  HRESULT FlashWritePage(const void* data, uint32_t length, uint16_t page) override {
    // The call is recorded before the failure check, so a failed request still shows up as the
    // last entry in calls.
    calls.push_back("w" + std::to_string(page));
    if (calls.back() == fail_on) return E_DEVICE_IO;
    // Pages are 256 bytes, so page 16 starts at byte 4096. The copy has no bounds check: memory
    // must be large enough for the padded image, not just for its real length.
    const size_t at = static_cast<size_t>(page) * 256;
    memcpy(memory.data() + at, data, length);
    // Each successful write rearms the busy countdown, so the next busy_polls queries answer
    // E_PENDING before one answers S_OK.
    busy_left = busy_polls;
    return S_OK;
  }
  // Returns the number of bytes read, with 0 standing for failure, unlike the HRESULT of the write
  // and erase calls.
  int32_t FlashReadPage(void* buffer, uint32_t length, uint16_t page) override {
    calls.push_back("r" + std::to_string(page));
    if (calls.back() == fail_on) return 0;
    const size_t at = static_cast<size_t>(page) * 256;
    memcpy(buffer, memory.data() + at, length);
    // Flips one bit in the returned copy and leaves memory intact. With corrupt_at 4100, the
    // 4096-byte read at page 16 covers the offset and changes buffer[4].
    if (corrupt_at >= at && corrupt_at < at + length)
      static_cast<uint8_t*>(buffer)[corrupt_at - at] ^= 0x01;
    return static_cast<int32_t>(length);
  }
  HRESULT FlashEraseSector(uint32_t sector) override {
    calls.push_back("e" + std::to_string(sector));
    // The count includes the current call. With fail_on "e0" and fail_from 2, the first erase of
    // sector 0 passes and the second one fails.
    return calls.back() == fail_on && calls.size() >= fail_from ? E_DEVICE_IO : S_OK;
  }
  HRESULT FlashQueryBusy() override {
    ++polls;
    // A stuck flash never reaches the countdown, so it stays busy however often it is polled.
    if (stuck) return E_PENDING;
    if (busy_left > 0) {
      --busy_left;
      return E_PENDING;
    }
    return S_OK;
  }

  std::vector<uint8_t> memory;
  std::vector<std::string> calls;
  // SIZE_MAX lies beyond any read, which turns corruption off by default.
  size_t corrupt_at = SIZE_MAX;
  std::string fail_on;    // the call (as recorded) that fails
  size_t fail_from = 0;   // ... from this many calls on (erases repeat sector 0)
  int busy_polls = 2;
  int busy_left = 0;
  int polls = 0;
  bool stuck = false;
};

// Neighbouring bytes differ, so data shifted by one byte fails the comparison. Byte 4999 comes out
// as 180, which cannot be confused with the 0xFF padding after it.
std::vector<uint8_t> Image(size_t n) {
  std::vector<uint8_t> image(n);
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

// Shared by the tests in this file, so a test that collects reports clears it first. Collect also
// checks that the context pointer arrives unchanged.
std::vector<unsigned> g_reports;
void Collect(unsigned percent, void* context) {
  EXPECT_EQ(context, &g_reports);
  g_reports.push_back(percent);
}

// The image goes out in 4096-byte chunks, 16 pages each: 5000 bytes need w0 and w16, then both are
// read back. Progress counts the 5000 real bytes twice, not the padded 8192. With this weight the
// total is 10000 * 99 / 10500 = 94.28, so the last report is 94.
TEST(FlashImage, WritesPaddedPagesReadsThemBackAndReports) {
  // The speed-up is global, so each test that raises it sets it back to 1 at its end.
  clk::SetSpeedupForTesting(100);
  FakeFlash flash(64 * 1024);
  const std::vector<uint8_t> image = Image(5000);
  g_reports.clear();
  double progress = 0;
  const double weight = 99 / (2.1 * image.size());
  EXPECT_EQ(
      UpdateWriteImage(flash, image.data(), image.size(), &progress, Collect, &g_reports, weight),
      S_OK);
  EXPECT_EQ(flash.calls, (std::vector<std::string>{"w0", "w16", "r0", "r16"}));
  EXPECT_EQ(flash.memory[4999], image[4999]);
  EXPECT_EQ(flash.memory[5000], 0xFF);  // the padding of the last page
  EXPECT_EQ(flash.memory[8191], 0xFF);
  EXPECT_EQ(g_reports.size(), 4u);
  EXPECT_NEAR(progress, 2 * 5000 * weight, 1e-9);
  EXPECT_EQ(g_reports.back(), static_cast<unsigned>(2 * 99 / 2.1));
  clk::SetSpeedupForTesting(1);
}

// Offset 4100 lies in the second chunk, so the comparison must go beyond the first. A mismatch
// gives E_DATA, which stays distinct from the E_DEVICE_IO of a read that failed.
TEST(FlashImage, CorruptedReadBackIsADataError) {
  clk::SetSpeedupForTesting(100);
  FakeFlash flash(64 * 1024);
  flash.corrupt_at = 4100;
  const std::vector<uint8_t> image = Image(8192);
  double progress = 0;
  EXPECT_EQ(UpdateWriteImage(flash, image.data(), image.size(), &progress, nullptr, nullptr, 0.001),
            E_DATA);
  clk::SetSpeedupForTesting(1);
}

// The image would need three chunks, but only w0 is recorded: the busy wait sits between writes
// and its time limit ends the run. More than one poll shows that the wait did retry.
TEST(FlashImage, FlashThatStaysBusyEndsTheWrite) {
  clk::SetSpeedupForTesting(1000);
  FakeFlash flash(64 * 1024);
  flash.stuck = true;
  const std::vector<uint8_t> image = Image(10000);
  double progress = 0;
  EXPECT_EQ(UpdateWriteImage(flash, image.data(), image.size(), &progress, nullptr, nullptr, 0.001),
            E_DEVICE_IO);
  EXPECT_EQ(flash.calls, (std::vector<std::string>{"w0"}));
  EXPECT_GT(flash.polls, 1);
  clk::SetSpeedupForTesting(1);
}

// A failed request ends the image at once with its result, with nothing
// reported for it.
TEST(FlashImage, AFailedRequestEndsTheImage) {
  clk::SetSpeedupForTesting(100);
  // Sector 0 is erased twice but reported once, so a failure of the second e0 leaves no report and
  // a failure of e1 leaves one. For writes and reads, each finished chunk adds one report: failing
  // at r16 leaves three.
  const struct {
    const char* fail_on;
    size_t fail_from;
    bool erase;
    std::vector<std::string> calls;
    size_t reports;
  } kCases[] = {
      {"e0", 0, true, {"e0"}, 0},
      {"e0", 2, true, {"e0", "e0"}, 0},
      {"e1", 0, true, {"e0", "e0", "e1"}, 1},
      {"w16", 0, false, {"w0", "w16"}, 1},
      {"r0", 0, false, {"w0", "w16", "r0"}, 2},
      {"r16", 0, false, {"w0", "w16", "r0", "r16"}, 3},
  };
  for (const auto& c : kCases) {
    FakeFlash flash(64 * 1024);
    flash.fail_on = c.fail_on;
    flash.fail_from = c.fail_from;
    g_reports.clear();
    double progress = 0;
    const std::vector<uint8_t> image = Image(5000);
    // 65537 bytes is one more than a 64 KiB sector, which brings e1 into play.
    const HRESULT hr =
        c.erase ? UpdateEraseImage(flash, 65537, &progress, Collect, &g_reports, 0.001)
                : UpdateWriteImage(flash, image.data(), image.size(), &progress, Collect,
                                   &g_reports, 0.001);
    EXPECT_EQ(hr, E_DEVICE_IO) << c.fail_on;
    EXPECT_EQ(flash.calls, c.calls) << c.fail_on;
    EXPECT_EQ(g_reports.size(), c.reports) << c.fail_on;
  }
  clk::SetSpeedupForTesting(1);
}

// 65537 bytes start a second sector, 65536 do not. Each sector adds a tenth of its size, 6553.6,
// to the progress whatever the image length, so with weight 0.001 the reports are 6 and 13. The
// second erase of sector 0 adds nothing.
TEST(FlashImage, EraseCoversEveryStartedSector) {
  clk::SetSpeedupForTesting(100);
  FakeFlash flash(0);
  g_reports.clear();
  double progress = 0;
  EXPECT_EQ(UpdateEraseImage(flash, 65537, &progress, Collect, &g_reports, 0.001), S_OK);
  EXPECT_EQ(flash.calls, (std::vector<std::string>{"e0", "e0", "e1"}));
  EXPECT_NEAR(progress, 2 * 6553.6 * 0.001, 1e-9);
  EXPECT_EQ(g_reports, (std::vector<unsigned>{6, 13}));
  flash.calls.clear();
  // A null callback is allowed and just means no reports. Progress keeps adding up from the first
  // call, which is why it is compared before this one.
  EXPECT_EQ(UpdateEraseImage(flash, 65536, &progress, nullptr, nullptr, 0.001), S_OK);
  EXPECT_EQ(flash.calls, (std::vector<std::string>{"e0", "e0"}));
  clk::SetSpeedupForTesting(1);
}

// Page numbers are 16 bits wide, so 65536 pages of 256 bytes are the most that can be addressed.
// One byte more must be refused before the first erase, or the old content would be lost for an
// image that cannot fit.
TEST(FlashImage, ImagesOver16MiBAreRefusedBeforeErasing) {
  FakeFlash flash(0);
  double progress = 0;
  EXPECT_EQ(UpdateEraseImage(flash, kFlashMaxImageBytes + 1, &progress, nullptr, nullptr, 1),
            E_INVALIDARG);
  // One byte is enough as the image because the length is refused before the data is read.
  static const uint8_t byte = 0;
  EXPECT_EQ(UpdateWriteImage(flash, &byte, kFlashMaxImageBytes + 1, &progress, nullptr, nullptr, 1),
            E_INVALIDARG);
  EXPECT_TRUE(flash.calls.empty());
}

}  // namespace
}  // namespace zecam
