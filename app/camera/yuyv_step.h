// The colours of the YUYV conversion's vector forms, written once for
// registers of any width.
//
// The offsets are fixed-point products of D = U - 128 or V - 128, whose
// floors (arithmetic shifts) equal the plain form's table entries for every
// D: red (D_V x 11229) >> 13, blue (D_U x 887) >> 9, green -(1463815 D_V +
// 708068 D_U) >> 21 (found and checked over every U and V; a test holds the
// forms to each other).  In 16-bit lanes the first two are the high halves
// of (D << 3) x 11229 and (D << 7) x 887; green's factors are split at bit
// 11 so that each half is a 16-bit multiply-add of the pair (D_U, D_V) in
// 32 bits.
//
// Everything happens within each 128-bit lane: the lane's 16 bytes of YUYV
// (8 pixels) give the pixels' red and green clamped to bytes side by side,
// and their blue twice.  `Ops` gives the instructions of one width; each
// form's file (yuyvrgb_avx2.cpp, yuyvrgb_avx512.cpp) defines
// YUYV_STEP_INLINE (always inlined, built for its processor) before it
// includes this file, so the template is the file's own, in an unnamed
// namespace.
#ifndef NELVA_CAMERA_YUYV_STEP_H
#define NELVA_CAMERA_YUYV_STEP_H

#include <immintrin.h>

#include <cstdint>

namespace {

constexpr int16_t kYuyvRed = 11229, kYuyvBlue = 887;
constexpr int kYuyvGreenV = 1463815, kYuyvGreenU = 708068, kYuyvGreenSplit = 11,
              kYuyvGreenShift = 21;

// Ops supplies, for its register type V: Zero(), Splat16(int16_t),
// Splat32(int32_t), Lanes(__m128i) (in every 128-bit lane), And, Add16,
// Sub16, ShiftLeft16, ShiftRightLogical16, MultiplyHigh16 (signed),
// MultiplyPairs (16-bit pairs into 32-bit sums), Add32, Sub32, ShiftLeft32,
// ShiftRightArithmetic32, Shuffle8 and PackUnsigned16 (both per 128-bit
// lane).
template <class Ops>
struct YuyvStep {
  using V = typename Ops::V;

  struct Constants {
    V lowByte, neutral, red, blue, greenHigh, greenLow, lowWord, highWord;
  };
  static YUYV_STEP_INLINE Constants Load() {
    Constants k;
    k.lowByte = Ops::Splat16(0x00FF);
    k.neutral = Ops::Splat16(128);
    k.red = Ops::Splat16(kYuyvRed);
    k.blue = Ops::Splat16(kYuyvBlue);
    // (D_U, D_V) pairs times (high, low) parts of (green U, green V).
    constexpr int kLow = (1 << kYuyvGreenSplit) - 1;
    k.greenHigh =
        Ops::Splat32(((kYuyvGreenV >> kYuyvGreenSplit) << 16) | (kYuyvGreenU >> kYuyvGreenSplit));
    k.greenLow = Ops::Splat32(((kYuyvGreenV & kLow) << 16) | (kYuyvGreenU & kLow));
    // The low word of every pair into both of its words, or the high word.
    k.lowWord = Ops::Lanes(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    k.highWord = Ops::Lanes(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    return k;
  }

  struct Colours {
    V redGreen;   // red of the lane's 8 pixels, then their green
    V blueTwice;  // their blue, twice
  };
  // `words`: Y0 | U << 8 and Y1 | V << 8 of each pixel pair.
  static YUYV_STEP_INLINE Colours Convert(const Constants& k, V words) {
    const V y = Ops::And(words, k.lowByte);
    const V d = Ops::Sub16(Ops::ShiftRightLogical16(words, 8), k.neutral);  // D_U, D_V
    const V r = Ops::MultiplyHigh16(Ops::ShiftLeft16(d, 3), k.red);         // in D_V's word
    const V b = Ops::MultiplyHigh16(Ops::ShiftLeft16(d, 7), k.blue);        // in D_U's word
    const V n = Ops::Add32(Ops::ShiftLeft32(Ops::MultiplyPairs(d, k.greenHigh), kYuyvGreenSplit),
                           Ops::MultiplyPairs(d, k.greenLow));
    const V g = Ops::ShiftRightArithmetic32(Ops::Sub32(Ops::Zero(), n), kYuyvGreenShift);
    const V r16 = Ops::Add16(y, Ops::Shuffle8(r, k.highWord));
    const V g16 = Ops::Add16(y, Ops::Shuffle8(g, k.lowWord));
    const V b16 = Ops::Add16(y, Ops::Shuffle8(b, k.lowWord));
    return {Ops::PackUnsigned16(r16, g16), Ops::PackUnsigned16(b16, b16)};
  }
};

}  // namespace

#endif  // NELVA_CAMERA_YUYV_STEP_H
