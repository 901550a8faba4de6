// Conversion of a raw frame held by the caller into an RGB image.
//
// A caller that took raw frames from a camera (RAW mode or the raw-data
// callback) turns them into pictures here, without a camera or engine: the
// frame's four-character code picks packed 4:2:2, grey or a Bayer mosaic,
// and the mosaics go through the library's own bilinear demosaic.  Every
// function is free of state; any thread may call it at any time.
#ifndef ZECAM_PIPELINE_RAW_CONVERSION_H
#define ZECAM_PIPELINE_RAW_CONVERSION_H

#include <cstdint>

namespace zecam {

// Four letters in memory order as one little-endian value.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Converts `width` x `height` pixels of `input` (rows packed, row 0 first;
// byte samples up to 8 bits, little-endian 16-bit samples above) into
// `output` at `output_bits` (24, 32: byte samples; 48, 64: 16-bit samples):
//  - "YUY2"/"YUYV" (Y U Y V), "UYVY" (U Y V Y) and "VUYY" (V U Y Y, the
//    second pixel's luma first): packed B, G, R bytes, rows top-down and
//    unpadded, whatever the bit counts say;
//  - "MONO"/"YYYY": grey in every colour sample, rows top-down and padded
//    to 4 bytes; up to 8 bits into 24/32, 9 to 15 bits into 24/32
//    (shifted down to 8 bits) or 48/64 (unchanged); a fourth sample is 0;
//  - any other code: a Bayer mosaic ("RGGB", "BGGR", "GRBG", everything
//    else as "GBRG"), B, G, R, rows bottom-up and padded to 4 bytes; 8 bits
//    into 24/32, 9 to 16 bits into 24/32 (narrowed to 8 bits, fourth byte
//    0) or 48/64 (the input's depth, fourth sample unchanged).
// Any other combination, and a mosaic under 4 x 4, writes nothing.
void DeBayerImpl(uint32_t code, int width, int height, const void* input, void* output,
                 uint8_t input_bits, uint8_t output_bits);

// The 16-bit demosaic of the converter: border and interior of the own
// bilinear kernels at `bits` bits, into rows of width x channels samples
// rounded up to an even count, bottom-up.  `index` is the Bayer index,
// `colour_table` the 16-byte colour code table.
void DeBayerBilinear16(int index, const uint8_t* colour_table, int width, int height,
                       const uint16_t* input, uint16_t* output, int bits, int channels);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_RAW_CONVERSION_H
