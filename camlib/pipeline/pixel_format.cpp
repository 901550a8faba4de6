// Pixel-format tables.

#include "pipeline/pixel_format.h"

namespace zecam {
namespace {

constexpr uint8_t kFormatBits[kPixelFormatCount] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
// Capability bit per format number, in no numeric order; formats 9 to 11 use bits 32 to 34, so a
// flag needs a 64-bit shift.
constexpr uint8_t kFormatFlagBit[kPixelFormatCount] = {31, 12, 13, 14, 15, 27,
                                                       28, 29, 30, 32, 33, 34};

}  // namespace

uint32_t PixelFormatBits(uint8_t format) {
  return format < kPixelFormatCount ? kFormatBits[format] : 8;
}

// An unknown format gives 0, which no flags can match, so it tests as unsupported.
uint64_t PixelFormatFlag(uint8_t format) {
  return format < kPixelFormatCount ? 1ull << kFormatFlagBit[format] : 0;
}

bool PixFmtIsWide(uint8_t format) { return (format >= 1 && format <= 4) || format == 10; }

bool PixFmtIsPacked(uint8_t format) { return (format >= 5 && format <= 8) || format == 11; }

std::array<uint8_t, kPixelFormatCount> SupportedFormats(uint64_t flags) {
  std::array<uint8_t, kPixelFormatCount> supported{};
  for (uint8_t f = 0; f < kPixelFormatCount; ++f) supported[f] = (flags & PixelFormatFlag(f)) != 0;
  return supported;
}

// Tested from the widest down, unlike ModelRawDepth: with bits 12 and 14 set this gives 14, while
// ModelRawDepth gives 10.
uint8_t MaxSensorBits(const std::array<uint8_t, kPixelFormatCount>& supported) {
  if (supported[4]) return 16;
  if (supported[3]) return 14;
  if (supported[2] || supported[10]) return 12;
  if (supported[1]) return 10;
  return 8;
}

uint32_t ModelWidestSampleBits(uint64_t flags) { return MaxSensorBits(SupportedFormats(flags)); }

// The order of the tests decides the result when a model has several wide depths: the narrowest
// wins.
uint32_t ModelRawDepth(uint64_t flags) {
  if (flags & PixelFormatFlag(1)) return 10;
  if (flags & (PixelFormatFlag(2) | PixelFormatFlag(10))) return 12;
  if (flags & PixelFormatFlag(3)) return 14;
  if (flags & PixelFormatFlag(4)) return 16;
  return 8;
}

uint32_t BlackBalanceBits(uint64_t flags, uint8_t format) {
  return ModelHasWide(flags) && PixFmtIsWide(format) ? PixelFormatBits(format) : 8;
}

// Keep the tests in the order of ModelRawDepth, so that shift stays that depth minus 8. Each
// maximum is 31 << shift, as in 31 << 4 = 496 for 12 bits.
BlackLevelScale BlackLevelScaleOf(uint64_t flags) {
  if (flags & PixelFormatFlag(1)) return {124, 2};
  if (flags & (PixelFormatFlag(2) | PixelFormatFlag(10))) return {496, 4};
  if (flags & PixelFormatFlag(3)) return {1984, 6};
  if (flags & PixelFormatFlag(4)) return {7936, 8};
  return {31, 0};
}

}  // namespace zecam
