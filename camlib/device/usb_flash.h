// Flash and SPI programming over the USB transport.
//
// The firmware update writes the camera's firmware and FPGA images into its
// flash 4096-byte page by page with a read-back check, after erasing 64 KiB
// sectors; page addresses are in units of 256 bytes (page index x 16).  The
// FPGA can instead be fed through the camera's SPI programming channel, one
// command byte and up to 16 data bytes per request.
#ifndef ZECAM_DEVICE_USB_FLASH_H
#define ZECAM_DEVICE_USB_FLASH_H

#include <cstddef>
#include <cstdint>

#include "api/hresult.h"

namespace zecam {

class CUsb;

// The page operations of a camera's flash.
class FlashPages {
 public:
  virtual HRESULT FlashWritePage(const void* data, uint32_t length, uint16_t page) = 0;
  // Bytes read, 0 on failure.
  virtual int32_t FlashReadPage(void* buffer, uint32_t length, uint16_t page) = 0;
  virtual HRESULT FlashEraseSector(uint32_t sector) = 0;
  // E_PENDING while busy (also when the query fails), else S_OK.
  virtual HRESULT FlashQueryBusy() = 0;

 protected:
  ~FlashPages() = default;
};

constexpr uint32_t kFlashPageBytes = 4096;
constexpr uint32_t kFlashSectorBytes = 0x10000;
// Page addresses are 16 bits in units of 256 bytes: 16 MiB of flash.
constexpr uint32_t kFlashMaxImageBytes = 0x1000000;
// How long one page may keep the flash busy before the device counts as gone.
constexpr int64_t kFlashBusyLimitMs = 5000;

// Progress of the update in percent, with the caller's context.
using ProgressCallback = void (*)(unsigned percent, void* context);

// Writes `image` page by page (the last page padded with 0xFF), reads it back
// and compares.  Each page, written or read, adds its bytes x `weight` to
// `progress`, reported truncated and at most 100.  E_DATA when the read-back
// differs, E_DEVICE_IO when the flash stays busy or a page cannot be read
// back, a failed page write's result, E_INVALIDARG for an image over 16 MiB.
HRESULT UpdateWriteImage(FlashPages& flash, const uint8_t* image, uint32_t length, double* progress,
                         ProgressCallback callback, void* context, double weight);

// Erases the sectors an image of `length` bytes needs (sector 0 once more
// first), adding a tenth of a sector's bytes x `weight` per sector.  A failed
// erase ends it with its result; E_INVALIDARG, before anything is erased,
// for an image over 16 MiB.
HRESULT UpdateEraseImage(FlashPages& flash, uint32_t length, double* progress,
                         ProgressCallback callback, void* context, double weight);

// One SPI exchange of the FPGA programming engine.
struct SpiCommand {
  CUsb* device = nullptr;
  uint8_t command = 0;
  uint8_t data[16] = {};
  uint8_t reply[16] = {};
  int error = 0;  // 7 after a status byte that reports a failure
};

constexpr int kSpiStatusError = 7;

// Reads the SPI status byte (request 52, index `selector`).
HRESULT SpiPoll(SpiCommand& cmd, uint16_t selector);
// Sends the command byte and bits / 8 data bytes (at most 128 bits).
HRESULT SpiWrite(SpiCommand& cmd, uint8_t command, uint32_t bits, const uint8_t* data);
// Polls, then sends the record's command with `bits` of its data; the
// programming engine's block send is SpiSendCmd(cmd, 128).
HRESULT SpiSendCmd(SpiCommand& cmd, uint32_t bits);
// Sends the command, then reads ((bits_in / 8) & 31) + 1 bytes: the first
// becomes the command byte, the next ones (at most 16) the reply.
HRESULT SpiQuery(SpiCommand& cmd, uint32_t bits_out, uint32_t bits_in);
// Programming mode (request 53 with the mode as index).
HRESULT SpiSetMode(SpiCommand& cmd, uint8_t mode);

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_FLASH_H
