// The AVX-512 form of the colour kernel for byte images.
//
// A step takes 64 pixels: byte permutes gather each sample into a plane of
// 64 bytes, the matrix runs on the planes (color_mix_matrix.h, the AVX2
// form's own), the tables are looked up per plane, and permutes spread the
// planes back over the pixels, which are stored into the row they came
// from or, past the caches, into another row in pieces of 16 bytes.

#include "api/processor_features.h"
#include "pipeline/color_mix.h"
#include "pipeline/permute_avx512.h"

ZECAM_AVX512_CODE_BEGIN

#define ZECAM_MIX_INLINE ZECAM_AVX512_INLINE
#include "pipeline/color_mix_matrix.h"

namespace zecam {
namespace {

using namespace avx512;

struct Avx512Ops {
  using V = __m512i;
  static constexpr bool kNarrowEach = false;  // 32 registers
  static ZECAM_MIX_INLINE V Zero() { return _mm512_setzero_si512(); }
  static ZECAM_MIX_INLINE V Splat32(int32_t v) { return _mm512_set1_epi32(v); }
  static ZECAM_MIX_INLINE V UnpackLo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackLo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
  static ZECAM_MIX_INLINE V MultiplyPairs(V a, V b) { return _mm512_madd_epi16(a, b); }
  static ZECAM_MIX_INLINE V Multiply32(V a, V b) { return _mm512_mullo_epi32(a, b); }
  static ZECAM_MIX_INLINE V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
  // Written on a vector type: GCC 12 warns about the shift intrinsic's
  // undefined merge operand.
  static ZECAM_MIX_INLINE V ShiftRight14(V a) {
    typedef int32_t Lanes __attribute__((vector_size(64)));
    return reinterpret_cast<V>(reinterpret_cast<Lanes>(a) >> 14);
  }
  static ZECAM_MIX_INLINE V PackSigned32(V a, V b) { return _mm512_packs_epi32(a, b); }
  static ZECAM_MIX_INLINE V PackUnsigned16(V a, V b) { return _mm512_packus_epi16(a, b); }
};

using Matrix = color_mix::MatrixOn<Avx512Ops>;

// A register of pixels past the caches at `p` (on 16 bytes), in the four
// pieces of 16 bytes that `p` allows.
ZECAM_MIX_INLINE void StreamPixels(uint8_t* p, __m512i v) {
  auto* at = reinterpret_cast<__m128i*>(p);
  _mm_stream_si128(at, _mm512_castsi512_si128(v));
  _mm_stream_si128(at + 1, _mm512_extracti32x4_epi32(v, 1));
  _mm_stream_si128(at + 2, _mm512_extracti32x4_epi32(v, 2));
  _mm_stream_si128(at + 3, _mm512_extracti32x4_epi32(v, 3));
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, bool kTable>
ZECAM_AVX512_FUNCTION int MixRow(const ByteMix& mix, uint8_t* row, int width,
                                 ByteRowTarget& target) {
  uint8_t* const to = target.to ? target.to : row;
  const uint8_t* ask = target.ask;
  constexpr int kRed = kBgr ? 2 : 0, kBlue = 2 - kRed;
  ByteTable table[3];
  if constexpr (kTable)
    for (int s = 0; s < 3; ++s) table[s] = LoadByteTable(mix.tables[s]);
  typename Matrix::Factors factors{};
  if constexpr (kMatrix != ByteMatrix::kNone) factors = Matrix::Load(mix);
  const PlanePermutes<uint8_t, kChannels>& permutes = kPlanePermutes<uint8_t, kChannels>;
  for (int x = 0; x < width; x += 64) {
    uint8_t* p = row + static_cast<size_t>(x) * kChannels;
    const int bytes = (width - x < 64 ? width - x : 64) * kChannels;
    __m512i pixels[kChannels];
    for (int r = 0; r < kChannels; ++r)
      pixels[r] = bytes == 64 * kChannels
                      ? _mm512_loadu_si512(p + 64 * r)
                      : _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64 * r), p + 64 * r);
    __m512i plane[3];
    for (int s = 0; s < 3; ++s) plane[s] = GatherPlane<uint8_t, kChannels>(pixels, s);
    if constexpr (kMatrix != ByteMatrix::kNone) {
      __m512i rgb[3] = {plane[kRed], plane[1], plane[kBlue]};
      Matrix::Mix<kMatrix>(factors, rgb);
      plane[kRed] = rgb[0];
      plane[1] = rgb[1];
      plane[kBlue] = rgb[2];
    }
    if constexpr (kTable)
      for (int s = 0; s < 3; ++s) plane[s] = LookUpBytes(table[s], plane[s]);
    uint8_t* out = to + static_cast<size_t>(x) * kChannels;
    for (int r = 0; r < kChannels; ++r) {
      const __m512i pixels = ScatterPlanes<uint8_t, kChannels>(plane, r);
      if (kChannels == 3 && target.stream && bytes == 64 * kChannels) {
        StreamPixels(out + 64 * r, pixels);
        continue;
      }
      __mmask64 store = FirstBytes(bytes - 64 * r);
      if constexpr (kChannels == 4) store &= permutes.samples[r];
      _mm512_mask_storeu_epi8(out + 64 * r, store, pixels);
    }
    // Two lines a step of 64 pixels: a line per 32 pixels.
    for (int line = 0; line < 2 && ask < target.ask_end; ++line, ask += 64)
      _mm_prefetch(reinterpret_cast<const char*>(ask), _MM_HINT_T0);
  }
  target.ask = ask;
  return width;
}

}  // namespace

int MixByteRowAvx512(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target) {
  return WithByteMixCase(mix, [&](auto channels, auto bgr, auto matrix, auto table) {
    return MixRow<channels(), bgr(), matrix(), table()>(mix, row, width, target);
  });
}

}  // namespace zecam

ZECAM_AVX512_CODE_END
