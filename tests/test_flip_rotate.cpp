// Flip, negative and rotation: every sample where the index arithmetic puts
// it, on odd sizes, padded rows and every pixel size; the negative's values
// and vector forms; the engine step's order, scratch and sample widths; and
// whole frames with regions, binning and every turn in buffers of exactly
// the stream's size.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/image_geometry.h"
#include "pipeline/flip_rotate.h"
#include "pipeline/image_layout.h"
#include "pipeline/negate.h"
#include "pipeline/pl_frame.h"
#include "pipeline/pl_process_frame.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

constexpr uint8_t kPadByte = 0xA5;

// An image of `S` samples with padded rows; padding (and anything behind
// the rows) holds kPadByte.
template <typename S>
struct Image {
  Image(int w, int h, int c, size_t extra_bytes = 0)
      : width(w), height(h), channels(c), pitch(RowPitch<S>(w, c)) {
    bytes.assign(pitch * sizeof(S) * h + extra_bytes, kPadByte);
  }
  S* data() { return reinterpret_cast<S*>(bytes.data()); }
  S At(int x, int y, int c, size_t row_pitch) const {
    S v;
    std::memcpy(&v, bytes.data() + (y * row_pitch + x * channels + c) * sizeof(S), sizeof v);
    return v;
  }
  S At(int x, int y, int c) const { return At(x, y, c, pitch); }
  void Set(int x, int y, int c, S v) {
    std::memcpy(bytes.data() + (y * pitch + x * channels + c) * sizeof(S), &v, sizeof v);
  }
  // Fills every sample with a value of its place.
  void FillPattern() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) Set(x, y, c, Pattern(x, y, c));
  }
  static S Pattern(int x, int y, int c) {
    const uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + c * 53 + 11) * 2654435761u;
    return static_cast<S>(v >> (sizeof(S) == 1 ? 24 : 16));
  }
  // True when every padding byte of the rows (in the layout of `w` x `h`
  // pixels) and everything behind them still holds kPadByte.
  bool PaddingUntouched(int w, int h) const {
    const size_t row_bytes = RowPitch<S>(w, channels) * sizeof(S);
    const size_t used = static_cast<size_t>(w) * channels * sizeof(S);
    for (int y = 0; y < h; ++y)
      for (size_t b = used; b < row_bytes; ++b)
        if (bytes[y * row_bytes + b] != kPadByte) return false;
    for (size_t b = row_bytes * h; b < bytes.size(); ++b)
      if (bytes[b] != kPadByte) return false;
    return true;
  }

  int width, height, channels;
  size_t pitch;
  std::vector<uint8_t> bytes;
};

// Where output pixel (x, y) of an operation comes from in the input.
struct Source {
  int x, y;
};

enum class Op { kFlipH, kFlipV, kFlipBoth, kRotate90, kRotate180, kRotate270 };

const char* OpName(Op op) {
  switch (op) {
    case Op::kFlipH:
      return "FlipH";
    case Op::kFlipV:
      return "FlipV";
    case Op::kFlipBoth:
      return "FlipBoth";
    case Op::kRotate90:
      return "Rotate90";
    case Op::kRotate180:
      return "Rotate180";
    case Op::kRotate270:
      return "Rotate270";
  }
  return "?";
}

bool Turns(Op op) { return op == Op::kRotate90 || op == Op::kRotate270; }

// The index arithmetic of each operation: output pixel x of output memory
// row y, for an input of w x h.
Source SourceOf(Op op, int x, int y, int w, int h) {
  switch (op) {
    case Op::kFlipH:
      return {w - 1 - x, y};
    case Op::kFlipV:
      return {x, h - 1 - y};
    case Op::kFlipBoth:
    case Op::kRotate180:
      return {w - 1 - x, h - 1 - y};
    case Op::kRotate90:  // output row w - 1 - sx, pixel sy <- input (sx, sy)
      return {w - 1 - y, x};
    case Op::kRotate270:  // output row sx, pixel h - 1 - sy <- input (sx, sy)
      return {y, h - 1 - x};
  }
  return {0, 0};
}

// In the vector `form`; flips through the optimised library's mirror with
// `library`.
template <typename S>
void Run(Op op, Image<S>& image, KernelForm form, bool library = false) {
  const int w = image.width, h = image.height, c = image.channels;
  std::vector<S> scratch(RowPitch<S>(w, c) * h);
  switch (op) {
    case Op::kFlipH:
      MirrorImage<S>(kFlipHorizontal, w, h, image.data(), c, library, form);
      break;
    case Op::kFlipV:
      MirrorImage<S>(kFlipVertical, w, h, image.data(), c, library, form);
      break;
    case Op::kFlipBoth:
      MirrorImage<S>(kFlipHorizontal | kFlipVertical, w, h, image.data(), c, library, form);
      break;
    case Op::kRotate90:
      Rotate90(image.data(), scratch.data(), w, h, c, form);
      break;
    case Op::kRotate180:
      Rotate180(image.data(), w, h, c, form);
      break;
    case Op::kRotate270:
      Rotate270(image.data(), scratch.data(), w, h, c, form);
      break;
  }
}

// Every form the processor runs, the plain one first.
std::vector<KernelForm> AvailableForms() {
  std::vector<KernelForm> forms;
  for (KernelForm form :
       {KernelForm::kPlain, KernelForm::kSse41, KernelForm::kAvx2, KernelForm::kAvx512})
    if (KernelFormAvailable(form)) forms.push_back(form);
  return forms;
}

template <typename S>
class FlipRotateKernels : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(FlipRotateKernels, SampleTypes);

TYPED_TEST(FlipRotateKernels, EverySampleGoesWhereTheIndexArithmeticSays) {
  using S = TypeParam;
  // Odd sizes, sizes with whole and partial blocks of eight and sixteen,
  // and one of more than a tile of 256 rows by 64 columns each way.
  const Source sizes[] = {{1, 1},   {3, 2},   {2, 3},   {5, 3},   {7, 5},    {33, 17}, {16, 8},
                          {40, 25}, {16, 16}, {48, 33}, {17, 64}, {70, 260}, {261, 67}};
  const std::vector<KernelForm> forms = AvailableForms();
  for (Op op :
       {Op::kFlipH, Op::kFlipV, Op::kFlipBoth, Op::kRotate90, Op::kRotate180, Op::kRotate270}) {
    for (const Source& size : sizes) {
      for (int c : {1, 3, 4}) {
        for (KernelForm form : forms) {
          const int w = size.x, h = size.y;
          SCOPED_TRACE(std::string(OpName(op)) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " c" + std::to_string(c) + " form " +
                       std::to_string(static_cast<int>(form)));
          // Room behind the image for the turned layout, and a guard.
          const size_t turned = RowPitch<S>(h, c) * w * sizeof(S);
          const size_t upright = RowPitch<S>(w, c) * h * sizeof(S);
          Image<S> image(w, h, c, (turned > upright ? turned - upright : 0) + 16);
          image.FillPattern();
          const Image<S> input = image;
          Run(op, image, form);
          const int ow = Turns(op) ? h : w, oh = Turns(op) ? w : h;
          const size_t out_pitch = RowPitch<S>(ow, c);
          for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
              const Source from = SourceOf(op, x, y, w, h);
              for (int k = 0; k < c; ++k)
                ASSERT_EQ(image.At(x, y, k, out_pitch), input.At(from.x, from.y, k))
                    << "pixel " << x << ", row " << y << ", sample " << k;
            }
          if (Turns(op)) {
            // Neither the padding of the turned rows nor anything behind
            // the turned image is written: those bytes keep what the
            // input had there.
            const size_t row_bytes = out_pitch * sizeof(S), used = ow * c * sizeof(S);
            for (int y = 0; y < oh; ++y)
              for (size_t b = y * row_bytes + used; b < (y + 1) * row_bytes; ++b)
                ASSERT_EQ(image.bytes[b], input.bytes[b]) << "padding byte " << b;
            for (size_t b = turned; b < image.bytes.size(); ++b)
              ASSERT_EQ(image.bytes[b], input.bytes[b]) << "byte " << b;
          } else {
            EXPECT_TRUE(image.PaddingUntouched(w, h));
          }
        }
      }
    }
  }
}

// The vector forms trade rows in chunks of whole pixels from both ends
// and leave the rest of a row to the plain loop: every width up to past
// two chunks of the widest vector of the smallest pixel, rows reversed on
// their own (the mirror) and traded in pairs (the half turn, an odd height
// with a middle row), each in a buffer that ends where the image ends.
TYPED_TEST(FlipRotateKernels, RowReversalOfEveryFormGivesThePlainImage) {
  using S = TypeParam;
  std::mt19937 random(3);
  const std::vector<KernelForm> forms = AvailableForms();
  for (int c : {1, 3, 4})
    for (int w = 1; w <= 150; ++w)
      for (int h : {1, 2, 5})
        for (bool row_order : {false, true}) {
          const size_t pitch = static_cast<size_t>(w) * c;  // rows without padding
          std::vector<S> input(pitch * h);
          for (S& sample : input) sample = static_cast<S>(random());
          std::vector<S> plain = input;
          ReversePixels(plain.data(), pitch, w, h, c, row_order, KernelForm::kPlain);
          for (size_t i = 0; i < pitch; ++i)  // the first row's last pixel comes first
            ASSERT_EQ(plain[(row_order ? (h - 1) * pitch : 0) + i],
                      input[pitch - c + i % c - i / c * c])
                << w << "x" << h << " c" << c << " sample " << i;
          for (KernelForm form : forms) {
            std::vector<S> image = input;
            ReversePixels(image.data(), pitch, w, h, c, row_order, form);
            ASSERT_EQ(image, plain) << KernelFormName(form) << " " << w << "x" << h << " c" << c
                                    << (row_order ? " half turn" : " mirror");
          }
        }
}

// The optimised library's mirror reverses rows in the widest form the cap
// allows; with each cap both flips are the half turn.
TYPED_TEST(FlipRotateKernels, BothFlipsAreAHalfTurnWithOrWithoutTheLibrary) {
  using S = TypeParam;
  const KernelForm saved_cap = KernelFormCap();
  for (KernelForm form : AvailableForms()) {
    SetKernelFormCap(form);
    for (int c : {1, 3, 4})
      for (const Source& size : {Source{7, 5}, Source{45, 3}, Source{131, 2}}) {
        const int w = size.x, h = size.y;
        Image<S> half(w, h, c);
        half.FillPattern();
        Image<S> mirrored = half, library = half;
        Rotate180(half.data(), w, h, c);
        MirrorImage<S>(kFlipHorizontal | kFlipVertical, w, h, mirrored.data(), c, false, form);
        MirrorImage<S>(kFlipHorizontal | kFlipVertical, w, h, library.data(), c, true);
        EXPECT_EQ(mirrored.bytes, half.bytes) << KernelFormName(form) << " " << w << " c" << c;
        EXPECT_EQ(library.bytes, half.bytes) << KernelFormName(form) << " " << w << " c" << c;
      }
  }
  SetKernelFormCap(saved_cap);
}

// The examples of a 3 x 2 image with memory rows (a b c) and (d e f).
TEST(FlipRotate, ThreeByTwoExamples) {
  const std::vector<uint8_t> input = {'a', 'b', 'c', 0, 'd', 'e', 'f', 0};
  const auto turn = [&](Op op) {
    std::vector<uint8_t> image(12, 0);  // room for 3 rows of 4
    std::copy(input.begin(), input.end(), image.begin());
    std::vector<uint8_t> scratch(8);
    if (op == Op::kRotate90) Rotate90(image.data(), scratch.data(), 3, 2, 1);
    if (op == Op::kRotate270) Rotate270(image.data(), scratch.data(), 3, 2, 1);
    if (op == Op::kRotate180) Rotate180(image.data(), 3, 2, 1);
    return image;
  };
  // Rows of 2 pixels padded to 4 bytes.
  const auto r90 = turn(Op::kRotate90), r270 = turn(Op::kRotate270), r180 = turn(Op::kRotate180);
  EXPECT_EQ(std::string({char(r90[0]), char(r90[1]), char(r90[4]), char(r90[5]), char(r90[8]),
                         char(r90[9])}),
            "cfbead");
  EXPECT_EQ(std::string({char(r270[0]), char(r270[1]), char(r270[4]), char(r270[5]), char(r270[8]),
                         char(r270[9])}),
            "daebfc");
  EXPECT_EQ(
      std::string(r180.begin(), r180.begin() + 3) + std::string(r180.begin() + 4, r180.begin() + 7),
      "fedcba");
}

TEST(FlipRotate, FlipsOfThreePixelsAndThreeRows) {
  std::vector<uint8_t> row = {'a', 'b', 'c', 0};
  MirrorImage<uint8_t>(kFlipHorizontal, 3, 1, row.data(), 1, false);
  EXPECT_EQ(row, (std::vector<uint8_t>{'c', 'b', 'a', 0}));
  std::vector<uint8_t> rows = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  FlipRows<uint8_t>(1, 3, rows.data(), 1);
  EXPECT_EQ(rows, (std::vector<uint8_t>{3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
}

// One-channel 5 x 3 bytes: rows of 8 bytes in, 5 rows of 4 bytes out.
TEST(FlipRotate, QuarterTurnPadsRowsForTheNewWidth) {
  std::vector<uint8_t> image(24, 0xEE), scratch(24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
  Rotate90(image.data(), scratch.data(), 5, 3, 1);
  for (int row = 0; row < 5; ++row)
    for (int p = 0; p < 3; ++p)
      ASSERT_EQ(image[row * 4 + p], 10 * p + (4 - row)) << row << "," << p;
  for (int b = 20; b < 24; ++b) EXPECT_EQ(image[b], scratch[b]) << "bytes behind the image";
}

// --- Negative ---------------------------------------------------------------------------------

TEST(Negative, Values) {
  std::vector<uint8_t> bytes = {0, 200, 255, 1};
  NegateImage<uint8_t>(bytes.data(), 1, 1, 4, 8, false);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 55, 0, 254})) << "a fourth sample too";
  std::vector<uint16_t> words = {100, 0, 4095, 7};
  NegateImage<uint16_t>(words.data(), 1, 1, 4, 12, false);
  EXPECT_EQ(words, (std::vector<uint16_t>{3995, 4095, 0, 4088}));
  std::vector<uint16_t> full = {0, 1};
  NegateImage<uint16_t>(full.data(), 2, 1, 1, 16, false);
  EXPECT_EQ(full, (std::vector<uint16_t>{65535, 65534}));
}

template <typename S>
class NegativeForms : public ::testing::Test {};
TYPED_TEST_SUITE(NegativeForms, SampleTypes);

TYPED_TEST(NegativeForms, VectorFormsEqualTheScalarOnOddLengthsAndPaddedRows) {
  using S = TypeParam;
  std::mt19937 random(5);
  for (NegateForm form : {NegateForm::kSse2, NegateForm::kAvx2}) {
    for (int c : {1, 3, 4}) {
      for (int w : {1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 33, 65}) {
        Image<S> scalar(w, 3, c);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) scalar.Set(x, y, k, static_cast<S>(random() & 0x0FFF));
        Image<S> vector = scalar;
        ASSERT_TRUE(NegateImageForm<S>(NegateForm::kScalar, scalar.data(), w, 3, c, 12));
        if (!NegateImageForm<S>(form, vector.data(), w, 3, c, 12))
          GTEST_SKIP() << "the processor lacks this form";
        ASSERT_EQ(vector.bytes, scalar.bytes) << "width " << w << ", " << c << " samples";
        ASSERT_TRUE(scalar.PaddingUntouched(w, 3));
      }
    }
  }
}

// --- The engine's step --------------------------------------------------------------------------

constexpr int kW = 16, kH = 8;

// A controller with the engine of output format `rgb` (16-bit samples of
// 12 bits with `wide`).
struct EngineRig {
  EngineRig(uint32_t rgb, bool wide, bool mono = false, int w = kW, int h = kH)
      : model((mono ? uint64_t{kModelMono} : 0) | kFormat0 | (wide ? Bit(13) : 0),
              static_cast<uint32_t>(w), static_cast<uint32_t>(h)),
        rig(model.desc) {
    rig.pl.rgb = rgb;
    rig.pl.pixelFormat = wide ? 2 : 0;
    rig.pl.PlbNew(nullptr);
  }
  TestModel model;
  Rig rig;
};

TEST(FlipRotateStep, FlipComesBeforeTheNegativeAndTheTurn) {
  EngineRig r(kOutRgb24, false);
  PlEngine8& e = *r.rig.pl.engine8;
  e.settings.flip = kFlipHorizontal;
  e.settings.procFlags |= kProcNegative | kProcRotate90;
  Image<uint8_t> image(5, 3, 3, 64);
  image.FillPattern();
  const Image<uint8_t> input = image;
  PL_FlipRotate(e, image.data(), nullptr, 5, 3);
  // Flipped, negated, then turned: each output sample is the complement of
  // the input sample the flip and then the turn bring to its place.
  const size_t out_pitch = RowPitch<uint8_t>(3, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      const Source turned = SourceOf(Op::kRotate90, x, y, 5, 3);
      const Source flipped = SourceOf(Op::kFlipH, turned.x, turned.y, 5, 3);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(image.At(x, y, c, out_pitch), 255 - input.At(flipped.x, flipped.y, c));
    }
  // Turning first and flipping afterwards gives another image.
  Image<uint8_t> other = input;
  std::vector<uint8_t> scratch(input.bytes.size());
  Rotate90(other.data(), scratch.data(), 5, 3, 3);
  MirrorImage<uint8_t>(kFlipHorizontal, 3, 5, other.data(), 3, false);
  NegateImage<uint8_t>(other.data(), 3, 5, 3, 8, false);
  EXPECT_NE(other.bytes, image.bytes);
}

TEST(FlipRotateStep, NothingToDoLeavesTheImage) {
  EngineRig r(kOutRgb24, false);
  Image<uint8_t> image(5, 3, 3);
  image.FillPattern();
  const Image<uint8_t> input = image;
  PL_FlipRotate(*r.rig.pl.engine8, image.data(), nullptr, 5, 3);
  EXPECT_EQ(image.bytes, input.bytes);
  EXPECT_FALSE(r.rig.pl.engine8->rotateScratch);
}

// Word images: at the 16-bit engine's depth in its 16-bit formats and as
// its wide image, and at 16 bits in the 8-bit engine; the narrow image of
// a byte format is negated as bytes.
TEST(FlipRotateStep, EachImageIsNegatedAtTheDepthItsSamplesCarry) {
  {
    EngineRig r(kOutRgb48, true);
    PlEngine16& e = *r.rig.pl.engine16;
    ASSERT_EQ(e.workBits, 12);
    e.settings.procFlags |= kProcNegative;
    std::vector<uint16_t> image(RowPitch<uint16_t>(2, 3), 100);
    std::vector<uint16_t> ignored(image.size(), 100);
    PL_FlipRotate(e, image.data(), ignored.data(), 2, 1);
    EXPECT_EQ(image[0], 3995);
    EXPECT_EQ(ignored[0], 100) << "a 16-bit format's wide image is not processed";
  }
  {
    EngineRig r(kOutRgb24, true);
    PlEngine16& e = *r.rig.pl.engine16;
    e.settings.procFlags |= kProcNegative;
    std::vector<uint8_t> narrow(RowPitch<uint8_t>(2, 3), 200);
    std::vector<uint16_t> wide(RowPitch<uint16_t>(2, 3), 100);
    PL_FlipRotate(e, narrow.data(), wide.data(), 2, 1);
    EXPECT_EQ(narrow[0], 55);
    EXPECT_EQ(wide[0], 3995);
  }
  {
    EngineRig r(kOutRgb24, false);
    PlEngine8& e = *r.rig.pl.engine8;
    e.settings.procFlags |= kProcNegative;
    std::vector<uint8_t> narrow(RowPitch<uint8_t>(2, 3), 200);
    std::vector<uint16_t> wide(RowPitch<uint16_t>(2, 3), 100);
    PL_FlipRotate(e, narrow.data(), wide.data(), 2, 1);
    EXPECT_EQ(narrow[0], 55);
    EXPECT_EQ(wide[0], 65435);
  }
}

// The 8-bit engine's scratch covers a wide image as large as its frame,
// and grows for an image larger than any it was made for.
TEST(FlipRotateStep, ScratchCoversWideImagesAndGrows) {
  EngineRig r(kOutRgb24, false);
  PlEngine8& e = *r.rig.pl.engine8;
  e.settings.procFlags |= kProcRotate270;
  Image<uint16_t> wide(kW, kH, 3);
  wide.FillPattern();
  const Image<uint16_t> wide_input = wide;
  PL_FlipRotate(e, nullptr, wide.data(), kW, kH);
  EXPECT_GE(e.rotateScratchBytes, RowPitch<uint16_t>(kW, 3) * 2 * kH);
  EXPECT_EQ(wide.At(0, 0, 0, RowPitch<uint16_t>(kH, 3)), wide_input.At(0, kH - 1, 0));

  constexpr int kBigW = 3 * kW + 1, kBigH = 2 * kH + 1;
  Image<uint8_t> big(kBigW, kBigH, 3, 64);
  big.FillPattern();
  const Image<uint8_t> big_input = big;
  PL_FlipRotate(e, big.data(), nullptr, kBigW, kBigH);
  const size_t out_pitch = RowPitch<uint8_t>(kBigH, 3);
  for (int y = 0; y < kBigW; ++y)
    for (int x = 0; x < kBigH; ++x) {
      const Source from = SourceOf(Op::kRotate270, x, y, kBigW, kBigH);
      ASSERT_EQ(big.At(x, y, 1, out_pitch), big_input.At(from.x, from.y, 1));
    }
}

TEST(FlipRotateStep, WithoutAScratchTheImageStaysAsItWas) {
  EngineRig r(kOutRgb24, false);
  PlEngine8& e = *r.rig.pl.engine8;
  e.settings.procFlags |= kProcRotate90;
  Image<uint8_t> image(5, 3, 3, 12);  // the turned image needs 60 bytes
  image.FillPattern();
  const Image<uint8_t> input = image;
  FailStageBufferAllocAfterForTesting(0);
  PL_FlipRotate(e, image.data(), nullptr, 5, 3);
  FailStageBufferAllocAfterForTesting(-1);
  EXPECT_EQ(image.bytes, input.bytes);
  EXPECT_FALSE(e.rotateScratch);
  // The next frame has its scratch.
  PL_FlipRotate(e, image.data(), nullptr, 5, 3);
  EXPECT_EQ(image.At(0, 0, 0, RowPitch<uint8_t>(3, 3)), input.At(4, 0, 0));
}

// --- Whole frames
// ---------------------------------------------------------------------------------

// A frame pass with a region or binning and each transform gives the
// plain pass's image moved by the index arithmetic, in a buffer of exactly
// the stream's size for the resolution.
struct FrameCase {
  const char* name;
  uint32_t rgb;
  bool wide;
  bool mono;
  bool roi;
  uint8_t bin;
};

class FrameGeometry : public ::testing::TestWithParam<FrameCase> {};

template <typename S>
void CheckMoved(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& moved, Op op, int w,
                int h, int c) {
  const int ow = Turns(op) ? h : w, oh = Turns(op) ? w : h;
  const size_t in_pitch = RowPitch<S>(w, c), out_pitch = RowPitch<S>(ow, c);
  const S* in = reinterpret_cast<const S*>(plain.data());
  const S* out = reinterpret_cast<const S*>(moved.data());
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      const Source from = SourceOf(op, x, y, w, h);
      for (int k = 0; k < c; ++k)
        ASSERT_EQ(out[y * out_pitch + x * c + k], in[from.y * in_pitch + from.x * c + k])
            << OpName(op) << " pixel " << x << ", row " << y;
    }
}

TEST_P(FrameGeometry, EachTransformMovesThePlainImage) {
  const FrameCase& fc = GetParam();
  constexpr int kFrameW = 24, kFrameH = 14;
  EngineRig r(fc.rgb, fc.wide, fc.mono, kFrameW, kFrameH);
  const Rect region{3, 1, 20, 12};  // 17 x 11
  const Rect* roi = fc.roi ? &region : nullptr;
  const int w = BinnedSize(fc.roi ? region.Width() : kFrameW, fc.bin);
  const int h = BinnedSize(fc.roi ? region.Height() : kFrameH, fc.bin);
  const int raw_w = (fc.roi ? region.Width() : kFrameW) / fc.bin;
  const int raw_h = (fc.roi ? region.Height() : kFrameH) / fc.bin;
  const uint8_t format = fc.wide ? 2 : 0;
  const size_t buffer_bytes = OutputImageBytes(kFrameW, kFrameH, fc.rgb, format);
  std::vector<uint16_t> raw(static_cast<size_t>(raw_w) * raw_h);
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<uint16_t>((i * 2654435761u >> 8) & (fc.wide ? 0x0FFF : 0xFF));
  const auto pass = [&](uint8_t flip, uint32_t proc) {
    r.rig.pl.WithEngine([&](auto& e) {
      e.settings.flip = flip;
      e.settings.procFlags = (e.settings.procFlags & ~(kProcRotateMask | kProcNegative)) | proc;
    });
    std::vector<uint8_t> out(buffer_bytes, 0);
    std::vector<uint16_t> raw16 = raw;
    if (fc.wide) {
      PL_ProcessFrame(&r.rig.pl, raw16.data(), out.data(), nullptr, roi, fc.bin, false);
    } else {
      std::vector<uint8_t> raw8(raw.begin(), raw.end());
      PL_ProcessFrame(&r.rig.pl, raw8.data(), out.data(), roi, fc.bin, false);
    }
    return out;
  };
  const std::vector<uint8_t> plain = pass(0, 0);
  const int c = OutputChannels(fc.rgb);
  const struct {
    Op op;
    uint8_t flip;
    uint32_t proc;
  } transforms[] = {{Op::kFlipH, kFlipHorizontal, 0},
                    {Op::kFlipV, kFlipVertical, 0},
                    {Op::kFlipBoth, kFlipHorizontal | kFlipVertical, 0},
                    {Op::kRotate90, 0, kProcRotate90},
                    {Op::kRotate180, 0, kProcRotate180},
                    {Op::kRotate270, 0, kProcRotate270}};
  for (const auto& t : transforms) {
    const std::vector<uint8_t> moved = pass(t.flip, t.proc);
    if (OutputIs16Bit(fc.rgb))
      CheckMoved<uint16_t>(plain, moved, t.op, w, h, c);
    else
      CheckMoved<uint8_t>(plain, moved, t.op, w, h, c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameGeometry,
    ::testing::Values(FrameCase{"Rgb24", kOutRgb24, false, false, false, 1},
                      FrameCase{"Rgb24Region", kOutRgb24, false, false, true, 1},
                      FrameCase{"Rgb24Binned", kOutRgb24, false, false, false, 2},
                      FrameCase{"Rgb24RegionBinned", kOutRgb24, false, false, true, 2},
                      FrameCase{"Rgb32Region", kOutRgb32, false, false, true, 1},
                      FrameCase{"Grey8RegionBinned", kOutGrey8, false, true, true, 2},
                      FrameCase{"Rgb48Region", kOutRgb48, true, false, true, 1},
                      FrameCase{"Rgb48Binned", kOutRgb48, true, false, false, 2},
                      FrameCase{"Grey16Region", kOutGrey16, true, true, true, 1},
                      FrameCase{"Rgb64RegionBinned", kOutRgb64, true, false, true, 2},
                      FrameCase{"Rgb24From16Region", kOutRgb24, true, false, true, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zecam::test
