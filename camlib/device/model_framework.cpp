// The framework bodies shared by every USB camera model: bit-depth scale,
// raw frame size, the counting trailer, the FPGA ready poll, the ISP
// switches and the packetiser geometry.

#include "device/model_framework.h"

#include <algorithm>

#include "api/clock.h"
#include "pipeline/pixel_format.h"

namespace zecam {
namespace {

// Supports the two framework paths that `PlUsb` drives: opening a camera and reading its frames.
// On open, `PlbOpen` polls the FPGA through `WaitFpgaReady`; for each frame, `PlbReadFrame` sizes
// the transfer with `RawFrameBytes` and, once it is complete, may decode its tail with
// `ReadCountingTrailer`. The region and geometry code is plain integer arithmetic, and no function
// here keeps state between calls.
template <typename T>
T LittleEndian(const uint8_t* bytes) {
  T value = 0;
  // Starts at the last byte, the most significant, so the result depends on neither the host's
  // byte order nor the alignment of `bytes`.
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | bytes[i]);
  return value;
}

int32_t AlignDown(int64_t v, int32_t unit, int32_t limit) {
  // Clamping comes first, so a negative coordinate becomes 0 before the truncating division.
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, limit) / unit * unit);
}

int32_t AlignUp(int64_t v, int32_t unit, int32_t limit) {
  const int64_t up = (std::clamp<int64_t>(v, 0, limit) + unit - 1) / unit * unit;
  // Rounding up can pass a `limit` that is no multiple of `unit`; the cap then returns `limit`
  // itself, unaligned.
  return static_cast<int32_t>(std::min<int64_t>(up, limit));
}

// Widens [low, high) to `min_size` within [0, limit], toward the side with
// more room.
void GrowSpan(int32_t& low, int32_t& high, int32_t min_size, int32_t unit, int32_t limit) {
  if (high - low >= min_size) return;
  if (low < limit - high) {
    high = std::min(low + min_size, limit);
    // Reached when the edge stopped the growth; the other side gives the rest. A `limit` below
    // `min_size` ends as the whole span [0, limit).
    if (high - low < min_size) low = AlignDown(int64_t{high} - min_size, unit, limit);
  } else {
    low = AlignDown(int64_t{high} - min_size, unit, limit);
    if (high - low < min_size) high = std::min(low + min_size, limit);
  }
}

}  // namespace

Rect AlignRegion(const Rect& roi, int32_t width, int32_t height, const RegionRules& rules) {
  if (roi.IsEmpty()) return Rect{0, 0, width, height};
  Rect r{AlignDown(roi.left, rules.column_unit, width), AlignDown(roi.top, rules.row_unit, height),
         AlignUp(roi.right, rules.column_unit, width), AlignUp(roi.bottom, rules.row_unit, height)};
  // Minimums apply after alignment: with unit 16, minimum 64 and width 1920, columns 5 to 21
  // become 0 to 32, then 0 to 64.
  GrowSpan(r.left, r.right, rules.min_width, rules.column_unit, width);
  GrowSpan(r.top, r.bottom, rules.min_height, rules.row_unit, height);
  return r;
}

uint32_t BitDepthScale(uint64_t flags) {
  if (flags & kModelRaw10) return 4;
  if (flags & kModelRaw12) return 16;
  if (flags & kModelRaw14) return 64;
  if (flags & kModelRaw16) return 256;
  return 1;
}

uint32_t RawFrameBytes(const Rect* roi, int width, int height, uint8_t pixel_format,
                       uint32_t trailer_bytes) {
  const int64_t w = roi ? int64_t{roi->right} - roi->left : width;
  const int64_t h = roi ? int64_t{roi->bottom} - roi->top : height;
  if (w < 0 || h < 0) return 0;
  // 64-bit arithmetic keeps the product from wrapping before the range check: 1920 x 1080 wide
  // samples with a 68-byte trailer give 4147268. `PlbReadFrame` refuses a result of 0.
  const int64_t bytes = w * h * (PixFmtIsWide(pixel_format) ? 2 : 1) + trailer_bytes;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void ReadCountingTrailer(RawFrame& frame, size_t frame_bytes, double divisor) {
  // On an early return the frame keeps its fields and gains no flags, so the flags mark only
  // values decoded here.
  if (frame.data == nullptr || frame_bytes < kCountingTrailerBytes ||
      frame_bytes > frame.capacity || divisor <= 0)
    return;
  const uint8_t* end = frame.data + frame_bytes;
  frame.sequence = LittleEndian<uint32_t>(end - 20);
  const uint64_t counter = LittleEndian<uint64_t>(end - 12);
  frame.timestamp = static_cast<uint64_t>(static_cast<double>(counter) / divisor);
  frame.flags |= ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP;
  ZLOG_VERBOSE("seq = %u, ts = %llu", frame.sequence,
               static_cast<unsigned long long>(frame.timestamp));
}

HRESULT WaitFpgaReady(CUsb& usb, const UsbModelSpec& spec, bool any_answer) {
  const int64_t start = clk::NowMs();
  for (;;) {
    if (spec.ready_pre_read_ms > 0) clk::SleepMs(spec.ready_pre_read_ms);
    uint16_t value = 0;
    // A failed read counts as not ready and is retried until the limit.
    const bool ready =
        Succeeded(usb.ReadReg(spec.ready_register, &value)) && value == spec.ready_value;
    if (ready || any_answer) return S_OK;
    // Checked after the read, so the register is read at least once however long the first pause
    // lasts.
    if (clk::NowMs() - start > kFpgaReadyLimitMs) {
      ZLOG_ERROR("%s: not ready, 0x%04hx = 0x%04hx", "WaitFpgaReady", spec.ready_register, value);
      return E_DEVICE_IO;
    }
    if (spec.ready_after_read_ms > 0) clk::SleepMs(spec.ready_after_read_ms);
  }
}

HRESULT IspEnWB(CUsb& usb) {
  ZLOG_DEBUG("%s = %s", "IspEnWB", "true");
  return usb.WriteReg(0xFC00, 1);
}

HRESULT IspEnMatrix(CUsb& usb) {
  ZLOG_DEBUG("%s = %s", "IspEnMatrix", "true");
  return usb.WriteReg(0xF800, 1);
}

// The packetiser moves a line in blocks: 0x5A00 carries the remainder in
// units of a 64th of a block above the count of whole blocks, and a
// remainder of a unit or more takes one more block.
HRESULT CUsb::WriteFrameGeometry(uint32_t width, uint32_t height, uint32_t block_samples) {
  // Guarantees `unit` is at least 1 for the divisions below.
  if (block_samples < 64 || block_samples % 64 != 0) return E_INVALIDARG;
  const uint32_t unit = block_samples / 64;
  const uint32_t whole = (width / block_samples) & (0xFFFF / block_samples);
  const uint32_t rest = width % block_samples;
  const uint32_t blocks_per_line = whole + (rest >= unit ? 1 : 0);
  // Width 1920 with 256-sample blocks: unit 4, 7 whole blocks, rest 128, so 32 units and 0x2007; 8
  // blocks per line make 8640 for 1080 lines.
  const uint16_t line = static_cast<uint16_t>((rest / unit) << 8 | whole);
  HRESULT hr = WriteReg(0x5A00, line);
  if (Failed(hr)) return hr;
  const uint32_t blocks = height * blocks_per_line;
  hr = WriteReg(0x5C00, static_cast<uint16_t>(blocks & 0xFFFF));
  if (Failed(hr)) return hr;
  return WriteReg(0x5E00, static_cast<uint16_t>(blocks >> 16));
}

}  // namespace zecam
