// The adaptive homogeneity-directed demosaic: its formulas, the plain
// whole-frame form and the row forms.
//
// The formulas are written once over operation sets (sample_lanes.h): the
// sample steps over `L` (one pixel in int, or a vector of lanes), the
// colour-space conversion over doubles or vectors of doubles, and the
// homogeneity test over `W`, whose lanes hold sums of squares exactly.
//
// The row forms run the steps in a pipeline a few rows apart: the greens
// of row r, the candidates and their colour spaces of row r - 1, the
// homogeneity counts of row r - 2 and the choice of row r - 3, each in a
// ring of three rows; rows 1 and height - 2 (the border) enter the rings
// as the border's values.  The chosen rows gather in a block that the
// median step refines one row per lane (Skewed); only the left
// neighbour's colour differences wait for the pixel before, the other
// seven neighbours' are sorted first.

#include "pipeline/demosaic_ahd.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "pipeline/bayer.h"
#include "pipeline/bayer_lanes.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/sample_lanes.h"

namespace zecam {

namespace {

using lanes::Abs;
using lanes::Clamp;
using lanes::Max;
using lanes::Min;
using lanes::PlainOps;
using lanes::PlainWideOps;
using lanes::Select;

constexpr int kCandidates = 2;  // 0: greens along the rows, 1: along the columns
constexpr size_t kAlign = 64;

constexpr size_t AlignUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

// ---- Formulas ------------------------------------------------------------

// Step 2: the candidate greens at a red or blue pixel, half the three
// samples along the row (column) less a quarter of the two beyond them.
// The sum is divided once: halving and quartering each sample first would
// lose up to a unit, so that a flat frame of 85 came out with green 84.
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAlongRow(const S& s, typename L::V max) {
  return Clamp((2 * (s(0, -1) + s(0, 0) + s(0, 1)) - s(0, -2) - s(0, 2)) / 4, max);
}
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAlongColumn(const S& s, typename L::V max) {
  return Clamp((2 * (s(-1, 0) + s(0, 0) + s(1, 0)) - s(-2, 0) - s(2, 0)) / 4, max);
}

// Step 3 from one candidate's greens `g`: at a green pixel the colour of
// its horizontal neighbours and of its vertical ones, at a red or blue
// pixel the colour on its diagonals.
template <class L, class S, class G>
ZECAM_LANES_INLINE void CandidateColours(const S& s, const G& g, typename L::V max,
                                         typename L::V* horizontal, typename L::V* vertical,
                                         typename L::V* diagonal) {
  const typename L::V centre = g(0, 0);
  *horizontal = Clamp(centre + (s(0, -1) - g(0, -1)) / 2 + (s(0, 1) - g(0, 1)) / 2, max);
  *vertical = Clamp(centre + (s(-1, 0) - g(-1, 0)) / 2 + (s(1, 0) - g(1, 0)) / 2, max);
  *diagonal = Clamp(centre + (s(-1, -1) - g(-1, -1)) / 4 + (s(-1, 1) - g(-1, 1)) / 4 +
                        (s(1, -1) - g(1, -1)) / 4 + (s(1, 1) - g(1, 1)) / 4,
                    max);
}

// Step 4 in double precision, `D` a double or a vector of doubles; `k` is
// max / 255 in integers.  The results are clamped to 0 and `max`; the
// caller truncates them.
constexpr double kInv255 = 1.0 / 255;
constexpr double kYFrom[3] = {65.481 * kInv255, 128.553 * kInv255, 24.966 * kInv255};
constexpr double kCbFrom[3] = {-37.797 * kInv255, -74.203 * kInv255, 112 * kInv255};
constexpr double kCrFrom[3] = {112 * kInv255, -93.786 * kInv255, -18.214 * kInv255};

template <class D>
ZECAM_LANES_INLINE void YCbCr(D red, D green, D blue, double k, double max, D out[3]) {
  const D low = D{} + 0.0, high = D{} + max;
  out[0] = Min(Max(16 * k + (kYFrom[0] * red + kYFrom[1] * green + kYFrom[2] * blue), low), high);
  out[1] =
      Min(Max(128 * k + (kCbFrom[0] * red + kCbFrom[1] * green + kCbFrom[2] * blue), low), high);
  out[2] =
      Min(Max(128 * k + (kCrFrom[0] * red + kCrFrom[1] * green + kCrFrom[2] * blue), low), high);
}

double ColourSpaceK(int max) { return static_cast<double>(max / 255); }

// Steps 5 and 6 over `W`; `a(c, dy, dx)` reads channel c of a colour-space
// image around the pixel.
template <class W, class A>
ZECAM_LANES_INLINE typename W::Q ChromaDistance(const A& a, int dy, int dx) {
  const typename W::Q cb = a(1, dy, dx) - a(1, 0, 0), cr = a(2, dy, dx) - a(2, 0, 0);
  return cb * cb + cr * cr;
}

template <class W, class A>
ZECAM_LANES_INLINE void Thresholds(const A& h, const A& v, typename W::Q* epsilon_l,
                                   typename W::Q* epsilon_c) {
  const typename W::Q yh = h(0, 0, 0), yv = v(0, 0, 0);
  *epsilon_l = Min(Max(Abs(h(0, 0, -1) - yh), Abs(h(0, 0, 1) - yh)),
                   Max(Abs(v(0, -1, 0) - yv), Abs(v(0, 1, 0) - yv)));
  *epsilon_c = W::SqrtFloor(Min(Max(ChromaDistance<W>(h, 0, -1), ChromaDistance<W>(h, 0, 1)),
                                Max(ChromaDistance<W>(v, 1, 0), ChromaDistance<W>(v, -1, 0))));
}

template <class W, class A>
ZECAM_LANES_INLINE typename W::Q Homogeneous(const A& a, typename W::Q epsilon_l,
                                             typename W::Q epsilon_c) {
  using Q = typename W::Q;
  const Q limit = epsilon_c * epsilon_c, y = a(0, 0, 0), zero = W::Splat(0), one = W::Splat(1);
  Q count = zero;
  // Below, right, left, above.
  constexpr int kNeighbours[4][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
  for (const auto& n : kNeighbours)
    count = count + Select((Abs(a(0, n[0], n[1]) - y) <= epsilon_l) &
                               (ChromaDistance<W>(a, n[0], n[1]) <= limit),
                           one, zero);
  return count;
}

// Step 7: true (a mask) where the horizontal candidate's counts over the
// 3 x 3 window are at least the vertical one's.
template <class L, class C>
ZECAM_LANES_INLINE auto PreferAlongRow(const C& count) {
  typename L::V sum[kCandidates] = {L::Splat(0), L::Splat(0)};
  for (int k = 0; k < kCandidates; ++k)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum[k] = sum[k] + count(k, dy, dx);
  return sum[0] >= sum[1];
}

// Step 8.  The middle values of a pixel's neighbours' colour differences,
// the left neighbour's left out: of (c - green) at the seven other
// neighbours the 3rd to 5th smallest, of (green - c) above, right and
// below all three in order, for c = channel 0 and channel 2.
template <typename V>
struct NeighbourOrders {
  V around[2][3];  // [channel 0 or 2][3rd, 4th, 5th smallest]
  V cross[2][3];   // [channel 0 or 2][smallest, middle, largest]
};

template <typename V>
ZECAM_LANES_INLINE void Order(V& a, V& b) {
  const V low = Min(a, b);
  b = Max(a, b);
  a = low;
}

template <class L, class P>
ZECAM_LANES_INLINE NeighbourOrders<typename L::V> OrdersWithoutLeft(const P& p) {
  using V = typename L::V;
  NeighbourOrders<V> orders;
  for (int c = 0; c < 2; ++c) {
    const int channel = 2 * c;
    const auto diff = [&](int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
      return p(channel, dy, dx) - p(kGreenChannel, dy, dx);
    };
    V v[7] = {diff(-1, -1), diff(-1, 0), diff(-1, 1), diff(0, 1),
              diff(1, -1),  diff(1, 0),  diff(1, 1)};
    // A sorting network of 16 comparators.
    constexpr int kNetwork[16][2] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6},
                                     {0, 1}, {2, 5}, {3, 4}, {1, 2}, {4, 6}, {2, 3},
                                     {4, 5}, {1, 2}, {3, 4}, {5, 6}};
    for (const auto& pair : kNetwork) Order(v[pair[0]], v[pair[1]]);
    for (int i = 0; i < 3; ++i) orders.around[c][i] = v[2 + i];
    V w[3] = {-diff(-1, 0), -diff(0, 1), -diff(1, 0)};
    Order(w[1], w[2]);
    Order(w[0], w[2]);
    Order(w[0], w[1]);
    for (int i = 0; i < 3; ++i) orders.cross[c][i] = w[i];
  }
  return orders;
}

// The mean of the two middle values once `v` joins sorted neighbours
// whose middle ones (for 8 values the 3rd to 5th of 7, for 4 values all 3)
// are `low`, `mid`, `high`: the lower middle value is the median of (low,
// v, mid), the upper one of (mid, v, high).
template <typename V>
ZECAM_LANES_INLINE V MiddleMean(V low, V mid, V high, V v) {
  return (Max(low, Min(v, mid)) + Max(mid, Min(v, high))) / 2;
}

// ---- The frame ------------------------------------------------------------

struct Frame : KernelFrame {
  int red;  // channel of red

  bool Border(int x, int y) const { return !Interior(x, y); }
};

template <typename T>
T* PixelAt(T* first_row, const Frame& f, int x, int y) {
  return first_row + y * f.step + static_cast<ptrdiff_t>(x) * f.channels;
}

template <typename T>
void ConvertPixel(const Frame& f, const T* rgb, T* ycc) {
  double out[3];
  YCbCr<double>(rgb[f.red], rgb[kGreenChannel], rgb[2 - f.red], ColourSpaceK(f.max), f.max, out);
  for (int c = 0; c < 3; ++c) ycc[c] = static_cast<T>(out[c]);
}

// ---- The plain form --------------------------------------------------------

// An image of the plain form's layout (image row r at memory row r).
template <typename T>
struct WorkImage {
  T* samples;
  size_t pitch;
  int channels;
  T* At(int x, int y) const { return samples + y * pitch + static_cast<size_t>(x) * channels; }
};

template <typename T>
struct ImageReader {
  const WorkImage<T>& image;
  int x, y;
  int64_t operator()(int c, int dy, int dx) const { return image.At(x + dx, y + dy)[c]; }
};

template <typename T>
struct CandidateGreen {
  const WorkImage<T>& image;
  int x, y;
  int operator()(int dy, int dx) const { return image.At(x + dx, y + dy)[kGreenChannel]; }
};

template <typename T>
struct PlainImages {
  WorkImage<T> candidate[kCandidates], ycc[kCandidates];
  T* epsilon_l;
  uint16_t* epsilon_c;
  T* count[kCandidates];
};

template <typename T>
PlainImages<T> PlainLayout(uint8_t* memory, int width, int height, int channels) {
  const size_t pitch = RowPitch<T>(width, channels);
  const size_t image = AlignUp(pitch * height * sizeof(T));
  const size_t map = AlignUp(static_cast<size_t>(width) * height * sizeof(T));
  PlainImages<T> p{};
  for (int k = 0; k < kCandidates; ++k) {
    p.candidate[k] = {reinterpret_cast<T*>(memory + k * image), pitch, channels};
    p.ycc[k] = {reinterpret_cast<T*>(memory + (2 + k) * image), pitch, channels};
  }
  uint8_t* maps = memory + 4 * image;
  p.epsilon_l = reinterpret_cast<T*>(maps);
  p.count[0] = reinterpret_cast<T*>(maps + map);
  p.count[1] = reinterpret_cast<T*>(maps + 2 * map);
  p.epsilon_c = reinterpret_cast<uint16_t*>(maps + 3 * map);
  return p;
}

template <typename T>
void PlainForm(const Frame& f, const T* src, T* first_row, const PlainImages<T>& im) {
  const int w = f.width, h = f.height;
  const size_t pixels = static_cast<size_t>(w) * h;
  // The border's values, converted like the rest.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Border(x, y)) continue;
    const T* px = PixelAt(first_row, f, x, y);
    for (int k = 0; k < kCandidates; ++k) {
      std::copy_n(px, 3, im.candidate[k].At(x, y));
      ConvertPixel(f, px, im.ycc[k].At(x, y));
    }
  }
  // Step 2.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Interior(x, y)) continue;
    const PlainWindow<T> s{src + i, w};
    const bool green = f.cells[CellIndex(x, y)] == kGreenChannel;
    im.candidate[0].At(x, y)[kGreenChannel] =
        static_cast<T>(green ? s(0, 0) : GreenAlongRow<PlainOps>(s, f.max));
    im.candidate[1].At(x, y)[kGreenChannel] =
        static_cast<T>(green ? s(0, 0) : GreenAlongColumn<PlainOps>(s, f.max));
  }
  // Step 3.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Interior(x, y)) continue;
    const PlainWindow<T> s{src + i, w};
    const int code = f.cells[CellIndex(x, y)];
    for (int k = 0; k < kCandidates; ++k) {
      int horizontal = 0, vertical = 0, diagonal = 0;
      CandidateColours<PlainOps>(s, CandidateGreen<T>{im.candidate[k], x, y}, f.max, &horizontal,
                                 &vertical, &diagonal);
      T* px = im.candidate[k].At(x, y);
      if (code == kGreenChannel) {
        px[f.cells[CellIndex(x + 1, y)]] = static_cast<T>(horizontal);
        px[f.cells[CellIndex(x, y + 1)]] = static_cast<T>(vertical);
      } else {
        px[code] = static_cast<T>(s(0, 0));
        px[f.cells[CellIndex(x + 1, y + 1)]] = static_cast<T>(diagonal);
      }
    }
  }
  // Step 4.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Interior(x, y)) continue;
    for (int k = 0; k < kCandidates; ++k)
      ConvertPixel(f, im.candidate[k].At(x, y), im.ycc[k].At(x, y));
  }
  // Steps 5 and 6.
  AhdThresholds(im.ycc[0].samples, im.ycc[1].samples, w, h, im.epsilon_l, im.epsilon_c, f.channels);
  AhdHomogeneity(im.ycc[0].samples, im.ycc[1].samples, im.epsilon_l, im.epsilon_c, w, h,
                 im.count[0], im.count[1], f.channels);
  // Step 7.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Interior(x, y)) continue;
    const auto count = [&](int k, int dy, int dx) {
      return static_cast<int>(im.count[k][i + dy * w + dx]);
    };
    const int pick = PreferAlongRow<PlainOps>(count) ? 0 : 1;
    std::copy_n(im.candidate[pick].At(x, y), 3, PixelAt(first_row, f, x, y));
  }
  // Step 8, in place, in row order.
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
    if (!f.Interior(x, y)) continue;
    const auto at = [&](int dy, int dx) { return PixelAt(first_row, f, x + dx, y + dy); };
    int around[2][8], cross[2][4];
    int n8 = 0, n4 = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (dy == 0 && dx == 0) continue;
        const T* px = at(dy, dx);
        around[0][n8] = px[0] - px[kGreenChannel];
        around[1][n8] = px[2] - px[kGreenChannel];
        ++n8;
        if (dy != 0 && dx != 0) continue;
        cross[0][n4] = px[kGreenChannel] - px[0];
        cross[1][n4] = px[kGreenChannel] - px[2];
        ++n4;
      }
    T* px = at(0, 0);
    const int green = px[kGreenChannel];
    const int c0 = std::clamp(green + MedianInt(around[0], 8), 0, f.max);
    const int c2 = std::clamp(green + MedianInt(around[1], 8), 0, f.max);
    const int refined =
        std::clamp((c0 + c2 + MedianInt(cross[0], 4) + MedianInt(cross[1], 4)) / 2, 0, f.max);
    px[0] = static_cast<T>(c0);
    px[2] = static_cast<T>(c2);
    px[kGreenChannel] = static_cast<T>(refined);
  }
}

// ---- The row forms ---------------------------------------------------------

// Rings of three rows of planes, `pitch` samples each, one row of the
// chosen image, and the refinement's block of rows (Skewed).
template <typename T>
struct Ring {
  static constexpr int kPlanes = 14;  // greens 2, candidates 6, colour spaces 6
  T* planes;
  T* chosen;        // 3 planes of one row
  int32_t* counts;  // 2 planes per row
  size_t pitch;

  T* Plane(int index, int row) const {
    return planes + (static_cast<size_t>(row % 3) * kPlanes + index) * pitch;
  }
  T* Green(int k, int row) const { return Plane(k, row); }
  T* Candidate(int k, int c, int row) const { return Plane(2 + 3 * k + c, row); }
  T* Ycc(int k, int c, int row) const { return Plane(8 + 3 * k + c, row); }
  T* Chosen(int c) const { return chosen + c * pitch; }
  int32_t* Count(int k, int row) const {
    return counts + (static_cast<size_t>(row % 3) * kCandidates + k) * pitch;
  }
};

// The median step refines kLanes rows at once, one row per lane, each row
// two pixels behind the one above it: a pixel's upper neighbours and its
// left one are then refined and its right and lower ones not, as in row
// order.  Its rows are kept transposed and skewed, so that the pixels of
// all lanes at one step, and each of their neighbours, are one vector
// load apart: rows first - 1 + i for i = 0 .. kLanes + 1 (the row above
// the block and the one below it included), channel c of pixel (x, i) at
// plane c, column x + 2 i, place i of the column's kLanes + 2.
template <typename T>
struct Skewed {
  T* planes[3];
  int column;  // samples a column: lanes + 2

  T& At(int c, int x, int i) const {
    return planes[c][static_cast<size_t>(x + 2 * i) * column + i];
  }
  const T* ColumnAt(int c, int skewed_x) const {
    return planes[c] + static_cast<size_t>(skewed_x) * column;
  }
  static size_t PlaneSamples(int width, int lanes) {
    return static_cast<size_t>(width + 2 * lanes + 2) * (lanes + 2);
  }
};

// The most lanes any form takes: the AVX2 forms' 16 or 8.
template <typename T>
constexpr int kMostLanes = 32 / (2 * static_cast<int>(sizeof(T)));

size_t RingPitch(int width) { return (static_cast<size_t>(width) + 15) / 16 * 16; }

template <typename T>
size_t RingBytes(int width) {
  const size_t pitch = RingPitch(width);
  // Room to align the start, and for loads that read a vector past a row.
  return 2 * kAlign +
         pitch * ((3 * Ring<T>::kPlanes + 3) * sizeof(T) + 3 * kCandidates * sizeof(int32_t)) +
         3 * Skewed<T>::PlaneSamples(width, kMostLanes<T>) * sizeof(T);
}

template <typename T>
Ring<T> RingLayout(void* memory, int width, Skewed<T>* skewed, int lanes) {
  const size_t pitch = RingPitch(width);
  auto* base = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(memory)));
  T* planes = reinterpret_cast<T*>(base);
  T* chosen = planes + 3 * Ring<T>::kPlanes * pitch;
  auto* counts = reinterpret_cast<int32_t*>(chosen + 3 * pitch);
  T* block = reinterpret_cast<T*>(counts + 3 * kCandidates * pitch);
  skewed->column = lanes + 2;
  for (int c = 0; c < 3; ++c) skewed->planes[c] = block + c * Skewed<T>::PlaneSamples(width, lanes);
  return Ring<T>{planes, chosen, counts, pitch};
}

// Accessors of the row forms: planes of rows y - 2 .. y + 2 or y - 1 ..
// y + 1, one pixel (int) or contiguous lanes (vector).
template <typename T, int kRadius>
struct PlaneRows {
  const T* rows[2 * kRadius + 1];
};

template <class L, typename T, int kRadius>
struct LaneRows {
  const PlaneRows<T, kRadius>& p;
  int x;
  ZECAM_LANES_INLINE typename L::V operator()(int dy, int dx) const {
    return L::Load(p.rows[kRadius + dy] + x + dx);
  }
};

template <typename T, int kRadius>
struct IntRows {
  const PlaneRows<T, kRadius>& p;
  int x;
  int operator()(int dy, int dx) const { return p.rows[kRadius + dy][x + dx]; }
};

// Reads lanes (L::V) or one value (int) of plane rows at column x.
template <class L, typename T, int kRadius>
using RowsOf =
    std::conditional_t<std::is_same_v<L, PlainOps>, IntRows<T, kRadius>, LaneRows<L, T, kRadius>>;

// Lanes where the pixel is green: the lanes of columns x, x + 1, ...
// whose parity is `green_parity`, x even.
template <class L>
ZECAM_LANES_INLINE auto GreenLanes(int green_parity) {
  typename L::V index{};
  for (int i = 0; i < L::kCount; ++i) index[i] = static_cast<typename L::Lane>(i & 1);
  return index == L::Splat(green_parity);
}

// Runs `body(x, L)` on the interior columns of a row: on blocks of lanes
// from column 2 while a block stays two columns from the end (so that it
// may read two columns past its last pixel), then one pixel at a time.
template <class L, int kCount, class Body>
ZECAM_LANES_INLINE void InteriorColumns(int width, const Body& body) {
  int x = 2;
  if constexpr (kCount > 1) {
    for (; x + kCount + 2 <= width; x += kCount) body(x, L{});
  }
  for (; x < width - 2; ++x) body(x, PlainOps{});
}

template <typename T, int kBytes>
struct RowForm {
  using Ops = typename lanes::OpsFor<T, kBytes>::Type;
  using WideOps = typename lanes::OpsFor<T, kBytes>::Wide;
  const Frame& f;
  const T* src;
  T* first_row;
  Ring<T> ring;
  Skewed<T> skewed;

  const T* Raw(int y) const { return src + static_cast<ptrdiff_t>(y) * f.width; }
  const T* Out(int y) const { return first_row + y * f.step; }

  // Candidate greens of row y.
  ZECAM_LANES_INLINE void Greens(int y) const {
    T* greens[kCandidates] = {ring.Green(0, y), ring.Green(1, y)};
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (T* g : greens) g[x] = out[static_cast<ptrdiff_t>(x) * f.channels + kGreenChannel];
    };
    if (y < 2 || y >= f.height - 2) {
      for (int x = 0; x < f.width; ++x) from_border(x);
      return;
    }
    for (int x : {0, 1, f.width - 2, f.width - 1}) from_border(x);
    const int green_parity = BayerRowOf(f.cells, y).green_parity;
    PlaneRows<T, 2> raw{{Raw(y - 2), Raw(y - 1), Raw(y), Raw(y + 1), Raw(y + 2)}};
    InteriorColumns<Ops, Ops::kCount>(f.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
      using L = decltype(ops);
      const RowsOf<L, T, 2> s{raw, x};
      const auto max = L::Splat(f.max);
      if constexpr (std::is_same_v<L, PlainOps>) {
        const bool green = ((x & 1) == green_parity);
        greens[0][x] = static_cast<T>(green ? s(0, 0) : GreenAlongRow<L>(s, max));
        greens[1][x] = static_cast<T>(green ? s(0, 0) : GreenAlongColumn<L>(s, max));
      } else {
        const auto green = GreenLanes<L>(green_parity);
        L::Store(Select(green, s(0, 0), GreenAlongRow<L>(s, max)), greens[0] + x);
        L::Store(Select(green, s(0, 0), GreenAlongColumn<L>(s, max)), greens[1] + x);
      }
    });
  }

  // Candidates of row y and their colour spaces.
  ZECAM_LANES_INLINE void Candidates(int y) const {
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (int k = 0; k < kCandidates; ++k)
        for (int c = 0; c < 3; ++c)
          ring.Candidate(k, c, y)[x] = out[static_cast<ptrdiff_t>(x) * f.channels + c];
    };
    const bool border_row = y < 2 || y >= f.height - 2;
    if (border_row) {
      for (int x = 0; x < f.width; ++x) from_border(x);
    } else {
      for (int x : {0, 1, f.width - 2, f.width - 1}) from_border(x);
      const BayerRow row = BayerRowOf(f.cells, y);
      PlaneRows<T, 1> raw{{Raw(y - 1), Raw(y), Raw(y + 1)}};
      for (int k = 0; k < kCandidates; ++k) {
        PlaneRows<T, 1> green{{ring.Green(k, y - 1), ring.Green(k, y), ring.Green(k, y + 1)}};
        T* planes[3] = {ring.Candidate(k, 0, y), ring.Candidate(k, 1, y), ring.Candidate(k, 2, y)};
        InteriorColumns<Ops, Ops::kCount>(f.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
          using L = decltype(ops);
          const RowsOf<L, T, 1> s{raw, x}, g{green, x};
          typename L::V horizontal, vertical, diagonal;
          CandidateColours<L>(s, g, L::Splat(f.max), &horizontal, &vertical, &diagonal);
          if constexpr (std::is_same_v<L, PlainOps>) {
            const bool is_green = (x & 1) == row.green_parity;
            planes[kGreenChannel][x] = static_cast<T>(g(0, 0));
            planes[row.own][x] = static_cast<T>(is_green ? horizontal : s(0, 0));
            planes[row.other][x] = static_cast<T>(is_green ? vertical : diagonal);
          } else {
            const auto is_green = GreenLanes<L>(row.green_parity);
            L::Store(g(0, 0), planes[kGreenChannel] + x);
            L::Store(Select(is_green, horizontal, s(0, 0)), planes[row.own] + x);
            L::Store(Select(is_green, vertical, diagonal), planes[row.other] + x);
          }
        });
      }
    }
    ColourSpaces(y);
  }

  ZECAM_LANES_INLINE void ColourSpaces(int y) const {
    const double k = ColourSpaceK(f.max);
    for (int c = 0; c < kCandidates; ++c) {
      const T* rgb[3] = {ring.Candidate(c, f.red, y), ring.Candidate(c, kGreenChannel, y),
                         ring.Candidate(c, 2 - f.red, y)};
      T* ycc[3] = {ring.Ycc(c, 0, y), ring.Ycc(c, 1, y), ring.Ycc(c, 2, y)};
      int x = 0;
      if constexpr (kBytes > 0) {
        using L = lanes::Lanes<T, kBytes>;
        using D = typename L::DoublePart;
        for (; x + L::kCount <= f.width; x += L::kCount) {
          D in[3][L::kDoubleParts], out[3][L::kDoubleParts];
          for (int c = 0; c < 3; ++c) L::ToDoubles(L::Load(rgb[c] + x), in[c]);
          for (int p = 0; p < L::kDoubleParts; ++p) {
            D part[3];
            YCbCr<D>(in[0][p], in[1][p], in[2][p], k, f.max, part);
            for (int c = 0; c < 3; ++c) out[c][p] = part[c];
          }
          for (int c = 0; c < 3; ++c) L::Store(L::FromDoubles(out[c]), ycc[c] + x);
        }
      }
      for (; x < f.width; ++x) {
        double out[3];
        YCbCr<double>(rgb[0][x], rgb[1][x], rgb[2][x], k, f.max, out);
        for (int i = 0; i < 3; ++i) ycc[i][x] = static_cast<T>(out[i]);
      }
    }
  }

  // Homogeneity counts of row y.
  ZECAM_LANES_INLINE void Counts(int y) const {
    int32_t* counts[kCandidates] = {ring.Count(0, y), ring.Count(1, y)};
    for (int32_t* c : counts) std::fill_n(c, f.width, 0);
    if (y < 2 || y >= f.height - 2) return;
    PlaneRows<T, 1> ycc[kCandidates][3];
    for (int k = 0; k < kCandidates; ++k)
      for (int c = 0; c < 3; ++c)
        ycc[k][c] = {{ring.Ycc(k, c, y - 1), ring.Ycc(k, c, y), ring.Ycc(k, c, y + 1)}};
    int x = 2;
    if constexpr (kBytes > 0) {
      for (; x + WideOps::kCount + 2 <= f.width; x += WideOps::kCount)
        CountsAt<WideOps>(ycc, x, counts);
    }
    for (; x < f.width - 2; ++x) CountsAt<PlainWideOps>(ycc, x, counts);
  }

  template <class W>
  ZECAM_LANES_INLINE void CountsAt(const PlaneRows<T, 1> (&ycc)[kCandidates][3], int x,
                                   int32_t* const counts[kCandidates]) const {
    const auto reader = [&](int k) {
      return [&ycc, k, x](int c, int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
        const T* p = ycc[k][c].rows[1 + dy] + x + dx;
        if constexpr (std::is_same_v<W, PlainWideOps>) {
          return static_cast<typename W::Q>(*p);
        } else {
          return W::Load(p);
        }
      };
    };
    const auto h = reader(0), v = reader(1);
    typename W::Q epsilon_l, epsilon_c;
    Thresholds<W>(h, v, &epsilon_l, &epsilon_c);
    const typename W::Q count_h = Homogeneous<W>(h, epsilon_l, epsilon_c);
    const typename W::Q count_v = Homogeneous<W>(v, epsilon_l, epsilon_c);
    W::StoreInt32(count_h, counts[0] + x);
    W::StoreInt32(count_v, counts[1] + x);
  }

  // The choice of row y, into the chosen row and the refinement's block.
  ZECAM_LANES_INLINE void Choose(int y, int block_row) const {
    ChooseRow(y);
    // The frame's sizes in locals: the compiler cannot tell that the
    // stores of samples leave them alone, and reloads them every pixel.
    const int width = f.width;
    for (int c = 0; c < 3; ++c) {
      const T* chosen = ring.Chosen(c);
      for (int x = 0; x < width; ++x) skewed.At(c, x, block_row) = chosen[x];
    }
  }

  // Each interior pixel from the candidate with the larger counts around
  // it; border rows and columns keep the border's values.
  ZECAM_LANES_INLINE void ChooseRow(int y) const {
    T* chosen[3] = {ring.Chosen(0), ring.Chosen(1), ring.Chosen(2)};
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (int c = 0; c < 3; ++c) chosen[c][x] = out[static_cast<ptrdiff_t>(x) * f.channels + c];
    };
    if (y < 2 || y >= f.height - 2) {
      for (int x = 0; x < f.width; ++x) from_border(x);
      return;
    }
    for (int x : {0, 1, f.width - 2, f.width - 1}) from_border(x);
    const int32_t* counts[kCandidates][3];
    for (int k = 0; k < kCandidates; ++k)
      for (int dy = -1; dy <= 1; ++dy) counts[k][dy + 1] = ring.Count(k, y + dy);
    InteriorColumns<Ops, Ops::kCount>(f.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
      using L = decltype(ops);
      const auto count = [&](int k, int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
        const int32_t* p = counts[k][dy + 1] + x + dx;
        if constexpr (std::is_same_v<L, PlainOps>) {
          return static_cast<int>(*p);
        } else {
          return L::LoadInt32(p);
        }
      };
      const auto along_row = PreferAlongRow<L>(count);
      for (int c = 0; c < 3; ++c) {
        const T* h = ring.Candidate(0, c, y) + x;
        const T* v = ring.Candidate(1, c, y) + x;
        if constexpr (std::is_same_v<L, PlainOps>) {
          chosen[c][x] = along_row ? *h : *v;
        } else {
          L::Store(Select(along_row, L::Load(h), L::Load(v)), chosen[c] + x);
        }
      }
    });
  }

  // The median refinement of the block's rows first .. first + lanes - 1
  // (`lanes` at most Ops::kCount), written to the output rows.
  ZECAM_LANES_INLINE void RefineBlock(int first, int lanes) const {
    using L = Ops;
    using V = typename L::V;
    const auto load = [&](int c, int skewed_x, int place) ZECAM_LANES_INLINE_LAMBDA {
      const T* p = skewed.ColumnAt(c, skewed_x) + place;
      if constexpr (std::is_same_v<L, PlainOps>) {
        return static_cast<int>(*p);
      } else {
        return L::Load(p);
      }
    };
    V lane{};
    if constexpr (std::is_same_v<L, PlainOps>) {
      lane = 0;
    } else {
      for (int j = 0; j < L::kCount; ++j) lane[j] = static_cast<typename L::Lane>(j);
    }
    const V max = L::Splat(f.max);
    // At step s lane j refines pixel s - 2j of its row, which lies at
    // skewed column s + 2 of place j + 1.
    for (int s = 2; s <= f.width - 3 + 2 * (lanes - 1); ++s) {
      const auto p = [&](int c, int dy, int dx)
                         ZECAM_LANES_INLINE_LAMBDA { return load(c, s + 2 + dx + 2 * dy, 1 + dy); };
      const NeighbourOrders<V> o = OrdersWithoutLeft<L>(p);
      const V left[3] = {p(0, 0, -1), p(kGreenChannel, 0, -1), p(2, 0, -1)};
      const V green = p(kGreenChannel, 0, 0);
      const V c0 = Clamp(green + MiddleMean(o.around[0][0], o.around[0][1], o.around[0][2],
                                            left[0] - left[kGreenChannel]),
                         max);
      const V c2 = Clamp(green + MiddleMean(o.around[1][0], o.around[1][1], o.around[1][2],
                                            left[2] - left[kGreenChannel]),
                         max);
      const V refined[3] = {c0,
                            Clamp((c0 + c2 +
                                   MiddleMean(o.cross[0][0], o.cross[0][1], o.cross[0][2],
                                              left[kGreenChannel] - left[0]) +
                                   MiddleMean(o.cross[1][0], o.cross[1][1], o.cross[1][2],
                                              left[kGreenChannel] - left[2])) /
                                      2,
                                  max),
                            c2};
      const V x = L::Splat(s) - 2 * lane;
      const auto active =
          (lane < L::Splat(lanes)) & (x >= L::Splat(2)) & (x <= L::Splat(f.width - 3));
      for (int c = 0; c < 3; ++c) {
        T* at = const_cast<T*>(skewed.ColumnAt(c, s + 2)) + 1;
        const V kept = Select(active, refined[c], p(c, 0, 0));
        if constexpr (std::is_same_v<L, PlainOps>) {
          *at = static_cast<T>(kept);
        } else {
          L::Store(kept, at);
        }
      }
    }
    const int width = f.width, channels = f.channels;  // as in Choose
    for (int j = 0; j < lanes; ++j) {
      T* out = first_row + (first + j) * f.step;
      for (int x = 2; x < width - 2; ++x)
        for (int c = 0; c < 3; ++c)
          out[static_cast<ptrdiff_t>(x) * channels + c] = skewed.At(c, x, j + 1);
    }
  }

  // The block's last two rows become the first two of the next block.
  void NextBlock(int lanes) const {
    const int width = f.width;  // as in Choose
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) {
        skewed.At(c, x, 0) = skewed.At(c, x, lanes);
        skewed.At(c, x, 1) = skewed.At(c, x, lanes + 1);
      }
  }

  // The pipeline: at each step every stage takes the next row, each one
  // row behind the stage it reads from, so that three rows of each ring
  // hold what the later stages still read.  A block of rows is refined once
  // the row below it has been chosen.
  ZECAM_LANES_INLINE void Run() const {
    const int last = f.height - 2;  // the lower border row, the last to enter the rings
    const auto due = [last](int row) { return row >= 1 && row <= last; };
    int first = 2;  // the next block's first row
    for (int lead = 1; first <= f.height - 3; ++lead) {
      if (due(lead)) Greens(lead);
      if (due(lead - 1)) Candidates(lead - 1);
      if (due(lead - 2)) Counts(lead - 2);
      const int row = lead - 3;
      if (!due(row)) continue;
      Choose(row, row - (first - 1));
      const int lanes = std::min(Ops::kCount, f.height - 2 - first);
      if (row == first + lanes) {
        RefineBlock(first, lanes);
        NextBlock(lanes);
        first += lanes;
      }
    }
  }
};

template <typename T>
struct RowJob {
  const Frame& f;
  const T* src;
  T* first_row;
  void* memory;

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    Skewed<T> skewed{};
    const Ring<T> ring =
        RingLayout<T>(memory, f.width, &skewed, lanes::OpsFor<T, kBytes>::Type::kCount);
    RowForm<T, kBytes>{f, src, first_row, ring, skewed}.Run();
  }
};

// Border, then the interior in `form` with the given memory; false when
// the form or the memory is missing.
template <typename T>
bool Demosaic(const uint8_t cell_codes[4], int red_channel, const T* src, int width, int height,
              int bits, int channels, T* first_row, ptrdiff_t step, KernelForm form,
              DemosaicWorkspace* work, void* memory, size_t bytes) {
  if (!KernelFormAvailable(form)) return false;
  const KernelShape shape = OwnKernelShape(cell_codes, src, width, height, channels, first_row);
  if (shape == KernelShape::kNothing) return true;
  const bool interior = shape == KernelShape::kWhole && (red_channel == 0 || red_channel == 2);
  DemosaicWorkspace temporary;
  DemosaicWorkspace& owned = work ? *work : temporary;
  void* frame_memory = nullptr;
  if (interior && !memory) {
    if (form == KernelForm::kPlain)
      frame_memory = owned.Reserve(AhdFrameBytes<T>(width, height, channels));
    if (!frame_memory) {
      bytes = RingBytes<T>(width);
      memory = owned.Reserve(bytes);
    }
  }
  if (interior && !frame_memory && (!memory || bytes < RingBytes<T>(width))) return false;
  DemosaicBorderRows(cell_codes, src, width, height, bits, channels, first_row, step);
  if (!interior) return true;
  const Frame f{{cell_codes, width, height, static_cast<int>(SampleMax<T>(bits)), channels, step},
                red_channel};
  if (frame_memory) {
    PlainForm(f, src, first_row,
              PlainLayout<T>(static_cast<uint8_t*>(frame_memory), width, height, channels));
  } else {
    lanes::RunInForm(form, RowJob<T>{f, src, first_row, memory});
  }
  return true;
}

}  // namespace

template <typename T>
void AhdToYCbCr(int red, int green, int blue, T* y, T* cb, T* cr, int bits) {
  const int max = static_cast<int>(SampleMax<T>(bits));
  double out[3];
  YCbCr<double>(red, green, blue, ColourSpaceK(max), max, out);
  *y = static_cast<T>(out[0]);
  *cb = static_cast<T>(out[1]);
  *cr = static_cast<T>(out[2]);
}

template <typename T>
void AhdThresholds(const T* ycc_h, const T* ycc_v, int width, int height, T* epsilon_l,
                   uint16_t* epsilon_c, int channels) {
  const WorkImage<T> h{const_cast<T*>(ycc_h), RowPitch<T>(width, channels), channels};
  const WorkImage<T> v{const_cast<T*>(ycc_v), RowPitch<T>(width, channels), channels};
  const size_t pixels = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / width), x = static_cast<int>(i % width);
    if (x < 2 || x >= width - 2 || y < 2 || y >= height - 2) continue;
    int64_t l = 0, c = 0;
    Thresholds<PlainWideOps>(ImageReader<T>{h, x, y}, ImageReader<T>{v, x, y}, &l, &c);
    epsilon_l[i] = static_cast<T>(l);
    epsilon_c[i] = static_cast<uint16_t>(c);
  }
}

template <typename T>
void AhdHomogeneity(const T* ycc_h, const T* ycc_v, const T* epsilon_l, const uint16_t* epsilon_c,
                    int width, int height, T* count_h, T* count_v, int channels) {
  const WorkImage<T> h{const_cast<T*>(ycc_h), RowPitch<T>(width, channels), channels};
  const WorkImage<T> v{const_cast<T*>(ycc_v), RowPitch<T>(width, channels), channels};
  const size_t pixels = static_cast<size_t>(width) * height;
  std::fill_n(count_h, pixels, T{0});
  std::fill_n(count_v, pixels, T{0});
  for (size_t i = 0; i < pixels; ++i) {
    const int y = static_cast<int>(i / width), x = static_cast<int>(i % width);
    if (x < 2 || x >= width - 2 || y < 2 || y >= height - 2) continue;
    count_h[i] = static_cast<T>(
        Homogeneous<PlainWideOps>(ImageReader<T>{h, x, y}, epsilon_l[i], epsilon_c[i]));
    count_v[i] = static_cast<T>(
        Homogeneous<PlainWideOps>(ImageReader<T>{v, x, y}, epsilon_l[i], epsilon_c[i]));
  }
}

int MedianInt(int* v, int n) {
  std::sort(v, v + n);
  return (v[n / 2] + v[n / 2 - 1]) / 2;
}

template <typename T>
size_t AhdFrameBytes(int width, int height, int channels) {
  const size_t image = AlignUp(RowPitch<T>(width, channels) * height * sizeof(T));
  const size_t map = AlignUp(static_cast<size_t>(width) * height * sizeof(T));
  return 4 * image + 3 * map + AlignUp(static_cast<size_t>(width) * height * sizeof(uint16_t));
}

template <typename T>
size_t AhdRingBytes(int width) {
  return RingBytes<T>(width);
}

template <typename T>
bool DemosaicAhdRows(const uint8_t cell_codes[4], int red_channel, const T* src, int width,
                     int height, int bits, int channels, T* first_row, ptrdiff_t step,
                     KernelForm form, DemosaicWorkspace* work) {
  if (!KernelFormAvailable(form)) return false;
  Demosaic(cell_codes, red_channel, src, width, height, bits, channels, first_row, step, form, work,
           nullptr, 0);
  return true;
}

template <typename T>
bool DemosaicAhdInMemory(const uint8_t cell_codes[4], int red_channel, const T* src, int width,
                         int height, int bits, int channels, T* first_row, ptrdiff_t step,
                         KernelForm form, void* memory, size_t bytes) {
  if (!memory) return false;
  return Demosaic(cell_codes, red_channel, src, width, height, bits, channels, first_row, step,
                  form, nullptr, memory, bytes);
}

template <typename T>
void DemosaicAhd(DemosaicWorkspace* work, int bayer, const uint8_t* color_codes, int width,
                 int height, const T* src, T* dst, int bits, int channels, bool top_down, bool bgr,
                 bool use_vector) {
  if (!color_codes || !dst || bayer < 0 || bayer > 3 || height <= 0) return;
  ptrdiff_t step = 0;
  T* first = FirstImageRow(dst, height, RowPitch<T>(width, channels), top_down, &step);
  DemosaicAhdRows(color_codes + 4 * bayer, bgr ? 2 : 0, src, width, height, bits, channels, first,
                  step, FastestKernelForm(use_vector), work);
}

#define ZECAM_INSTANTIATE_AHD(T)                                                                   \
  template void AhdToYCbCr<T>(int, int, int, T*, T*, T*, int);                                     \
  template void AhdThresholds<T>(const T*, const T*, int, int, T*, uint16_t*, int);                \
  template void AhdHomogeneity<T>(const T*, const T*, const T*, const uint16_t*, int, int, T*, T*, \
                                  int);                                                            \
  template size_t AhdFrameBytes<T>(int, int, int);                                                 \
  template size_t AhdRingBytes<T>(int);                                                            \
  template bool DemosaicAhdRows<T>(const uint8_t*, int, const T*, int, int, int, int, T*,          \
                                   ptrdiff_t, KernelForm, DemosaicWorkspace*);                     \
  template bool DemosaicAhdInMemory<T>(const uint8_t*, int, const T*, int, int, int, int, T*,      \
                                       ptrdiff_t, KernelForm, void*, size_t);                      \
  template void DemosaicAhd<T>(DemosaicWorkspace*, int, const uint8_t*, int, int, const T*, T*,    \
                               int, int, bool, bool, bool);

ZECAM_INSTANTIATE_AHD(uint8_t)
ZECAM_INSTANTIATE_AHD(uint16_t)

#undef ZECAM_INSTANTIATE_AHD

}  // namespace zecam
