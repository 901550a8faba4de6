// The colour kernel, tone and level application, curve, vignetting and
// grey expansion.

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "api/aligned_buffer.h"
#include "pipeline/byte_table_avx2.h"
#include "pipeline/color_adjust.h"
#include "pipeline/color_process.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"
#include "pipeline/luma.h"
#include "pipeline/mono_expand.h"
#include "pipeline/tone_apply.h"
#include "pipeline/vignet.h"

namespace zecam {
namespace {

// Engine-like tables of N entries for one sample width.
template <typename T>
struct Tables {
  static constexpr size_t N = sizeof(T) == 1 ? 256 : 65536;
  std::vector<double> luma[3];
  std::vector<T> tone;
  std::vector<int64_t> matrix[9];
  double hs_row[3] = {0.5, 0.3, 0.2};

  explicit Tables(int bits) {
    const double weights[3] = {0.299, 0.587, 0.114};
    for (int c = 0; c < 3; ++c) {
      luma[c].resize(N);
      for (size_t i = 0; i < N; ++i) luma[c][i] = double(i) * weights[c];
    }
    tone.resize(N);
    const unsigned max_value = (1u << bits) - 1;
    for (size_t i = 0; i < N; ++i)
      tone[i] = static_cast<T>(max_value - std::min<size_t>(i, max_value));
    SetMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
  }
  void SetMatrix(const std::vector<double>& m) {
    for (int t = 0; t < 9; ++t) {
      matrix[t].resize(N);
      for (size_t i = 0; i < N; ++i) matrix[t][i] = static_cast<int64_t>(m[t] * double(i) * 16384);
    }
  }
  ColorProcessParams<T> Params(int bits, int channels) const {
    ColorProcessParams<T> p;
    for (int c = 0; c < 3; ++c) p.luma[c] = luma[c].data();
    p.hs_row = hs_row;
    p.tone_lut = tone.data();
    for (int t = 0; t < 9; ++t) p.matrix_tables[t] = matrix[t].data();
    p.work_bits = bits;
    p.channels = channels;
    return p;
  }
};

template <typename T>
std::vector<T> RandomImage(int width, int height, int channels, unsigned max_value, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<T> image(RowPitch<T>(width, channels) * height);
  for (auto& v : image) v = static_cast<T>(random() % (max_value + 1));
  return image;
}

template <typename T>
void CheckNeutralIsIdentity(int bits) {
  Tables<T> tables(bits);
  for (int channels : {3, 4})
    for (bool bgr : {false, true}) {
      auto p = tables.Params(bits, channels);
      p.bgr = bgr;
      const auto original = RandomImage<T>(7, 5, channels, (1u << bits) - 1, channels);
      auto image = original;
      PL_ColorProcess(p, 7, 5, image.data());
      EXPECT_EQ(image, original) << channels;
    }
}

TEST(ColorProcess, NeutralSettingsLeaveRgb24Unchanged) { CheckNeutralIsIdentity<uint8_t>(8); }
TEST(ColorProcess, NeutralSettingsLeaveRgb48Unchanged) { CheckNeutralIsIdentity<uint16_t>(12); }

TEST(ColorProcess, MatrixClampsNegativeToZeroAndLargeToMax) {
  Tables<uint16_t> tables(12);
  tables.SetMatrix({2, 0, 0, -1, 0, 0, 0, 0, 1});  // R' = 2R, G' = -R, B' = B
  auto p = tables.Params(12, 3);
  p.matrix_enabled = true;
  std::vector<uint16_t> image = {3000, 10, 20, 1000, 10, 20};
  PL_ColorProcess(p, 2, 1, image.data());
  EXPECT_EQ(image[0], 4095);  // 6000 clamped to M
  EXPECT_EQ(image[1], 0);     // negative
  EXPECT_EQ(image[2], 20);
  EXPECT_EQ(image[3], 2000);

  // With tone as well, the clamped value goes through the tone table.
  std::vector<uint16_t> toned = {3000, 10, 20};
  p.gamma = 90;
  PL_ColorProcess(p, 1, 1, toned.data());
  EXPECT_EQ(toned[0], tables.tone[4095]);
  EXPECT_EQ(toned[1], tables.tone[0]);
}

TEST(ColorProcess, BgrReadsRedFromTheThirdSample) {
  Tables<uint8_t> tables(8);
  tables.SetMatrix({0, 0, 0, 1, 0, 0, 0, 0, 0});  // G' = R, others 0
  auto p = tables.Params(8, 3);
  p.matrix_enabled = true;
  p.bgr = true;
  std::vector<uint8_t> image = {10, 20, 200, 0};  // B G R (+ padding)
  PL_ColorProcess(p, 1, 1, image.data());
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(image[1], 200);
  EXPECT_EQ(image[2], 0);
  EXPECT_EQ(image[3], 0);  // padding
}

TEST(ColorProcess, GreyConversions) {
  Tables<uint8_t> tables(8);
  auto p = tables.Params(8, 4);
  p.grey = true;
  std::vector<uint8_t> image = {100, 100, 100, 9, 255, 255, 255, 8};
  PL_ColorProcess(p, 2, 1, image.data());
  // Y = int(29.9 + 58.7 + 11.4) = 99 (or 100 with rounding of the sum).
  const int y = static_cast<int>(100 * 0.299 + 100 * 0.587 + 100 * 0.114);
  EXPECT_EQ(image[0], tables.tone[y]);
  EXPECT_EQ(image[2], tables.tone[y]);
  EXPECT_EQ(image[3], 9);  // fourth sample untouched

  // Hue or saturation: Y times the row sum (here 1.0), clamped.
  p.saturation = 100;
  std::vector<uint8_t> hs = {200, 200, 200, 0};
  tables.hs_row[0] = 1.5;  // row sum 2.0: 2 x Y exceeds 255
  p.hs_row = tables.hs_row;
  PL_ColorProcess(p, 1, 1, hs.data());
  EXPECT_EQ(hs[0], tables.tone[255]);

  // The camera's processor did the colour work: grey is min(M, Y) untoned.
  auto isp = tables.Params(8, 3);
  isp.grey = true;
  isp.isp_colour = true;
  std::vector<uint8_t> plain = {100, 100, 100, 0};
  PL_ColorProcess(isp, 1, 1, plain.data());
  EXPECT_EQ(plain[1], y);
  isp.skip_isp_gamma = true;
  isp.grey = false;
  std::vector<uint8_t> toned = {1, 2, 3, 0};
  PL_ColorProcess(isp, 1, 1, toned.data());
  EXPECT_EQ(toned[0], tables.tone[1]);
  EXPECT_EQ(toned[2], tables.tone[3]);
}

TEST(ColorProcess, OneSampleImageTakesItsSampleAsLuma) {
  Tables<uint16_t> tables(10);
  auto p = tables.Params(10, 1);
  p.grey = true;
  std::vector<uint16_t> image = {0, 500, 1023, 0x7777};  // width 3: one sample of padding
  PL_ColorProcess(p, 3, 1, image.data());
  EXPECT_EQ(image[0], tables.tone[0]);
  EXPECT_EQ(image[1], tables.tone[500]);
  EXPECT_EQ(image[2], tables.tone[1023]);
  EXPECT_EQ(image[3], 0x7777);
}

// Tables as the builders make them: matrix tables of v x factor for
// random factors, and random tone, level and curve tables whose entries
// above M repeat M's.
template <typename T>
struct LiveTables {
  static constexpr size_t N = sizeof(T) == 1 ? 256 : 65536;
  int32_t fixed[9];
  std::vector<int64_t> matrix = std::vector<int64_t>(9 * N);
  std::vector<T> tone = std::vector<T>(N), curve = std::vector<T>(N);
  std::vector<T> level[3];
  std::vector<double> luma = std::vector<double>(3 * N);

  // `smooth`: rising tables of slopes near 1, as tone curves are, instead
  // of random ones.
  LiveTables(int bits, int32_t factor_range, unsigned seed, bool smooth = false) {
    std::mt19937 random(seed);
    const uint32_t max_value = (1u << bits) - 1;
    for (int32_t& f : fixed)
      f = static_cast<int32_t>(random() % (2 * uint32_t(factor_range) + 1)) - factor_range;
    FillMatrixTables(fixed, max_value, N, matrix.data());
    const auto fill = [&](std::vector<T>& table) {
      table.resize(N);
      const uint32_t slope = 56 + random() % 15, offset = random() % 8;
      for (size_t i = 0; i <= max_value; ++i)
        table[i] = static_cast<T>(smooth ? std::min<uint32_t>(i * slope / 64 + offset, max_value)
                                         : random() % (max_value + 1));
      for (size_t i = max_value + 1; i < N; ++i) table[i] = table[max_value];
    };
    fill(tone);
    fill(curve);
    for (auto& l : level) fill(l);
    FillLumaTables(luma.data(), N);
  }
  ColorProcessParams<T> Params(int bits, int channels, bool bgr) const {
    ColorProcessParams<T> p;
    for (int c = 0; c < 3; ++c) p.luma[c] = luma.data() + c * N;
    p.tone_lut = tone.data();
    for (int t = 0; t < 9; ++t) p.matrix_tables[t] = matrix.data() + t * N;
    p.matrix_fixed = fixed;
    p.work_bits = bits;
    p.channels = channels;
    p.bgr = bgr;
    return p;
  }
};

// The settings' combinations of the kernel: matrix or not, tone or not,
// grey, hue and saturation, and the camera's processor.
struct KernelSettings {
  const char* name;
  bool matrix, tone, grey, isp, skip_gamma;
  int saturation;
};
constexpr KernelSettings kKernelSettings[] = {
    {"MatrixTone", true, true, false, false, false, 128},
    {"Matrix", true, false, false, false, false, 128},
    {"Tone", false, true, false, false, false, 128},
    {"Neither", false, false, false, false, false, 128},
    {"Grey", false, true, true, false, false, 128},
    {"GreySaturation", false, true, true, false, false, 90},
    {"Isp", false, false, false, true, false, 128},
    {"IspGrey", false, false, true, true, false, 128},
    {"IspSkipGamma", false, false, false, true, true, 128},
};

template <typename T>
void Apply(ColorProcessParams<T>& p, const KernelSettings& k) {
  p.matrix_enabled = k.matrix;
  p.contrast = k.tone ? 15 : 0;
  p.grey = k.grey;
  p.isp_colour = k.isp;
  p.skip_isp_gamma = k.skip_gamma;
  p.saturation = k.saturation;
}

// The level range and the curve inside the kernel's pass give what the
// level and curve passes give after it, for every setting, depth and
// sample count; without composing room they run as those passes.
template <typename T>
void CheckComposedEqualsPasses(int bits) {
  const uint32_t max_value = (1u << bits) - 1;
  LiveTables<T> tables(bits, 20000, 11);
  const double hs_row[3] = {0.4, 0.35, 0.3};
  std::vector<T> scratch(3 * (size_t{max_value} + 1));
  for (const KernelSettings& k : kKernelSettings)
    for (int channels : {1, 3, 4})
      for (bool bgr : {false, true})
        for (int finish = 1; finish < 4; ++finish) {  // level, curve or both
          auto p = tables.Params(bits, channels, bgr);
          p.hs_row = hs_row;
          Apply(p, k);
          const T* level[3] = {tables.level[0].data(), tables.level[1].data(),
                               tables.level[2].data()};
          if (k.grey || channels == 1) level[1] = level[2] = level[0];
          const auto original = RandomImage<T>(9, 3, channels, max_value, finish);
          auto passes = original;
          PL_ColorProcess(p, 9, 3, passes.data());
          const auto after_kernel = passes;
          if (finish & 1)
            PL_ApplyLevelRange<T>(false, level[0], level, 9, 3, passes.data(), channels);
          if (finish & 2) PL_ApplyCurve(tables.curve.data(), 9, 3, passes.data(), channels);
          for (int c = 0; c < 3; ++c) p.level[c] = finish & 1 ? level[c] : nullptr;
          p.curve = finish & 2 ? tables.curve.data() : nullptr;
          for (T* room : {scratch.data(), static_cast<T*>(nullptr)}) {
            p.table_scratch = room;
            auto fused = original;
            PL_ColorProcess(p, 9, 3, fused.data());
            ASSERT_EQ(fused, passes) << k.name << ", " << channels << " samples, bgr " << bgr
                                     << ", finish " << finish << (room ? "" : ", no room");
            auto alone = after_kernel;
            PL_ApplyLevelAndCurve(p, 9, 3, alone.data());
            ASSERT_EQ(alone, passes) << "level and curve alone: " << k.name << ", " << channels
                                     << " samples, finish " << finish;
          }
        }
}

TEST(ColorProcess, LevelAndCurveInThePassEqualTheirOwnPasses) {
  CheckComposedEqualsPasses<uint8_t>(8);
  CheckComposedEqualsPasses<uint16_t>(12);
}

// Each vector form the processor has gives the plain form's bytes: small
// factors (16-bit products), large ones (32-bit products) and ones whose
// sums leave 32 bits (the plain form alone), every width around the vector
// steps, both byte orders, three and four samples (the fourth kept), with
// and without tables after the matrix.
TEST(ColorProcess, VectorFormsEqualThePlainForm) {
  std::vector<KernelForm> forms;
  for (KernelForm form : {KernelForm::kAvx2, KernelForm::kAvx512})
    if (KernelFormAvailable(form)) forms.push_back(form);
  if (forms.empty()) GTEST_SKIP() << "no AVX2";
  const auto Name = [](KernelForm form) { return form == KernelForm::kAvx2 ? "AVX2" : "AVX-512"; };
  const int32_t ranges[] = {30000, 1 << 22, 1 << 30};
  std::vector<uint8_t> scratch(3 * 256);
  // Random tables, which the AVX2 form holds in parts, and smooth ones,
  // which it holds split.
  for (bool smooth : {false, true})
    for (KernelForm form : forms)
      for (int32_t range : ranges)
        for (const KernelSettings& k : kKernelSettings)
          for (int channels : {3, 4})
            for (bool bgr : {false, true})
              for (int finish = 0; finish < 4; ++finish) {
                LiveTables<uint8_t> tables(8, range, static_cast<unsigned>(range) + finish, smooth);
                auto p = tables.Params(8, channels, bgr);
                const double hs_row[3] = {0.4, 0.35, 0.3};
                p.hs_row = hs_row;
                Apply(p, k);
                for (int c = 0; c < 3; ++c)
                  p.level[c] = finish & 1 ? tables.level[k.grey ? 0 : c].data() : nullptr;
                p.curve = finish & 2 ? tables.curve.data() : nullptr;
                p.table_scratch = scratch.data();
                for (int width : {1, 31, 34, 35, 36, 63, 64, 65, 67, 68, 100, 131, 200}) {
                  const auto original = RandomImage<uint8_t>(width, 2, channels, 255, width);
                  auto plain = original, vector = original;
                  p.form = KernelForm::kPlain;
                  PL_ColorProcess(p, width, 2, plain.data());
                  p.form = form;
                  PL_ColorProcess(p, width, 2, vector.data());
                  ASSERT_EQ(vector, plain)
                      << Name(form) << ", " << k.name << ", smooth " << smooth << ", factors up to "
                      << range << ", " << channels << " samples, bgr " << bgr << ", finish "
                      << finish << ", width " << width;
                  p.form = KernelForm::kPlain;
                  PL_ApplyLevelAndCurve(p, width, 2, plain.data());
                  p.form = form;
                  PL_ApplyLevelAndCurve(p, width, 2, vector.data());
                  ASSERT_EQ(vector, plain)
                      << Name(form) << ", level and curve alone, width " << width;
                }
              }
}

// Rows finished into another image are the rows the kernel finishes in
// place, in every form, through the caches and past them, into rows on 16
// bytes and off them (the vector forms store straight into the first), and
// the bytes after each row's pixels stay as they were; memory asked for
// meanwhile, of a length the steps' lines do not divide, changes nothing.
TEST(ColorProcess, RowsFinishedIntoAnotherImageEqualTheRowsFinishedInPlace) {
  LiveTables<uint8_t> tables(8, 30000, 5, true);
  std::vector<uint8_t> scratch(3 * 256);
  const std::vector<uint8_t> next(1000);
  const KernelSettings settings[] = {kKernelSettings[0], kKernelSettings[2], kKernelSettings[4]};
  constexpr int kRows = 3;
  constexpr uint8_t kMarker = 0xA5;
  for (KernelForm form : {KernelForm::kPlain, KernelForm::kAvx2, KernelForm::kAvx512}) {
    if (!KernelFormAvailable(form)) continue;
    for (const KernelSettings& k : settings)
      for (int channels : {1, 3, 4})
        // Three-sample rows of 16, 96, 112, 192, 300 and 400 bytes.
        for (int width : {5, 32, 37, 64, 100, 133})
          for (bool past_caches : {false, true})
            for (size_t offset : {0, 4}) {
              auto p = tables.Params(8, channels, false);
              Apply(p, k);
              for (int c = 0; c < 3; ++c) p.level[c] = tables.level[k.grey ? 0 : c].data();
              p.table_scratch = scratch.data();
              p.form = form;
              const ColourKernel<uint8_t> kernel(p, false);
              auto in_place = RandomImage<uint8_t>(width, kRows, channels, 255, width);
              auto image = in_place;
              kernel.Run(width, kRows, in_place.data());
              const size_t pitch = RowPitch<uint8_t>(width, channels);
              AlignedBytes block(AllocAligned(pitch * kRows + offset));
              uint8_t* out = block.get() + offset;
              std::fill(out, out + pitch * kRows, kMarker);
              kernel.RunInto(width, kRows, image.data(), out, past_caches,
                             {next.data(), next.size()});
              const size_t row_bytes = static_cast<size_t>(width) * channels;
              for (int y = 0; y < kRows; ++y) {
                const uint8_t* got = out + y * pitch;
                ASSERT_TRUE(std::equal(got, got + row_bytes, in_place.data() + y * pitch))
                    << KernelFormName(form) << ", " << k.name << ", " << channels
                    << " samples, width " << width << ", row " << y << ", past the caches "
                    << past_caches << ", offset " << offset;
                ASSERT_TRUE(std::all_of(got + row_bytes, got + pitch,
                                        [](uint8_t b) { return b == kMarker; }))
                    << "padding of row " << y << ", width " << width;
              }
            }
  }
}

// The AVX2 look-ups of a byte table give its entries for every index: the
// table held in parts, and held split where every aligned group of eight
// entries spans at most 15 (and only there).
__attribute__((target("avx2"))) std::vector<uint8_t> LookUpEveryIndexAvx2(const uint8_t* table,
                                                                          bool split) {
  ByteTableParts parts;
  ByteTableSplit halves;
  SplitByteTable(table, &parts);
  if (split && !SplitByteTableRises(table, &halves)) return {};
  std::vector<uint8_t> out(256);
  for (int first = 0; first < 256; first += 32) {
    alignas(32) uint8_t index[32];
    // Each lane reads the indices in another order.
    for (int i = 0; i < 32; ++i) index[i] = static_cast<uint8_t>(first + (i * 7) % 32);
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    alignas(32) uint8_t got[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(got),
                       split ? LookUpSplitBytesAvx2(halves, x) : LookUpBytesAvx2(parts, x));
    for (int i = 0; i < 32; ++i) out[index[i]] = got[i];
  }
  return out;
}

TEST(ByteTableAvx2, EveryIndexGivesItsEntry) {
  if (!KernelFormAvailable(KernelForm::kAvx2)) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(5);
  std::vector<uint8_t> noise(256), tone(256), steep(256), falling(256), top(256);
  for (int v = 0; v < 256; ++v) {
    noise[v] = static_cast<uint8_t>(random());
    tone[v] = static_cast<uint8_t>(std::min(255.0, 255 * std::pow(v / 237.0, 1 / 1.2)));
    steep[v] = static_cast<uint8_t>(std::min(255, v * 11 / 5));          // 8 to 15 span 16
    falling[v] = static_cast<uint8_t>(255 - std::min(255, v * 15 / 7));  // groups span 15
    top[v] = static_cast<uint8_t>(v < 128 ? v : 240 + (v * 5) % 16);
  }
  struct Case {
    const char* name;
    const std::vector<uint8_t>& table;
    bool splits;
  };
  const Case cases[] = {{"noise", noise, false},
                        {"tone", tone, true},
                        {"steep", steep, false},
                        {"falling", falling, true},
                        {"top", top, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(LookUpEveryIndexAvx2(c.table.data(), false), c.table) << c.name << " in parts";
    const std::vector<uint8_t> split = LookUpEveryIndexAvx2(c.table.data(), true);
    if (c.splits)
      EXPECT_EQ(split, c.table) << c.name << " split";
    else
      EXPECT_TRUE(split.empty()) << c.name << " cannot be split";
  }
}

TEST(ToneApply, MonoLutLevelRangeAndCurve) {
  std::vector<uint16_t> lut(65536);
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint16_t>(i / 2);
  std::vector<uint16_t> grey = {10, 20, 30, 0x5555};
  PL_ApplyMonoLut(lut.data(), 3, 1, grey.data(), 1);
  EXPECT_EQ(grey, (std::vector<uint16_t>{5, 10, 15, 0x5555}));
  std::vector<uint16_t> rgb = {40, 7, 9};
  PL_ApplyMonoLut(lut.data(), 1, 1, rgb.data(), 3);  // only the first sample is read
  EXPECT_EQ(rgb, (std::vector<uint16_t>{20, 20, 20}));

  std::vector<uint8_t> t0(256, 1), t1(256, 2), t2(256, 3), g(256, 9);
  const uint8_t* tables[3] = {t0.data(), t1.data(), t2.data()};
  std::vector<uint8_t> image = {50, 60, 70, 80, 0xEE, 0xEE, 0xEE, 0xEE};
  PL_ApplyLevelRange<uint8_t>(false, g.data(), tables, 1, 1, image.data(), 4);
  EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3, 80, 0xEE, 0xEE, 0xEE, 0xEE}));
  PL_ApplyLevelRange<uint8_t>(true, g.data(), tables, 1, 1, image.data(), 4);
  EXPECT_EQ(image[0], 9);
  EXPECT_EQ(image[2], 9);

  std::vector<uint8_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
  std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 5, 0xAB, 0xAB};  // 2 RGB pixels + padding
  PL_ApplyCurve(curve.data(), 2, 1, pixels.data(), 3);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 254, 253, 252, 251, 250, 0xAB, 0xAB}));
  PL_ApplyCurve<uint8_t>(nullptr, 2, 1, pixels.data(), 3);
  EXPECT_EQ(pixels[0], 255);
}

TEST(Vignet, UnitGainMovesSamplesAtMostOneUnit) {
  const int width = 9, height = 4;
  const std::vector<int32_t> index(width * height, 0);
  const double unit = 1.0;
  for (bool bgr : {false, true}) {
    const auto original = RandomImage<uint16_t>(width, height, 3, 4095, 77);
    auto image = original;
    PL_ApplyVignet(image.data(), width, height, index.data(), &unit, 12, 3, bgr);
    const size_t pitch = RowPitch<uint16_t>(width, 3);
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < width * 3; ++i)
        ASSERT_LE(std::abs(int(image[y * pitch + i]) - int(original[y * pitch + i])), 1);
  }
  // A gain of 2 brightens grey by about (Y + 18.63).
  std::vector<uint8_t> grey = {100, 100, 100, 0};
  const double twice = 2.0;
  const int32_t zero = 0;
  PL_ApplyVignet(grey.data(), 1, 1, &zero, &twice, 8, 3, false);
  EXPECT_NEAR(grey[1], 218, 1);
  std::vector<uint8_t> untouched = grey;
  PL_ApplyVignet<uint8_t>(grey.data(), 1, 1, nullptr, &twice, 8, 3, false);
  EXPECT_EQ(grey, untouched);
}

void GreyCallback(uint32_t label, uint32_t, uint32_t, const void*, void* dst, int bits,
                  void* context) {
  *static_cast<uint32_t*>(context) = label;
  static_cast<uint16_t*>(dst)[0] = static_cast<uint16_t>(bits);
}

TEST(MonoExpand, CopiesEachSampleIntoItsPixel) {
  const std::vector<uint16_t> raw = {1, 2, 3, 4, 5, 6};  // 3 x 2
  MonoExpandParams p;
  p.work_bits = 12;
  p.channels = 4;
  std::vector<uint16_t> work(RowPitch<uint16_t>(3, 4) * 2, 0x7777);
  PL_MonoExpand(p, 3, 2, raw.data(), work.data());
  // Bottom-up: raw row 0 lands in the last work row.
  EXPECT_EQ(std::vector<uint16_t>(work.begin() + 12, work.begin() + 16),
            (std::vector<uint16_t>{1, 1, 1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(work.begin(), work.begin() + 4),
            (std::vector<uint16_t>{4, 4, 4, 0}));

  p.channels = 1;
  p.top_down = true;
  std::vector<uint16_t> grey(RowPitch<uint16_t>(3, 1) * 2, 0x7777);
  PL_MonoExpand(p, 3, 2, raw.data(), grey.data());
  EXPECT_EQ(grey, (std::vector<uint16_t>{1, 2, 3, 0x7777, 4, 5, 6, 0x7777}));

  uint32_t label = 0;
  p.callback = GreyCallback;
  p.callback_context = &label;
  PL_MonoExpand(p, 3, 2, raw.data(), grey.data());
  EXPECT_EQ(label, 0x59595959u);
  EXPECT_EQ(grey[0], 12);
}

}  // namespace
}  // namespace zecam
