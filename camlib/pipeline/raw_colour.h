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

namespace zecam {

// Entries of each of the two tables that let ApplyBayerLuts look up two
// byte samples at once.
constexpr uint32_t kBayerPairEntries = 65536;

// sample = table_of_its_colour[sample].  Tables have an entry for every
// value of T (256 or 65,536), so any sample indexes inside them.  Byte
// samples with `pair_tables` (room for 2 x kBayerPairEntries, overwritten)
// are looked up two at a time through tables built there for the frame;
// the result is the same.  16-bit samples take no pair tables.
template <typename T>
void ApplyBayerLuts(int bayer, const T* red, const T* green, const T* blue, int width, int height,
                    T* raw, uint16_t* pair_tables = nullptr);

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
