// Flat-field and dark-field correction: the kernels' forms against each
// other, the gain table, the dark frame and its hot pixels with known
// answers at 8 and 12 bits, data that belong to another frame size, and
// the notifications of a capture through the frame pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "api/aligned_buffer.h"
#include "pipeline/field_correction.h"
#include "pipeline/pl_field.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// --- Kernel forms ---------------------------------------------------------------------------

template <typename T>
class FieldForms : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(FieldForms, SampleTypes);

constexpr KernelForm kForms[] = {KernelForm::kPlain, KernelForm::kSse41, KernelForm::kAvx2,
                                 KernelForm::kAvx512};
constexpr size_t kLengths[] = {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 100, 1001};

// Samples over the whole type (above the work depth too) and gains up to
// the limit, so that both clamps are met, and now and then a gain above it,
// as an imported file may hold, whose product wraps in every form as in
// the plain one.
template <typename T>
void RandomFrame(std::mt19937& rng, size_t n, uint32_t bits, std::vector<T>* raw,
                 std::vector<uint32_t>* gain) {
  std::uniform_int_distribution<uint32_t> sample(0, sizeof(T) == 1 ? 255 : 65535);
  std::uniform_int_distribution<uint32_t> g(0, GainLimit(bits));
  std::uniform_int_distribution<uint32_t> near(2048, 12288);
  std::uniform_int_distribution<uint32_t> any(0, UINT32_MAX);
  raw->resize(n);
  gain->resize(n);
  for (size_t i = 0; i < n; ++i) {
    (*raw)[i] = static_cast<T>(sample(rng));
    (*gain)[i] = i % 3 == 0 ? g(rng) : i % 5 == 1 ? any(rng) : near(rng);
  }
}

TYPED_TEST(FieldForms, FlatFieldFormsEqualTheScalarFormAtEveryLength) {
  using T = TypeParam;
  std::mt19937 rng(7);
  for (uint32_t bits : sizeof(T) == 1 ? std::vector<uint32_t>{8} : std::vector<uint32_t>{10, 12, 16})
    for (size_t n : kLengths)
      for (size_t offset : {0, 1, 3}) {
        std::vector<T> raw;
        std::vector<uint32_t> gain;
        RandomFrame(rng, n + offset, bits, &raw, &gain);
        std::vector<T> expected = raw;
        ASSERT_TRUE(PL_ApplyFfcForm(KernelForm::kPlain, n, expected.data() + offset, bits,
                                    gain.data() + offset));
        for (KernelForm form : kForms) {
          std::vector<T> got = raw;
          if (!PL_ApplyFfcForm(form, n, got.data() + offset, bits, gain.data() + offset)) continue;
          ASSERT_EQ(got, expected) << "form " << static_cast<int>(form) << " bits " << bits
                                   << " n " << n << " offset " << offset;
        }
      }
}

TYPED_TEST(FieldForms, DarkFieldFormsEqualTheScalarFormAtAnyAlignment) {
  using T = TypeParam;
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> sample(0, sizeof(T) == 1 ? 255 : 65535);
  for (size_t n : kLengths)
    for (size_t raw_offset : {0, 1, 5})
      for (size_t dark_offset : {0, 1, 2}) {
        // Both on a 1024-byte boundary, so equal offsets meet the vector
        // forms' blocks and unequal ones their fallback.
        AlignedBytes raw_block(AllocAligned((n + 8) * sizeof(T)));
        AlignedBytes dark_block(AllocAligned((n + 8) * sizeof(T)));
        T* const raw_at = reinterpret_cast<T*>(raw_block.get());
        T* const dark_at = reinterpret_cast<T*>(dark_block.get());
        std::vector<T> raw(n + 8), dark(n + 8);
        for (auto& s : raw) s = static_cast<T>(sample(rng));
        for (auto& s : dark) s = static_cast<T>(sample(rng));
        std::copy(dark.begin(), dark.end(), dark_at);
        std::vector<T> expected = raw;
        for (size_t i = 0; i < n; ++i) {
          T& s = expected[raw_offset + i];
          const T d = dark[dark_offset + i];
          s = static_cast<T>(s > d ? s - d : 0);
        }
        for (KernelForm form : kForms) {
          std::copy(raw.begin(), raw.end(), raw_at);
          if (!PL_ApplyDfcForm(form, n, raw_at + raw_offset, dark_at + dark_offset)) continue;
          ASSERT_EQ(std::vector<T>(raw_at, raw_at + n + 8), expected)
              << "form " << static_cast<int>(form) << " n " << n << " offsets " << raw_offset
              << ", " << dark_offset;
        }
      }
}

// Both corrections in one pass give the samples of the flat field's plain
// form followed by the dark field's, in every form, at every length and
// offset, with samples above the work depth and gains at the limit.
TYPED_TEST(FieldForms, OnePassFormsEqualTheFlatThenTheDarkField) {
  using T = TypeParam;
  std::mt19937 rng(13);
  std::uniform_int_distribution<uint32_t> level(0, sizeof(T) == 1 ? 255 : 65535);
  for (uint32_t bits :
       sizeof(T) == 1 ? std::vector<uint32_t>{8} : std::vector<uint32_t>{10, 12, 16})
    for (size_t n : kLengths)
      for (size_t offset : {0, 1, 3}) {
        std::vector<T> raw, dark(n + offset);
        std::vector<uint32_t> gain;
        RandomFrame(rng, n + offset, bits, &raw, &gain);
        for (T& d : dark) d = static_cast<T>(level(rng) >> 2);
        std::vector<T> expected = raw;
        ASSERT_TRUE(PL_ApplyFfcForm(KernelForm::kPlain, n, expected.data() + offset, bits,
                                    gain.data() + offset));
        ASSERT_TRUE(
            PL_ApplyDfcForm(KernelForm::kPlain, n, expected.data() + offset, dark.data() + offset));
        for (KernelForm form : kForms) {
          std::vector<T> got = raw;
          if (!PL_ApplyFfcDfcForm(form, n, got.data() + offset, bits, gain.data() + offset,
                                  dark.data() + offset))
            continue;
          ASSERT_EQ(got, expected) << "form " << static_cast<int>(form) << " bits " << bits << " n "
                                   << n << " offset " << offset;
        }
      }
}

TEST(FieldKernels, FlatGainClampsAtTheLargestSample) {
  struct Case {
    uint32_t bits, sample, gain, expected;
  } cases[] = {
      {8, 100, 8192, 200}, {8, 200, 8192, 255}, {8, 255, GainLimit(8), 255},
      {12, 3000, 8192, 4095}, {12, 1000, 2048, 500}, {12, 60000, 4096, 4095},
      {16, 40000, 8192, 65535},
  };
  for (const Case& c : cases) {
    for (KernelForm form : kForms) {
      if (c.bits == 8) {
        std::vector<uint8_t> raw(33, static_cast<uint8_t>(c.sample));
        std::vector<uint32_t> gain(33, c.gain);
        if (!PL_ApplyFfcForm(form, raw.size(), raw.data(), c.bits, gain.data())) continue;
        for (uint8_t s : raw) ASSERT_EQ(s, c.expected);
      } else {
        std::vector<uint16_t> raw(33, static_cast<uint16_t>(c.sample));
        std::vector<uint32_t> gain(33, c.gain);
        if (!PL_ApplyFfcForm(form, raw.size(), raw.data(), c.bits, gain.data())) continue;
        for (uint16_t s : raw) ASSERT_EQ(s, c.expected) << c.bits << " " << c.sample;
      }
    }
  }
}

TEST(FieldKernels, GainsAreFormedInDoubleWhereSumTimesCountPasses32Bits) {
  // 128 x 64 pixels whose sums reach 2,000,000: v x N is about 1.6e10.
  constexpr int kW = 128, kH = 64;
  std::vector<uint32_t> sum(kW * kH, 1000000), gain(kW * kH);
  sum[0] = 2000000;
  sum[1] = 0;  // counts as 1: limited to the largest gain
  ASSERT_TRUE(BuildFlatGains(sum.data(), kW, kH, 4, 12, gain.data()));
  const double mean = (1000000.0 * (kW * kH - 2) + 2000000.0) / (kW * kH);
  EXPECT_EQ(gain[0], static_cast<uint32_t>(mean * 4096 / 2000000));
  EXPECT_EQ(gain[1], GainLimit(12));
  EXPECT_EQ(gain[2], static_cast<uint32_t>(mean * 4096 / 1000000));
}

TEST(FieldKernels, SumsWithoutLightInOneColourBuildNoTable) {
  // Bayer index 1: R G / G B; no blue light.
  std::vector<uint32_t> sum(16, 100), gain(16, 7);
  for (int y = 1; y < 4; y += 2)
    for (int x = 1; x < 4; x += 2) sum[y * 4 + x] = 0;
  EXPECT_FALSE(BuildFlatGains(sum.data(), 4, 4, 1, 8, gain.data()));
  EXPECT_EQ(gain, std::vector<uint32_t>(16, 7));
  EXPECT_TRUE(BuildFlatGains(sum.data(), 4, 4, 4, 8, gain.data()));  // one grey colour
}

// --- The engine's steps ------------------------------------------------------------------------

constexpr int kW = 64, kH = 48;

// A colour (Bayer index 1) or monochrome controller with an engine of 8 or
// 12 bits at kW x kH.
struct FieldRig {
  FieldRig(bool wide, bool mono)
      : model((mono ? uint64_t{kModelMono} : 0) | kFormat0 | (wide ? Bit(13) : 0), kW, kH), rig(model.desc) {
    if (wide) rig.pl.pixelFormat = 2;
    rig.pl.PlbNew(nullptr);
  }
  template <typename F>
  void With(F&& f) {
    if (rig.pl.engine16)
      f(*rig.pl.engine16);
    else
      f(*rig.pl.engine8);
  }
  TestModel model;
  Rig rig;
};

template <typename T>
PlFrame<T> FrameOf(std::vector<T>& raw, int bayer, int width = kW, int height = kH) {
  PlFrame<T> f;
  f.raw = raw.data();
  f.width = width;
  f.height = height;
  f.bayer = bayer;
  return f;
}

template <typename E>
void StartCapture(E& e, bool flat, uint8_t frames) {
  MutexLock lock(flat ? e.ffcLock : e.dfcLock);
  (flat ? e.ffcAverage : e.dfcAverage) = frames;
  (flat ? e.ffcCount : e.dfcCount) = 0;
  (flat ? e.ffcSum : e.dfcSum).clear();
  (flat ? e.ffcCapturing : e.dfcCapturing) = 1;
}

// Runs one frame through a kind's capture step as the pass does.
template <typename E, typename T>
bool Capture(E& e, bool flat, std::vector<T>& raw) {
  PlFrame<T> f = FrameOf(raw, e.IsMono() ? 4 : 1);
  MutexLock lock(flat ? e.ffcLock : e.dfcLock);
  return flat ? PL_CaptureFfc(e, f) : PL_CaptureDfc(e, f);
}

class FieldDepth : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Depths, FieldDepth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "12bit" : "8bit"; });

TEST_P(FieldDepth, DarkCaptureAveragesFourFramesAndTheNextFrameFloorsAtZero) {
  FieldRig r(GetParam(), false);
  r.With([&](auto& e) {
    using T = std::remove_reference_t<decltype(e.darkFrame.data()[0])>;
    const uint32_t scale = GetParam() ? 16 : 1;
    StartCapture(e, false, 4);
    std::vector<T> expected_dark(kW * kH);
    for (int frame = 0; frame < 4; ++frame) {
      std::vector<T> raw(kW * kH);
      for (int i = 0; i < kW * kH; ++i) raw[i] = static_cast<T>(((i + frame * 3) % 13) * scale);
      ASSERT_TRUE(Capture(e, false, raw));
      EXPECT_EQ(e.dfcCapturing, frame < 3 ? 1 : 0);
    }
    for (int i = 0; i < kW * kH; ++i) {
      uint32_t sum = 0;
      for (int frame = 0; frame < 4; ++frame) sum += ((i + frame * 3) % 13) * scale;
      expected_dark[i] = static_cast<T>(sum / 4);
    }
    ASSERT_TRUE(e.dfcPresent);
    ASSERT_EQ(std::vector<T>(e.darkFrame.data(), e.darkFrame.data() + kW * kH), expected_dark);
    // A later frame: minus the dark frame, never below 0.
    std::vector<T> raw(kW * kH);
    for (int i = 0; i < kW * kH; ++i) raw[i] = static_cast<T>((i % 7) * scale);
    PlFrame<T> f = FrameOf(raw, 1);
    e.dfcEnabled = 1;
    PL_CorrectDfc(e, f);
    for (int i = 0; i < kW * kH; ++i) {
      const int want = std::max(0, int((i % 7) * scale) - int(expected_dark[i]));
      ASSERT_EQ(raw[i], want) << i;
    }
  });
}

// A mosaic (Bayer index 1) of red, green and blue levels vignetted to half
// brightness at the corners; `wobble` moves every sample by +-1 of 8 bits.
template <typename T>
std::vector<T> Vignetted(uint32_t scale, int wobble) {
  std::vector<T> raw(kW * kH);
  const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0, r2max = cx * cx + cy * cy;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      static constexpr int kLevels[3] = {200, 240, 160};
      const int level = kLevels[MosaicColour(1, x, y)];
      const double v = 1 - 0.5 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
      raw[y * kW + x] = static_cast<T>(std::lround((level * v + wobble) * scale));
    }
  return raw;
}

TEST_P(FieldDepth, FlatCaptureEvensAVignettedMosaicToEachColoursMean) {
  FieldRig r(GetParam(), false);
  r.With([&](auto& e) {
    using T = std::remove_reference_t<decltype(e.darkFrame.data()[0])>;
    const uint32_t scale = GetParam() ? 16 : 1;
    StartCapture(e, true, 4);
    for (int frame = 0; frame < 4; ++frame) {
      std::vector<T> raw = Vignetted<T>(scale, frame % 2 ? 1 : -1);
      ASSERT_TRUE(Capture(e, true, raw));
    }
    ASSERT_TRUE(e.ffcPresent);
    ASSERT_FALSE(e.ffcCapturing);
    std::vector<T> raw = Vignetted<T>(scale, 0);
    double sums[3] = {}, counts[3] = {};
    for (int i = 0; i < kW * kH; ++i) {
      sums[MosaicColour(1, i % kW, i / kW)] += raw[i];
      counts[MosaicColour(1, i % kW, i / kW)] += 1;
    }
    PlFrame<T> f = FrameOf(raw, 1);
    PL_CorrectFfc(e, f);
    for (int i = 0; i < kW * kH; ++i) {
      const int c = MosaicColour(1, i % kW, i / kW);
      const double mean = sums[c] / counts[c];
      ASSERT_NEAR(raw[i], mean, mean * 0.01) << "pixel " << i << " colour " << c;
    }
  });
}

// The interior pixels made hot in a level-4 dark frame: four each on red,
// green and blue sites of Bayer index 1 (R at even x, even y; B at odd,
// odd), one blue just 24 above the level; plus one on the border ring.
struct HotSite {
  int x, y, level;
};
const HotSite kHot[] = {
    {10, 10, 200}, {20, 4, 120},  {40, 30, 90},  {60, 44, 200},  // red
    {11, 10, 200}, {30, 5, 150},  {3, 20, 60},   {50, 45, 100},  // green
    {11, 11, 200}, {21, 21, 80},  {45, 33, 180}, {5, 41, 28},    // blue
};
const HotSite kBorderHot = {1, 30, 200};

TEST_P(FieldDepth, DarkCaptureListsTheHotPixelsOfEveryColourAndTheNextFrameRepairsThem) {
  FieldRig r(GetParam(), false);
  r.With([&](auto& e) {
    using T = std::remove_reference_t<decltype(e.darkFrame.data()[0])>;
    const uint32_t scale = GetParam() ? 16 : 1;
    std::vector<T> dark(kW * kH, static_cast<T>(4 * scale));
    for (const HotSite& h : kHot) dark[h.y * kW + h.x] = static_cast<T>(h.level * scale);
    dark[kBorderHot.y * kW + kBorderHot.x] = static_cast<T>(kBorderHot.level * scale);
    StartCapture(e, false, 1);
    ASSERT_TRUE(Capture(e, false, dark));
    std::vector<std::pair<int, int>> found, expected;
    for (const HotPixel& p : e.hotPixels) found.push_back({p.x, p.y});
    for (const HotSite& h : kHot) expected.push_back({h.x, h.y});
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(found, expected);

    // The next frame: a mosaic at 50 with the same pixels hot.
    std::vector<T> raw(kW * kH, static_cast<T>(50 * scale));
    for (const HotSite& h : kHot) raw[h.y * kW + h.x] = static_cast<T>(255 * scale);
    e.dfcEnabled = 1;
    e.frameSettings.procFlags |= kProcHotPixelRepair;
    PlFrame<T> f = FrameOf(raw, 1);
    PL_CorrectDfc(e, f);
    for (const HotSite& h : kHot) {
      const int at = raw[h.y * kW + h.x];
      const int left = raw[h.y * kW + h.x - 2];
      EXPECT_NEAR(at, left, 2 * scale) << h.x << ", " << h.y;
    }
  });
}

// With both corrections on the frame pass does them in one pass: the raw
// frame it leaves is the one the flat field's and then the dark field's
// own kernels give, hot pixels repaired after both.
TEST_P(FieldDepth, BothCorrectionsInTheFramePassEqualTheFlatThenTheDarkField) {
  FieldRig r(GetParam(), false);
  r.With([&](auto& e) {
    using T = std::remove_reference_t<decltype(e.darkFrame.data()[0])>;
    std::mt19937 rng(17);
    const uint32_t top = FieldMaxSample<T>(e.workBits);
    std::vector<T> raw(kW * kH);
    for (T& s : raw) s = static_cast<T>(rng() % (top + 1));
    {
      MutexLock flat(e.ffcLock);
      MutexLock dark(e.dfcLock);
      ASSERT_TRUE(e.ffcGain.Allocate(kW, kH, 1));
      ASSERT_TRUE(e.darkFrame.Allocate(kW, kH, 1));
      for (int i = 0; i < kW * kH; ++i) {
        e.ffcGain.data()[i] = 2048 + rng() % 10240;
        e.darkFrame.data()[i] = static_cast<T>(rng() % (top / 8 + 1));
      }
      e.darkFrame.data()[10 * kW + 10] = static_cast<T>(top);
      e.hotPixels = {{10, 10}};
      e.ffcPresent = e.dfcPresent = 1;
      e.ffcEnabled = e.dfcEnabled = 1;
    }
    std::vector<T> expected = raw;
    ASSERT_TRUE(PL_ApplyFfcForm(KernelForm::kPlain, expected.size(), expected.data(), e.workBits,
                                e.ffcGain.data()));
    ASSERT_TRUE(
        PL_ApplyDfcForm(KernelForm::kPlain, expected.size(), expected.data(), e.darkFrame.data()));
    RepairHotPixels(e.hotPixels, kW, kH, false, expected.data());
    {
      MutexLock lock(e.settingsLock);
      e.settings.procFlags |= kProcHotPixelRepair;
    }
    std::vector<uint8_t> out(OutputRowBytes(kOutRgb24, kW) * kH);
    if constexpr (sizeof(T) == 1)
      PL_ProcessFrame(&r.rig.pl, raw.data(), out.data(), nullptr, 1, false);
    else
      PL_ProcessFrame(&r.rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
    EXPECT_EQ(raw, expected);
  });
}

TEST(FieldHotPixels, NoneInAFrameBrighterThan64) {
  // Monochrome frames divide the interior's sum by the whole frame's pixel
  // count: 80 gives a mean of about 69.
  std::vector<uint8_t> dark(kW * kH, 80);
  dark[10 * kW + 10] = 255;
  EXPECT_TRUE(FindHotPixels(dark.data(), kW, kH, 1, 8).empty());
  EXPECT_TRUE(FindHotPixels(dark.data(), kW, kH, 4, 8).empty());
  std::vector<uint8_t> small(4 * 4, 0);
  small[5] = 255;
  EXPECT_TRUE(FindHotPixels(small.data(), 4, 4, 4, 8).empty());
}

TEST(FieldHotPixels, MonochromeRepairUsesTheNeighboursAtDistanceOne) {
  std::vector<uint16_t> raw(5 * 5);
  for (int i = 0; i < 25; ++i) raw[i] = static_cast<uint16_t>(i * 10);
  RepairHotPixels({{2, 2}, {0, 3}, {4, 4}}, 5, 5, true, raw.data());
  EXPECT_EQ(raw[12], (110 + 130 + 70 + 170) / 4);
  EXPECT_EQ(raw[15], 150);  // at the edge: left alone
  // Colour: (2, 2) from (0, 2), (4, 2), (2, 0) and (2, 4).
  std::vector<uint8_t> mosaic(5 * 5, 0);
  mosaic[10] = 10, mosaic[14] = 20, mosaic[2] = 30, mosaic[22] = 40, mosaic[12] = 250;
  RepairHotPixels({{2, 2}}, 5, 5, false, mosaic.data());
  EXPECT_EQ(mosaic[12], 25);
}

TEST(FieldSteps, ADarkFrameThatCannotBeAllocatedLeavesNoDarkField) {
  FieldRig r(false, false);
  PlEngine8& e = *r.rig.pl.engine8;
  StartCapture(e, false, 1);
  std::vector<uint8_t> raw(kW * kH, 3);
  FailStageBufferAllocAfterForTesting(0);
  EXPECT_TRUE(Capture(e, false, raw));
  FailStageBufferAllocAfterForTesting(-1);
  EXPECT_FALSE(e.dfcPresent);
  EXPECT_TRUE(e.darkFrame.empty());
  EXPECT_FALSE(e.dfcCapturing);
}

TEST(FieldSteps, FramesOfAnotherSizeAreNeitherCapturedNorCorrected) {
  FieldRig r(false, true);
  PlEngine8& e = *r.rig.pl.engine8;
  StartCapture(e, false, 2);
  std::vector<uint8_t> raw(kW * kH, 10);
  ASSERT_TRUE(Capture(e, false, raw));
  std::vector<uint8_t> other(32 * 16, 10);
  PlFrame<uint8_t> small = FrameOf(other, 4, 32, 16);
  {
    MutexLock lock(e.dfcLock);
    EXPECT_FALSE(PL_CaptureDfc(e, small));
  }
  EXPECT_EQ(e.dfcCount, 1);
  ASSERT_TRUE(Capture(e, false, raw));
  ASSERT_TRUE(e.dfcPresent);
  e.dfcEnabled = 1;
  PL_CorrectDfc(e, small);
  EXPECT_EQ(other, std::vector<uint8_t>(32 * 16, 10));
  PlFrame<uint8_t> whole = FrameOf(raw, 4);
  PL_CorrectDfc(e, whole);
  EXPECT_EQ(raw, std::vector<uint8_t>(kW * kH, 0));
}

// Through the frame pass: every captured frame is notified, the capture
// ends on the frame that completes it and the correction then applies.
TEST(FieldSteps, TheFramePassNotifiesEveryCapturedFrameAndThenCorrects) {
  FieldRig r(false, true);
  int flat_notices = 0;
  r.rig.pl.onFfcDone = [&] { ++flat_notices; };
  PlEngine8& e = *r.rig.pl.engine8;
  StartCapture(e, true, 3);
  std::vector<uint8_t> out(OutputRowBytes(kOutRgb24, kW) * kH);
  for (int frame = 0; frame < 5; ++frame) {
    std::vector<uint8_t> raw(kW * kH, 100);
    raw[0] = 50;
    PL_ProcessFrame(&r.rig.pl, raw.data(), out.data(), nullptr, 1, false);
  }
  EXPECT_EQ(flat_notices, 3);
  int32_t word = 0;
  ASSERT_EQ(r.rig.pl.PL_GetFfcStatus(&word), S_OK);
  EXPECT_EQ(word, 2);  // data present, correction off
  ASSERT_EQ(r.rig.pl.PL_SetFfcStatus(1), S_OK);
  std::vector<uint8_t> raw(kW * kH, 100);
  raw[0] = 50;
  PL_ProcessFrame(&r.rig.pl, raw.data(), out.data(), nullptr, 1, false);
  // The dim pixel is lifted to the frame's mean: the bottom-left of the
  // output (buffer row 0 is the last output row).
  const size_t last_row = OutputRowBytes(kOutRgb24, kW) * (kH - 1);
  EXPECT_NEAR(out[last_row], 99, 1);
}

}  // namespace
}  // namespace zecam::test
