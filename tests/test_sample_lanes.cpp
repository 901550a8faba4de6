// The vector operation sets of the demosaic kernels: their floating-point
// divisions and square roots give the plain integers for every operand the
// kernels form, and their interleave of three planes puts every sample in
// its pixel's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"
#include "pipeline/sample_lanes.h"

namespace zecam::lanes {
namespace {

// Runs `check(lanes, plain)` over values in blocks of L::kCount lanes.
template <class L, class Values, class Compute, class Plain>
void CheckLanes(const Values& values, const Compute& compute, const Plain& plain) {
  using V = typename L::V;
  for (size_t i = 0; i + L::kCount <= values.size(); i += L::kCount) {
    V a{};
    for (int k = 0; k < L::kCount; ++k) a[k] = static_cast<typename L::Lane>(values[i + k]);
    const V got = compute(a);
    for (int k = 0; k < L::kCount; ++k)
      ASSERT_EQ(got[k], plain(values[i + k])) << "operand " << values[i + k];
  }
}

// Quotients by a count of 1 to 8 of sums up to 8 x 255 (8-bit samples) and
// 8 x 65535 (16-bit ones): the kernels' mean differences.
template <typename T>
void CheckSmallDivisions(int largest) {
  using L = Lanes<T, 16>;
  std::vector<int> values;
  const int step = largest > 5000 ? 7 : 1;
  for (int a = -largest; a <= largest; a += step) values.push_back(a);
  for (int a : {largest, -largest, largest - 1, 1 - largest}) values.push_back(a);
  while (values.size() % L::kCount) values.push_back(0);
  for (int n = 1; n <= 8; ++n) {
    const auto divisor = L::Divisor(L::Splat(n));
    CheckLanes<L>(
        values, [&](typename L::V a) { return L::Div(a, divisor); }, [n](int a) { return a / n; });
  }
}

TEST(SampleLanes, SmallDivisionsAreExact8) { CheckSmallDivisions<uint8_t>(8 * 255); }
TEST(SampleLanes, SmallDivisionsAreExact16) { CheckSmallDivisions<uint16_t>(8 * 65535); }

// a x b / d of differences of samples, the edge-directed kernel's
// interpolation, by `mul_div` on vectors of L; and every sum of two
// differences times 1 by 4, its quarter outside the span.
template <class L, class MulDiv>
void CheckProductQuotients(int max_value, unsigned seed, const MulDiv& mul_div) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> difference(-max_value, max_value);
  std::vector<int> a, b, d;
  const int extremes[] = {max_value, -max_value, 1, -1, max_value - 1};
  for (int x : extremes)
    for (int y : extremes)
      for (int z : extremes) {
        a.push_back(x);
        b.push_back(y);
        d.push_back(z);
      }
  const int stride = max_value > 1000 ? 7 : 1;
  for (int sum = -2 * max_value; sum <= 2 * max_value; sum += stride) {
    a.push_back(sum);
    b.push_back(1);
    d.push_back(4);
  }
  while (a.size() < 400000) {
    a.push_back(difference(random));
    b.push_back(difference(random));
    int z = difference(random);
    d.push_back(z == 0 ? 1 : z);
  }
  for (size_t i = 0; i + L::kCount <= a.size(); i += L::kCount) {
    typename L::V va{}, vb{}, vd{};
    for (int k = 0; k < L::kCount; ++k) {
      va[k] = static_cast<typename L::Lane>(a[i + k]);
      vb[k] = static_cast<typename L::Lane>(b[i + k]);
      vd[k] = static_cast<typename L::Lane>(d[i + k]);
    }
    // Quotients that fit a lane (in the kernel |b| < |d|).
    const typename L::V got = mul_div(va, vb, vd);
    for (int k = 0; k < L::kCount; ++k) {
      const int64_t q = int64_t{a[i + k]} * b[i + k] / d[i + k];
      if (q < std::numeric_limits<typename L::Lane>::min() ||
          q > std::numeric_limits<typename L::Lane>::max())
        continue;
      ASSERT_EQ(got[k], PlainOps::MulDiv(a[i + k], b[i + k], d[i + k]))
          << a[i + k] << " " << b[i + k] << " " << d[i + k];
    }
  }
}

template <class L>
void CheckProductQuotients(int max_value, unsigned seed) {
  CheckProductQuotients<L>(max_value, seed, [](typename L::V a, typename L::V b, typename L::V d) {
    return L::MulDiv(a, b, d);
  });
}

// 16-bit samples of at most 12 bits also run in 16-bit lanes.
using Lanes12x16 = Lanes<uint16_t, 16, int16_t>;

TEST(SampleLanes, ProductQuotientsAreExact8) { CheckProductQuotients<Lanes<uint8_t, 16>>(255, 1); }
TEST(SampleLanes, ProductQuotientsAreExact16) {
  CheckProductQuotients<Lanes<uint16_t, 16>>(65535, 2);
  CheckProductQuotients<Lanes12x16>(4095, 6);
}

// The 16-bit lanes of AVX2 and AVX-512 form the products from multiplies
// and unpacks of their own; the same check built for those processors.
using Lanes8x32 = Lanes<uint8_t, 32>;
using Lanes12x32 = Lanes<uint16_t, 32, int16_t>;
using Lanes8x64 = Lanes<uint8_t, 64>;
using Lanes12x64 = Lanes<uint16_t, 64, int16_t>;
using Lanes16x64 = Lanes<uint16_t, 64>;
using Lanes16x32 = Lanes<uint16_t, 32>;

template <class L>
__attribute__((target("avx2"))) void MulDivAvx2(const typename L::V* a, const typename L::V* b,
                                                const typename L::V* d, typename L::V* q) {
  *q = L::MulDiv(*a, *b, *d);
}
template <class L>
__attribute__((target(ZECAM_AVX512_TARGET))) void MulDivAvx512(const typename L::V* a,
                                                               const typename L::V* b,
                                                               const typename L::V* d,
                                                               typename L::V* q) {
  *q = L::MulDiv(*a, *b, *d);
}

// mul_div through `kernel`, a function built for other instructions.
template <class L, class Kernel>
auto Through(Kernel kernel) {
  return [kernel](typename L::V a, typename L::V b, typename L::V d) {
    typename L::V q;
    kernel(&a, &b, &d, &q);
    return q;
  };
}

TEST(SampleLanes, WideProductQuotientsAreExact) {
  if (KernelFormAvailable(KernelForm::kAvx2)) {
    CheckProductQuotients<Lanes8x32>(255, 3, Through<Lanes8x32>(MulDivAvx2<Lanes8x32>));
    CheckProductQuotients<Lanes12x32>(4095, 7, Through<Lanes12x32>(MulDivAvx2<Lanes12x32>));
  }
  if (!KernelFormAvailable(KernelForm::kAvx512)) GTEST_SKIP() << "no AVX-512";
  CheckProductQuotients<Lanes8x64>(255, 4, Through<Lanes8x64>(MulDivAvx512<Lanes8x64>));
  CheckProductQuotients<Lanes12x64>(4095, 8, Through<Lanes12x64>(MulDivAvx512<Lanes12x64>));
  CheckProductQuotients<Lanes16x64>(65535, 5, Through<Lanes16x64>(MulDivAvx512<Lanes16x64>));
}

// The sign test of the edge-directed kernel's interpolation, which 16-bit
// lanes make of the high half of a product: every pair of values of -510
// to 510 (sums of two differences of 8-bit samples), and of 12-bit and
// 16-bit ones by a stride.
template <class L>
__attribute__((target("avx2"))) void SignsAvx2(const typename L::V* a, const typename L::V* b,
                                               typename L::V* opposite) {
  *opposite = L::Opposite(*a, *b);
}
template <class L>
__attribute__((target(ZECAM_AVX512_TARGET))) void SignsAvx512(const typename L::V* a,
                                                              const typename L::V* b,
                                                              typename L::V* opposite) {
  *opposite = L::Opposite(*a, *b);
}

template <class L, class Kernel>
void CheckSigns(int largest, int stride, Kernel kernel) {
  using V = typename L::V;
  std::vector<int> values;
  for (int v = -largest; v <= largest; v += stride) values.push_back(v);
  for (int v : {-largest, -1, 0, 1, largest}) values.push_back(v);
  while (values.size() % L::kCount) values.push_back(0);
  for (int a : values)
    for (size_t i = 0; i < values.size(); i += L::kCount) {
      V va{}, vb{}, opposite{};
      for (int k = 0; k < L::kCount; ++k) {
        va[k] = static_cast<typename L::Lane>(a);
        vb[k] = static_cast<typename L::Lane>(values[i + k]);
      }
      kernel(&va, &vb, &opposite);
      for (int k = 0; k < L::kCount; ++k)
        ASSERT_EQ(opposite[k], PlainOps::Opposite(a, values[i + k]) ? -1 : 0)
            << a << " " << values[i + k];
    }
}

TEST(SampleLanes, SignsInWideLanes) {
  if (KernelFormAvailable(KernelForm::kAvx2)) {
    CheckSigns<Lanes8x32>(510, 1, SignsAvx2<Lanes8x32>);
    CheckSigns<Lanes12x32>(8190, 13, SignsAvx2<Lanes12x32>);
    CheckSigns<Lanes16x32>(131070, 421, SignsAvx2<Lanes16x32>);
  }
  if (!KernelFormAvailable(KernelForm::kAvx512)) GTEST_SKIP() << "no AVX-512";
  CheckSigns<Lanes8x64>(510, 1, SignsAvx512<Lanes8x64>);
  CheckSigns<Lanes12x64>(8190, 13, SignsAvx512<Lanes12x64>);
  CheckSigns<Lanes16x64>(131070, 421, SignsAvx512<Lanes16x64>);
}

// Integer square roots of sums of two squares of differences: every sum
// of 8-bit ones, and a spread of 16-bit ones with the squares and their
// neighbours.
template <typename T>
void CheckSquareRoots(const std::vector<int64_t>& sums) {
  using P = PairLanes<T, 16>;
  constexpr int kLanes = sizeof(typename P::Q) / sizeof(typename P::Elem);
  for (size_t i = 0; i + kLanes <= sums.size(); i += kLanes) {
    typename P::Q m{};
    for (int k = 0; k < kLanes; ++k) m[k] = static_cast<typename P::Elem>(sums[i + k]);
    const auto root = P::SqrtFloor(m);
    for (int k = 0; k < kLanes; ++k)
      ASSERT_EQ(static_cast<int64_t>(root[k]), PlainPairOps::SqrtFloor(sums[i + k])) << sums[i + k];
  }
}

TEST(SampleLanes, SquareRootsAreExact) {
  std::vector<int64_t> sums;
  for (int64_t m = 0; m <= 2 * 255 * 255; ++m) sums.push_back(m);
  CheckSquareRoots<uint8_t>(sums);
  sums.clear();
  for (int64_t r = 0; r <= 92682; r += 3)
    for (int64_t d : {-1, 0, 1}) sums.push_back(std::max<int64_t>(0, r * r + d));
  sums.push_back(2 * int64_t{65535} * 65535);
  while (sums.size() % 8) sums.push_back(0);
  CheckSquareRoots<uint16_t>(sums);
  EXPECT_EQ(PlainPairOps::SqrtFloor(2 * int64_t{65535} * 65535), 65535);  // saturates
}

// Three planes of 32 bytes of samples of type T through InterleaveThree.
template <typename T, bool kPacked>
__attribute__((target("avx2"))) void InterleaveThreeAvx2(const T (&planes)[3][32 / sizeof(T)],
                                                         T (&pixels)[96 / sizeof(T)]) {
  typedef T P __attribute__((vector_size(32)));
  P in[3], out[3];
  std::memcpy(in, planes, sizeof in);
  InterleaveThree<T, kPacked>(in, out);
  std::memcpy(pixels, out, sizeof out);
}

// Sample c of pixel p holds 3 p + c, at its place in the plane's order:
// the registers give 0, 1, 2, ... in turn.
template <typename T, bool kPacked>
void CheckInterleaveThree() {
  constexpr int n = 32 / sizeof(T);
  T planes[3][n], pixels[3 * n];
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < n; ++p)
      planes[c][detail::PlaneSample(p, kPacked, sizeof(T))] = static_cast<T>(3 * p + c);
  InterleaveThreeAvx2<T, kPacked>(planes, pixels);
  for (int i = 0; i < 3 * n; ++i)
    ASSERT_EQ(pixels[i], i) << sizeof(T) << "-byte samples, packed " << kPacked;
}

TEST(SampleLanes, InterleaveThreeOrdersThePixels) {
  if (!KernelFormAvailable(KernelForm::kAvx2)) GTEST_SKIP() << "no AVX2";
  CheckInterleaveThree<uint8_t, false>();
  CheckInterleaveThree<uint8_t, true>();
  CheckInterleaveThree<uint16_t, false>();
  CheckInterleaveThree<uint16_t, true>();
}

}  // namespace
}  // namespace zecam::lanes
