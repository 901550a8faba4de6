// Integer lanes for the vector forms of the demosaic kernels.
//
// A kernel's formulas are written once, as templates over an operation set
// `L` with a value type `L::V`: `PlainOps` computes one pixel in `int`, and
// `Lanes<T, kBytes>` computes a vector of kBytes bytes of pixels with the
// compiler's generic vector types.  The same source therefore gives the
// plain form and, expanded inside functions built for SSE4.1, AVX2 or
// AVX-512, the vector forms.  Every helper is always inlined, so that a vector value
// never crosses a call between code built for different processors.
//
// A lane is twice as wide as a sample (16 bits for 8-bit samples, 32 for
// 16-bit ones), which holds every sum and difference the kernels form; a
// kernel may take 16-bit lanes for 16-bit samples of at most 12 bits, whose
// sums of up to five samples still fit.  Divisions that the formulas
// truncate towards zero are done in floating point where the divisor
// varies, exact for the kernels' operands so that the vector forms give
// the plain form's integers:
//  - by a small count n (1 to 8) of a sum below 2^20: the sum times the
//    float 1/n.  Each such reciprocal is rounded up or exact, so a whole
//    quotient is never rounded below itself, and the rounding errors (below
//    2^-4) stay under the 1/8 that separates any other quotient from the
//    next integer.
//  - of a product of two differences of samples by a third: float in
//    16-bit lanes, double in 32-bit ones, where the product is exact (for
//    12-bit samples below 2^24) and half a unit in the last place of the
//    quotient (for 12-bit samples below 2^12, so at most 2^-13) is less
//    than 1/divisor, the least distance of an inexact quotient from an
//    integer; a sum of two differences times 1 by 4 is exact alike.
// Sums of squares of Cb, Cr differences (PairLanes) and the integer parts
// of their roots are exact in the same way; the colour-space conversion
// of the homogeneity-directed kernel runs the plain form's double
// operations lane by lane for 16-bit samples, and for 8-bit ones only where
// its fixed-point sum lies too near a whole number to give the same integer
// (demosaic_ahd.cpp).
#ifndef ZECAM_PIPELINE_SAMPLE_LANES_H
#define ZECAM_PIPELINE_SAMPLE_LANES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"

#define ZECAM_LANES_INLINE __attribute__((always_inline)) inline
// The same for a lambda, after its parameter list.
#define ZECAM_LANES_INLINE_LAMBDA __attribute__((always_inline))

namespace zecam::lanes {

// Operations shared by plain integers and lane vectors: on vectors the
// comparisons give lane masks and the choice is made per lane.
// A choice of whole registers of 64 bytes is spelt in bits: GCC 12 expands
// `mask ? yes : no` of such vectors lane by lane when the mask is not a
// comparison written in place, and makes one masked blend of the bits.
template <typename V>
ZECAM_LANES_INLINE V Select(decltype(V{} < V{}) condition, V yes, V no) {
  if constexpr (sizeof(V) == 64) {
    const V mask = reinterpret_cast<V>(condition);
    return (yes & mask) | (no & ~mask);
  } else {
    return condition ? yes : no;
  }
}
// a < b as a lane mask (a bool for one pixel), for masks that are
// combined by & or | before a Select: GCC 12 expands such a combination of
// 64-byte comparisons lane by lane when it is written outside a function
// built for AVX-512, so on those vectors the mask is the sign of a - b,
// which needs a - b to fit a lane (differences of sums of samples do).
template <typename V>
ZECAM_LANES_INLINE auto Less(V a, V b) {
  if constexpr (sizeof(V) == 64) {
    return (a - b) >> (8 * sizeof(a[0]) - 1);
  } else {
    return a < b;
  }
}
template <typename V>
ZECAM_LANES_INLINE V Min(V a, V b) {
  return a < b ? a : b;
}
template <typename V>
ZECAM_LANES_INLINE V Max(V a, V b) {
  return a < b ? b : a;
}
template <typename V>
ZECAM_LANES_INLINE V Abs(V a) {
  return a < 0 ? -a : a;
}
// 0 below 0, `max` above it.
template <typename V>
ZECAM_LANES_INLINE V Clamp(V a, V max) {
  return Min(Max(a, V{}), max);
}

// One pixel at a time.
struct PlainOps {
  using V = int;
  static constexpr int kCount = 1;
  static constexpr bool kPackedPairs = false;
  static V Splat(int v) { return v; }
  // a / n for a count n of 1 to 8, truncated towards zero.
  static V Divisor(V n) { return n; }
  static V Div(V a, V n) { return a / n; }
  // a x b / d with the product in 64 bits, truncated towards zero.
  static V MulDiv(V a, V b, V d) { return static_cast<int>(static_cast<int64_t>(a) * b / d); }
  // Whether a and b have opposite signs, neither 0.
  static bool Opposite(V a, V b) { return static_cast<int64_t>(a) * b < 0; }
  template <typename T>
  static V Load(const T* p) {
    return *p;
  }
  template <typename T>
  static void Store(V v, T* p) {
    *p = static_cast<T>(v);
  }
};

// The lane of samples of type T: twice as wide.
template <typename T>
using WideLane = std::conditional_t<sizeof(T) == 1, int16_t, int32_t>;

// kBytes / sizeof(Lane) pixels at a time from samples of type T, in lanes
// twice as wide, or (kSameWidth) 16-bit samples of at most 12 bits in
// 16-bit lanes: every sum the kernels form (of up to five samples, with
// small factors) still fits, and the products of two differences of such
// samples stay below 2^24, exact in floats as those of 8-bit ones are.
template <typename T, int kBytes, typename LaneType = WideLane<T>>
struct Lanes {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>);
  using Lane = LaneType;
  static constexpr bool kSameWidth = sizeof(Lane) == sizeof(T);
  static_assert(sizeof(Lane) == 2 * sizeof(T) ||
                (std::is_same_v<T, uint16_t> && std::is_same_v<Lane, int16_t>));
  using Bits = std::make_unsigned_t<Lane>;
  // Element types spelt through T: GCC rejects __builtin_convertvector
  // between template-sized vectors whose element type does not depend on a
  // template parameter.
  using Int32 = std::conditional_t<sizeof(T) == 1, int32_t, int32_t>;
  using Float = std::conditional_t<sizeof(T) == 1, float, float>;
  using Double = std::conditional_t<sizeof(T) == 1, double, double>;
  static constexpr int kCount = kBytes / static_cast<int>(sizeof(Lane));
  static constexpr int kSampleBits = 8 * static_cast<int>(sizeof(T));

  typedef Lane V __attribute__((vector_size(kBytes)));
  typedef Bits U __attribute__((vector_size(kBytes)));
  typedef T Samples __attribute__((vector_size(kCount * sizeof(T))));
  typedef Int32 I32 __attribute__((vector_size(kCount * 4)));
  typedef Float F __attribute__((vector_size(kCount * 4)));

  static ZECAM_LANES_INLINE V Splat(int v) { return V{} + static_cast<Lane>(v); }

  static ZECAM_LANES_INLINE F Divisor(V n) {
    return 1.0f / __builtin_convertvector(__builtin_convertvector(n, I32), F);
  }
  static ZECAM_LANES_INLINE V Div(V a, F reciprocal) {
    const F quotient = __builtin_convertvector(__builtin_convertvector(a, I32), F) * reciprocal;
    return __builtin_convertvector(__builtin_convertvector(quotient, I32), V);
  }
  static ZECAM_LANES_INLINE V MulDiv(V a, V b, V d) {
    if constexpr (sizeof(Lane) == 2 && kBytes >= 32) {
      // 16-bit lanes: the products' low and high halves from two
      // multiplies, joined into 32-bit lanes by the unpacks of each
      // 16-byte piece, whose order the pack of the quotients undoes; the
      // divisors sign-extended by the same unpacks with their signs.  The
      // low halves come from unsigned lanes, which wrap where signed ones
      // would overflow.
      const V low = reinterpret_cast<V>(reinterpret_cast<U>(a) * reinterpret_cast<U>(b));
      const V high = MultiplyHigh(a, b), sign = d >> 15;
      const Pair first = Quotient(UnpackLow(low, high), UnpackLow(d, sign));
      const Pair second = Quotient(UnpackHigh(low, high), UnpackHigh(d, sign));
      return PackPairs(first, second);
    } else if constexpr (sizeof(Lane) == 4) {
      // In doubles one register at a time: GCC 12 fails to build the
      // unoptimised form of two-register double vectors inside a function
      // built for AVX-512.
      DoublePart product[kDoubleParts], factor[kDoubleParts], divisor[kDoubleParts];
      ToDoubles(a, product);
      ToDoubles(b, factor);
      ToDoubles(d, divisor);
      for (int p = 0; p < kDoubleParts; ++p) product[p] = product[p] * factor[p] / divisor[p];
      return FromDoubles(product);
    } else {
      // Through 32-bit integers, which the processors convert to and from
      // floating point directly.
      const auto real = [](V v) ZECAM_LANES_INLINE_LAMBDA {
        return __builtin_convertvector(__builtin_convertvector(v, I32), F);
      };
      return __builtin_convertvector(__builtin_convertvector(real(a) * real(b) / real(d), I32), V);
    }
  }

  // Whether lanes a and b have opposite signs, neither 0, as a lane mask.
  // In 16-bit lanes the high half of their product, one multiply, says it.
  static ZECAM_LANES_INLINE V Opposite(V a, V b) {
#if !defined(__clang__)
    if constexpr (sizeof(Lane) == 2 && kBytes >= 32) {
      V high;
      asm("vpmulhw %2, %1, %0" : "=v"(high) : "v"(a), "v"(b));
      return high >> 15;
    }
#endif
    return reinterpret_cast<V>(Less(Min(a, b), V{}) & Less(V{}, Max(a, b)));
  }
  // The lanes as doubles, in kDoubleParts vectors of one register each
  // (comparisons of wider vectors would go element by element).
  static constexpr int kDoublesPerPart = kBytes / 8;
  static constexpr int kDoubleParts = kCount / kDoublesPerPart;
  typedef Double DoublePart __attribute__((vector_size(kBytes)));
  typedef Int32 Int32Part __attribute__((vector_size(kDoublesPerPart * 4)));

  static ZECAM_LANES_INLINE void ToDoubles(V v, DoublePart parts[kDoubleParts]) {
    const I32 wide = __builtin_convertvector(v, I32);
    Split(wide, parts, std::make_index_sequence<kDoubleParts>{});
  }
  // Samples p[0] to p[kCount - 1] as doubles.
  static ZECAM_LANES_INLINE void LoadDoubles(const T* p, DoublePart parts[kDoubleParts]) {
    for (int part = 0; part < kDoubleParts; ++part)
      parts[part] = WidenToDoubles(p + part * kDoublesPerPart);
  }
  // The parts truncated towards zero and clamped to 0 and `max` (at most
  // the sample maximum), as kCount samples.
  static ZECAM_LANES_INLINE Samples DoublesToSamples(const DoublePart parts[kDoubleParts],
                                                     Lane max) {
#if !defined(__clang__)
    if constexpr (kBytes == 32) {
      // Truncated into 32-bit halves of registers, then packed with
      // saturation at 0 and the sample maximum, which for 8-bit samples is
      // `max`: the packs keep the order within a 16-byte register.
      typedef Int32 Quad __attribute__((vector_size(16)));
      Quad whole[kDoubleParts];
      for (int part = 0; part < kDoubleParts; ++part)
        whole[part] = __builtin_convertvector(parts[part], Quad);
      Samples samples;
      if constexpr (sizeof(T) == 1) {
        Quad low = whole[0], high = whole[2];
        asm("vpackssdw %2, %1, %0" : "=x"(low) : "x"(whole[0]), "x"(whole[1]));
        asm("vpackssdw %2, %1, %0" : "=x"(high) : "x"(whole[2]), "x"(whole[3]));
        asm("vpackuswb %2, %1, %0" : "=x"(samples) : "x"(low), "x"(high));
      } else {
        asm("vpackusdw %2, %1, %0" : "=x"(samples) : "x"(whole[0]), "x"(whole[1]));
        const Samples largest = Samples{} + static_cast<T>(max);
        samples = samples < largest ? samples : largest;
      }
      return samples;
    }
#endif
    return __builtin_convertvector(Clamp(FromDoubles(parts), Splat(max)), Samples);
  }
  // Truncated towards zero; the values must fit a lane.  The parts are
  // joined in registers: loading a vector written by several smaller
  // stores would stall.
  static ZECAM_LANES_INLINE V FromDoubles(const DoublePart parts[kDoubleParts]) {
    Int32Part whole[kDoubleParts];
    for (int p = 0; p < kDoubleParts; ++p) whole[p] = __builtin_convertvector(parts[p], Int32Part);
    return __builtin_convertvector(Join(whole, std::make_index_sequence<kDoubleParts>{}), V);
  }

  // Samples p[0], p[1], ..., p[kCount - 1].  GCC 12 widens a register
  // of samples into two a half at a time, so its wide forms spell the one
  // instruction that loads and widens them.
  static ZECAM_LANES_INLINE V Load(const T* p) {
    if constexpr (kSameWidth) {
      V v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
#if !defined(__clang__)
    if constexpr (kBytes >= 32) {
      typedef T Aliased __attribute__((vector_size(kBytes / 2), may_alias));
      V v;
      if constexpr (sizeof(T) == 1) {
        asm("vpmovzxbw %1, %0" : "=v"(v) : "m"(*reinterpret_cast<const Aliased*>(p)));
      } else {
        asm("vpmovzxwd %1, %0" : "=v"(v) : "m"(*reinterpret_cast<const Aliased*>(p)));
      }
      return v;
    }
#endif
    Samples s;
    std::memcpy(&s, p, sizeof s);
    return __builtin_convertvector(s, V);
  }
  // Every other sample: p[0], p[2], ..., p[2 (kCount - 1)] (reads 2 kCount
  // samples).
  static ZECAM_LANES_INLINE V LoadEven(const T* p) {
    static_assert(!kSameWidth);
    U u;
    std::memcpy(&u, p, sizeof u);
    return reinterpret_cast<V>(u & static_cast<Bits>((1u << kSampleBits) - 1));
  }
  // Every other sample into two vectors: even[k] = p[2k], odd[k] = p[2k + 1]
  // (reads 2 kCount samples).
  static ZECAM_LANES_INLINE void LoadPairs(const T* p, V* even, V* odd) {
    if constexpr (kSameWidth) {
      V first, second;
      std::memcpy(&first, p, sizeof first);
      std::memcpy(&second, p + kCount, sizeof second);
      *even = EveryOther<0>(first, second, std::make_index_sequence<kCount>{});
      *odd = EveryOther<1>(first, second, std::make_index_sequence<kCount>{});
    } else {
      U u;
      std::memcpy(&u, p, sizeof u);
      *even = reinterpret_cast<V>(u & static_cast<Bits>((1u << kSampleBits) - 1));
      *odd = reinterpret_cast<V>(u >> kSampleBits);
    }
  }
  static ZECAM_LANES_INLINE V LoadLanes(const Lane* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static ZECAM_LANES_INLINE void StoreLanes(V v, Lane* p) { std::memcpy(p, &v, sizeof v); }
  static ZECAM_LANES_INLINE V LoadInt32(const int32_t* p) {
    I32 i;
    std::memcpy(&i, p, sizeof i);
    return __builtin_convertvector(i, V);
  }
  // Lanes holding values 0 to the sample maximum back into samples.
  static ZECAM_LANES_INLINE void Store(V v, T* p) {
    const Samples s = __builtin_convertvector(v, Samples);
    std::memcpy(p, &s, sizeof s);
  }
  // Samples in column order, one register: 2 kCount of them, or with
  // kSameWidth kCount, in kPixelRegisters registers.
  typedef T Pixels __attribute__((vector_size(kBytes)));
  static constexpr int kPixelRegisters = kSameWidth ? 2 : 1;
  // Two vectors of samples at even and odd offsets back into 2 kCount
  // samples in order, register kRegister of kPixelRegisters:
  // pixels[2k] = even[k], pixels[2k + 1] = odd[k].
  template <int kRegister = 0>
  static ZECAM_LANES_INLINE Pixels Pairs(V even, V odd) {
    if constexpr (kSameWidth) {
      return reinterpret_cast<Pixels>(
          PixelsOf<kRegister>(even, odd, std::make_index_sequence<kCount>{}));
    } else if constexpr (kBytes == 64) {
      // One byte or word permute of the two registers.
      return Alternate(reinterpret_cast<Pixels>(even), reinterpret_cast<Pixels>(odd),
                       std::make_index_sequence<2 * kCount>{});
    } else {
      return reinterpret_cast<Pixels>(reinterpret_cast<U>(even) |
                                      (reinterpret_cast<U>(odd) << kSampleBits));
    }
  }

  // 8-bit samples of the wide forms are also stored through PackedPairs.
  // Not under clang, whose width check of the packing instruction's
  // operands comes before inlining; false there through T, so that the
  // check in PackedPairs waits for a use.
#if defined(__clang__)
  static constexpr bool kPackedPairs = sizeof(T) == 0;
#else
  static constexpr bool kPackedPairs = sizeof(T) == 1 && kBytes >= 32;
#endif
  // The lanes of `first` and of `second`, of any value, saturated to 0 and
  // 255 and packed as the processors pack them: each 16-byte piece holds
  // lanes 8k to 8k + 7 of `first`, then the same of `second`.  With
  // first and second the even and odd pixels, StorePackedChannels puts
  // them in order, so that one instruction both clamps and pairs them.
  static ZECAM_LANES_INLINE Pixels PackedPairs(V first, V second) {
    static_assert(kPackedPairs);
    Pixels packed;
    asm("vpackuswb %2, %1, %0" : "=v"(packed) : "v"(first), "v"(second));
    return packed;
  }

  // Pairs of 16-bit lanes as one 32-bit lane.
  typedef Int32 Pair __attribute__((vector_size(kBytes)));

  // a[2k] b[2k] + a[2k + 1] b[2k + 1] in lane k, for 8-bit samples: the
  // processors' pairwise multiply-add of 16-bit lanes, which generic
  // vectors cannot spell.  The 16-byte form is built for SSE4.1 and takes
  // the instruction's SSE2 encoding, the wider ones the AVX2 and AVX-512
  // encodings.
  static ZECAM_LANES_INLINE Pair MultiplyPairs(V a, V b) {
#if defined(__clang__)
    // Clang checks the operand's width against the enclosing function's own
    // instruction sets, before it is inlined into a wide form, so it spells
    // the same sums with each 16-bit lane sign-extended in place (the
    // products are small, see the top of this file): the fuzz builds use it.
    const Pair pairs_a = reinterpret_cast<Pair>(a), pairs_b = reinterpret_cast<Pair>(b);
    return ((pairs_a << 16) >> 16) * ((pairs_b << 16) >> 16) + (pairs_a >> 16) * (pairs_b >> 16);
#else
    static_assert(sizeof(Lane) == 2);
    Pair sum;
    if constexpr (kBytes == 16) {
      sum = reinterpret_cast<Pair>(a);
      asm("pmaddwd %1, %0" : "+x"(sum) : "x"(b));
    } else {
      asm("vpmaddwd %2, %1, %0" : "=v"(sum) : "v"(a), "v"(b));
    }
    return sum;
#endif
  }

 private:
  typedef Float PairReal __attribute__((vector_size(kBytes)));

  // kDoublesPerPart samples from p as doubles.  GCC 12 widens vectors of
  // fewer than 16 bytes one element at a time and converts 32-bit integers
  // into a register of doubles a half at a time, so its wide forms spell
  // the two instructions that do it.
  static ZECAM_LANES_INLINE DoublePart WidenToDoubles(const T* p) {
    typedef T Few __attribute__((vector_size(kDoublesPerPart * sizeof(T)), may_alias));
#if !defined(__clang__)
    if constexpr (kBytes >= 32) {
      // Each sample widened to 64 bits below the exponent of 2^52, then
      // that power subtracted: the sample exactly, in the processors'
      // adders rather than their slower integer conversion.
      typedef uint64_t Bits64 __attribute__((vector_size(kBytes)));
      Bits64 wide;
      if constexpr (sizeof(T) == 1) {
        asm("vpmovzxbq %1, %0" : "=v"(wide) : "m"(*reinterpret_cast<const Few*>(p)));
      } else {
        asm("vpmovzxwq %1, %0" : "=v"(wide) : "m"(*reinterpret_cast<const Few*>(p)));
      }
      constexpr uint64_t kTwoTo52 = 0x4330000000000000;
      return reinterpret_cast<DoublePart>(wide | kTwoTo52) - 4503599627370496.0;
    }
#endif
    Few few;
    std::memcpy(&few, p, sizeof few);
    return __builtin_convertvector(__builtin_convertvector(few, Int32Part), DoublePart);
  }

  // The high halves of the 32-bit products of 16-bit lanes.
  static ZECAM_LANES_INLINE V MultiplyHigh(V a, V b) {
#if defined(__clang__)
    return __builtin_convertvector(
        (__builtin_convertvector(a, I32) * __builtin_convertvector(b, I32)) >> 16, V);
#else
    V high;
    asm("vpmulhw %2, %1, %0" : "=v"(high) : "v"(a), "v"(b));
    return high;
#endif
  }
  // Lanes 0 to 3 (UnpackLow) or 4 to 7 (UnpackHigh) of each 16-byte piece
  // of `low` and `high`, alternately: 32-bit lanes of low halves `low`.
  static ZECAM_LANES_INLINE Pair UnpackLow(V low, V high) {
    return reinterpret_cast<Pair>(Unpack<0>(low, high, std::make_index_sequence<kCount>{}));
  }
  static ZECAM_LANES_INLINE Pair UnpackHigh(V low, V high) {
    return reinterpret_cast<Pair>(Unpack<4>(low, high, std::make_index_sequence<kCount>{}));
  }
  template <int kFrom, size_t... kIndex>
  static ZECAM_LANES_INLINE V Unpack(V low, V high, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(
        low, high, (kIndex / 8 * 8 + kFrom + kIndex % 8 / 2 + (kIndex % 2 ? kCount : 0))...);
  }
  // 32-bit lanes that fit 16 bits back into 16-bit lanes, each 16-byte
  // piece the piece of `first`, then that of `second`: the order the
  // unpacks took them in.
  static ZECAM_LANES_INLINE V PackPairs(Pair first, Pair second) {
#if defined(__clang__)
    return Packed(reinterpret_cast<V>(first), reinterpret_cast<V>(second),
                  std::make_index_sequence<kCount>{});
#else
    V packed;
    asm("vpackssdw %2, %1, %0" : "=v"(packed) : "v"(first), "v"(second));
    return packed;
#endif
  }
  template <size_t... kIndex>
  static ZECAM_LANES_INLINE V Packed(V first, V second, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(
        first, second, (kIndex / 8 * 8 + kIndex % 8 % 4 * 2 + (kIndex % 8 < 4 ? 0 : kCount))...);
  }
  // Products of two 8-bit differences and divisors are exact in float, and
  // so is the truncated quotient (see the top of this file).
  static ZECAM_LANES_INLINE Pair Quotient(Pair product, Pair divisor) {
    return __builtin_convertvector(
        __builtin_convertvector(product, PairReal) / __builtin_convertvector(divisor, PairReal),
        Pair);
  }
  // Elements kFirst, kFirst + 2, ... of the two registers a, b side by
  // side.
  template <int kFirst, size_t... kIndex>
  static ZECAM_LANES_INLINE V EveryOther(V a, V b, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(a, b, (2 * kIndex + kFirst)...);
  }
  // Pixels kRegister kCount .. (kRegister + 1) kCount - 1 of the
  // alternation of `even` and `odd`.
  template <int kRegister, size_t... kIndex>
  static ZECAM_LANES_INLINE V PixelsOf(V even, V odd, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(
        even, odd,
        (((kRegister * kCount + kIndex) % 2 ? kCount : 0) + (kRegister * kCount + kIndex) / 2)...);
  }
  // Samples 0, 2, 4, ... of `even` and of `odd` (the low halves of their
  // lanes) alternately.
  template <size_t... kIndex>
  static ZECAM_LANES_INLINE Pixels Alternate(Pixels even, Pixels odd,
                                             std::index_sequence<kIndex...>) {
    constexpr int n = sizeof...(kIndex);
    return __builtin_shufflevector(even, odd, (kIndex % 2 == 0 ? kIndex : n + kIndex - 1)...);
  }
  // Lanes p n .. p n + n - 1 of a vector of kCount lanes, n = kDoublesPerPart.
  template <size_t... kPart>
  static ZECAM_LANES_INLINE void Split(I32 wide, DoublePart parts[],
                                       std::index_sequence<kPart...>) {
    ((parts[kPart] = __builtin_convertvector(
          Lanes_<kPart>(wide, std::make_index_sequence<kDoublesPerPart>{}), DoublePart)),
     ...);
  }
  template <size_t kPart, size_t... kIndex>
  static ZECAM_LANES_INLINE Int32Part Lanes_(I32 wide, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(wide, wide, (kPart * kDoublesPerPart + kIndex)...);
  }
  // The parts side by side, joined pairwise.
  template <size_t... kPart>
  static ZECAM_LANES_INLINE I32 Join(const Int32Part parts[], std::index_sequence<kPart...>) {
    if constexpr (sizeof...(kPart) == 1) {
      return parts[0];
    } else if constexpr (sizeof...(kPart) == 2) {
      return Concat(parts[0], parts[1], std::make_index_sequence<2 * kDoublesPerPart>{});
    } else {
      static_assert(sizeof...(kPart) == 4);
      typedef Int32 Half __attribute__((vector_size(2 * kDoublesPerPart * 4)));
      const Half low = Concat(parts[0], parts[1], std::make_index_sequence<2 * kDoublesPerPart>{});
      const Half high = Concat(parts[2], parts[3], std::make_index_sequence<2 * kDoublesPerPart>{});
      return Concat(low, high, std::make_index_sequence<4 * kDoublesPerPart>{});
    }
  }
  template <typename W, size_t... kIndex>
  static ZECAM_LANES_INLINE auto Concat(W a, W b, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(a, b, kIndex...);
  }
};

// Sums of the two squares of the differences of two sample pairs, a pair
// being two adjacent samples (a pixel's Cb and Cr): up to 2 x 65535^2.
// One pixel at a time they are 64-bit integers.  For the kCount pixels of
// a vector of Lanes<T, kBytes> they come in kParts = 2 registers of
// kCount / 2 lanes, the first for pixels 0 to kCount / 2 - 1: for 8-bit
// samples 32-bit integers, each the pairwise multiply-add of a pair's two
// 16-bit differences; for 16-bit samples doubles, which hold them
// exactly.  Their integer square roots, squares and comparisons; a
// comparison gives a mask in the sample lanes (Narrow).
struct PlainPairOps {
  using Q = int64_t;
  struct Sums {
    Q part[1];
  };
  static constexpr int kParts = 1;
  template <typename T>
  static Sums Distance(const T* a, const T* b) {
    const Q first = a[0] - b[0], second = a[1] - b[1];
    return {{first * first + second * second}};
  }
  // The integer part of the square root, at most 65535.
  static Q SqrtFloor(Q m) {
    const double root = __builtin_sqrt(static_cast<double>(m));
    return static_cast<Q>(root < 65535.0 ? root : 65535.0);
  }
  static bool Narrow(const bool masks[1]) { return masks[0]; }
};

template <typename T, int kBytes>
struct PairLanes {
  using Narrow_ = Lanes<T, kBytes>;
  using V = typename Narrow_::V;
  static constexpr int kParts = 2;
  using Elem = std::conditional_t<sizeof(T) == 1, int32_t, double>;
  static constexpr int kPartCount = Narrow_::kCount / 2;
  typedef Elem Q __attribute__((vector_size(kBytes)));
  using Mask = decltype(Q{} < Q{});
  struct Sums {
    Q part[kParts];
  };

  // The sums of kCount pixels whose pairs start at a and b (reads 2 kCount
  // samples from each).
  static ZECAM_LANES_INLINE Sums Distance(const T* a, const T* b) {
    Sums sums;
    if constexpr (sizeof(T) == 1) {
      for (int p = 0; p < kParts; ++p) {
        const V difference =
            Narrow_::Load(a + p * Narrow_::kCount) - Narrow_::Load(b + p * Narrow_::kCount);
        sums.part[p] = reinterpret_cast<Q>(Narrow_::MultiplyPairs(difference, difference));
      }
    } else {
      V first_a, second_a, first_b, second_b;
      Narrow_::LoadPairs(a, &first_a, &second_a);
      Narrow_::LoadPairs(b, &first_b, &second_b);
      typename Narrow_::DoublePart first[kParts], second[kParts];
      Narrow_::ToDoubles(first_a - first_b, first);
      Narrow_::ToDoubles(second_a - second_b, second);
      for (int p = 0; p < kParts; ++p) sums.part[p] = first[p] * first[p] + second[p] * second[p];
    }
    return sums;
  }
  // As PlainPairOps::SqrtFloor.  For 8-bit samples in floats, which give
  // the same integer part: a sum m below 2^17 is exact, a root of a square
  // is exact, and any other root lies at least 1 / (2 sqrt(m) + 2) below
  // the next integer, far more than half a unit in the last place of a
  // float near it.  For 16-bit samples in doubles, by the same argument.
  static ZECAM_LANES_INLINE Q SqrtFloor(Q m) {
    if constexpr (sizeof(T) == 1) {
      typedef float F __attribute__((vector_size(kBytes)));
      // No sum reaches the 65535 cap.
      return __builtin_convertvector(Root(__builtin_convertvector(m, F)), Q);
    } else {
      const Q root = Root(m);
      const Q largest = Q{} + 65535.0;
      typedef int32_t Whole __attribute__((vector_size(kBytes / 2)));
      return __builtin_convertvector(
          __builtin_convertvector(root < largest ? root : largest, Whole), Q);
    }
  }
  // Lane k of the result is the mask of pixel k: the low halves of the
  // parts' lanes, in order.
  static ZECAM_LANES_INLINE V Narrow(const Mask masks[kParts]) {
#if !defined(__clang__)
    if constexpr (sizeof(T) == 1 && kBytes == 32) {
      // A pack with saturation keeps -1 and 0 and takes the 64-bit quarters
      // of the two parts alternately; one permute puts them in order.
      V packed;
      asm("vpackssdw %2, %1, %0" : "=x"(packed) : "x"(masks[0]), "x"(masks[1]));
      typedef int64_t Quarters __attribute__((vector_size(32)));
      return reinterpret_cast<V>(__builtin_shufflevector(
          reinterpret_cast<Quarters>(packed), reinterpret_cast<Quarters>(packed), 0, 2, 1, 3));
    }
#endif
    return EvenHalves(reinterpret_cast<V>(masks[0]), reinterpret_cast<V>(masks[1]),
                      std::make_index_sequence<Narrow_::kCount>{});
  }

 private:
  template <typename W>
  static ZECAM_LANES_INLINE W Root(W v) {
    for (int i = 0; i < static_cast<int>(sizeof(W) / sizeof(v[0])); ++i) {
      if constexpr (sizeof(v[0]) == 4) {
        v[i] = __builtin_sqrtf(v[i]);
      } else {
        v[i] = __builtin_sqrt(v[i]);
      }
    }
    return v;
  }
  template <size_t... kIndex>
  static ZECAM_LANES_INLINE V EvenHalves(V low, V high, std::index_sequence<kIndex...>) {
    return __builtin_shufflevector(low, high, (2 * kIndex)...);
  }
};

// The operation sets of vectors of kBytes bytes, or of one pixel at a time
// for kBytes 0.
template <typename T, int kBytes>
struct OpsFor {
  using Type = Lanes<T, kBytes>;
  using Pairs = PairLanes<T, kBytes>;
};
template <typename T>
struct OpsFor<T, 0> {
  using Type = PlainOps;
  using Pairs = PlainPairOps;
};

// Runs job.template Run<kBytes>() built for the instructions of `form`:
// with kBytes 64 inside a function built for ZECAM_AVX512_TARGET, 32 for
// AVX2, 16 for SSE4.1, 0 for the plain form.  A job has a 64-byte form
// when it says so (kHasAvx512Form, below); the others run their AVX2 form
// on a processor with 512-bit vectors.  Run must be always inlined, so
// that its body is built with the caller's instructions.
template <class Job, class = void>
struct HasAvx512Form : std::false_type {};
template <class Job>
struct HasAvx512Form<Job, std::enable_if_t<Job::kHasAvx512Form>> : std::true_type {};

template <class Job>
__attribute__((target(ZECAM_AVX512_TARGET))) void RunAvx512(const Job& job) {
  job.template Run<64>();
}
template <class Job>
__attribute__((target("avx2"))) void RunAvx2(const Job& job) {
  job.template Run<32>();
}
template <class Job>
__attribute__((target("sse4.1"))) void RunSse41(const Job& job) {
  job.template Run<16>();
}
template <class Job>
void RunInForm(KernelForm form, const Job& job) {
  switch (form) {
    case KernelForm::kAvx512:
      if constexpr (HasAvx512Form<Job>::value) {
        RunAvx512(job);
        break;
      }
      [[fallthrough]];
    case KernelForm::kAvx2:
      RunAvx2(job);
      break;
    case KernelForm::kSse41:
      RunSse41(job);
      break;
    case KernelForm::kPlain:
      job.template Run<0>();
      break;
  }
}

// Channels 0 to 2 of pixels of `channels` samples, 3 or 4, from one
// register of each channel (`planes`, n samples each) into 3 or 4
// registers of memory from `out`; a fourth sample is left as it was.  The
// channels are interleaved by shuffles of whole registers, which the wide
// forms make of byte and word permutes.
namespace detail {

// Where a plane of samples of `sample_bytes` bytes holds the sample of
// pixel `pixel`: in order, or (packed) as the processors' pack
// instructions leave pairs of even and odd pixels (Lanes::PackedPairs for
// bytes), each 16-byte piece the piece's even pixels, then its odd ones.
constexpr int PlaneSample(int pixel, bool packed, int sample_bytes = 1) {
  const int n = 16 / sample_bytes;
  return packed ? pixel / n * n + pixel % 2 * (n / 2) + pixel % n / 2 : pixel;
}

// Sample i of output register j: channel (j n + i) % channels of pixel
// (j n + i) / channels; first from channels 0 and 1 (indexes into the
// pair), then channel 2 into the rest.
constexpr int FromFirstTwo(int n, int j, int i, int channels, bool packed) {
  const int at = j * n + i, c = at % channels, pixel = PlaneSample(at / channels, packed);
  return c == 0 ? pixel : c == 1 ? n + pixel : 0;
}
constexpr int WithThird(int n, int j, int i, int channels, bool packed) {
  const int at = j * n + i, c = at % channels, pixel = PlaneSample(at / channels, packed);
  return c == 2 ? n + pixel : i;
}

template <int kChannels, int kRegister, bool kPacked, typename P, size_t... kIndex>
ZECAM_LANES_INLINE P Interleaved(const P planes[3], std::index_sequence<kIndex...>) {
  constexpr int n = sizeof...(kIndex);
  const P two = __builtin_shufflevector(planes[0], planes[1],
                                        FromFirstTwo(n, kRegister, kIndex, kChannels, kPacked)...);
  return __builtin_shufflevector(two, planes[2],
                                 WithThird(n, kRegister, kIndex, kChannels, kPacked)...);
}

// Lanes of the fourth sample of 4-sample pixels (n is a multiple of 4).
template <typename P, size_t... kIndex>
ZECAM_LANES_INLINE auto FourthSamples(std::index_sequence<kIndex...>) {
  using Sample = std::remove_reference_t<decltype(P{}[0])>;
  using Signed = std::make_signed_t<Sample>;
  typedef Signed Mask __attribute__((vector_size(sizeof(P))));
  return Mask{static_cast<Signed>(kIndex % 4 == 3 ? -1 : 0)...};
}

// The same for registers of 32 bytes, in the two 16-byte halves apart:
// byte shuffles that spread each plane's half over the half's pixels,
// whose sums are the output's 16-byte pieces (four channels; three take
// the fewer instructions of InterleaveThreeRotated below), then one
// permute of halves for each output register.  Mask [v][c] gives piece v
// of each half from plane c; -128 leaves a byte 0.  Generic vectors cannot
// spell a zeroing byte shuffle that GCC 12 builds as one, so its forms
// spell the instruction.  kPacked: planes of bytes as PackedPairs leaves
// them.
template <typename T, int kChannels, bool kPacked>
struct HalfMasks {
  int8_t mask[kChannels][3][32];
  constexpr HalfMasks() : mask{} {
    constexpr int kSample = static_cast<int>(sizeof(T));
    for (int v = 0; v < kChannels; ++v)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32; ++i) {
          const int j = 16 * v + i % 16;
          const int sample = j / kSample;
          const int source = PlaneSample(sample / kChannels, kPacked) * kSample + j % kSample;
          mask[v][c][i] = static_cast<int8_t>(sample % kChannels == c ? source : -128);
        }
  }
};
template <typename T, int kChannels, bool kPacked>
inline constexpr HalfMasks<T, kChannels, kPacked> kHalfMasks{};

template <typename P>
ZECAM_LANES_INLINE P ShuffleHalves(P plane, const int8_t (&mask)[32]) {
#if defined(__clang__)
  typedef uint8_t Bytes __attribute__((vector_size(32)));
  Bytes indexes;
  std::memcpy(&indexes, mask, sizeof indexes);
  const Bytes bytes = reinterpret_cast<Bytes>(plane);
  Bytes shuffled{};
  for (int i = 0; i < 32; ++i)
    shuffled[i] = indexes[i] & 0x80 ? 0 : bytes[(i & 16) + (indexes[i] & 15)];
  return reinterpret_cast<P>(shuffled);
#else
  typedef uint8_t Mask __attribute__((vector_size(32), may_alias));
  P shuffled;
  asm("vpshufb %2, %1, %0"
      : "=x"(shuffled)
      : "x"(plane), "m"(*reinterpret_cast<const Mask*>(mask)));
  return shuffled;
#endif
}

// Output register r of kChannels: 16-byte pieces 2r and 2r + 1 of the
// sequence of pieces 0 .. kChannels - 1 of the first halves, then of the
// second halves.
template <int kChannels, int kRegister, typename P>
ZECAM_LANES_INLINE P HalvesOf(const P pieces[kChannels]) {
  typedef uint64_t Quarters __attribute__((vector_size(32)));
  constexpr int first = 2 * kRegister, second = 2 * kRegister + 1;
  const Quarters a = reinterpret_cast<Quarters>(pieces[first % kChannels]);
  const Quarters b = reinterpret_cast<Quarters>(pieces[second % kChannels]);
  constexpr int from_a = 2 * (first / kChannels), from_b = 4 + 2 * (second / kChannels);
  return reinterpret_cast<P>(__builtin_shufflevector(a, b, from_a, from_a + 1, from_b, from_b + 1));
}

// Three-sample pixels from planes of 32 bytes, a 16-byte half at a time,
// in twelve instructions.  A half's pixels fill three 16-byte pieces;
// byte b of piece v holds channel (v n + b / S) % 3 for n = 16 / S samples
// of S bytes, and as n is no multiple of 3 each byte position takes every
// channel once over the three pieces.  So one shuffle of each plane puts
// all its samples at the positions that take them (`RotatedByte`), two
// blends make each piece, and three moves of halves order the pieces.
// kPacked: planes in the order PlaneSample gives packed pairs.
constexpr int ChannelOfPiece(int sample_bytes, int piece, int byte) {
  return ((16 * piece + byte) / sample_bytes) % 3;
}

constexpr int RotatedByte(int sample_bytes, bool packed, int channel, int i) {
  const int byte = i % 16;
  int piece = 0;
  while (ChannelOfPiece(sample_bytes, piece, byte) != channel) ++piece;
  const int pixel = (16 * piece + byte) / sample_bytes / 3;
  return i - byte + PlaneSample(pixel, packed, sample_bytes) * sample_bytes + byte % sample_bytes;
}

template <int kSampleBytes, bool kPacked, typename P, size_t... kByte>
ZECAM_LANES_INLINE void InterleaveThreeRotated(const P planes[3], P out[3],
                                               std::index_sequence<kByte...>) {
  typedef uint8_t Bytes __attribute__((vector_size(32)));
  constexpr int n = sizeof...(kByte);
  const auto rotated = [&](auto channel) ZECAM_LANES_INLINE_LAMBDA {
    constexpr int c = decltype(channel)::value;
    const Bytes plane = reinterpret_cast<Bytes>(planes[c]);
    return __builtin_shufflevector(plane, plane,
                                   RotatedByte(kSampleBytes, kPacked, c, kByte)...);
  };
  const Bytes r0 = rotated(std::integral_constant<int, 0>{});
  const Bytes r1 = rotated(std::integral_constant<int, 1>{});
  const Bytes r2 = rotated(std::integral_constant<int, 2>{});
  const auto piece = [&](auto index) ZECAM_LANES_INLINE_LAMBDA {
    constexpr int v = decltype(index)::value;
    const Bytes first_two = __builtin_shufflevector(
        r0, r1, (ChannelOfPiece(kSampleBytes, v, kByte % 16) == 1 ? n : 0) + kByte...);
    return reinterpret_cast<P>(__builtin_shufflevector(
        first_two, r2, (ChannelOfPiece(kSampleBytes, v, kByte % 16) == 2 ? n : 0) + kByte...));
  };
  const P pieces[3] = {piece(std::integral_constant<int, 0>{}),
                       piece(std::integral_constant<int, 1>{}),
                       piece(std::integral_constant<int, 2>{})};
  out[0] = HalvesOf<3, 0>(pieces);
  out[1] = HalvesOf<3, 1>(pieces);
  out[2] = HalvesOf<3, 2>(pieces);
}

template <int kChannels, bool kPacked, typename P, typename T, size_t... kRegister>
ZECAM_LANES_INLINE void InterleaveHalves(const P planes[3], P out[kChannels],
                                         std::index_sequence<kRegister...>) {
  if constexpr (kChannels == 3) {
    InterleaveThreeRotated<sizeof(T), kPacked>(planes, out, std::make_index_sequence<32>{});
  } else {
    // Pieces by constant indexes rather than a loop, so that GCC keeps them
    // in registers instead of storing them to a stack array as well.
    const auto piece = [&](int v) ZECAM_LANES_INLINE_LAMBDA {
      const auto& masks = kHalfMasks<T, kChannels, kPacked>.mask[v];
      return ShuffleHalves(planes[0], masks[0]) | ShuffleHalves(planes[1], masks[1]) |
             ShuffleHalves(planes[2], masks[2]);
    };
    P pieces[kChannels];
    ((pieces[kRegister] = piece(kRegister)), ...);
    ((out[kRegister] = HalvesOf<kChannels, kRegister>(pieces)), ...);
  }
}

template <int kChannels, bool kPacked, typename P, typename T, size_t... kRegister>
ZECAM_LANES_INLINE void StoreInterleaved(const P planes[3], T* out,
                                         std::index_sequence<kRegister...>) {
  constexpr int n = sizeof(P) / sizeof(T);
  using Index = std::make_index_sequence<n>;
  P mixed[kChannels];
  if constexpr (sizeof(P) == 32) {
    InterleaveHalves<kChannels, kPacked, P, T>(planes, mixed, std::index_sequence<kRegister...>{});
  } else {
    ((mixed[kRegister] = Interleaved<kChannels, kRegister, kPacked>(planes, Index{})), ...);
  }
  const auto store = [&](const P mixed, T* at) ZECAM_LANES_INLINE_LAMBDA {
    if constexpr (kChannels == 3) {
      std::memcpy(at, &mixed, sizeof mixed);
    } else {
      P kept;
      std::memcpy(&kept, at, sizeof kept);
      const P stored = Select(FourthSamples<P>(Index{}), kept, mixed);
      std::memcpy(at, &stored, sizeof stored);
    }
  };
  (store(mixed[kRegister], out + kRegister * n), ...);
}

}  // namespace detail

// The three registers of 32 bytes that hold channels 0 to 2 of the pixels
// of `planes` (32 bytes each of samples of type T) in order; kPacked:
// planes in the order PlaneSample gives packed pairs.
template <typename T, bool kPacked = false, typename P>
ZECAM_LANES_INLINE void InterleaveThree(const P planes[3], P out[3]) {
  static_assert(sizeof(P) == 32);
  detail::InterleaveThreeRotated<sizeof(T), kPacked>(planes, out, std::make_index_sequence<32>{});
}

template <typename P, typename T>
ZECAM_LANES_INLINE void StoreChannels(const P planes[3], int channels, T* out) {
  if (channels == 3) {
    detail::StoreInterleaved<3, false>(planes, out, std::make_index_sequence<3>{});
  } else {
    detail::StoreInterleaved<4, false>(planes, out, std::make_index_sequence<4>{});
  }
}

// The same from planes of 8-bit samples as Lanes::PackedPairs leaves them.
template <typename P, typename T>
ZECAM_LANES_INLINE void StorePackedChannels(const P planes[3], int channels, T* out) {
  static_assert(sizeof(T) == 1);
  if (channels == 3) {
    detail::StoreInterleaved<3, true>(planes, out, std::make_index_sequence<3>{});
  } else {
    detail::StoreInterleaved<4, true>(planes, out, std::make_index_sequence<4>{});
  }
}

}  // namespace zecam::lanes

#endif  // ZECAM_PIPELINE_SAMPLE_LANES_H
