// The vector forms of the colour kernel for byte images (color_process.h):
// the colour matrix and the per-sample tables of many pixels at a time.
//
// The matrix is computed from its factors in 32-bit lanes (16-bit products
// summed in pairs when every factor fits 16 bits), so the caller uses these
// forms only when no sum can leave that range.  Packing the sums to bytes
// with saturation clamps them to 0..255 as the plain form does.
//
// The AVX2 form takes 32 pixels a step and looks each 256-entry table up
// in registers by sixteen 16-entry shuffles, or by ten when every table
// can be held split (byte_table_avx2.h); a row is processed as far as
// whole steps go, and the plain form does the rest.
//
// The AVX-512 form takes 64 pixels a step, holds each table in four
// registers and looks 64 bytes up with two byte permutes; masked loads and
// stores let it finish the row and never write a fourth sample.
#ifndef ZECAM_PIPELINE_COLOR_MIX_H
#define ZECAM_PIPELINE_COLOR_MIX_H

#include <cstdint>
#include <type_traits>

#include "pipeline/byte_table_avx2.h"
#include "pipeline/kernel_form.h"

namespace zecam {

struct ByteMix {
  int channels = 3;  // 3 or 4; a fourth sample is kept
  bool bgr = false;  // red is the third sample
  // Nine factors with 14 fraction bits, output channel k from input
  // channel j at 3k + j (R, G, B whatever the sample order), or null: the
  // samples are not mixed.
  const int32_t* factors = nullptr;
  // The table of each output sample (256 entries), or null: the mixed
  // values are stored.
  const uint8_t* tables[3] = {};

  // Filled by PrepareByteMix.
  KernelForm form = KernelForm::kAvx2;
  bool pairs = false;  // every factor fits 16 bits
  // The factors as the forms' 32-bit lanes take them: with `pairs`, for
  // output k the words (red, green) at 2k and (blue, 0) at 2k + 1; else the
  // nine factors.
  int32_t laneFactors[9] = {};
  // AVX2: per sample, its table as the look-up reads it, split when
  // `split` (every table can be).
  bool split = false;
  ByteTableParts parts[3];
  ByteTableSplit splits[3];
};

// Whether every sum of the matrix stays inside 32 bits for byte samples:
// the factors' magnitudes times 255.
bool ByteMixFitsLanes(const int32_t factors[9]);

// Prepares `mix` for MixByteRow in `form` (kAvx2 or kAvx512, one the
// processor has) from its factors and tables.
void PrepareByteMix(ByteMix& mix, KernelForm form);

// Where a row's pixels go: back into the row they are read from, or, for
// three-sample pixels, into a row of their own (`to`), through the caches
// or past them (`stream`, `to` on 16 bytes; the caller fences the stores).
// And memory the row's steps ask for meanwhile, a line a step of 32 pixels,
// from `ask` up to `ask_end`: the step is busy computing, so the lines come
// while it does; `ask` is left past the lines asked for.
struct ByteRowTarget {
  uint8_t* to = nullptr;  // null: in place
  bool stream = false;
  const uint8_t* ask = nullptr;
  const uint8_t* ask_end = nullptr;
};

// Processes the first pixels of `row` (`width` pixels) and returns how many
// it did: a multiple of 32 in the AVX2 form (0 when the row is too short
// for one step), the whole row in the AVX-512 form.
int MixByteRow(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target);

// The forms themselves (color_mix_avx2.cpp, color_mix_avx512.cpp).
int MixByteRowAvx2(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target);
int MixByteRowAvx512(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target);

// How a form computes the matrix: not at all, from 16-bit factors in pairs,
// or from 32-bit products.
enum class ByteMatrix { kNone, kPairs, kWide };

// Calls row(channels, bgr, matrix, table), each an std::integral_constant,
// for the case `mix` is, so that each case gets a loop of its own; 0 for a
// mix with nothing to do.
template <typename Row>
int WithByteMixCase(const ByteMix& mix, Row&& row) {
  using Bool = std::integral_constant<bool, true>;
  using NoBool = std::integral_constant<bool, false>;
  const auto with_layout = [&](auto matrix, auto table) -> int {
    using Three = std::integral_constant<int, 3>;
    using Four = std::integral_constant<int, 4>;
    if (mix.channels == 3)
      return mix.bgr ? row(Three{}, Bool{}, matrix, table) : row(Three{}, NoBool{}, matrix, table);
    if (mix.channels == 4)
      return mix.bgr ? row(Four{}, Bool{}, matrix, table) : row(Four{}, NoBool{}, matrix, table);
    return 0;
  };
  using None = std::integral_constant<ByteMatrix, ByteMatrix::kNone>;
  using Pairs = std::integral_constant<ByteMatrix, ByteMatrix::kPairs>;
  using Wide = std::integral_constant<ByteMatrix, ByteMatrix::kWide>;
  const bool table = mix.tables[0] != nullptr;
  if (!mix.factors) return table ? with_layout(None{}, Bool{}) : 0;
  if (mix.pairs) return table ? with_layout(Pairs{}, Bool{}) : with_layout(Pairs{}, NoBool{});
  return table ? with_layout(Wide{}, Bool{}) : with_layout(Wide{}, NoBool{});
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_MIX_H
