// Pixel formats of the raw frames and what the pipeline derives from them.
//
// A camera delivers one of twelve pixel formats (option PIXEL_FORMAT); the
// model's capability flags say which.  Formats 1 to 4 and 10 carry more than
// 8 bits per sample and, on models that have such a depth, go to the 16-bit
// engine; every other format goes to the 8-bit engine.
#ifndef ZECAM_PIPELINE_PIXEL_FORMAT_H
#define ZECAM_PIPELINE_PIXEL_FORMAT_H

#include <array>
#include <cstdint>

namespace zecam {

constexpr int kPixelFormatCount = 12;

// Capability bits that offer a sample depth above 8 bits (10, 12, 14, 16
// bits and the 12-bit mosaic of format 10).
constexpr uint64_t kModelWideDepths =
    (1ull << 12) | (1ull << 13) | (1ull << 14) | (1ull << 15) | (1ull << 33);
// Capability bit of a model with an image-signal processor in the camera.
constexpr uint64_t kModelIsp = 1ull << 18;

// Bits per pixel of a format as the camera packs it (24 for the RGB formats).
uint32_t PixelFormatBits(uint8_t format);

// The capability bit that offers a format.
uint64_t PixelFormatFlag(uint8_t format);

// True for the formats whose samples are wider than 8 bits (1-4, 10).
bool PixFmtIsWide(uint8_t format);

// True for the packed YUV and RGB formats (5 to 8, 11), whose samples do
// not form a mosaic or a grey image.
bool PixFmtIsPacked(uint8_t format);

// True when the model offers any depth above 8 bits.
inline bool ModelHasWide(uint64_t flags) { return (flags & kModelWideDepths) != 0; }

// One flag per format the model supports.
std::array<uint8_t, kPixelFormatCount> SupportedFormats(uint64_t flags);

// The widest raw sample depth of the supported formats: 16, 14, 12, 10 or 8.
uint8_t MaxSensorBits(const std::array<uint8_t, kPixelFormatCount>& supported);

// The widest sample the model's ISP gamma table covers.  Formats 7 and 8
// pack three 8-bit samples, so they count as 8 bits and the table never
// exceeds 2^16 entries.
uint32_t ModelWidestSampleBits(uint64_t flags);

// The model's raw depth beyond 8 bits, by its first wide capability: 10
// (format 1), 12 (format 2 or the 12-bit mosaic), 14 (format 3), 16
// (format 4); 8 for a model without one.
uint32_t ModelRawDepth(uint64_t flags);

// The scale in which black-balance offsets of `format` are held: the
// format's own depth for wide formats on a model with wide depths, else 8.
uint32_t BlackBalanceBits(uint64_t flags, uint8_t format);

// The black level's range on a model: its maximum in sensor units and the
// shift between sensor units and 8-bit units, by the model's first wide
// depth (10, 12, 14, 16 bits; an 8-bit model keeps 8-bit units).  The
// maximum is 31 in 8-bit units at every depth.
struct BlackLevelScale {
  uint16_t max;
  int shift;
};
BlackLevelScale BlackLevelScaleOf(uint64_t flags);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PIXEL_FORMAT_H
