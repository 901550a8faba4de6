// Per-colour table look-up and black subtraction on the raw mosaic; the
// constant black subtraction with its SSE2 and AVX2 forms.
//
// Every pixel is visited exactly once and independently of the others, so
// the frame is walked row by row: each row alternates the two colours of
// its half of the 2 x 2 cell.

#include "pipeline/raw_colour.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "api/startup.h"
#include "pipeline/permute_avx512.h"

namespace zecam {
namespace {

constexpr int kRed = 0, kGreen = 1, kBlue = 2;

// Colours of the even and odd columns of even and odd rows, per Bayer index.
constexpr int kCellColours[4][2][2] = {
    {{kGreen, kRed}, {kBlue, kGreen}},  // 0: G R / B G
    {{kRed, kGreen}, {kGreen, kBlue}},  // 1: R G / G B
    {{kBlue, kGreen}, {kGreen, kRed}},  // 2: B G / G R
    {{kGreen, kBlue}, {kRed, kGreen}},  // 3: G B / R G
};

// The colours of the even and odd columns of row `y`.
struct RowColours {
  int even, odd;
};

RowColours ColoursOfRow(int bayer, int y) {
  if (bayer < 0 || bayer > 3) return {kRed, kRed};
  const int* colours = kCellColours[bayer][y & 1];
  return {colours[0], colours[1]};
}

// Calls row_op(row, y, colours) for every row y of the frame.
template <typename T, typename RowOp>
void ForEachRow(int bayer, int width, int height, T* raw, RowOp&& row_op) {
  if (!raw || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y)
    row_op(raw + static_cast<size_t>(y) * width, y, ColoursOfRow(bayer, y));
}

template <typename T>
void LookUpRow(const T* in, T* out, int width, const T* even, const T* odd) {
  int x = 0;
  for (; x + 3 < width; x += 4) {
    const T a = even[in[x]], b = odd[in[x + 1]], c = even[in[x + 2]], d = odd[in[x + 3]];
    out[x] = a;
    out[x + 1] = b;
    out[x + 2] = c;
    out[x + 3] = d;
  }
  for (; x < width; ++x) out[x] = ((x & 1) ? odd : even)[in[x]];
}

// Byte samples two at a time: the 16-bit word of an even and the following
// odd column indexes a table of their two results.  One look-up instead of
// two roughly halves the time of a frame; building the table costs as much
// as 65,536 pixels.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pairs hold the even column's sample low");

void BuildPairTable(const uint8_t* even, const uint8_t* odd, uint16_t* pairs) {
  for (uint32_t word = 0; word < kBayerPairEntries; ++word)
    pairs[word] = static_cast<uint16_t>(even[word & 0xFF] | odd[word >> 8] << 8);
}

void LookUpRowPairs(const uint8_t* in, uint8_t* out, int width, const uint16_t* pairs,
                    const uint8_t* even, const uint8_t* odd) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    uint16_t words[4];
    std::memcpy(words, in + x, sizeof words);
    for (uint16_t& w : words) w = pairs[w];
    std::memcpy(out + x, words, sizeof words);
  }
  for (; x < width; ++x) out[x] = ((x & 1) ? odd : even)[in[x]];
}

// 64 byte samples a step: both tables looked up for every sample, the odd
// columns' results kept from the odd table.  The row's end takes masked
// loads and stores.
ZECAM_AVX512_FUNCTION void LookUpRowAvx512(const uint8_t* in, uint8_t* out, int width,
                                           const uint8_t* even, const uint8_t* odd) {
  const avx512::ByteTable even_table = avx512::LoadByteTable(even);
  const avx512::ByteTable odd_table = avx512::LoadByteTable(odd);
  constexpr __mmask64 kOddColumns = 0xAAAAAAAAAAAAAAAAull;
  for (int x = 0; x < width; x += 64) {
    const __mmask64 inside = avx512::FirstBytes(width - x);
    const __m512i samples = _mm512_maskz_loadu_epi8(inside, in + x);
    const __m512i looked_up =
        _mm512_mask_blend_epi8(kOddColumns, avx512::LookUpBytes(even_table, samples),
                               avx512::LookUpBytes(odd_table, samples));
    _mm512_mask_storeu_epi8(out + x, inside, looked_up);
  }
}

// 64 byte samples a step: the even and the odd columns are packed into
// registers of their own, each looked up through its table and unpacked
// back into place (the packing and the unpacking keep to 128-bit lanes and
// undo each other).  Returns the samples done, a multiple of 64.
__attribute__((target("avx2"))) int LookUpRowAvx2(const uint8_t* in, uint8_t* out, int width,
                                                  const ByteTableParts& even,
                                                  const ByteTableParts& odd) {
  const __m256i low_bytes = _mm256_set1_epi16(0xFF);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 32));
    const __m256i evens = LookUpBytesAvx2(
        even, _mm256_packus_epi16(_mm256_and_si256(a, low_bytes), _mm256_and_si256(b, low_bytes)));
    const __m256i odds =
        LookUpBytesAvx2(odd, _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_unpacklo_epi8(evens, odds));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32),
                        _mm256_unpackhi_epi8(evens, odds));
  }
  return x;
}

// 32 byte samples a step, each multiplied by the gain of its column's ramp:
// a high-half multiply of the sample moved into the high byte of its word
// gives v x gain / 2^8, and saturation against 255 is the ramp's top.
// Returns the samples done, a multiple of 32.
__attribute__((target("avx2"))) int ScaleRowAvx2(const uint8_t* in, uint8_t* out, int width,
                                                 const ByteRamp& even, const ByteRamp& odd) {
  const __m256i even_gain = _mm256_set1_epi16(static_cast<int16_t>(even.gain));
  const __m256i odd_gain = _mm256_set1_epi16(static_cast<int16_t>(odd.gain));
  const __m128i even_shift = _mm_cvtsi32_si128(even.shift);
  const __m128i odd_shift = _mm_cvtsi32_si128(odd.shift);
  const __m256i top = _mm256_set1_epi16(0xFF), high_bytes = _mm256_set1_epi16(0xFF00);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i evens = _mm256_min_epu16(
        _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(v, 8), even_gain), even_shift), top);
    const __m256i odds = _mm256_min_epu16(
        _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_and_si256(v, high_bytes), odd_gain), odd_shift),
        top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_or_si256(evens, _mm256_slli_epi16(odds, 8)));
  }
  return x;
}

template <typename T>
T SubtractFloor(T sample, T black) {
  return static_cast<T>(sample > black ? sample - black : 0);
}

template <typename T>
void SubtractRun(T* samples, size_t count, T black) {
  for (size_t i = 0; i < count; ++i) samples[i] = SubtractFloor(samples[i], black);
}

// The middle of a run for the vector forms: `blocks` blocks of `Bytes`
// bytes, the first on a `Bytes` boundary, each sample less its minimum with
// the black level (an unsigned saturating subtraction).  Written with vector
// types, it takes the instructions of the form it is inlined into.
template <typename T, size_t Bytes>
[[gnu::always_inline]] inline void SubtractBlocks(T* samples, size_t blocks, T black) {
  typedef T Vector __attribute__((vector_size(Bytes)));
  const Vector b = Vector{} + black;
  for (size_t i = 0; i < blocks; ++i) {
    T* p = samples + i * (Bytes / sizeof(T));
    Vector s;
    std::memcpy(&s, __builtin_assume_aligned(p, Bytes), Bytes);
    s -= s < b ? s : b;
    std::memcpy(__builtin_assume_aligned(p, Bytes), &s, Bytes);
  }
}

template <typename T>
__attribute__((target("sse2"))) void SubtractBlocksSse2(T* samples, size_t blocks, T black) {
  SubtractBlocks<T, 16>(samples, blocks, black);
}

template <typename T>
__attribute__((target("avx2"))) void SubtractBlocksAvx2(T* samples, size_t blocks, T black) {
  SubtractBlocks<T, 32>(samples, blocks, black);
}

// A vector form: the scalar rule up to the first `bytes` boundary and after
// the last whole block, `blocks_op` in between.  A run that never reaches a
// boundary is all scalar.
template <typename T>
void SubtractVector(T* samples, size_t count, T black, size_t bytes,
                    void (*blocks_op)(T*, size_t, T)) {
  const size_t to_boundary = (bytes - reinterpret_cast<uintptr_t>(samples) % bytes) % bytes;
  if (to_boundary % sizeof(T)) {
    SubtractRun(samples, count, black);
    return;
  }
  const size_t head = std::min(to_boundary / sizeof(T), count);
  const size_t step = bytes / sizeof(T);
  const size_t blocks = (count - head) / step;
  SubtractRun(samples, head, black);
  blocks_op(samples + head, blocks, black);
  const size_t end = head + blocks * step;
  SubtractRun(samples + end, count - end, black);
}

}  // namespace

bool FindByteRamp(const uint8_t* table, ByteRamp* ramp) {
  if (table[0] != 0) return false;
  // The least gain that reaches every entry with `shift`, then whether it
  // overshoots none; the finest shift that fits 16 bits first.
  for (int shift = 7; shift >= 0; --shift) {
    const int bits = 8 + shift;
    uint64_t gain = 0;
    for (uint64_t v = 1; v < 256; ++v)
      gain = std::max(gain, ((uint64_t{table[v]} << bits) + v - 1) / v);
    if (gain > 0xFFFF) continue;
    bool exact = true;
    for (uint64_t v = 1; v < 256 && exact; ++v)
      exact = std::min<uint64_t>((((v << 8) * gain) >> 16) >> shift, 255) == table[v];
    if (exact) {
      *ramp = {static_cast<uint32_t>(gain), shift};
      return true;
    }
  }
  return false;
}

template <typename T>
BayerLookUp<T> PrepareBayerLookUp(int bayer, const T* red, const T* green, const T* blue,
                                  KernelForm form, uint16_t* pair_tables) {
  const T* const tables[3] = {red, green, blue};
  BayerLookUp<T> look_up;
  for (int parity = 0; parity < 2; ++parity) {
    const RowColours c = ColoursOfRow(bayer, parity);
    look_up.even[parity] = tables[c.even];
    look_up.odd[parity] = tables[c.odd];
  }
  if constexpr (sizeof(T) == 1) {
    if (form >= KernelForm::kAvx512 && KernelFormAvailable(KernelForm::kAvx512)) {
      look_up.form = KernelForm::kAvx512;
    } else if (form >= KernelForm::kAvx2 && KernelFormAvailable(KernelForm::kAvx2)) {
      look_up.form = KernelForm::kAvx2;
      for (int parity = 0; parity < 2; ++parity) {
        look_up.ramps[parity] = FindByteRamp(look_up.even[parity], &look_up.ramp[parity][0]) &&
                                FindByteRamp(look_up.odd[parity], &look_up.ramp[parity][1]);
        if (look_up.ramps[parity]) continue;
        SplitByteTable(look_up.even[parity], &look_up.parts[parity][0]);
        SplitByteTable(look_up.odd[parity], &look_up.parts[parity][1]);
      }
    } else if (pair_tables) {
      for (int parity = 0; parity < 2; ++parity) {
        uint16_t* pairs = pair_tables + parity * kBayerPairEntries;
        BuildPairTable(look_up.even[parity], look_up.odd[parity], pairs);
        look_up.pairs[parity] = pairs;
      }
    }
  }
  return look_up;
}

template <typename T>
void LookUpBayerRows(const BayerLookUp<T>& look_up, int first, int rows, int width, const T* in,
                     T* out) {
  if (!in || !out || width <= 0) return;
  for (int i = 0; i < rows; ++i) {
    const int parity = (first + i) & 1;
    const T* from = in + static_cast<size_t>(i) * width;
    T* to = out + static_cast<size_t>(i) * width;
    const T* even = look_up.even[parity];
    const T* odd = look_up.odd[parity];
    if constexpr (sizeof(T) == 1) {
      if (look_up.form == KernelForm::kAvx512) {
        LookUpRowAvx512(from, to, width, even, odd);
        continue;
      }
      if (look_up.form == KernelForm::kAvx2) {
        const int done = look_up.ramps[parity]
                             ? ScaleRowAvx2(from, to, width, look_up.ramp[parity][0],
                                            look_up.ramp[parity][1])
                             : LookUpRowAvx2(from, to, width, look_up.parts[parity][0],
                                             look_up.parts[parity][1]);
        LookUpRow(from + done, to + done, width - done, even, odd);
        continue;
      }
      if (look_up.pairs[parity]) {
        LookUpRowPairs(from, to, width, look_up.pairs[parity], even, odd);
        continue;
      }
    }
    LookUpRow(from, to, width, even, odd);
  }
}

template <typename T>
void ApplyBayerLuts(int bayer, const T* red, const T* green, const T* blue, int width, int height,
                    T* raw, uint16_t* pair_tables, KernelForm form) {
  if (!raw || width <= 0 || height <= 0) return;
  const BayerLookUp<T> look_up = PrepareBayerLookUp(bayer, red, green, blue, form, pair_tables);
  LookUpBayerRows(look_up, 0, height, width, raw, raw);
}

template <typename T>
void SubtractBayerBlack(int bayer, const T black[3], int width, int height, T* raw) {
  ForEachRow(bayer, width, height, raw, [&](T* row, int, RowColours c) {
    const T b_even = black[c.even], b_odd = black[c.odd];
    int x = 0;
    for (; x + 1 < width; x += 2) {
      row[x] = SubtractFloor(row[x], b_even);
      row[x + 1] = SubtractFloor(row[x + 1], b_odd);
    }
    if (x < width) row[x] = SubtractFloor(row[x], b_even);
  });
}

template <typename T>
bool PL_SubtractBlackForm(SubtractForm form, int width, int height, T* raw, T black) {
  if (form == SubtractForm::kAvx2 && !Startup().avx2) return false;
  if (!raw || width <= 0 || height <= 0) return true;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (form) {
    case SubtractForm::kScalar:
      SubtractRun(raw, count, black);
      break;
    case SubtractForm::kSse2:
      SubtractVector(raw, count, black, 16, SubtractBlocksSse2<T>);
      break;
    case SubtractForm::kAvx2:
      SubtractVector(raw, count, black, 32, SubtractBlocksAvx2<T>);
      break;
  }
  return true;
}

template <typename T>
void PL_SubtractBlack(int width, int height, T* raw, T black, bool use_vector) {
  if (FastestKernelForm(use_vector) >= KernelForm::kAvx2 &&
      PL_SubtractBlackForm(SubtractForm::kAvx2, width, height, raw, black))
    return;
  if (use_vector && KernelFormAllowed(KernelForm::kSse41) &&
      PL_SubtractBlackForm(SubtractForm::kSse2, width, height, raw, black))
    return;
  PL_SubtractBlackForm(SubtractForm::kScalar, width, height, raw, black);
}

#define ZECAM_INSTANTIATE_RAW_COLOUR(T)                                                        \
  template BayerLookUp<T> PrepareBayerLookUp<T>(int, const T*, const T*, const T*, KernelForm, \
                                                uint16_t*);                                    \
  template void LookUpBayerRows<T>(const BayerLookUp<T>&, int, int, int, const T*, T*);   \
  template void ApplyBayerLuts<T>(int, const T*, const T*, const T*, int, int, T*, uint16_t*,  \
                                  KernelForm);                                                 \
  template void SubtractBayerBlack<T>(int, const T*, int, int, T*);                            \
  template void PL_SubtractBlack<T>(int, int, T*, T, bool);                                    \
  template bool PL_SubtractBlackForm<T>(SubtractForm, int, int, T*, T);
ZECAM_INSTANTIATE_RAW_COLOUR(uint8_t)
ZECAM_INSTANTIATE_RAW_COLOUR(uint16_t)
#undef ZECAM_INSTANTIATE_RAW_COLOUR

}  // namespace zecam
