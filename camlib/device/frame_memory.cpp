// The on-camera frame memory of the V4 FPGA and the packetiser's row words.

#include "device/frame_memory.h"

#include <algorithm>

#include "device/register_words.h"

namespace zecam {
namespace {

constexpr uint32_t kFrameMemoryBytes = 512000000;
constexpr uint32_t kFramePadBytes = 4096;

}  // namespace

FrameRows UnitRows(uint32_t pixels, bool wide) {
  const uint32_t units = (wide ? pixels >> 3 : pixels >> 4) + 4;
  const uint32_t lines = units / 64;
  return {static_cast<uint16_t>((units % 64) << 8), static_cast<uint16_t>(lines & 0xFFFF),
          static_cast<uint16_t>(lines >> 16)};
}

FrameRows BlockRows(uint32_t pixels, uint32_t block, uint32_t pad) {
  const uint32_t padded = pixels + pad;
  const uint32_t blocks = padded / block;
  return {static_cast<uint16_t>(padded % block / (block / 64)),
          static_cast<uint16_t>(blocks & 0xFFFF), static_cast<uint16_t>(blocks >> 16)};
}

FrameRows PacketRows(uint32_t pixels, bool wide, bool half_blocks) {
  const uint32_t block = PlainFrameBlock(wide) >> (half_blocks ? 1 : 0);
  return BlockRows(pixels, block, wide ? 32 : 64);
}

FrameMemoryLayout FrameMemoryFor(uint16_t width, uint16_t height, bool wide) {
  const uint32_t pixels = uint32_t{width} * height;
  // At most 2 x 65535^2 + 4096 bytes: within 33 bits, so counted in 64.
  const uint64_t bytes = (wide ? 2 * uint64_t{pixels} : pixels) + kFramePadBytes;
  const uint32_t frame_bytes = static_cast<uint32_t>(bytes);
  const uint64_t fit = kFrameMemoryBytes / bytes;
  // A small window fits more frames than the 16-bit depth can count (96 x
  // 24 samples: 79,999): the largest depth it can say, not a wrapped one.
  return {frame_bytes, static_cast<uint16_t>(fit == 0 ? 0 : std::min<uint64_t>(fit - 1, 0xFFFF))};
}

HRESULT WriteFrameTiming(CUsb& usb, uint16_t width, uint16_t height, bool wide, bool realtime,
                         const FrameRows& rows, uint16_t* depth) {
  const FrameMemoryLayout layout = FrameMemoryFor(width, height, wide);
  if (depth) *depth = layout.depth;
  const uint32_t total = layout.frame_bytes * layout.depth;
  RegisterWords words = RegisterWords::Triples();
  words.Fpga(0xB600, realtime ? 0 : layout.depth)
      .Fpga(0xB800, static_cast<uint16_t>(layout.frame_bytes & 0xFFF8))
      .Fpga(0xBA00, static_cast<uint16_t>(layout.frame_bytes >> 16))
      .Fpga(0xBC00, static_cast<uint16_t>(total & 0xFFFF))
      .Fpga(0xBE00, static_cast<uint16_t>(total >> 16))
      .Fpga(0x5A00, rows.rest)
      .Fpga(0x5C00, rows.count_low)
      .Fpga(0x5E00, rows.count_high);
  return words.SendBulk(usb);
}

HRESULT WriteFrameRows(CUsb& usb, const FrameRows& rows) {
  usb.WriteReg(0x5A00, rows.rest);
  usb.WriteReg(0x5C00, rows.count_low);
  return usb.WriteReg(0x5E00, rows.count_high);
}

}  // namespace zecam
