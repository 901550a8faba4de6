// Tone tables and tone curves.
//
// A tone table of depth b maps every sample 0..2^b - 1 through contrast,
// brightness and gamma, and optionally through a curve, composed as
// curve[gamma[brightness[contrast[i]]]].  The curves are a fixed curve with
// a short toe and a long shoulder, sampled at 8 to 16 bits, and a filmic
// curve generated per depth.  Every function exists for 8-bit (`uint8_t`)
// and 16-bit (`uint16_t`) table entries.
#ifndef ZECAM_PIPELINE_TONE_CURVE_H
#define ZECAM_PIPELINE_TONE_CURVE_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// Contrast -100..100 (0 neutral), brightness -64..64 (0), gamma 20..180
// (100).
struct ToneSettings {
  int32_t contrast = 0;
  int32_t brightness = 0;
  int32_t gamma = 100;
};

// Scratch entries `CalcToneCurveLut` needs at depth `bits`: its three
// intermediate tables.
constexpr size_t ToneScratchEntries(int bits) { return size_t{3} << bits; }

// Builds the 2^`bits` entries of `dst` (`bits` 1..8 for byte entries, 1..16
// for 16-bit ones); `curve`, when given, has as many entries.  `scratch`
// holds ToneScratchEntries(bits) entries, so that no deep table lives on the
// caller's stack.
template <typename T>
void CalcToneCurveLut(T* dst, int bits, const ToneSettings& tone, const T* curve,
                      uint16_t* scratch);

// The fixed curve: 256 entries.
const uint8_t* FixedToneCurve8();
// The fixed curve at 10, 12, 14 or 16 bits (2^bits entries); null for other
// depths.  The first call interpolates all four tables.
const uint16_t* FixedToneCurve16(int bits);

// Fills the 2^`bits` entries of `out` (8-bit entries: `bits` 8; 16-bit:
// 1..16) with the filmic curve of that depth.
template <typename T>
void GenerateACESCurve(int bits, T* out);

// Logs `table` (entries 0..tmax) eight entries a line under `name`, only
// while the flag word asks for table dumps at verbose level.
template <typename T>
void PL_DumpLut(const char* name, const T* table, uint32_t tmax);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_TONE_CURVE_H
