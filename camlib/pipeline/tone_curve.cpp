// Tone tables, the fixed and filmic curves and the table dumps.

#include "pipeline/tone_curve.h"

#include <array>
#include <cmath>
#include <vector>

#include "api/log.h"

namespace zecam {
namespace {

// Builds the look-up tables that map a sample of a given depth to its toned value.
// CalcToneCurveLut fills a contrast, a brightness and a gamma table in the caller's scratch and
// composes them, with an optional curve last, into a single table. The fixed curves are static
// tables, the deeper ones interpolated from the 8-bit one, while GenerateACESCurve computes its
// curve into the caller's buffer. Tables have one entry per sample value, 2^bits in all, and are
// indexed from 0 to the depth's maximum. Logging flags add dumps without changing a table.
constexpr uint32_t MaxOfDepth(int bits) { return (1u << bits) - 1; }

// Logs eight entries a line: "name: [i] = v, ..." with the value printed as
// a byte or a 16-bit value.
template <bool kByteFormat, typename S>
void DumpRows(const char* name, const S* table, uint32_t tmax) {
  // `tmax` is the last index, not the count. Only full groups of eight are printed, which covers a
  // table of 256 entries in 32 lines, the last starting at 248.
  for (uint32_t i = 0; i + 7 <= tmax; i += 8) {
    if constexpr (kByteFormat) {
      LogPrintf(
          "%s: [%u] = %hhu, [%u] = %hhu, [%u] = %hhu, [%u] = %hhu, [%u] = %hhu, [%u] = %hhu, "
          "[%u] = %hhu, [%u] = %hhu",
          name, i, static_cast<unsigned char>(table[i]), i + 1,
          static_cast<unsigned char>(table[i + 1]), i + 2, static_cast<unsigned char>(table[i + 2]),
          i + 3, static_cast<unsigned char>(table[i + 3]), i + 4,
          static_cast<unsigned char>(table[i + 4]), i + 5, static_cast<unsigned char>(table[i + 5]),
          i + 6, static_cast<unsigned char>(table[i + 6]), i + 7,
          static_cast<unsigned char>(table[i + 7]));
    } else {
      LogPrintf(
          "%s: [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, "
          "[%u] = %hu, [%u] = %hu",
          name, i, static_cast<unsigned short>(table[i]), i + 1,
          static_cast<unsigned short>(table[i + 1]), i + 2,
          static_cast<unsigned short>(table[i + 2]), i + 3,
          static_cast<unsigned short>(table[i + 3]), i + 4,
          static_cast<unsigned short>(table[i + 4]), i + 5,
          static_cast<unsigned short>(table[i + 5]), i + 6,
          static_cast<unsigned short>(table[i + 6]), i + 7,
          static_cast<unsigned short>(table[i + 7]));
    }
  }
}

bool TableDumpsOn() { return FlagSet(kFlagTableDump) && FlagSet(kFlagLogVerbose); }

// A table of the tone chain, dumped in the format of the table's entries.
template <typename T>
void DumpStage(const char* name, const uint16_t* table, uint32_t tmax) {
  // The stage tables hold 16-bit entries at every depth, so the format comes from T, the type of
  // the final table.
  if (TableDumpsOn()) DumpRows<sizeof(T) == 1>(name, table, tmax);
}

// Contrast pivots around the middle of the range: v = i + (i - half) x c / 255.
void ContrastTable(uint16_t* c, uint32_t tmax, int32_t contrast) {
  if (contrast == 0) {
    for (uint32_t i = 0; i <= tmax; ++i) c[i] = static_cast<uint16_t>(i);
    return;
  }
  const double half = static_cast<double>((tmax + 1) / 2);
  for (uint32_t i = 0; i <= tmax; ++i) {
    // With tmax 255 and contrast 51 the distance from 128 grows by a fifth: 228 becomes 228 + 20 =
    // 248, 28 becomes 8, and 10 would become -13.6 and is held at 0. The clamps must come before
    // the cast, because converting an out-of-range double to an integer is undefined.
    const double v = i + (i - half) * contrast / 255.0;
    c[i] = v > tmax ? static_cast<uint16_t>(tmax) : v < 0 ? 0 : static_cast<uint16_t>(v);
  }
}

// Brightness d = 2b scales towards black (d < 0, integer arithmetic) or
// stretches by 255 / (255 - d) (d > 0); the constant is 255 at every depth.
void BrightnessTable(uint16_t* b, uint32_t tmax, int32_t brightness) {
  const int32_t d = 2 * brightness;
  if (d == 0) {
    for (uint32_t i = 0; i <= tmax; ++i) b[i] = static_cast<uint16_t>(i);
  } else if (d < 0) {
    for (uint32_t i = 0; i <= tmax; ++i) {
      // Brightness -51 gives d = -102, so 200 becomes 200 - 80 = 120. The division truncates
      // towards zero, so small values are not lowered: 1 stays 1. The result stays at or above 0
      // for a brightness down to -127.
      const int64_t v = int64_t{i} + (int64_t{i} * d) / 255;
      b[i] = static_cast<uint16_t>(v > tmax ? tmax : v);
    }
  } else {
    // The gain less one, since i is added back below. It needs d under 255, that is a brightness
    // of at most 127. Brightness 51 gives d = 102 and a gain of 255 / 153: 100 becomes 166, and
    // 200 would pass 333 and is held at 255.
    const double slope = 255.0 / (255 - d) - 1.0;
    for (uint32_t i = 0; i <= tmax; ++i) {
      const double v = slope * i + i;
      b[i] = v > tmax ? static_cast<uint16_t>(tmax) : v < 0 ? 0 : static_cast<uint16_t>(v);
    }
  }
}

// `gamma` is the exponent in hundredths, applied to the sample scaled to 0..1. Above 100 it
// darkens the middle: at 8 bits and gamma 200, 128 becomes 64. For a positive gamma 0 and the
// maximum stay where they are. A power of a non-negative base is not negative, so only the upper
// end is clamped.
void GammaTable(uint16_t* g, uint32_t tmax, int32_t gamma) {
  if (gamma == 100) {
    for (uint32_t i = 0; i <= tmax; ++i) g[i] = static_cast<uint16_t>(i);
    return;
  }
  const double exponent = gamma / 100.0;
  const double top = tmax;
  for (uint32_t i = 0; i <= tmax; ++i) {
    const double v = std::pow(i / top, exponent) * top;
    g[i] = v > top ? static_cast<uint16_t>(tmax) : static_cast<uint16_t>(v);
  }
}

// --- The fixed curve -------------------------------------------------------

constexpr std::array<uint8_t, 256> kFixedCurve8 = {
    0,   0,   1,   1,   3,   4,   6,   8,   10,  12,  14,  16,  19,  21,  23,  25,  27,  29,  31,
    33,  35,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,  63,  65,  67,  69,
    71,  73,  75,  76,  78,  80,  82,  84,  85,  87,  89,  91,  92,  94,  96,  97,  99,  101, 102,
    104, 106, 107, 109, 110, 112, 114, 115, 117, 118, 120, 121, 123, 124, 126, 127, 129, 130, 131,
    133, 134, 136, 137, 138, 140, 141, 143, 144, 145, 147, 148, 149, 150, 152, 153, 154, 156, 157,
    158, 159, 161, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 173, 174, 176, 177, 178, 179,
    180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198,
    199, 200, 200, 201, 202, 203, 204, 205, 206, 206, 207, 208, 209, 210, 211, 211, 212, 213, 214,
    214, 215, 216, 217, 217, 218, 219, 220, 220, 221, 222, 222, 223, 224, 224, 225, 226, 226, 227,
    227, 228, 229, 229, 230, 230, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237,
    238, 238, 239, 239, 240, 240, 241, 241, 241, 242, 242, 243, 243, 243, 244, 244, 245, 245, 245,
    246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 249, 250, 250, 250, 250, 251, 251,
    251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254,
    254, 254, 255, 255, 255, 255, 255, 255, 255};

// The deeper fixed tables sample the monotone piecewise-cubic Hermite
// interpolation of the 8-bit table (Fritsch-Carlson, Fritsch-Butland
// tangents: the harmonic mean of the neighbouring secants where both are
// positive, else 0; 0 at both ends).  Working in units of the 8-bit index,
// the secant between points k and k + 1 is T8[k + 1] - T8[k].
std::vector<uint16_t> InterpolateFixedCurve(int bits) {
  std::array<double, 256> tangent{};
  // The loop leaves out both end points, whose tangents keep their initial 0. At k = 4 the secants
  // are 2 and 1, giving 2 / (1/2 + 1) = 1.33. At k = 3 the left secant is 0, so the tangent is 0,
  // which keeps the curve from overshooting a flat stretch and avoids a division by zero.
  for (size_t k = 1; k < 255; ++k) {
    const double left = kFixedCurve8[k] - kFixedCurve8[k - 1];
    const double right = kFixedCurve8[k + 1] - kFixedCurve8[k];
    tangent[k] = left > 0 && right > 0 ? 2.0 / (1.0 / left + 1.0 / right) : 0.0;
  }
  const uint32_t top = MaxOfDepth(bits);
  std::vector<uint16_t> table(size_t{top} + 1);
  for (uint32_t j = 0; j <= top; ++j) {
    const double u = j * 255.0 / top;  // position in 8-bit index units
    // At the last entry u is 255. Holding k at 254 keeps k + 1 inside the table, and t = 1 then
    // yields the end point itself.
    const size_t k = std::min<size_t>(static_cast<size_t>(u), 254);
    const double t = u - k, t2 = t * t, t3 = t2 * t;
    const double y = (2 * t3 - 3 * t2 + 1) * kFixedCurve8[k] + (t3 - 2 * t2 + t) * tangent[k] +
                     (-2 * t3 + 3 * t2) * kFixedCurve8[k + 1] + (t3 - t2) * tangent[k + 1];
    // Rescales from 0..255 to the target depth and rounds to nearest: y = 128 at 10 bits is 513.51
    // and becomes 514.
    const double v = std::floor(y * top / 255.0 + 0.5);
    table[j] = static_cast<uint16_t>(v < 0 ? 0 : v > top ? top : v);
  }
  return table;
}

// --- The filmic curve ------------------------------------------------------

double AcesFilmic(double x) {
  // For x of 0 or more the denominator is at least 0.14. GenerateACESCurve takes the logarithm of
  // the result, so it must pass an x above 0.
  const double v = x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The standard sRGB transfer function: a straight line near black, a power curve above it.
double SrgbEncode(double y) {
  const double v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

}  // namespace

template <typename T>
void CalcToneCurveLut(T* dst, int bits, const ToneSettings& tone, const T* curve,
                      uint16_t* scratch) {
  const uint32_t tmax = MaxOfDepth(bits);
  if ((FlagSet(kFlagLogDebug) || FlagSet(kFlagLogVerbose)) && FlagSet(kFlagGod))
    LogPrintf("%s: bitdepth = %hhu, con = %d, bri = %d, gmm = %d, curve = %d, tmax = %u",
              "CalcToneCurveLut", static_cast<unsigned char>(bits), tone.contrast, tone.brightness,
              tone.gamma, curve ? 1 : 0, tmax);
  const size_t n = size_t{tmax} + 1;
  // `scratch` must hold three tables of n entries: 768 values at 8 bits, 196608 at 16.
  uint16_t* c = scratch;
  uint16_t* b = scratch + n;
  uint16_t* g = scratch + 2 * n;
  ContrastTable(c, tmax, tone.contrast);
  DumpStage<T>("LutContrast", c, tmax);
  BrightnessTable(b, tmax, tone.brightness);
  DumpStage<T>("LutBright", b, tmax);
  GammaTable(g, tmax, tone.gamma);
  DumpStage<T>("LutGamma", g, tmax);
  if (curve) {
    PL_DumpLut("CurveLut", curve, tmax);
    // The order is contrast, brightness, gamma, curve. Each stage is clamped to tmax, so its
    // output is a valid index into the next, and `curve` needs n entries too. At 8 bits with
    // contrast 51, brightness -51 and gamma 100, entry 228 goes to 248, then 149, and stays 149.
    for (size_t i = 0; i < n; ++i) dst[i] = curve[g[b[c[i]]]];
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(g[b[c[i]]]);
  }
  PL_DumpLut("FinalLut", dst, tmax);
}

const uint8_t* FixedToneCurve8() { return kFixedCurve8.data(); }

// The returned pointer refers to a static table that the caller must not free. The first call
// builds all four depths, whichever one is asked for. Any other depth gives null, 8 included,
// which FixedToneCurve8 serves.
const uint16_t* FixedToneCurve16(int bits) {
  // Built on first use; function-local statics are initialised once even
  // when threads race to the first call.
  static const std::vector<uint16_t> k10 = InterpolateFixedCurve(10);
  static const std::vector<uint16_t> k12 = InterpolateFixedCurve(12);
  static const std::vector<uint16_t> k14 = InterpolateFixedCurve(14);
  static const std::vector<uint16_t> k16 = InterpolateFixedCurve(16);
  switch (bits) {
    case 10:
      return k10.data();
    case 12:
      return k12.data();
    case 14:
      return k14.data();
    case 16:
      return k16.data();
    default:
      return nullptr;
  }
}

template <typename T>
void GenerateACESCurve(int bits, T* out) {
  // `out` must have room for n entries.
  const size_t n = size_t{1} << bits;
  const double white = std::log10(AcesFilmic(0.5));  // -0.210202931642463
  const double black = std::log10(AcesFilmic(1.0 / 510));
  // Makes the darkest entry encode to exactly 1/255 before scaling.
  constexpr double kDepth = 3.5178026940930205;
  constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
  for (size_t i = 0; i < n; ++i) {
    // Runs from 1/510 at the first entry to 0.5 at the last, the same two points that give `black`
    // and `white`. It never reaches 0, where the logarithm would be infinite.
    const double x = static_cast<double>(i) / static_cast<double>(n - 1) * 0.4980392156862745 +
                     0.00196078431372549;
    // 1 at the darkest entry and 0 at the brightest, so y climbs from 10^-kDepth to 1.
    const double level = (white - std::log10(AcesFilmic(x))) / (white - black);
    const double y = std::pow(10.0, -kDepth * level);
    double d;
    // A y that rounding leaves a hair under 1 counts as 1. Otherwise the truncation below could
    // turn the brightest entry into n - 2.
    if (y > 1 || y + kEpsilon >= 1)
      d = 1;
    else if (y < 0)
      d = SrgbEncode(0);
    else
      d = SrgbEncode(y);
    // Truncates rather than rounds: at 10 bits the darkest entry is 1023 / 255 = 4.01, stored as
    // 4.
    out[i] = static_cast<T>(d * static_cast<double>(n - 1));
  }
  // Calls DumpRows directly because PL_DumpLut insists on the verbose flag, while here the debug
  // flag will do as well.
  if (FlagSet(kFlagTableDump) && (FlagSet(kFlagLogDebug) || FlagSet(kFlagLogVerbose))) {
    LogPrintf("%s: %f, %f, %f, bits = %d", "GenerateACESCurve", 0.5, 1.0, 1.0, bits);
    DumpRows<sizeof(T) == 1>("GenerateACESCurve", out, static_cast<uint32_t>(n - 1));
  }
}

template <typename T>
void PL_DumpLut(const char* name, const T* table, uint32_t tmax) {
  if (TableDumpsOn()) DumpRows<sizeof(T) == 1>(name, table, tmax);
}

template void CalcToneCurveLut<uint8_t>(uint8_t*, int, const ToneSettings&, const uint8_t*,
                                        uint16_t*);
template void CalcToneCurveLut<uint16_t>(uint16_t*, int, const ToneSettings&, const uint16_t*,
                                         uint16_t*);
template void GenerateACESCurve<uint8_t>(int, uint8_t*);
template void GenerateACESCurve<uint16_t>(int, uint16_t*);
template void PL_DumpLut<uint8_t>(const char*, const uint8_t*, uint32_t);
template void PL_DumpLut<uint16_t>(const char*, const uint16_t*, uint32_t);

}  // namespace zecam
