// Per-colour operations on the raw mosaic before demosaicing, and the
// constant black subtraction of monochrome frames.
//
// Each works in place on a raw frame of width x height samples in packed
// rows.  A pixel's colour comes from the Bayer index alone (bayer.h: 0 G R /
// B G, 1 R G / G B, 2 B G / G R, 3 G B / R G); the greens of both rows share
// the green table or level.  Any other index (4, a monochrome frame) gives
// every sample the first (red) table or level, the value a monochrome
// frame keeps in all three.  Odd widths and heights are handled like any
// other: the last column and row belong to their cell's colours.
#ifndef ZECAM_PIPELINE_RAW_COLOUR_H
#define ZECAM_PIPELINE_RAW_COLOUR_H

#include <cstdint>

#include "pipeline/byte_table_avx2.h"
#include "pipeline/kernel_form.h"

namespace zecam {

// Entries of each of the two tables that let ApplyBayerLuts look up two
// byte samples at once.
constexpr uint32_t kBayerPairEntries = 65536;

// A byte table that is a gain ramp: entry v is min(255, v x gain / 2^(8 +
// shift)), rounded down, for every v (the white-balance tables are).
struct ByteRamp {
  uint32_t gain = 0;  // below 65,536
  int shift = 0;      // 0 to 7
};

// Whether `table` (256 entries) is such a ramp, and which.
bool FindByteRamp(const uint8_t* table, ByteRamp* ramp);

// The look-up of each sample of a Bayer frame through the table of its
// colour, prepared once for any rows of the frame.  Tables have an entry
// for every value of T (256 or 65,536), so any sample indexes inside them.
// Byte samples in the AVX-512 form take 64 samples at a time from tables
// held in registers, in the AVX2 form 64 at a time from tables held as
// parts for byte shuffles (byte_table_avx2.h), or 32 at a time multiplied
// by their gains on rows whose two tables are gain ramps; otherwise, with
// room for pair tables, two at a time through tables built there for the
// frame.
// Every way gives the same samples.
template <typename T>
struct BayerLookUp {
  // Per row parity: the tables of the even and of the odd columns, and the
  // pair table of byte samples (null: none).
  const T* even[2] = {};
  const T* odd[2] = {};
  const uint16_t* pairs[2] = {};
  // Per row parity, the even and the odd columns' tables as the AVX2 form
  // of byte samples reads them.
  ByteTableParts parts[2][2];
  // Per row parity, in the AVX2 form: both tables are gain ramps, the even
  // and the odd columns' ones.
  bool ramps[2] = {};
  ByteRamp ramp[2][2];
  KernelForm form = KernelForm::kPlain;
};

// `form` is the widest the caller allows (kAvx512 or anything narrower);
// `pair_tables`, room for 2 x kBayerPairEntries entries or null, is
// overwritten when the look-up takes pairs.
template <typename T>
BayerLookUp<T> PrepareBayerLookUp(int bayer, const T* red, const T* green, const T* blue,
                                  KernelForm form, uint16_t* pair_tables);

// Frame rows `first` to first + rows - 1 of `width` samples through the
// look-up, from `in` into `out` (which may be `in`): row first + i at
// in + i x width.
template <typename T>
void LookUpBayerRows(const BayerLookUp<T>& look_up, int first, int rows, int width, const T* in,
                     T* out);

// sample = table_of_its_colour[sample] on the whole frame, in place, in the
// widest form up to `form`, through pair tables in `pair_tables` when it
// is given (see BayerLookUp).
template <typename T>
void ApplyBayerLuts(int bayer, const T* red, const T* green, const T* blue, int width, int height,
                    T* raw, uint16_t* pair_tables = nullptr, KernelForm form = KernelForm::kPlain);

// sample = sample - black_of_its_colour when greater, else 0.  `black` is
// red, green, blue.
template <typename T>
void SubtractBayerBlack(int bayer, const T black[3], int width, int height, T* raw);

// sample = sample - black when greater, else 0, for every sample.  With
// `use_vector` the vector form is tried first; every form gives the same
// samples.
template <typename T>
void PL_SubtractBlack(int width, int height, T* raw, T black, bool use_vector);

// One named form, for comparing the forms against each other; false, with
// nothing changed, when the processor lacks that form's instructions.  The
// vector forms do the unaligned head and tail with the scalar rule and the
// aligned middle 16 (SSE2) or 32 (AVX2) bytes at a time.
enum class SubtractForm { kScalar, kSse2, kAvx2 };
template <typename T>
bool PL_SubtractBlackForm(SubtractForm form, int width, int height, T* raw, T black);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_RAW_COLOUR_H
