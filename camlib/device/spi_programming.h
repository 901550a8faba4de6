// The FPGA's SPI programming engine.
//
// Cameras whose FPGA loads from its own programming channel, rather than
// from flash pages, take the image as a stream of 128-bit data units.  The
// engine enters programming mode, checks that the image was built for the
// device (device id against the image's target id and mask), prepares the
// device, streams the data blocks the mode asks for and always leaves
// programming mode again.  The image is outside input: it is read only
// through the bound-checked SpiImage.
#ifndef ZECAM_DEVICE_SPI_PROGRAMMING_H
#define ZECAM_DEVICE_SPI_PROGRAMMING_H

#include <cstdint>

#include "api/hresult.h"
#include "api/update_file.h"

namespace zecam {

class CUsb;

// Where the stream of data units stands: before unit `unit` (from 0) of
// block `block` (from 1), which holds `block_units`; `sent` of `total`
// units of the whole stream have gone out.
struct SpiStreamPosition {
  uint32_t block = 0;
  uint32_t unit = 0;
  uint32_t block_units = 0;
  uint64_t sent = 0;
  uint64_t total = 0;
};

using SpiStreamObserver = void (*)(const SpiStreamPosition& at, void* context);

// The device ids this engine can program: the low 12 bits 0x1CF and the
// family bits under kSpiFamilyMask.
constexpr uint32_t kSpiFamilyMask = 0xFFF0FFF;
constexpr uint32_t kSpiFamilyId = 0xF8101CF;

// Programs `image` in `mode` (1 to 7; the update uses 4), telling
// `observer` (may be null) before each data unit.  S_OK on success; the
// failure of entering programming mode; E_FAIL for every other failure.
HRESULT ProgramFpgaOverSpi(CUsb& usb, int32_t mode, const uint8_t* image, uint32_t length,
                           SpiStreamObserver observer, void* context);

// Enters programming mode, reads the device id and leaves programming mode:
// S_OK when `image` may be programmed into this device, E_INVALIDARG when
// the device is of another kind, the failure of the channel otherwise.
HRESULT CheckSpiTarget(CUsb& usb, const SpiImage& image);

}  // namespace zecam

#endif  // ZECAM_DEVICE_SPI_PROGRAMMING_H
