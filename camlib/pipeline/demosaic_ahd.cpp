// The adaptive homogeneity-directed demosaic: its formulas, the plain
// whole-frame form and the row forms.
//
// The formulas are written once over operation sets (sample_lanes.h): the
// sample steps over `L` (one pixel in int, or a vector of lanes), the
// colour-space conversion over doubles or vectors of doubles (for 8-bit
// vectors in fixed point where that gives the same integers), and the
// homogeneity test over `L` and `P`, whose lanes hold the sums of squares
// of a pixel's Cb and Cr differences exactly.
//
// The row forms run the steps in a pipeline a few rows apart: the greens
// of row r, the candidates and their colour spaces of row r - 1, the
// homogeneity counts of row r - 2 and the choice of row r - 3, each in a
// ring of three rows; rows 1 and height - 2 (the border) enter the rings
// as the border's values.  A colour space keeps Cb and Cr side by side,
// so that one pairwise multiply-add gives a chrominance distance, and the
// counts keep their difference, which is what the choice compares.  The
// chosen rows gather in groups of four, whose columns go into a block that
// the median step refines one row per lane (Skewed); only the left
// neighbour's colour differences wait for the pixel before, the other
// seven neighbours' are sorted first.  The refined block goes back into
// the output a square tile at a time.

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
using lanes::PlainPairOps;
using lanes::Select;

constexpr int kCandidates = 2;  // 0: greens along the rows, 1: along the columns
constexpr size_t kAlign = 64;

constexpr size_t AlignUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

// ---- Formulas ------------------------------------------------------------

// Step 2: the candidate greens at a red or blue pixel, half the three
// samples along the row (column) less a quarter of the two beyond them.
// The sum is divided once: halving and quartering each sample first would
// lose up to a unit, so that a flat frame of 85 came out with green 84.
// The quarter is clamped at 0, so flooring it (a shift) gives the
// truncated quotient's result.
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAlongRow(const S& s, typename L::V max) {
  return Clamp((2 * (s(0, -1) + s(0, 0) + s(0, 1)) - s(0, -2) - s(0, 2)) >> 2, max);
}
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAlongColumn(const S& s, typename L::V max) {
  return Clamp((2 * (s(-1, 0) + s(0, 0) + s(1, 0)) - s(-2, 0) - s(2, 0)) >> 2, max);
}

// Step 3 from one candidate's greens `g` at a green pixel or a red or blue
// one (`green`, a bool or a lane mask): `own` gets the colour of the row's
// other pixels (at a green pixel from its horizontal neighbours, at a red
// or blue one its own sample) and `other` the colour of the rows above and
// below (from a green pixel's vertical neighbours, a red or blue pixel's
// diagonal ones).  The candidate green of a green pixel is its sample, so
// that the differences s - g vanish at green pixels: at a green pixel the
// diagonal terms are 0, at a red or blue one the vertical ones, and
// `other` sums both.
template <class L, class S, class G, class Green>
ZECAM_LANES_INLINE void CandidateColours(const S& s, const G& g, Green green, typename L::V max,
                                         typename L::V* own, typename L::V* other) {
  const typename L::V centre = g(0, 0);
  const auto d = [&](int dy, int dx) ZECAM_LANES_INLINE_LAMBDA { return s(dy, dx) - g(dy, dx); };
  *own = Select(green, Clamp(centre + d(0, -1) / 2 + d(0, 1) / 2, max), s(0, 0));
  *other = Clamp(centre + d(-1, 0) / 2 + d(1, 0) / 2 + d(-1, -1) / 4 + d(-1, 1) / 4 + d(1, -1) / 4 +
                     d(1, 1) / 4,
                 max);
}

// Step 4 in double precision, `D` a double or a vector of doubles; `k` is
// max / 255 in integers.  YCbCrSums gives the unclamped values; YCbCr
// clamps them to 0 and `max`, and the caller truncates them.
constexpr double kInv255 = 1.0 / 255;
constexpr double kYFrom[3] = {65.481 * kInv255, 128.553 * kInv255, 24.966 * kInv255};
constexpr double kCbFrom[3] = {-37.797 * kInv255, -74.203 * kInv255, 112 * kInv255};
constexpr double kCrFrom[3] = {112 * kInv255, -93.786 * kInv255, -18.214 * kInv255};

template <class D>
ZECAM_LANES_INLINE void YCbCrSums(D red, D green, D blue, double k, D out[3]) {
  out[0] = 16 * k + (kYFrom[0] * red + kYFrom[1] * green + kYFrom[2] * blue);
  out[1] = 128 * k + (kCbFrom[0] * red + kCbFrom[1] * green + kCbFrom[2] * blue);
  out[2] = 128 * k + (kCrFrom[0] * red + kCrFrom[1] * green + kCrFrom[2] * blue);
}

template <class D>
ZECAM_LANES_INLINE void YCbCr(D red, D green, D blue, double k, double max, D out[3]) {
  YCbCrSums(red, green, blue, k, out);
  const D low = D{} + 0.0, high = D{} + max;
  for (int c = 0; c < 3; ++c) out[c] = Min(Max(out[c], low), high);
}

double ColourSpaceK(int max) { return static_cast<double>(max / 255); }

// Steps 5 and 6 over the sample lanes `L` and their pair sums `P`
// (sample_lanes.h); `a` reads one candidate's colour-space image around
// the pixel: a.luma(dy, dx) its Y, a.chroma(dy, dx) the address of its Cb
// and Cr, which lie side by side.
template <class P, class A>
ZECAM_LANES_INLINE typename P::Sums ChromaDistance(const A& a, int dy, int dx) {
  return P::Distance(a.chroma(dy, dx), a.chroma(0, 0));
}

// epsilon_c: the integer part of the root.
template <class L, class P, class A>
ZECAM_LANES_INLINE void Thresholds(const A& h, const A& v, typename L::V* epsilon_l,
                                   typename P::Sums* epsilon_c) {
  const typename L::V yh = h.luma(0, 0), yv = v.luma(0, 0);
  *epsilon_l = Min(Max(Abs(h.luma(0, -1) - yh), Abs(h.luma(0, 1) - yh)),
                   Max(Abs(v.luma(-1, 0) - yv), Abs(v.luma(1, 0) - yv)));
  const typename P::Sums left = ChromaDistance<P>(h, 0, -1), right = ChromaDistance<P>(h, 0, 1);
  const typename P::Sums below = ChromaDistance<P>(v, 1, 0), above = ChromaDistance<P>(v, -1, 0);
  for (int p = 0; p < P::kParts; ++p)
    epsilon_c->part[p] =
        P::SqrtFloor(Min(Max(left.part[p], right.part[p]), Max(below.part[p], above.part[p])));
}

template <class L, class P, class A>
ZECAM_LANES_INLINE typename L::V Homogeneous(const A& a, typename L::V epsilon_l,
                                             const typename P::Sums& epsilon_c) {
  using V = typename L::V;
  typename P::Sums limit;
  for (int p = 0; p < P::kParts; ++p) limit.part[p] = epsilon_c.part[p] * epsilon_c.part[p];
  // Four less one for each neighbour below, right, left and above that is
  // not homogeneous with the pixel.
  const V y = a.luma(0, 0);
  V count = L::Splat(4);
  constexpr int kNeighbours[4][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
  for (const auto& n : kNeighbours) {
    const typename P::Sums distance = ChromaDistance<P>(a, n[0], n[1]);
    decltype(distance.part[0] < limit.part[0]) far[P::kParts];
    for (int p = 0; p < P::kParts; ++p) far[p] = distance.part[p] > limit.part[p];
    const auto not_homogeneous = (Abs(a.luma(n[0], n[1]) - y) > epsilon_l) | P::Narrow(far);
    if constexpr (std::is_same_v<L, PlainOps>) {
      count = count - not_homogeneous;
    } else {
      count = count + not_homogeneous;  // a lane mask is -1
    }
  }
  return count;
}

// Step 7: true (a mask) where the horizontal candidate's counts over the
// 3 x 3 window are at least the vertical one's, from `difference(dy, dx)`,
// the horizontal count less the vertical one at each pixel of the window
// plus `bias`.
template <class L, class D>
ZECAM_LANES_INLINE auto PreferAlongRow(const D& difference, int bias) {
  typename L::V sum = L::Splat(0);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum = sum + difference(dy, dx);
  return sum >= L::Splat(9 * bias);
}

// Step 8 as the row forms run it, for channel c (0 or 2) of the pixels
// that `p(channel, dy, dx)` reads around, whose left neighbours, refined,
// are `left`.  Of (c - green) at the seven neighbours other than the left
// one the 3rd to 5th smallest are sorted first, of (green - c) above,
// right and below all three; the left neighbour's difference joins them
// last.  The mean of the two middle values once a value v joins sorted
// ones whose middle ones (for 8 values the 3rd to 5th of 7, for 4 values
// all 3) are low, mid, high: the lower middle value is the median of (low,
// v, mid), the upper one of (mid, v, high).  `refined` is the refined
// channel c, `cross` the middle mean of (green - c) that the refined green
// takes.
template <typename V>
ZECAM_LANES_INLINE void Order(V& a, V& b) {
  const V low = Min(a, b);
  b = Max(a, b);
  a = low;
}

template <typename V>
ZECAM_LANES_INLINE V MiddleMean(V low, V mid, V high, V v) {
  return (Max(low, Min(v, mid)) + Max(mid, Min(v, high))) / 2;
}

template <class L, class P>
ZECAM_LANES_INLINE void RefineChannel(const P& p, int channel, const typename L::V left[3],
                                      typename L::V green, typename L::V max,
                                      typename L::V* refined, typename L::V* cross) {
  using V = typename L::V;
  const auto diff = [&](int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
    return p(channel, dy, dx) - p(kGreenChannel, dy, dx);
  };
  V v[7] = {diff(-1, -1), diff(-1, 0), diff(-1, 1), diff(0, 1),
            diff(1, -1),  diff(1, 0),  diff(1, 1)};
  // A sorting network of 16 comparators, of which only the 3rd to 5th
  // places are read.
  constexpr int kNetwork[16][2] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6}, {0, 1}, {2, 5},
                                   {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}};
  for (const auto& pair : kNetwork) Order(v[pair[0]], v[pair[1]]);
  *refined = Clamp(green + MiddleMean(v[2], v[3], v[4], left[channel] - left[kGreenChannel]), max);
  V w[3] = {-diff(-1, 0), -diff(0, 1), -diff(1, 0)};
  Order(w[1], w[2]);
  Order(w[0], w[2]);
  Order(w[0], w[1]);
  *cross = MiddleMean(w[0], w[1], w[2], left[kGreenChannel] - left[channel]);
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

// A colour-space image of the plain form's layout around (x, y).
template <typename T>
struct ImageReader {
  const WorkImage<T>& image;
  int x, y;
  int luma(int dy, int dx) const { return image.At(x + dx, y + dy)[0]; }
  const T* chroma(int dy, int dx) const { return image.At(x + dx, y + dy) + 1; }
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
    const bool green = code == kGreenChannel;
    for (int k = 0; k < kCandidates; ++k) {
      int own = 0, other = 0;
      CandidateColours<PlainOps>(s, CandidateGreen<T>{im.candidate[k], x, y}, green, f.max, &own,
                                 &other);
      T* px = im.candidate[k].At(x, y);
      px[green ? f.cells[CellIndex(x + 1, y)] : code] = static_cast<T>(own);
      px[f.cells[CellIndex(green ? x : x + 1, y + 1)]] = static_cast<T>(other);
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
    const auto difference = [&](int dy, int dx) {
      const size_t at = i + dy * w + dx;
      return static_cast<int>(im.count[0][at]) - static_cast<int>(im.count[1][at]);
    };
    const int pick = PreferAlongRow<PlainOps>(difference, 0) ? 0 : 1;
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

// Rings of three rows of planes, `pitch` samples each.  A colour-space
// image is a plane of Y and one of Cb and Cr side by side (two planes
// long).
template <typename T>
struct Ring {
  static constexpr int kPlanes = 15;  // greens 2, candidates 6, Y 2, Cb and Cr 4, counts 1
  T* planes;
  size_t pitch;

  T* Plane(int index, int row) const {
    return planes + (static_cast<size_t>(row % 3) * kPlanes + index) * pitch;
  }
  T* Green(int k, int row) const { return Plane(k, row); }
  T* Candidate(int k, int c, int row) const { return Plane(2 + 3 * k + c, row); }
  T* Luma(int k, int row) const { return Plane(8 + k, row); }
  T* Chroma(int k, int row) const { return Plane(10 + 2 * k, row); }
  // The horizontal candidate's homogeneity count less the vertical one's,
  // plus kCountBias.
  T* Counts(int row) const { return Plane(14, row); }
  static constexpr int kCountBias = 4;
};

// The samples of one 16-byte register: the most lanes any form takes (the
// AVX2 forms' 16 or 8), and the side of the square tiles the median's
// block is transposed in.
template <typename T>
constexpr int kTile = 16 / static_cast<int>(sizeof(T));

// The median step refines up to kTile rows at once, one row per lane, each
// row two pixels behind the one above it: a pixel's upper neighbours and
// its left one are then refined and its right and lower ones not, as in
// row order.  Its rows are kept transposed and skewed, so that the pixels
// of all lanes at one step, and each of their neighbours, are one vector
// load apart: rows first - 1 + i for places i = 0 .. kTile + 1 (the row
// above the block and the one below it included), channel c of pixel (x, i)
// at plane c, skewed column x + 2 i, place i of the column's kPlaces.
//
// The chosen rows arrive one at a time; they gather in groups of
// kGroup, whose columns are written into the block a few places at once.
// The refined block goes back into rows a tile of kTile columns and places
// at a time.
template <typename T>
struct Skewed {
  static constexpr int kPlaces = kTile<T> + 2;
  static constexpr int kGroup = 4;
  // Columns a row of the group reaches left of the frame: the skew of the
  // places.
  static constexpr int kMargin = 2 * (kPlaces - 1);
  T* planes[3];
  T* group[3];  // kGroup rows of group_pitch samples, pixel x at kMargin + x
  size_t group_pitch;

  T& At(int c, int x, int i) const {
    return planes[c][static_cast<size_t>(x + 2 * i) * kPlaces + i];
  }
  const T* ColumnAt(int c, int skewed_x) const {
    return planes[c] + static_cast<size_t>(skewed_x) * kPlaces;
  }
  T* GroupRow(int c, int row) const { return group[c] + row * group_pitch + kMargin; }

  // The skewed columns a block spans, up to a whole tile.
  static size_t Columns(int width) {
    return (static_cast<size_t>(width) + 2 * kPlaces + kTile<T> - 1) / kTile<T> * kTile<T>;
  }
  static size_t PlaneSamples(int width) { return Columns(width) * kPlaces; }
  static size_t GroupPitch(int width) { return Columns(width) + kMargin; }
};

size_t RingPitch(int width) { return (static_cast<size_t>(width) + 15) / 16 * 16; }

// Frames under 5 pixels wide have no interior and need none.
template <typename T>
size_t RingBytes(int width) {
  if (width < 5) return 0;
  const size_t pitch = RingPitch(width);
  // Room to align the start.
  return kAlign + pitch * 3 * Ring<T>::kPlanes * sizeof(T) +
         3 * (Skewed<T>::PlaneSamples(width) + Skewed<T>::kGroup * Skewed<T>::GroupPitch(width)) *
             sizeof(T);
}

template <typename T>
Ring<T> RingLayout(void* memory, int width, Skewed<T>* skewed) {
  const size_t pitch = RingPitch(width);
  auto* base = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(memory)));
  T* planes = reinterpret_cast<T*>(base);
  T* block = planes + 3 * Ring<T>::kPlanes * pitch;
  skewed->group_pitch = Skewed<T>::GroupPitch(width);
  for (int c = 0; c < 3; ++c) {
    skewed->planes[c] = block + c * Skewed<T>::PlaneSamples(width);
    skewed->group[c] =
        block + 3 * Skewed<T>::PlaneSamples(width) + c * Skewed<T>::kGroup * skewed->group_pitch;
  }
  return Ring<T>{planes, pitch};
}

// Accessors of the row forms: planes of rows y - 2 .. y + 2 or y - 1 ..
// y + 1, one pixel (int) or contiguous lanes (vector).
template <typename T, int kRadius>
struct PlaneRows {
  const T* rows[2 * kRadius + 1];
};

template <class L, typename T, int kRadius>
struct RowsOf {
  const PlaneRows<T, kRadius>& p;
  int x;
  ZECAM_LANES_INLINE typename L::V operator()(int dy, int dx) const {
    return L::Load(p.rows[kRadius + dy] + x + dx);
  }
};

// Lanes where the pixel is green: the lanes of columns x, x + 1, ...
// whose parity is `green_parity`, x even.
template <class L>
ZECAM_LANES_INLINE auto GreenLanes(int green_parity) {
  if constexpr (std::is_same_v<L, PlainOps>) {
    return green_parity == 0;
  } else {
    typename L::V index{};
    for (int i = 0; i < L::kCount; ++i) index[i] = static_cast<typename L::Lane>(i & 1);
    return index == L::Splat(green_parity);
  }
}

// The last lane of `first`, then lanes 0, 1, ... of `v` (its last lane
// dropped): the two joined and shifted by one lane, which the processors
// do in two instructions.
template <typename V, size_t... kIndex>
ZECAM_LANES_INLINE V LanesUp(V first, V v, std::index_sequence<kIndex...>) {
  constexpr size_t n = sizeof...(kIndex);
  return __builtin_shufflevector(first, v, (n + kIndex - 1)...);
}
template <class L>
ZECAM_LANES_INLINE typename L::V UnderLastLane(typename L::V first, typename L::V v) {
  if constexpr (std::is_same_v<L, PlainOps>) {
    return first;
  } else {
    return LanesUp(first, v, std::make_index_sequence<L::kCount>{});
  }
}

// Runs `body(x, L)` on the interior columns of a row: on blocks of lanes
// from column 2 while a block stays two columns from the end (so that it
// may read two columns past its last pixel), the last block from an even
// column overlapping the one before it, then one pixel at a time.  The
// bodies compute each pixel from the rings alone, so that a pixel done
// twice comes out the same.
template <class L, int kCount, class Body>
ZECAM_LANES_INLINE void InteriorColumns(int width, const Body& body) {
  int x = 2;
  if constexpr (kCount > 1) {
    const int last = (width - 2 - kCount) & ~1;
    if (last >= 2) {
      for (;; x += kCount) {
        if (x > last) x = last;
        body(x, L{});
        if (x == last) break;
      }
      x = last + kCount;
    }
  }
  for (; x < width - 2; ++x) body(x, PlainOps{});
}

// Vectors of one 16-byte register of samples, and their transposition.
template <typename T>
struct Tiles {
  static constexpr int kSide = kTile<T>;
  typedef T Row __attribute__((vector_size(16)));

  static ZECAM_LANES_INLINE Row Load(const T* p) {
    Row r;
    std::memcpy(&r, p, sizeof r);
    return r;
  }
  static ZECAM_LANES_INLINE void Store(Row r, T* p) { std::memcpy(p, &r, sizeof r); }

  // Interleaves the low (kHigh false) or high halves of a and b in
  // elements of kBytes bytes.
  template <int kBytes, bool kHigh>
  static ZECAM_LANES_INLINE Row Unpack(Row a, Row b) {
    if constexpr (kBytes == 1) {
      return Shuffle<uint8_t, kHigh>(a, b, std::make_index_sequence<16>{});
    } else if constexpr (kBytes == 2) {
      return Shuffle<uint16_t, kHigh>(a, b, std::make_index_sequence<8>{});
    } else if constexpr (kBytes == 4) {
      return Shuffle<uint32_t, kHigh>(a, b, std::make_index_sequence<4>{});
    } else {
      return Shuffle<uint64_t, kHigh>(a, b, std::make_index_sequence<2>{});
    }
  }
  template <typename E, bool kHigh, size_t... kIndex>
  static ZECAM_LANES_INLINE Row Shuffle(Row a, Row b, std::index_sequence<kIndex...>) {
    typedef E Es __attribute__((vector_size(16)));
    constexpr int n = sizeof...(kIndex);
    return reinterpret_cast<Row>(
        __builtin_shufflevector(reinterpret_cast<Es>(a), reinterpret_cast<Es>(b),
                                ((kIndex % 2 ? n : 0) + (kHigh ? n / 2 : 0) + kIndex / 2)...));
  }

  // Rows in[i] of a square tile into its columns: out[j][i] = in[i][j].
  // Each stage interleaves rows i and i + kSide / 2 in elements twice as
  // wide as the stage before; fed with the rows in bit-reversed order,
  // the stages give the columns in order.
  static ZECAM_LANES_INLINE void Transpose(const Row in[kSide], Row out[kSide]) {
    Row r[kSide];
    for (int i = 0; i < kSide; ++i) r[i] = in[Reversed(i)];
    Stages<static_cast<int>(sizeof(T))>(r);
    for (int i = 0; i < kSide; ++i) out[i] = r[i];
  }
  template <int kBytes>
  static ZECAM_LANES_INLINE void Stages(Row r[kSide]) {
    if constexpr (kBytes < 16) {
      Row next[kSide];
      for (int i = 0; i < kSide / 2; ++i) {
        next[2 * i] = Unpack<kBytes, false>(r[i], r[i + kSide / 2]);
        next[2 * i + 1] = Unpack<kBytes, true>(r[i], r[i + kSide / 2]);
      }
      for (int i = 0; i < kSide; ++i) r[i] = next[i];
      Stages<2 * kBytes>(r);
    }
  }
  static constexpr int Reversed(int i) {
    int reversed = 0;
    for (int bit = 1; bit < kSide; bit <<= 1) reversed = reversed << 1 | ((i & bit) ? 1 : 0);
    return reversed;
  }
};

// Y of `count` pixels into `luma`, their Cb and Cr side by side into
// `chroma`, from planes of red, green and blue samples of at most `max`.
// The vector lanes run the plain form's double arithmetic, operation for
// operation, and clamp after truncating: the same integers, as truncation
// keeps the order of values and leaves 0 and the maximum, integers, in
// place, and no sum comes near the 32-bit range.  8-bit samples take a
// fixed-point sum first (FixedColourSpace) and the doubles only where it
// cannot tell the integer.
template <typename T, int kBytes>
ZECAM_LANES_INLINE void ConvertRow(const T* red, const T* green, const T* blue, int count, int max,
                                   T* luma, T* chroma);

// Two vectors of samples alternately: a[0], b[0], a[1], b[1], ...
template <typename S, size_t... kIndex>
ZECAM_LANES_INLINE auto Interleave(S a, S b, std::index_sequence<kIndex...>) {
  constexpr size_t n = sizeof...(kIndex) / 2;
  return __builtin_shufflevector(a, b, (kIndex % 2 ? n + kIndex / 2 : kIndex / 2)...);
}

// The conversion of 8-bit samples in fixed point, which gives the double
// arithmetic's integers without it.  With each coefficient w rounded to
// m = w 2^23 (to within a half), the sum A = o 2^23 + m_r R + m_g G + m_b B
// lies within 383 units (2^-23) of o + w_r R + w_g G + w_b B, and that
// within 2^-40 of the double result d.  Where A is at least kMargin units
// from a multiple of 2^23, d lies strictly between the same two integers
// as A / 2^23, and the clamped truncation of d is the floor of A / 2^23,
// clamped.  Nearer a whole number (where the double may fall on either
// side, as it does where the exact value is one) the block is left to the
// double arithmetic: on the benchmark's chart about one block in 80, and
// nearly as many with a window half as wide, so most of them hold exact
// whole numbers (as grey pixels' Cb and Cr are).  Every partial sum lies
// between -112 and 241, so that A fits 32 bits.
constexpr int kFixedShift = 23;
constexpr int32_t FixedCoefficient(double w) {
  const double scaled = w * (1 << kFixedShift);
  return static_cast<int32_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

struct FixedColourSpace {
  static constexpr int kShift = kFixedShift;
  static constexpr int32_t kMargin = 512;
  static constexpr int32_t kFrom[3][3] = {
      {FixedCoefficient(kYFrom[0]), FixedCoefficient(kYFrom[1]), FixedCoefficient(kYFrom[2])},
      {FixedCoefficient(kCbFrom[0]), FixedCoefficient(kCbFrom[1]), FixedCoefficient(kCbFrom[2])},
      {FixedCoefficient(kCrFrom[0]), FixedCoefficient(kCrFrom[1]), FixedCoefficient(kCrFrom[2])}};
  static constexpr int kOffset[3] = {16, 128, 128};
};

// True when any bit of `v` (one register) is set.
template <typename V>
ZECAM_LANES_INLINE bool AnyLane(V v) {
#if !defined(__clang__)
  if constexpr (sizeof(V) == 64) {
    typedef int64_t Words __attribute__((vector_size(64)));
    const Words quarters = reinterpret_cast<Words>(v);
    return AnyLane(__builtin_shufflevector(quarters, quarters, 0, 1, 2, 3) |
                   __builtin_shufflevector(quarters, quarters, 4, 5, 6, 7));
  } else {
    static_assert(sizeof(V) == 32);
    bool zero;
    asm("vptest %1, %1" : "=@ccz"(zero) : "x"(v));
    return !zero;
  }
#else
  typedef uint64_t Words __attribute__((vector_size(sizeof(V))));
  const Words words = reinterpret_cast<Words>(v);
  uint64_t any = 0;
  for (size_t i = 0; i < sizeof(V) / 8; ++i) any |= words[i];
  return any != 0;
#endif
}

template <typename B, size_t... kIndex>
ZECAM_LANES_INLINE auto Concatenate(B a, B b, std::index_sequence<kIndex...>) {
  return __builtin_shufflevector(a, b, kIndex...);
}

// A register of 32-bit lanes, the bytes it widens, and the bytes of two
// such registers.  (GCC 12 drops the vector size of such a type declared
// in a function template when the type is passed as a template argument.)
template <int kBytes>
struct FixedLanes {
  typedef int32_t I __attribute__((vector_size(kBytes)));
  typedef uint8_t Few __attribute__((vector_size(kBytes / 4), may_alias));
  typedef uint8_t Both __attribute__((vector_size(kBytes / 2)));
};

// Two registers of 32-bit lanes, each clamped to 0 and `max` (at most
// 255), as one vector of bytes, in order.
template <int kBytes>
ZECAM_LANES_INLINE auto SamplesOf(typename FixedLanes<kBytes>::I low,
                                  typename FixedLanes<kBytes>::I high, int max) {
  using I = typename FixedLanes<kBytes>::I;
  using Few = typename FixedLanes<kBytes>::Few;
  using Both = typename FixedLanes<kBytes>::Both;
#if !defined(__clang__)
  if constexpr (kBytes == 32) {
    // One pack into words, whose quarters come back in order by one
    // permute, and one pack of its halves into bytes; the packs saturate
    // at 0 and 255.
    typedef int16_t Words __attribute__((vector_size(32)));
    typedef int16_t HalfWords __attribute__((vector_size(16)));
    Words words, ordered;
    asm("vpackssdw %2, %1, %0" : "=x"(words) : "x"(low), "x"(high));
    asm("vpermq $0xd8, %1, %0" : "=x"(ordered) : "x"(words));
    const HalfWords first = __builtin_shufflevector(ordered, ordered, 0, 1, 2, 3, 4, 5, 6, 7);
    const HalfWords second =
        __builtin_shufflevector(ordered, ordered, 8, 9, 10, 11, 12, 13, 14, 15);
    Both bytes;
    asm("vpackuswb %2, %1, %0" : "=x"(bytes) : "x"(first), "x"(second));
    return Min(bytes, Both{} + static_cast<uint8_t>(max));
  }
#endif
  const I largest = I{} + max;
  const Few a = __builtin_convertvector(Clamp(low, largest), Few);
  const Few b = __builtin_convertvector(Clamp(high, largest), Few);
  return Concatenate(a, b, std::make_index_sequence<kBytes / 2>{});
}

// FixedColourSpace over the kCount pixels of Lanes<uint8_t, kBytes> from
// x: false, with nothing written, where a sum falls within the margin.
template <int kBytes>
ZECAM_LANES_INLINE bool ConvertFixed(const uint8_t* const rgb[3], int x, int max, uint8_t* luma,
                                     uint8_t* chroma) {
  using F = FixedColourSpace;
  using L = lanes::Lanes<uint8_t, kBytes>;
  constexpr int kWide = kBytes / 4;  // 32-bit lanes of a register
  constexpr int kHalves = L::kCount / kWide;
  using I = typename FixedLanes<kBytes>::I;
  using Few = typename FixedLanes<kBytes>::Few;
  I in[3][kHalves];
  for (int c = 0; c < 3; ++c)
    for (int h = 0; h < kHalves; ++h) {
#if !defined(__clang__)
      asm("vpmovzxbd %1, %0"
          : "=v"(in[c][h])
          : "m"(*reinterpret_cast<const Few*>(rgb[c] + x + h * kWide)));
#else
      Few few;
      std::memcpy(&few, rgb[c] + x + h * kWide, sizeof few);
      in[c][h] = __builtin_convertvector(few, I);
#endif
    }
  const int32_t k = max / 255;
  typename L::Samples out[3];
  // Each sum carries the margin, so that its whole part is the floor of
  // A / 2^23 wherever its fraction is at least twice the margin.
  I least_fraction = I{} + (1 << F::kShift);
  for (int o = 0; o < 3; ++o) {
    const I offset = I{} + (F::kOffset[o] * k * (1 << F::kShift) + F::kMargin);
    I whole[kHalves];
    for (int h = 0; h < kHalves; ++h) {
      const I sum = offset + F::kFrom[o][0] * in[0][h] + F::kFrom[o][1] * in[1][h] +
                    F::kFrom[o][2] * in[2][h];
      least_fraction = Min<I>(least_fraction, sum & ((1 << F::kShift) - 1));
      whole[h] = sum >> F::kShift;
    }
    out[o] = SamplesOf<kBytes>(whole[0], whole[1], max);
  }
  // The sign, not a comparison, which GCC 12 would expand lane by lane for
  // 64-byte registers.
  if (AnyLane<I>((least_fraction - 2 * F::kMargin) >> 31)) return false;
  std::memcpy(luma + x, &out[0], sizeof out[0]);
  const auto pairs = Interleave(out[1], out[2], std::make_index_sequence<2 * L::kCount>{});
  std::memcpy(chroma + 2 * x, &pairs, sizeof pairs);
  return true;
}

template <typename T, int kBytes>
ZECAM_LANES_INLINE void ConvertRow(const T* red, const T* green, const T* blue, int count, int max,
                                   T* luma, T* chroma) {
  const double k = ColourSpaceK(max);
  const T* rgb[3] = {red, green, blue};
  int x = 0;
  if constexpr (kBytes > 0) {
    using L = lanes::Lanes<T, kBytes>;
    using D = typename L::DoublePart;
    for (; x + L::kCount <= count; x += L::kCount) {
      if constexpr (sizeof(T) == 1 && kBytes >= 32)
        if (ConvertFixed<kBytes>(rgb, x, max, luma, chroma)) continue;
      D in[3][L::kDoubleParts], out[3][L::kDoubleParts];
      for (int i = 0; i < 3; ++i) L::LoadDoubles(rgb[i] + x, in[i]);
      for (int p = 0; p < L::kDoubleParts; ++p) {
        D part[3];
        YCbCrSums<D>(in[0][p], in[1][p], in[2][p], k, part);
        for (int i = 0; i < 3; ++i) out[i][p] = part[i];
      }
      const typename L::Samples luma_samples = L::DoublesToSamples(out[0], max);
      std::memcpy(luma + x, &luma_samples, sizeof luma_samples);
      const auto pairs =
          Interleave(L::DoublesToSamples(out[1], max), L::DoublesToSamples(out[2], max),
                     std::make_index_sequence<2 * L::kCount>{});
      std::memcpy(chroma + 2 * x, &pairs, sizeof pairs);
    }
  }
  for (; x < count; ++x) {
    double out[3];
    YCbCr<double>(red[x], green[x], blue[x], k, max, out);
    luma[x] = static_cast<T>(out[0]);
    chroma[2 * x] = static_cast<T>(out[1]);
    chroma[2 * x + 1] = static_cast<T>(out[2]);
  }
}

template <typename T, int kBytes>
struct RowForm {
  using Ops = typename lanes::OpsFor<T, kBytes>::Type;
  using Pairs = typename lanes::OpsFor<T, kBytes>::Pairs;
  // The median refines one row per lane, so its vectors stop at the
  // AVX2 form's width: wider ones would need taller blocks and tiles, and
  // the step is bound by its sorting, not by the width of its loads.
  using MedianOps = typename lanes::OpsFor<T, std::min(kBytes, 32)>::Type;
  static_assert(MedianOps::kCount <= kTile<T>);
  const Frame& f;
  const T* src;
  T* first_row;
  Ring<T> ring;
  Skewed<T> skewed;

  const T* Raw(int y) const { return src + static_cast<ptrdiff_t>(y) * f.width; }
  const T* Out(int y) const { return first_row + y * f.step; }

  // The frame's values in locals: the compiler cannot tell that the stores
  // of samples leave them alone, and would reload them every pixel.
  struct Sizes {
    int width, height, max, channels;
  };
  Sizes Local() const { return {f.width, f.height, f.max, f.channels}; }

  // Candidate greens of row y.
  ZECAM_LANES_INLINE void Greens(int y) const {
    const Sizes z = Local();
    T* greens[kCandidates] = {ring.Green(0, y), ring.Green(1, y)};
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (T* g : greens) g[x] = out[static_cast<ptrdiff_t>(x) * z.channels + kGreenChannel];
    };
    if (y < 2 || y >= z.height - 2) {
      for (int x = 0; x < z.width; ++x) from_border(x);
      return;
    }
    for (int x : {0, 1, z.width - 2, z.width - 1}) from_border(x);
    const int green_parity = BayerRowOf(f.cells, y).green_parity;
    const PlaneRows<T, 2> raw{{Raw(y - 2), Raw(y - 1), Raw(y), Raw(y + 1), Raw(y + 2)}};
    InteriorColumns<Ops, Ops::kCount>(z.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
      using L = decltype(ops);
      const RowsOf<L, T, 2> s{raw, x};
      const auto max = L::Splat(z.max);
      const auto green = GreenLanes<L>((x & 1) ^ green_parity);
      L::Store(Select(green, s(0, 0), GreenAlongRow<L>(s, max)), greens[0] + x);
      L::Store(Select(green, s(0, 0), GreenAlongColumn<L>(s, max)), greens[1] + x);
    });
  }

  // Candidates of row y and their colour spaces.
  ZECAM_LANES_INLINE void Candidates(int y) const {
    const Sizes z = Local();
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (int k = 0; k < kCandidates; ++k)
        for (int c = 0; c < 3; ++c)
          ring.Candidate(k, c, y)[x] = out[static_cast<ptrdiff_t>(x) * z.channels + c];
    };
    if (y < 2 || y >= z.height - 2) {
      for (int x = 0; x < z.width; ++x) from_border(x);
    } else {
      for (int x : {0, 1, z.width - 2, z.width - 1}) from_border(x);
      const BayerRow row = BayerRowOf(f.cells, y);
      const PlaneRows<T, 1> raw{{Raw(y - 1), Raw(y), Raw(y + 1)}};
      for (int k = 0; k < kCandidates; ++k) {
        const PlaneRows<T, 1> green{{ring.Green(k, y - 1), ring.Green(k, y), ring.Green(k, y + 1)}};
        T* planes[3] = {ring.Candidate(k, 0, y), ring.Candidate(k, 1, y), ring.Candidate(k, 2, y)};
        InteriorColumns<Ops, Ops::kCount>(z.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
          using L = decltype(ops);
          const RowsOf<L, T, 1> s{raw, x}, g{green, x};
          typename L::V own, other;
          CandidateColours<L>(s, g, GreenLanes<L>((x & 1) ^ row.green_parity), L::Splat(z.max),
                              &own, &other);
          L::Store(g(0, 0), planes[kGreenChannel] + x);
          L::Store(own, planes[row.own] + x);
          L::Store(other, planes[row.other] + x);
        });
      }
    }
    ColourSpaces(y);
  }

  // The colour spaces of both candidates of row y.
  ZECAM_LANES_INLINE void ColourSpaces(int y) const {
    for (int c = 0; c < kCandidates; ++c)
      ConvertRow<T, kBytes>(ring.Candidate(c, f.red, y), ring.Candidate(c, kGreenChannel, y),
                            ring.Candidate(c, 2 - f.red, y), f.width, f.max, ring.Luma(c, y),
                            ring.Chroma(c, y));
  }

  // A candidate's colour space around the pixels from column x, for the
  // thresholds and the homogeneity counts.
  template <class L>
  struct ColourSpaceRows {
    const T* luma_rows[3];
    const T* chroma_rows[3];
    int x;
    ZECAM_LANES_INLINE typename L::V luma(int dy, int dx) const {
      return L::Load(luma_rows[1 + dy] + x + dx);
    }
    ZECAM_LANES_INLINE const T* chroma(int dy, int dx) const {
      return chroma_rows[1 + dy] + 2 * (x + dx);
    }
  };

  // Homogeneity counts of row y, as the difference the choice takes.
  ZECAM_LANES_INLINE void Counts(int y) const {
    const Sizes z = Local();
    T* counts = ring.Counts(y);
    std::fill_n(counts, z.width, T{Ring<T>::kCountBias});
    if (y < 2 || y >= z.height - 2) return;
    ColourSpaceRows<Ops> around[kCandidates];
    for (int k = 0; k < kCandidates; ++k)
      around[k] = {{ring.Luma(k, y - 1), ring.Luma(k, y), ring.Luma(k, y + 1)},
                   {ring.Chroma(k, y - 1), ring.Chroma(k, y), ring.Chroma(k, y + 1)},
                   0};
    InteriorColumns<Ops, Ops::kCount>(z.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
      using L = decltype(ops);
      using P = std::conditional_t<std::is_same_v<L, PlainOps>, PlainPairOps, Pairs>;
      ColourSpaceRows<L> at[kCandidates];
      for (int k = 0; k < kCandidates; ++k)
        at[k] = {{around[k].luma_rows[0], around[k].luma_rows[1], around[k].luma_rows[2]},
                 {around[k].chroma_rows[0], around[k].chroma_rows[1], around[k].chroma_rows[2]},
                 x};
      typename L::V epsilon_l;
      typename P::Sums epsilon_c;
      Thresholds<L, P>(at[0], at[1], &epsilon_l, &epsilon_c);
      L::Store(Homogeneous<L, P>(at[0], epsilon_l, epsilon_c) -
                   Homogeneous<L, P>(at[1], epsilon_l, epsilon_c) + L::Splat(Ring<T>::kCountBias),
               counts + x);
    });
  }

  // Each pixel of row y from the candidate with the larger counts around
  // it, border rows and columns from the border's values, into row
  // `group_row` of the group.
  ZECAM_LANES_INLINE void Choose(int y, int group_row) const {
    const Sizes z = Local();
    T* chosen[3];
    for (int c = 0; c < 3; ++c) chosen[c] = skewed.GroupRow(c, group_row);
    const T* out = Out(y);
    const auto from_border = [&](int x) {
      for (int c = 0; c < 3; ++c) chosen[c][x] = out[static_cast<ptrdiff_t>(x) * z.channels + c];
    };
    if (y < 2 || y >= z.height - 2) {
      for (int x = 0; x < z.width; ++x) from_border(x);
      return;
    }
    for (int x : {0, 1, z.width - 2, z.width - 1}) from_border(x);
    const T* counts[3];
    for (int dy = -1; dy <= 1; ++dy) counts[dy + 1] = ring.Counts(y + dy);
    const T* candidates[kCandidates][3];
    for (int k = 0; k < kCandidates; ++k)
      for (int c = 0; c < 3; ++c) candidates[k][c] = ring.Candidate(k, c, y);
    InteriorColumns<Ops, Ops::kCount>(z.width, [&](int x, auto ops) ZECAM_LANES_INLINE_LAMBDA {
      using L = decltype(ops);
      const auto difference = [&](int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
        return L::Load(counts[dy + 1] + x + dx);
      };
      const auto along_row = PreferAlongRow<L>(difference, Ring<T>::kCountBias);
      for (int c = 0; c < 3; ++c)
        L::Store(Select(along_row, L::Load(candidates[0][c] + x), L::Load(candidates[1][c] + x)),
                 chosen[c] + x);
    });
  }

  // The group's first `rows` rows into the block's places `place` on:
  // each skewed column takes the group's samples in one store of kGroup
  // places, those past `rows` whatever the group held (places that later
  // rows fill or that no lane reads).
  ZECAM_LANES_INLINE void FlushGroup(int rows, int place) const {
    using S = Skewed<T>;
    const int columns = static_cast<int>(S::Columns(f.width));
    for (int c = 0; c < 3; ++c) {
      T* plane = skewed.planes[c];
      const T* group[S::kGroup];
      for (int i = 0; i < S::kGroup; ++i) group[i] = skewed.GroupRow(c, i) - 2 * (place + i);
      if constexpr (kBytes == 0) {
        for (int sx = 0; sx < columns; ++sx)
          for (int i = 0; i < rows; ++i) plane[sx * S::kPlaces + place + i] = group[i][sx];
      } else {
        // Four rows of a tile's columns: interleaved pairwise twice, each
        // column's four samples come out side by side.
        using Tile = Tiles<T>;
        using Row = typename Tile::Row;
        constexpr int kPerRegister = Tile::kSide / S::kGroup;
        for (int sx = 0; sx < columns; sx += Tile::kSide) {
          Row r[S::kGroup];
          for (int i = 0; i < S::kGroup; ++i) r[i] = Tile::Load(group[i] + sx);
          const Row pair[4] = {Tile::template Unpack<sizeof(T), false>(r[0], r[1]),
                               Tile::template Unpack<sizeof(T), true>(r[0], r[1]),
                               Tile::template Unpack<sizeof(T), false>(r[2], r[3]),
                               Tile::template Unpack<sizeof(T), true>(r[2], r[3])};
          const Row quad[4] = {Tile::template Unpack<2 * sizeof(T), false>(pair[0], pair[2]),
                               Tile::template Unpack<2 * sizeof(T), true>(pair[0], pair[2]),
                               Tile::template Unpack<2 * sizeof(T), false>(pair[1], pair[3]),
                               Tile::template Unpack<2 * sizeof(T), true>(pair[1], pair[3])};
          for (int q = 0; q < 4; ++q)
            for (int j = 0; j < kPerRegister; ++j) {
              T* column = plane + (sx + q * kPerRegister + j) * S::kPlaces + place;
              std::memcpy(column, reinterpret_cast<const T*>(&quad[q]) + S::kGroup * j,
                          S::kGroup * sizeof(T));
            }
        }
      }
    }
  }

  // The median refinement of the block's rows first .. first + lanes - 1
  // (`lanes` at most MedianOps::kCount).
  ZECAM_LANES_INLINE void RefineBlock(int lanes) const {
    using L = MedianOps;
    using V = typename L::V;
    const Sizes z = Local();
    const auto load = [&](int c, int skewed_x, int place) ZECAM_LANES_INLINE_LAMBDA {
      return L::Load(skewed.ColumnAt(c, skewed_x) + place);
    };
    V lane{};
    if constexpr (!std::is_same_v<L, PlainOps>)
      for (int j = 0; j < L::kCount; ++j) lane[j] = static_cast<typename L::Lane>(j);
    const V max = L::Splat(z.max);
    const auto in_block = lane < L::Splat(lanes);
    const V first_interior = L::Splat(2), last_interior = L::Splat(z.width - 3);
    // At step s lane j refines pixel x = s - 2j of its row, which lies at
    // skewed column s + 2 of place j + 1.  Its left neighbour is what the
    // step before stored, kept in registers; so are its upper neighbours,
    // columns s - 1 to s + 1 of places 0 to kCount - 1: each is what a
    // step before stored one place down, under place 0, the row above the
    // block, which no step writes.  Loading them back would wait for
    // stores that they overlap only in part.  Place 0 of a column comes
    // in the last lane of a load that ends there, made two steps before
    // it is needed, ahead of the stores it overlaps.
    const auto ending_at = [&](int c, int skewed_x) ZECAM_LANES_INLINE_LAMBDA {
      return L::Load(skewed.ColumnAt(c, skewed_x) - (L::kCount - 1));
    };
    V left[3], upper[3][3], place0[3];
    for (int c = 0; c < 3; ++c) {
      left[c] = load(c, 3, 1);
      for (int dx = -1; dx <= 1; ++dx) upper[c][dx + 1] = load(c, 2 + dx, 0);
      place0[c] = ending_at(c, 4);
    }
    V x = L::Splat(2) - 2 * lane;
    for (int s = 2; s <= z.width - 3 + 2 * (lanes - 1); ++s, x = x + L::Splat(1)) {
      const auto p = [&](int c, int dy, int dx) ZECAM_LANES_INLINE_LAMBDA {
        return dy < 0 ? upper[c][dx + 1] : load(c, s + 2 + dx + 2 * dy, 1 + dy);
      };
      const V green = p(kGreenChannel, 0, 0);
      V refined[3], cross[2];
      RefineChannel<L>(p, 0, left, green, max, &refined[0], &cross[0]);
      RefineChannel<L>(p, 2, left, green, max, &refined[2], &cross[1]);
      refined[kGreenChannel] = Clamp((refined[0] + refined[2] + cross[0] + cross[1]) / 2, max);
      const auto active = in_block & (x >= first_interior) & (x <= last_interior);
      for (int c = 0; c < 3; ++c) {
        left[c] = Select(active, refined[c], p(c, 0, 0));
        const V next_place0 = ending_at(c, s + 3);
        L::Store(left[c], const_cast<T*>(skewed.ColumnAt(c, s + 2)) + 1);
        upper[c][0] = upper[c][1];
        upper[c][1] = upper[c][2];
        upper[c][2] = UnderLastLane<L>(place0[c], left[c]);
        place0[c] = next_place0;
      }
    }
  }

  // The block's rows first .. first + lanes - 1 into the output: a tile of
  // kTile skewed columns and places 1 .. kTile at a time is transposed into
  // a tile's rows, each a row's pixels from the column less twice its
  // place, stored as pixels where they lie in the frame.
  static constexpr int kWriteAhead = 4 * kTile<T>;  // pixels
  ZECAM_LANES_INLINE void WriteBlock(int first, int lanes) const {
    using S = Skewed<T>;
    const Sizes z = Local();
    const int columns = static_cast<int>(S::Columns(z.width));
    const auto store_pixel = [&](int row, int x, const T samples[3]) {
      T* px = first_row + (first + row) * f.step + static_cast<ptrdiff_t>(x) * z.channels;
      for (int c = 0; c < 3; ++c) px[c] = samples[c];
    };
    if constexpr (kBytes == 0) {
      for (int j = 0; j < lanes; ++j)
        for (int x = 0; x < z.width; ++x) {
          const T samples[3] = {skewed.At(0, x, j + 1), skewed.At(1, x, j + 1),
                                skewed.At(2, x, j + 1)};
          store_pixel(j, x, samples);
        }
    } else {
      using Tile = Tiles<T>;
      using Row = typename Tile::Row;
      for (int sx = 0; sx < columns; sx += Tile::kSide) {
        Row rows[3][Tile::kSide];
        for (int c = 0; c < 3; ++c) {
          Row in[Tile::kSide];
          for (int i = 0; i < Tile::kSide; ++i) in[i] = Tile::Load(skewed.ColumnAt(c, sx + i) + 1);
          Tile::Transpose(in, rows[c]);
        }
        for (int j = 0; j < lanes; ++j) {
          const int x = sx - 2 * (j + 1);
          // The rows' lines a few tiles ahead are asked for, so that the
          // stores of many rows at once do not each wait for their line.
          if (x + kWriteAhead < z.width)
            __builtin_prefetch(first_row + (first + j) * f.step +
                                   static_cast<ptrdiff_t>(x + kWriteAhead) * z.channels,
                               1);
          if (x >= 0 && x + Tile::kSide <= z.width) {
            const Row planes[3] = {rows[0][j], rows[1][j], rows[2][j]};
            lanes::StoreChannels(
                planes, z.channels,
                first_row + (first + j) * f.step + static_cast<ptrdiff_t>(x) * z.channels);
          } else {
            for (int i = 0; i < Tile::kSide; ++i) {
              if (x + i < 0 || x + i >= z.width) continue;
              const T samples[3] = {rows[0][j][i], rows[1][j][i], rows[2][j][i]};
              store_pixel(j, x + i, samples);
            }
          }
        }
      }
    }
  }

  // The block's last two rows become the first two of the next block.
  void NextBlock(int lanes) const {
    const int width = f.width;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) {
        skewed.At(c, x, 0) = skewed.At(c, x, lanes);
        skewed.At(c, x, 1) = skewed.At(c, x, lanes + 1);
      }
  }

  // The pipeline: at each step every stage takes the next row, each one
  // row behind the stage it reads from, so that three rows of each ring
  // hold what the later stages still read.  Chosen rows gather in groups
  // for places 2 on (places 0 and 1 come from the block before, or the
  // first rows); a block of rows is refined once the row below it has been
  // chosen.
  ZECAM_LANES_INLINE void Run() const {
    using S = Skewed<T>;
    const int last = f.height - 2;  // the lower border row, the last to enter the rings
    const auto due = [last](int row) { return row >= 1 && row <= last; };
    int first = 2;  // the next block's first row
    int grouped = 0, group_place = 0;
    for (int lead = 1; first <= f.height - 3; ++lead) {
      if (due(lead)) Greens(lead);
      if (due(lead - 1)) Candidates(lead - 1);
      if (due(lead - 2)) Counts(lead - 2);
      const int row = lead - 3;
      if (!due(row)) continue;
      const int place = row - (first - 1);
      if (grouped == 0) group_place = place;
      Choose(row, grouped++);
      const int lanes = std::min(MedianOps::kCount, f.height - 2 - first);
      const bool block_done = row == first + lanes;
      if (grouped == S::kGroup || block_done || place == 1) {
        FlushGroup(grouped, group_place);
        grouped = 0;
      }
      if (block_done) {
        RefineBlock(lanes);
        WriteBlock(first, lanes);
        NextBlock(lanes);
        first += lanes;
      }
    }
  }
};

template <typename T>
struct RowJob {
  static constexpr bool kHasAvx512Form = true;
  const Frame& f;
  const T* src;
  T* first_row;
  void* memory;

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    Skewed<T> skewed{};
    const Ring<T> ring = RingLayout<T>(memory, f.width, &skewed);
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
    int l = 0;
    PlainPairOps::Sums c{};
    Thresholds<PlainOps, PlainPairOps>(ImageReader<T>{h, x, y}, ImageReader<T>{v, x, y}, &l, &c);
    epsilon_l[i] = static_cast<T>(l);
    epsilon_c[i] = static_cast<uint16_t>(c.part[0]);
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
    const PlainPairOps::Sums limit{{epsilon_c[i]}};
    count_h[i] = static_cast<T>(
        Homogeneous<PlainOps, PlainPairOps>(ImageReader<T>{h, x, y}, epsilon_l[i], limit));
    count_v[i] = static_cast<T>(
        Homogeneous<PlainOps, PlainPairOps>(ImageReader<T>{v, x, y}, epsilon_l[i], limit));
  }
}

int MedianInt(int* v, int n) {
  std::sort(v, v + n);
  return (v[n / 2] + v[n / 2 - 1]) / 2;
}

template <typename T>
struct ColourSpaceJob {
  static constexpr bool kHasAvx512Form = true;
  const T* red;
  const T* green;
  const T* blue;
  int count, max;
  T* luma;
  T* chroma;

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    ConvertRow<T, kBytes>(red, green, blue, count, max, luma, chroma);
  }
};

template <typename T>
bool AhdColourSpaceRow(const T* red, const T* green, const T* blue, int count, int bits, T* luma,
                       T* chroma, KernelForm form) {
  if (!KernelFormAvailable(form)) return false;
  lanes::RunInForm(form, ColourSpaceJob<T>{red, green, blue, count,
                                           static_cast<int>(SampleMax<T>(bits)), luma, chroma});
  return true;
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
                  step, FastestKernelForm(use_vector, KernelForm::kAvx512), work);
}

#define ZECAM_INSTANTIATE_AHD(T)                                                                   \
  template void AhdToYCbCr<T>(int, int, int, T*, T*, T*, int);                                     \
  template bool AhdColourSpaceRow<T>(const T*, const T*, const T*, int, int, T*, T*, KernelForm);  \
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
