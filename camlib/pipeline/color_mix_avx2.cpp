// The AVX2 form of the colour kernel for byte images.
//
// A step takes 32 pixels.  Its rows of samples are loaded in 16-byte
// pieces so that each 128-bit lane holds 16 whole pixels (the first lane
// pixels 0 to 15, the second 16 to 31); byte shuffles within the lanes
// gather each sample into a plane of 32 bytes, the matrix runs on the
// planes (color_mix_matrix.h, the AVX-512 form's own; three-sample pixels
// are gathered straight into its 32-bit lanes), the tables are looked up
// per plane, held in parts or split (byte_table_avx2.h), and shuffles
// spread the planes back over the pixels, which are stored in the pieces
// they were loaded from, or into another row, past the caches in the order
// of their addresses.  A step writes only its own pixels' bytes (a fourth
// sample as it was), so its stores never meet a later step's loads half
// way.

#include <immintrin.h>

#include <cstdint>

#include "pipeline/byte_table_avx2.h"
#include "pipeline/color_mix.h"

#define ZECAM_MIX_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "pipeline/color_mix_matrix.h"

namespace zecam {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr bool kNarrowEach = true;  // 16 registers
  static ZECAM_MIX_INLINE V Zero() { return _mm256_setzero_si256(); }
  static ZECAM_MIX_INLINE V Splat32(int32_t v) { return _mm256_set1_epi32(v); }
  static ZECAM_MIX_INLINE V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static ZECAM_MIX_INLINE V MultiplyPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
  static ZECAM_MIX_INLINE V Multiply32(V a, V b) { return _mm256_mullo_epi32(a, b); }
  static ZECAM_MIX_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static ZECAM_MIX_INLINE V ShiftRight14(V a) { return _mm256_srai_epi32(a, 14); }
  static ZECAM_MIX_INLINE V PackSigned32(V a, V b) { return _mm256_packs_epi32(a, b); }
  static ZECAM_MIX_INLINE V PackUnsigned16(V a, V b) { return _mm256_packus_epi16(a, b); }
};

using Matrix = color_mix::MatrixOn<Avx2Ops>;

// The byte shuffles between the kChannels registers of a step's pixels and
// the three planes, the same in both 128-bit lanes (an index with its top
// bit set gives 0).
template <int kChannels>
struct PlaneShuffles {
  // Plane s from pixel register r: pixel i's sample s where register r
  // holds it.
  int8_t gather[3][kChannels][32] = {};
  // Pixel register r from plane s: the bytes of r that hold sample s.
  int8_t scatter[kChannels][3][32] = {};

  constexpr PlaneShuffles() {
    for (int half = 0; half < 32; half += 16)
      for (int i = 0; i < 16; ++i) {
        for (int s = 0; s < 3; ++s)
          for (int r = 0; r < kChannels; ++r) {
            const int at = kChannels * i + s;
            gather[s][r][half + i] = static_cast<int8_t>(at / 16 == r ? at % 16 : -1);
          }
        for (int r = 0; r < kChannels; ++r)
          for (int s = 0; s < 3; ++s) {
            const int at = 16 * r + i;
            scatter[r][s][half + i] =
                static_cast<int8_t>(at % kChannels == s ? at / kChannels : -1);
          }
      }
  }
};
template <int kChannels>
alignas(32) constexpr PlaneShuffles<kChannels> kShuffles{};

// Three-sample pixels: byte p of register r holds sample (r + p) mod 3
// (16 is 1 mod 3), so the three registers hold each sample in bytes of
// their own.  A plane is the three registers blended, each byte from the
// register that holds the sample there, and put in pixel order by one
// shuffle; a register is the three planes each shuffled once into the
// bytes where its sample lies, and blended.
struct TripletShuffles {
  // Blend masks: byte p of register r holds sample s (top bit set).
  int8_t holds[3][3][32] = {};  // [r][s]
  // Plane s from the blended registers: pixel i's sample s.
  int8_t gather[3][32] = {};
  // From plane s: at byte p, the pixel whose sample s lies there in the
  // register that holds s at p.
  int8_t scatter[3][32] = {};

  constexpr TripletShuffles() {
    for (int half = 0; half < 32; half += 16)
      for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 3; ++s) {
          for (int r = 0; r < 3; ++r)
            holds[r][s][half + p] = static_cast<int8_t>((r + p) % 3 == s ? -1 : 0);
          gather[s][half + p] = static_cast<int8_t>((3 * p + s) % 16);
          const int r = (s - p % 3 + 3) % 3;
          scatter[s][half + p] = static_cast<int8_t>((16 * r + p) / 3);
        }
  }
};
alignas(32) constexpr TripletShuffles kTriplets{};

ZECAM_MIX_INLINE __m256i Load(const int8_t (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

ZECAM_MIX_INLINE __m256i Shuffle(__m256i v, const int8_t (&mask)[32]) {
  return _mm256_shuffle_epi8(v, Load(mask));
}

// Three-sample pixels straight into the matrix's 32-bit lanes (MixPairs):
// quarter j of a lane's pixels (pixels 4j to 4j + 3) has its red and green
// in (red, 0, green, 0) and its blue in (blue, 0, 0, 0), gathered from the
// one or two registers of pixels that hold them, one shuffle each.
template <int kRed>
struct TripletLanes {
  // [quarter][register]: red and green, and blue.
  int8_t rg[4][3][32] = {};
  int8_t b[4][3][32] = {};

  constexpr TripletLanes() {
    for (int half = 0; half < 32; half += 16)
      for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 3; ++r)
          for (int byte = 0; byte < 16; ++byte) {
            const int at = 3 * (4 * j + byte / 4), lane = byte % 4;
            // The byte of register r that holds sample s of the pixel.
            const auto from = [&](int s) {
              return static_cast<int8_t>((at + s) / 16 == r ? (at + s) % 16 : -1);
            };
            rg[j][r][half + byte] = lane == 0 ? from(kRed) : lane == 2 ? from(1) : -1;
            b[j][r][half + byte] = lane == 0 ? from(2 - kRed) : -1;
          }
  }
};
template <int kRed>
alignas(32) constexpr TripletLanes<kRed> kTripletLanes{};

// Whether register r holds any of samples `first` and `second` of quarter
// j's pixels.
constexpr bool QuarterReads(int j, int r, int first, int second) {
  for (int m = 0; m < 4; ++m)
    if ((3 * (4 * j + m) + first) / 16 == r || (3 * (4 * j + m) + second) / 16 == r) return true;
  return false;
}

// Quarter kQuarter's lanes of red and green, or of blue.
template <int kRed, bool kBlue, int kQuarter>
ZECAM_MIX_INLINE __m256i GatherQuarter(const __m256i pixels[3]) {
  const TripletLanes<kRed>& t = kTripletLanes<kRed>;
  const int8_t(&masks)[3][32] = kBlue ? t.b[kQuarter] : t.rg[kQuarter];
  constexpr int kFirst = kBlue ? 2 - kRed : kRed, kSecond = kBlue ? 2 - kRed : 1;
  __m256i lanes = _mm256_setzero_si256();
  if constexpr (QuarterReads(kQuarter, 0, kFirst, kSecond))
    lanes = _mm256_or_si256(lanes, Shuffle(pixels[0], masks[0]));
  if constexpr (QuarterReads(kQuarter, 1, kFirst, kSecond))
    lanes = _mm256_or_si256(lanes, Shuffle(pixels[1], masks[1]));
  if constexpr (QuarterReads(kQuarter, 2, kFirst, kSecond))
    lanes = _mm256_or_si256(lanes, Shuffle(pixels[2], masks[2]));
  return lanes;
}

// The three planes of a step's pixel registers, by sample.
template <int kChannels>
ZECAM_MIX_INLINE void GatherPlanes(const __m256i pixels[kChannels], __m256i plane[3]) {
  for (int s = 0; s < 3; ++s) {
    if constexpr (kChannels == 3) {
      const TripletShuffles& t = kTriplets;
      const __m256i held =
          _mm256_blendv_epi8(_mm256_blendv_epi8(pixels[0], pixels[1], Load(t.holds[1][s])),
                             pixels[2], Load(t.holds[2][s]));
      plane[s] = Shuffle(held, t.gather[s]);
    } else {
      const PlaneShuffles<kChannels>& shuffles = kShuffles<kChannels>;
      plane[s] = Shuffle(pixels[0], shuffles.gather[s][0]);
      for (int r = 1; r < kChannels; ++r)
        plane[s] = _mm256_or_si256(plane[s], Shuffle(pixels[r], shuffles.gather[s][r]));
    }
  }
}

// Pixel register r from the planes, by sample (a fourth sample 0).
template <int kChannels>
ZECAM_MIX_INLINE void ScatterPlanes(const __m256i plane[3], __m256i out[kChannels]) {
  if constexpr (kChannels == 3) {
    const TripletShuffles& t = kTriplets;
    __m256i spread[3];
    for (int s = 0; s < 3; ++s) spread[s] = Shuffle(plane[s], t.scatter[s]);
    for (int r = 0; r < 3; ++r)
      out[r] = _mm256_blendv_epi8(_mm256_blendv_epi8(spread[0], spread[1], Load(t.holds[r][1])),
                                  spread[2], Load(t.holds[r][2]));
  } else {
    const PlaneShuffles<kChannels>& shuffles = kShuffles<kChannels>;
    for (int r = 0; r < kChannels; ++r)
      out[r] = _mm256_or_si256(Shuffle(plane[0], shuffles.scatter[r][0]),
                               _mm256_or_si256(Shuffle(plane[1], shuffles.scatter[r][1]),
                                               Shuffle(plane[2], shuffles.scatter[r][2])));
  }
}

// Steps are taken in runs: every step of a run is gathered and mixed into
// planes first, then every step's planes are looked up and stored.  Each
// loop's steps are independent of one another, so they overlap, where one
// step from its load to its store would wait on its own chain.
constexpr int kRunSteps = 8;

template <int kChannels>
ZECAM_MIX_INLINE void LoadPixels(const uint8_t* p, __m256i pixels[kChannels]) {
  for (int r = 0; r < kChannels; ++r)
    pixels[r] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 16 * (kChannels + r)),
                                    reinterpret_cast<const __m128i*>(p + 16 * r));
}

// How the tables are looked up: held in parts, or split.
enum class Tables { kNone, kParts, kSplit };

template <Tables kTables>
ZECAM_MIX_INLINE __m256i LookUp(const ByteMix& mix, int s, __m256i x) {
  if constexpr (kTables == Tables::kSplit) return LookUpSplitBytesAvx2(mix.splits[s], x);
  return LookUpBytesAvx2(mix.parts[s], x);
}

// A step's pixel registers into the pieces they were loaded from, at `p`,
// or past the caches in the order of their addresses.
template <int kChannels>
ZECAM_MIX_INLINE void StorePixels(uint8_t* p, const __m256i out[kChannels], bool stream) {
  if (stream) {
    auto* at = reinterpret_cast<__m128i*>(p);
    for (int r = 0; r < kChannels; ++r) _mm_stream_si128(at + r, _mm256_castsi256_si128(out[r]));
    for (int r = 0; r < kChannels; ++r)
      _mm_stream_si128(at + kChannels + r, _mm256_extracti128_si256(out[r], 1));
    return;
  }
  for (int r = 0; r < kChannels; ++r)
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(p + 16 * (kChannels + r)),
                         reinterpret_cast<__m128i*>(p + 16 * r), out[r]);
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, Tables kTables>
__attribute__((target("avx2"))) int MixSteps(const ByteMix& mix, uint8_t* row, int width,
                                             ByteRowTarget& target) {
  uint8_t* const to = target.to ? target.to : row;
  const uint8_t* ask = target.ask;
  constexpr int kRed = kBgr ? 2 : 0, kBlue = 2 - kRed;
  typename Matrix::Factors factors{};
  if constexpr (kMatrix != ByteMatrix::kNone) factors = Matrix::Load(mix);
  // The fourth sample of four-sample pixels, kept from the loaded bytes.
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  constexpr int kStepBytes = 32 * kChannels;
  const int steps = width / 32;
  __m256i planes[kRunSteps][3];  // in the pixels' sample order
  for (int first = 0; first < steps; first += kRunSteps) {
    const int run = steps - first < kRunSteps ? steps - first : kRunSteps;
    uint8_t* at = row + static_cast<size_t>(first) * kStepBytes;
    for (int i = 0; i < run; ++i) {
      __m256i pixels[kChannels];
      LoadPixels<kChannels>(at + i * kStepBytes, pixels);
      __m256i* sample = planes[i];
      __m256i rgb[3];  // red, green, blue, mixed
      if constexpr (kChannels == 3 && kMatrix == ByteMatrix::kPairs) {
        const __m256i rg[4] = {
            GatherQuarter<kRed, false, 0>(pixels), GatherQuarter<kRed, false, 1>(pixels),
            GatherQuarter<kRed, false, 2>(pixels), GatherQuarter<kRed, false, 3>(pixels)};
        const __m256i b0[4] = {
            GatherQuarter<kRed, true, 0>(pixels), GatherQuarter<kRed, true, 1>(pixels),
            GatherQuarter<kRed, true, 2>(pixels), GatherQuarter<kRed, true, 3>(pixels)};
        Matrix::MixPairs(factors, rg, b0, rgb);
      } else {
        GatherPlanes<kChannels>(pixels, sample);
        if constexpr (kMatrix == ByteMatrix::kNone) {
          continue;
        } else {
          rgb[0] = sample[kRed];
          rgb[1] = sample[1];
          rgb[2] = sample[kBlue];
          Matrix::Mix<kMatrix>(factors, rgb);
        }
      }
      sample[kRed] = rgb[0];
      sample[1] = rgb[1];
      sample[kBlue] = rgb[2];
    }
    for (int i = 0; i < run; ++i) {
      const size_t offset = static_cast<size_t>(first + i) * kStepBytes;
      __m256i sample[3] = {planes[i][0], planes[i][1], planes[i][2]};
      if constexpr (kTables != Tables::kNone) {
        sample[0] = LookUp<kTables>(mix, 0, sample[0]);
        sample[1] = LookUp<kTables>(mix, 1, sample[1]);
        sample[2] = LookUp<kTables>(mix, 2, sample[2]);
      }
      __m256i out[kChannels];
      ScatterPlanes<kChannels>(sample, out);
      if constexpr (kChannels == 4) {
        __m256i pixels[kChannels];
        LoadPixels<kChannels>(row + offset, pixels);
        for (int r = 0; r < kChannels; ++r)
          out[r] = _mm256_or_si256(out[r], _mm256_and_si256(pixels[r], fourth));
      }
      StorePixels<kChannels>(to + offset, out, target.stream);
      if (ask < target.ask_end) {
        _mm_prefetch(reinterpret_cast<const char*>(ask), _MM_HINT_T0);
        ask += 64;
      }
    }
  }
  target.ask = ask;
  return steps * 32;
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, bool kTable>
int MixRow(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target) {
  if constexpr (!kTable)
    return MixSteps<kChannels, kBgr, kMatrix, Tables::kNone>(mix, row, width, target);
  return mix.split ? MixSteps<kChannels, kBgr, kMatrix, Tables::kSplit>(mix, row, width, target)
                   : MixSteps<kChannels, kBgr, kMatrix, Tables::kParts>(mix, row, width, target);
}

}  // namespace

int MixByteRowAvx2(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target) {
  return WithByteMixCase(mix, [&](auto channels, auto bgr, auto matrix, auto table) {
    return MixRow<channels(), bgr(), matrix(), table()>(mix, row, width, target);
  });
}

}  // namespace zecam
