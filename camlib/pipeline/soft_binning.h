// Software binning: a raw frame reduced in place by an integer factor.
//
// The camera delivers full-resolution frames; the fill thread bins them by
// a factor f of 2 to 8 in both directions before anything else sees them.
// Each output sample combines f x f input samples:
//   - plain layout (monochrome sensors): the f x f block of neighbours;
//   - Bayer layout (colour sensors): the f x f samples of the same colour
//     phase, spaced two apart, so that output cells keep the colour layout
//     of the input frame's first cell and the frame keeps its Bayer index.
// The binning setting is one byte: the factor in the low nibble, the way of
// combining in the high one (BinningMode).  Saturating sum and average are
// plain arithmetic; the plain sum is a sum that saturates at the sample's
// storage (255 for byte samples, 65535 for 16-bit ones) rather than at the
// format's depth, so a 12-bit frame binned by 2 keeps up to 14 bits.
//
// The output is W' x H' samples packed at the start of the buffer, W' and H'
// being the input sizes divided by f and made even (BinnedLength).  Output
// rows are produced in order; no output sample lands where a later one
// still reads, so the buffer is read and written in one pass.
#ifndef ZECAM_PIPELINE_SOFT_BINNING_H
#define ZECAM_PIPELINE_SOFT_BINNING_H

#include <cstdint>

#include "pipeline/kernel_form.h"
#include "pipeline/pixel_format.h"

namespace zecam {

// The way of combining, the high nibble of the binning setting.  Any other
// value averages.
enum BinningMode : uint8_t {
  kBinSaturatingSum = 0x00,
  kBinPlainSum = 0x40,
  kBinAverage = 0x80,
};

constexpr uint8_t kBinningFactorMin = 2;
constexpr uint8_t kBinningFactorMax = 8;

// A side of `length` samples after binning by `factor`: length / factor,
// made even; `length` itself for a factor below 2.
constexpr uint64_t BinnedLength(uint64_t length, uint32_t factor) {
  if (factor < 2) return length;
  const uint64_t v = length / factor;
  return v - (v & 1);
}

// The factor frames of `pixel_format` are binned by under a setting's
// `factor`: 1 for a factor outside 2 to 8, and for the packed YUV and RGB
// formats, whose samples binning would mix across pixels (they are
// delivered at full size).
inline uint8_t BinningFactorFor(uint8_t factor, uint8_t pixel_format) {
  const bool applies = factor >= kBinningFactorMin && factor <= kBinningFactorMax &&
                       !PixFmtIsPacked(pixel_format);
  return applies ? factor : 1;
}

// Bins the `width` x `height` frame at `buffer` in place: byte samples
// when `bits` is 8 or less, else 16-bit samples of `bits` significant bits.
// A factor outside 2 to 8 leaves the buffer as it is.  `use_vector` lets
// the widest vector form run that the processor has; every form gives the
// same samples.
void SoftBinning(void* buffer, uint32_t width, uint32_t height, uint8_t factor, uint8_t mode,
                 uint8_t bits, bool bayer, bool use_vector = true);
// The same with the kernels of `form`; false, with nothing changed, when
// the processor lacks it.
bool SoftBinningForm(KernelForm form, void* buffer, uint32_t width, uint32_t height, uint8_t factor,
                     uint8_t mode, uint8_t bits, bool bayer);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_SOFT_BINNING_H
