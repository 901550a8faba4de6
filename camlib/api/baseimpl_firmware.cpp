// The FPGA programming operation of the camera instance.  The engine
// counts data units across the whole stream; callers of update_Firmware get
// a percentage per data block, 0 to 99, each value once.  Like the flash
// pages, it speaks to the USB transport directly, without opening the
// device.

#include "api/baseimpl.h"
#include "device/spi_programming.h"

namespace zecam {

namespace {

struct BlockPercent {
  ProgressCallback callback;
  void* context;
  uint32_t block = 0;
  uint32_t last = 0;

  static void Observe(const SpiStreamPosition& at, void* self) {
    auto* p = static_cast<BlockPercent*>(self);
    const uint32_t percent = uint32_t(uint64_t(at.unit) * 99 / at.block_units);
    if (at.block == p->block && percent == p->last) return;
    p->block = at.block;
    p->last = percent;
    if (p->callback != nullptr) p->callback(percent, p->context);
  }
};

}  // namespace

HRESULT BaseImpl::update_Firmware(int32_t mode, const uint8_t* image, uint32_t length,
                                  ProgressCallback progress, void* context) {
  if (usb == nullptr) return E_NOTIMPL;
  BlockPercent per_block{progress, context};
  return ProgramFpgaOverSpi(*usb, mode, image, length, &BlockPercent::Observe, &per_block);
}

}  // namespace zecam
