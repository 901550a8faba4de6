// Shared pieces of the demosaic kernel suites: the layouts every kernel is
// run in, random mosaics, reading pixels of an output image, and the checks
// every own kernel must pass (flat frames, bit depth, border rules, vector
// forms equal to the plain form).
//
// A kernel is handed to the checks as a callable with the row-level
// signature of the kernels: (cell codes, channel of red, source, width,
// height, bits, channels, first row, signed row step, form) -> false when
// the processor lacks the form.
#ifndef ZECAM_TESTS_DEMOSAIC_TEST_SUPPORT_H
#define ZECAM_TESTS_DEMOSAIC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam::test {

// What a kernel writes into the samples it leaves alone shows up as this.
template <typename T>
constexpr T kUntouched = static_cast<T>(sizeof(T) == 1 ? 0x5A : 0xBEEF);

struct Layout {
  int bayer = 1;
  bool bgr = false;
  bool top_down = true;
  int channels = 3;
};

// Every Bayer order, byte order, row order and channel count.
inline std::vector<Layout> EveryLayout() {
  std::vector<Layout> layouts;
  for (int bayer = 0; bayer < 4; ++bayer)
    for (bool bgr : {false, true})
      for (bool top_down : {false, true})
        for (int channels : {3, 4}) layouts.push_back({bayer, bgr, top_down, channels});
  return layouts;
}

inline std::string Describe(const Layout& l) {
  return "bayer " + std::to_string(l.bayer) + (l.bgr ? " BGR" : " RGB") +
         (l.top_down ? " top-down " : " bottom-up ") + std::to_string(l.channels) + " channels";
}

inline const char* FormName(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return "plain";
    case KernelForm::kSse41:
      return "SSE4.1";
    case KernelForm::kAvx2:
      return "AVX2";
    case KernelForm::kAvx512:
      return "AVX-512";
  }
  return "?";
}

// The vector forms this processor can run (a kernel without a 512-bit
// form runs its AVX2 one for kAvx512).
inline std::vector<KernelForm> VectorForms() {
  std::vector<KernelForm> forms;
  for (KernelForm form : {KernelForm::kSse41, KernelForm::kAvx2, KernelForm::kAvx512})
    if (KernelFormAvailable(form)) forms.push_back(form);
  return forms;
}

inline std::vector<KernelForm> EveryForm() {
  std::vector<KernelForm> forms = VectorForms();
  forms.insert(forms.begin(), KernelForm::kPlain);
  return forms;
}

template <typename T>
std::vector<T> RandomMosaic(int width, int height, int bits, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<T> src(static_cast<size_t>(width) * height);
  for (auto& v : src) v = static_cast<T>(random() & MaxSampleValue(bits));
  return src;
}

// The four cell codes of a layout.
inline void CellCodes(const Layout& layout, uint8_t cells[4]) {
  uint8_t table[16];
  BuildColorCodeTable(layout.bgr, table);
  for (int i = 0; i < 4; ++i) cells[i] = table[4 * layout.bayer + i];
}

// The colour (0 red, 1 green, 2 blue) sampled at (x, y) in Bayer order
// `bayer`.
inline int ColourAt(int bayer, int x, int y) {
  uint8_t table[16];
  BuildColorCodeTable(false, table);
  return table[4 * bayer + CellIndex(x, y)];
}

// An output image of width x height pixels in a layout.
template <typename T>
struct Output {
  Layout layout;
  int width = 0, height = 0;
  size_t pitch = 0;
  std::vector<T> samples;

  Output(const Layout& l, int w, int h)
      : layout(l),
        width(w),
        height(h),
        pitch(RowPitch<T>(w, l.channels)),
        samples(pitch * h, kUntouched<T>) {}

  T* FirstRow(ptrdiff_t* step) {
    return FirstImageRow(samples.data(), height, pitch, layout.top_down, step);
  }
  // Output channel `channel` of image pixel (x, y).
  T At(int x, int y, int channel) const {
    const int row = layout.top_down ? y : height - 1 - y;
    return samples[row * pitch + static_cast<size_t>(x) * layout.channels + channel];
  }
  // Colour `colour` (0 red, 1 green, 2 blue) of pixel (x, y).
  T Colour(int x, int y, int colour) const {
    return At(x, y, layout.bgr && colour != 1 ? 2 - colour : colour);
  }
};

// Runs `kernel` in `form`; false when the processor lacks the form.
template <typename T, typename Kernel>
bool Run(const Kernel& kernel, const std::vector<T>& src, int width, int height, int bits,
         KernelForm form, Output<T>* out) {
  uint8_t cells[4];
  CellCodes(out->layout, cells);
  ptrdiff_t step = 0;
  T* first = out->FirstRow(&step);
  const int red = out->layout.bgr ? 2 : 0;
  return kernel(cells, red, src.data(), width, height, bits, out->layout.channels, first, step,
                form);
}

template <typename T, typename Kernel>
Output<T> Demosaic(const Kernel& kernel, const Layout& layout, const std::vector<T>& src, int width,
                   int height, int bits, KernelForm form = KernelForm::kPlain) {
  Output<T> out(layout, width, height);
  EXPECT_TRUE(Run(kernel, src, width, height, bits, form, &out)) << FormName(form);
  return out;
}

// A flat raw frame gives its value in every channel of every pixel, border
// included, in every layout and form; a fourth sample stays as it was.
template <typename T, typename Kernel>
void CheckFlatFramesStayFlat(const Kernel& kernel, int bits) {
  const int width = 41, height = 11;
  for (const T value :
       {T{0}, static_cast<T>(MaxSampleValue(bits) / 3), static_cast<T>(MaxSampleValue(bits))})
    for (const Layout& layout : EveryLayout())
      for (KernelForm form : EveryForm()) {
        const std::vector<T> src(static_cast<size_t>(width) * height, value);
        const Output<T> out = Demosaic(kernel, layout, src, width, height, bits, form);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(out.At(x, y, c), value)
                  << Describe(layout) << " " << FormName(form) << " at " << x << "," << y;
            if (layout.channels == 4) {
              ASSERT_EQ(out.At(x, y, 3), kUntouched<T>);
            }
          }
      }
}

// Random data of `bits` bits in 16-bit samples never comes out above the
// bit depth's maximum.
template <typename Kernel>
void CheckOutputWithinBitDepth(const Kernel& kernel, int bits) {
  const int width = 45, height = 13;
  const uint16_t max_value = static_cast<uint16_t>(MaxSampleValue(bits));
  for (const Layout& layout : EveryLayout())
    for (KernelForm form : EveryForm()) {
      const auto src = RandomMosaic<uint16_t>(width, height, bits, layout.bayer + 17);
      const Output<uint16_t> out = Demosaic(kernel, layout, src, width, height, bits, form);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_LE(out.At(x, y, c), max_value)
                << Describe(layout) << " " << FormName(form) << " at " << x << "," << y;
    }
}

// Frames of 4 x 4 to 9 x 9 and 4 x N: frames under 5 pixels in either
// direction get exactly the border fill, larger ones the border fill
// everywhere but their interior, and frames under 4 x 4 nothing.
template <typename T, typename Kernel>
void CheckBorderRules(const Kernel& kernel, int bits) {
  std::vector<std::pair<int, int>> sizes;
  for (int width = 3; width <= 9; ++width)
    for (int height = 3; height <= 9; ++height) sizes.emplace_back(width, height);
  for (int length : {12, 33, 40}) {
    sizes.emplace_back(4, length);
    sizes.emplace_back(length, 4);
  }
  for (const auto& [width, height] : sizes)
    for (const Layout& layout : EveryLayout()) {
      const auto src = RandomMosaic<T>(width, height, bits, width * 31 + height);
      const Output<T> out = Demosaic(kernel, layout, src, width, height, bits);
      Output<T> border(layout, width, height);
      if (width >= 4 && height >= 4) {
        uint8_t cells[4];
        CellCodes(layout, cells);
        ptrdiff_t step = 0;
        T* first = border.FirstRow(&step);
        DemosaicBorderRows(cells, src.data(), width, height, bits, layout.channels, first, step);
      }
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool interior = x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
          for (int c = 0; c < layout.channels; ++c) {
            if (interior && c < 3) continue;
            ASSERT_EQ(out.At(x, y, c), border.At(x, y, c))
                << width << "x" << height << " " << Describe(layout) << " at " << x << "," << y;
          }
        }
    }
}

// The vector forms give the plain form's image bit for bit on random
// mosaics of odd sizes, in every layout and depth.
template <typename T, typename Kernel>
void CheckVectorFormsEqualPlain(const Kernel& kernel, const std::vector<int>& depths) {
  const std::vector<std::pair<int, int>> sizes = {{37, 23}, {1001, 7}, {70, 9}, {102, 6}};
  for (int bits : depths)
    for (const auto& [width, height] : sizes)
      for (const Layout& layout : EveryLayout()) {
        const auto src = RandomMosaic<T>(width, height, bits, width + height + bits);
        const Output<T> plain = Demosaic(kernel, layout, src, width, height, bits);
        for (KernelForm form : VectorForms()) {
          const Output<T> vector = Demosaic(kernel, layout, src, width, height, bits, form);
          ASSERT_EQ(vector.samples, plain.samples)
              << width << "x" << height << " " << bits << " bits " << Describe(layout) << " "
              << FormName(form);
        }
      }
}

// A grey step edge: `dark` where the column (a vertical edge) or row (a
// horizontal one) is below `edge`, `bright` from it on.
template <typename T>
std::vector<T> StepEdge(int width, int height, bool vertical, int edge, T dark, T bright) {
  std::vector<T> src(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) src[y * width + x] = (vertical ? x : y) < edge ? dark : bright;
  return src;
}

}  // namespace zecam::test

// The checks every own kernel passes, as tests of `suite` for the kernel
// callable `kernel`: flat frames at 8 and 12 bits, 10-bit output, the
// border rules and the vector forms at 8, 10, 12 and 16 bits.
#define ZECAM_OWN_KERNEL_TESTS(suite, kernel)                                                      \
  TEST(suite, FlatFramesStayFlat8) { ::zecam::test::CheckFlatFramesStayFlat<uint8_t>(kernel, 8); } \
  TEST(suite, FlatFramesStayFlat16) {                                                              \
    ::zecam::test::CheckFlatFramesStayFlat<uint16_t>(kernel, 12);                                  \
  }                                                                                                \
  TEST(suite, TenBitOutputNeverExceeds1023) {                                                      \
    ::zecam::test::CheckOutputWithinBitDepth(kernel, 10);                                          \
  }                                                                                                \
  TEST(suite, BorderRules8) { ::zecam::test::CheckBorderRules<uint8_t>(kernel, 8); }               \
  TEST(suite, BorderRules16) { ::zecam::test::CheckBorderRules<uint16_t>(kernel, 16); }            \
  TEST(suite, VectorFormsEqualPlain8) {                                                            \
    ::zecam::test::CheckVectorFormsEqualPlain<uint8_t>(kernel, {8});                               \
  }                                                                                                \
  TEST(suite, VectorFormsEqualPlain16) {                                                           \
    ::zecam::test::CheckVectorFormsEqualPlain<uint16_t>(kernel, {10, 12, 16});                     \
  }

#endif  // ZECAM_TESTS_DEMOSAIC_TEST_SUPPORT_H
