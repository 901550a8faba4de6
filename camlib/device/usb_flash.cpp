// Flash pages and the SPI programming channel over the USB transport, and
// the verified write and the erase of a whole flash image.

#include "device/usb_flash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "api/clock.h"
#include "api/log.h"
#include "device/usb.h"

namespace zecam {

using namespace usbproto;

namespace {

// Carries flash traffic as VenReq requests on two levels, whole images and single SPI commands. An
// image write sends page after page, waiting for the flash to leave its busy state each time, and
// starts the read-back comparison only when the last page is done; an erase walks 64 KiB sectors.
// Both add to a progress value owned by the caller. The SPI functions instead share one
// SpiCommand, which supplies the outgoing command and data and then receives the answer, so its
// contents change with a query.
constexpr uint16_t kSpiReadIndex = 1;

// Page address of page `i`: units of 256 bytes.
uint16_t PageAddress(uint32_t i) { return static_cast<uint16_t>((i * 16) & 0xFFFF); }

// The running sum keeps its fraction between calls while the callback sees whole numbers: steps of
// 0.4 report 0, 0, 1. Only the reported value is capped at 100, not the sum.
void Report(double* progress, double step, ProgressCallback callback, void* context) {
  *progress += step;
  if (callback != nullptr)
    callback(static_cast<unsigned>(std::min(std::trunc(*progress), 100.0)), context);
}

// A flash that stays busy for seconds after one page has gone away or hung;
// without a bound the update would poll it forever.
HRESULT WaitWhileBusy(FlashPages& flash) {
  const int64_t deadline = clk::NowMs() + kFlashBusyLimitMs;
  // The query comes before the deadline check, so the flash is asked at least once. A failing
  // query counts as busy and therefore ends here as a time-out.
  while (flash.FlashQueryBusy() != S_OK) {
    if (clk::NowMs() >= deadline) {
      ZLOG_ERROR("%s: flash still busy after %lld ms", "UpdateWriteImage",
                 static_cast<long long>(kFlashBusyLimitMs));
      return E_DEVICE_IO;
    }
    clk::SleepMs(1);
  }
  return S_OK;
}

}  // namespace

// --- The page operations of the transport -----------------------------------

HRESULT CUsb::FlashWritePage(const void* data, uint32_t length, uint16_t page) {
  if (data == nullptr) return E_POINTER;
  // The request carries a 16-bit length; without this check 0x10000 would be cast to 0.
  if (length > 0xFFFF) return E_INVALIDARG;
  return VenReq({0, kReqSpiWrite, 0, page}, const_cast<void*>(data), static_cast<uint16_t>(length),
                nullptr);
}

// Returns a byte count, not an HRESULT: 0 means failure, so callers compare it with the length
// they asked for.
int32_t CUsb::FlashReadPage(void* buffer, uint32_t length, uint16_t page) {
  return static_cast<int32_t>(SpiRead(static_cast<uint8_t*>(buffer), length, page));
}

HRESULT CUsb::FlashEraseSector(uint32_t sector) {
  uint8_t answer = 0;
  return VenReq({1, kReqFlashErase, 0, static_cast<uint16_t>(sector & 0xFF)}, &answer, 1, nullptr);
}

HRESULT CUsb::FlashQueryBusy() {
  // A failed query reads as busy.
  uint8_t busy = 0xFF;
  VenReq({1, kReqSpiStatus, 0, 0}, &busy, 1, nullptr);
  return busy != 0 ? E_PENDING : S_OK;
}

HRESULT CUsb::FlashSetMode(uint8_t mode) {
  return VenReq({0, kReqSpiMode, 0, mode}, nullptr, 0, nullptr);
}

uint32_t CUsb::SpiRead(uint8_t* buffer, uint32_t length, uint16_t index) {
  if (buffer == nullptr || length > 0xFFFF) return 0;
  uint32_t got = 0;
  const HRESULT hr =
      VenReq({1, kReqSpiRead, 0, index}, buffer, static_cast<uint16_t>(length), &got);
  // A count above the request is refused because callers use it to size their own copies.
  if (Failed(hr) || got > length) return 0;
  return got;
}

// --- Whole images ------------------------------------------------------------

HRESULT UpdateWriteImage(FlashPages& flash, const uint8_t* image, uint32_t length, double* progress,
                         ProgressCallback callback, void* context, double weight) {
  if (image == nullptr || progress == nullptr) return E_POINTER;
  if (length > kFlashMaxImageBytes) return E_INVALIDARG;
  const uint32_t full_pages = length / kFlashPageBytes;
  const uint32_t rest = length % kFlashPageBytes;

  // A failed request ends the write with its result: a device that has gone
  // away is not polled until the busy bound runs out, page after page.
  for (uint32_t i = 0; i < full_pages; ++i) {
    HRESULT hr = flash.FlashWritePage(image + i * kFlashPageBytes, kFlashPageBytes, PageAddress(i));
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    hr = WaitWhileBusy(flash);
    if (Failed(hr)) return hr;
    Report(progress, weight * kFlashPageBytes, callback, context);
  }
  // The tail still goes out as a full page. Its padding is 0xFF, the value of erased flash, so the
  // bytes behind the image stay as an erase leaves them.
  if (rest != 0) {
    std::vector<uint8_t> page(kFlashPageBytes, 0xFF);
    memcpy(page.data(), image + full_pages * kFlashPageBytes, rest);
    HRESULT hr = flash.FlashWritePage(page.data(), kFlashPageBytes, PageAddress(full_pages));
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    Report(progress, weight * rest, callback, context);
    hr = WaitWhileBusy(flash);
    if (Failed(hr)) return hr;
  }

  // The last page is read back whole even when the image fills only part of it; the extra page of
  // room keeps that read inside the buffer.
  std::vector<uint8_t> readback(static_cast<size_t>(length) + kFlashPageBytes);
  const uint32_t pages = full_pages + (rest != 0 ? 1 : 0);
  for (uint32_t i = 0; i < pages; ++i) {
    if (flash.FlashReadPage(readback.data() + i * kFlashPageBytes, kFlashPageBytes,
                            PageAddress(i)) != int32_t(kFlashPageBytes)) {
      ZLOG_ERROR("%s: page %u cannot be read back", "UpdateWriteImage", i);
      return E_DEVICE_IO;
    }
    clk::SleepMs(10);
    // Write and read-back each add weight * length in total, so a complete run moves the progress
    // by twice that; the caller's weight has to allow for both passes.
    Report(progress, weight * (i < full_pages ? kFlashPageBytes : rest), callback, context);
  }
  // Only the image's own bytes are compared, not the padding of the last page.
  if (memcmp(image, readback.data(), length) != 0) {
    ZLOG_ERROR("%s: read-back differs", "UpdateWriteImage");
    return E_DATA;
  }
  return S_OK;
}

HRESULT UpdateEraseImage(FlashPages& flash, uint32_t length, double* progress,
                         ProgressCallback callback, void* context, double weight) {
  if (progress == nullptr) return E_POINTER;
  if (length > kFlashMaxImageBytes) return E_INVALIDARG;
  // A partly used sector counts as a whole one: 0x18000 bytes give 1 + 1 = 2.
  const uint32_t sectors = (length >> 16) + ((length & 0xFFFF) != 0 ? 1 : 0);
  // Runs even for a length of 0, and a failure here skips the loop and is returned without any
  // progress report.
  HRESULT hr = flash.FlashEraseSector(0);
  for (uint32_t i = 0; i < sectors && Succeeded(hr); ++i) {
    clk::SleepMs(10);
    hr = flash.FlashEraseSector(i & 0xFF);
    if (Succeeded(hr)) Report(progress, 6553.6 * weight, callback, context);
  }
  return hr;
}

// --- SPI programming channel ---------------------------------------------------

HRESULT SpiPoll(SpiCommand& cmd, uint16_t selector) {
  uint8_t status = 0;
  const HRESULT hr = cmd.device->VenReq({1, kReqSpiStatus, 0, selector}, &status, 1, nullptr);
  if (Failed(hr)) return hr;
  // A bad status does not fail the poll: it is only noted in cmd.error, which nothing here clears,
  // and the senders below carry on. Callers have to look at cmd.error besides the result.
  if (status == kSpiStatusBad || (status & kSpiStatusFailBits) != 0) cmd.error = kSpiStatusError;
  return S_OK;
}

HRESULT SpiWrite(SpiCommand& cmd, uint8_t command, uint32_t bits, const uint8_t* data) {
  if (bits > 8 * sizeof cmd.data) return E_INVALIDARG;
  std::this_thread::yield();
  uint8_t packet[1 + sizeof cmd.data] = {command};
  // Bits beyond a whole byte are dropped, so 12 bits send one byte after the command. With null
  // data the payload still goes out, as zeros.
  const uint32_t bytes = bits / 8;
  if (bytes > 0 && data != nullptr) memcpy(packet + 1, data, bytes);
  return cmd.device->VenReq({0, kReqSpiWrite, 0, 0}, packet, static_cast<uint16_t>(1 + bytes),
                            nullptr);
}

HRESULT SpiSendCmd(SpiCommand& cmd, uint32_t bits) {
  const HRESULT hr = SpiPoll(cmd, 1);
  if (Failed(hr)) return hr;
  return SpiWrite(cmd, cmd.command, bits, cmd.data);
}

HRESULT SpiQuery(SpiCommand& cmd, uint32_t bits_out, uint32_t bits_in) {
  HRESULT hr = SpiSendCmd(cmd, bits_out);
  if (Failed(hr)) return hr;
  hr = SpiPoll(cmd, 3);
  if (Failed(hr)) return hr;
  // Cleared only now, because SpiSendCmd above still had to send cmd.data.
  memset(cmd.data, 0, sizeof cmd.data);
  memset(cmd.reply, 0, sizeof cmd.reply);
  // Up to 32 bytes come back; the reply keeps what fits its 16 bytes.
  uint8_t answer[32] = {};
  // One byte is added for the command byte that leads the answer: 24 bits ask for 4 bytes. The
  // mask keeps the request within the 32 bytes of the buffer.
  const uint32_t want = ((bits_in / 8) & 31) + 1;
  const uint32_t got = cmd.device->SpiRead(answer, want, kSpiReadIndex);
  if (got == 0) return E_FAIL;
  // The answer's first byte replaces the command that was sent, so set cmd.command again before
  // reusing the record. The zero check above keeps got - 1 from wrapping.
  cmd.command = answer[0];
  memcpy(cmd.reply, answer + 1, std::min<size_t>(got - 1, sizeof cmd.reply));
  return S_OK;
}

HRESULT SpiSetMode(SpiCommand& cmd, uint8_t mode) { return cmd.device->FlashSetMode(mode); }

}  // namespace zecam
