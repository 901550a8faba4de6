// Multi-band blending: pyramids from OpenCV, the per-level blend in 16-bit
// integers with an SSE2 kernel for the pixels that mix both images.
//
// The stitching canvas's masks are 255 or 0 almost everywhere; only a band a
// few pixels wide along the seam mixes at each level.  The level blend
// therefore copies runs of 255 and 0 from one image and weighs only the
// mixed runs, pixel by pixel.  Every path gives the bytes of the plain rule
// (left x m + right x (255 - m)) / 255 truncated toward zero, which for m of
// 255 or 0 is left or right itself.

#include "livestitch/vxmultiband.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>

// A broken contract raises cv::Exception with the failed condition and the
// full signature of the function (cv::Exception::func), so that the canvas's
// blending thread can catch it and report what went wrong.
#define BLEND_ASSERT(condition)                                                             \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      cv::error(cv::Error::StsAssert, #condition, __PRETTY_FUNCTION__, __FILE__, __LINE__); \
    }                                                                                       \
  } while (0)

namespace {

// (left x m + right x (255 - m)) / 255, truncated toward zero.
inline int16_t mixScalar(int left, int right, int m) {
  return static_cast<int16_t>((left * m + right * (255 - m)) / 255);
}

// The same for n samples; `weights` holds (m, 255 - m) for every sample.
// The vector division, (a + 1 + (a >> 8)) >> 8 for a = |x|, equals a / 255
// up to a = 65534, which covers every level of an 8-bit pyramid (values in
// -255..255); a block with a larger sum takes the scalar path.
void mixRun(const int16_t* left, const int16_t* right, const int16_t* weights, int16_t* out,
            int n) {
  int i = 0;
  const __m128i one = _mm_set1_epi32(1);
  const __m128i limit = _mm_set1_epi32(65534);
  for (; i + 8 <= n; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * i));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * i + 8));
    // (l0, r0, l1, r1, ...) against (m0, 255 - m0, ...): one multiply-add
    // gives each sum in 32 bits.
    __m128i x[2] = {_mm_madd_epi16(_mm_unpacklo_epi16(l, r), w0),
                    _mm_madd_epi16(_mm_unpackhi_epi16(l, r), w1)};
    __m128i sign[2], a[2];
    for (int h = 0; h < 2; ++h) {
      sign[h] = _mm_srai_epi32(x[h], 31);
      a[h] = _mm_sub_epi32(_mm_xor_si128(x[h], sign[h]), sign[h]);
    }
    const __m128i large = _mm_or_si128(_mm_cmpgt_epi32(a[0], limit), _mm_cmpgt_epi32(a[1], limit));
    if (_mm_movemask_epi8(large) != 0) {
      for (int k = i; k < i + 8; ++k) out[k] = mixScalar(left[k], right[k], weights[2 * k]);
      continue;
    }
    for (int h = 0; h < 2; ++h) {
      const __m128i q =
          _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a[h], one), _mm_srai_epi32(a[h], 8)), 8);
      x[h] = _mm_sub_epi32(_mm_xor_si128(q, sign[h]), sign[h]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(x[0], x[1]));
  }
  for (; i < n; ++i) out[i] = mixScalar(left[i], right[i], weights[2 * i]);
}

// level = cur - up, 8-bit images into a 16-bit level: what cv::subtract with
// a CV_16S result gives, without its general mixed-type path.
void subtractWiden(const cv::Mat& cur, const cv::Mat& up, cv::Mat& level) {
  level.create(cur.size(), CV_16SC(cur.channels()));
  const int n = cur.cols * cur.channels();
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < cur.rows; ++y) {
    const uint8_t* a = cur.ptr<uint8_t>(y);
    const uint8_t* b = up.ptr<uint8_t>(y);
    int16_t* d = level.ptr<int16_t>(y);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8),
                       _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)));
    }
    for (; i < n; ++i) d[i] = static_cast<int16_t>(a[i] - b[i]);
  }
}

// Length of the run of pixels from `begin` whose mask equals `value`.
int runOf(const uint8_t* mask, int begin, int end, uint8_t value) {
  int j = begin;
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; j + 16 <= end; j += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j));
    const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(m, v));
    if (equal != 0xFFFF) return j + __builtin_ctz(~equal & 0xFFFF) - begin;
  }
  while (j < end && mask[j] == value) ++j;
  return j - begin;
}

// Length of the run of mixed pixels (neither 0 nor 255) from `begin`.
int mixedRun(const uint8_t* mask, int begin, int end) {
  int j = begin;
  while (j < end && mask[j] != 0 && mask[j] != 255) ++j;
  return j - begin;
}

}  // namespace

CVxMultiBandBlend::CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right,
                                     const cv::Mat& mask, int bands)
    : m_bands(bands), m_left(left), m_right(right), m_blendMask(mask) {}

cv::Mat CVxMultiBandBlend::blend() {
  BLEND_ASSERT(m_left.size() == m_right.size());
  BLEND_ASSERT(m_left.size() == m_blendMask.size());
  buildPyr();
  blendLapPyrs();
  return reconstructImgFromLapPyr();
}

void CVxMultiBandBlend::buildPyr() {
  buildLaplacianPyr(m_left, m_leftLapPyr, m_leftHighest);
  buildLaplacianPyr(m_right, m_rightLapPyr, m_rightHighest);
  buildGaussianPyr();
}

void CVxMultiBandBlend::buildLaplacianPyr(const cv::Mat& image, std::vector<cv::Mat>& pyramid,
                                          cv::Mat& highest) {
  pyramid.clear();
  cv::Mat cur = image;
  cv::Mat up;
  for (int i = 0; i < m_bands; ++i) {
    cv::Mat down;
    cv::pyrDown(cur, down);
    cv::pyrUp(down, up, cur.size());
    cv::Mat level;
    subtractWiden(cur, up, level);
    pyramid.push_back(level);
    cur = down;
  }
  cur.convertTo(highest, CV_16S);
}

void CVxMultiBandBlend::buildGaussianPyr() {
  BLEND_ASSERT(m_leftLapPyr.size() > 0);
  m_maskGaussPyr.clear();
  m_maskGaussPyr.push_back(m_blendMask);
  for (int i = 1; i <= m_bands; ++i) {
    const cv::Size size = i == m_bands ? m_leftHighest.size() : m_leftLapPyr[i].size();
    cv::Mat down;
    cv::pyrDown(m_maskGaussPyr[i - 1], down, size);
    m_maskGaussPyr.push_back(down);
  }
}

void CVxMultiBandBlend::blendLapPyrs() {
  // The smallest level in single-precision floating point.
  const float factor = 1.f / 255;
  cv::Mat mask3;
  cv::cvtColor(m_maskGaussPyr.back(), mask3, cv::COLOR_GRAY2BGR);
  cv::Mat weight;
  mask3.convertTo(weight, CV_32F, factor);
  m_leftHighest.convertTo(m_leftHighest, CV_32F, factor);
  m_rightHighest.convertTo(m_rightHighest, CV_32F, factor);
  const cv::Mat highest =
      m_leftHighest.mul(weight) + m_rightHighest.mul(cv::Scalar::all(1.0) - weight);
  highest.convertTo(m_resultHighest, CV_16S, 255);

  // Each result level is made in place of the left one, which is not read
  // again: the left level is where the result starts anyway.  A blender
  // blends once; starting the result afresh keeps a second call harmless.
  m_resultLapPyr.clear();
  for (int i = 0; i < m_bands; ++i) {
    blendLevel(m_leftLapPyr[i], m_rightLapPyr[i], m_maskGaussPyr[i], m_leftLapPyr[i]);
    m_resultLapPyr.push_back(m_leftLapPyr[i]);
  }
}

void CVxMultiBandBlend::blendLevel(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask,
                                   cv::Mat& out) {
  CV_Assert(left.type() == CV_16SC3 && right.type() == CV_16SC3 && mask.type() == CV_8UC1);
  CV_Assert(left.size() == right.size() && left.size() == mask.size());
  const cv::Mat source = left;  // stays valid should `out` be `left` itself
  out.create(left.size(), CV_16SC3);
  const bool inPlace = out.data == source.data;
  const int width = left.cols;
  std::vector<int16_t> weights;
  for (int y = 0; y < left.rows; ++y) {
    const int16_t* l = source.ptr<int16_t>(y);
    const int16_t* r = right.ptr<int16_t>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    int16_t* o = out.ptr<int16_t>(y);
    for (int x = 0; x < width;) {
      int n;
      if ((n = runOf(m, x, width, 255)) > 0) {
        if (!inPlace) std::memcpy(o + 3 * x, l + 3 * x, sizeof(int16_t) * 3 * n);
      } else if ((n = runOf(m, x, width, 0)) > 0) {
        std::memcpy(o + 3 * x, r + 3 * x, sizeof(int16_t) * 3 * n);
      } else {
        n = mixedRun(m, x, width);
        weights.resize(6 * static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
          const int16_t w[2] = {m[x + k], static_cast<int16_t>(255 - m[x + k])};
          for (int c = 0; c < 3; ++c) std::memcpy(&weights[6 * k + 2 * c], w, sizeof w);
        }
        mixRun(l + 3 * x, r + 3 * x, weights.data(), o + 3 * x, 3 * n);
      }
      x += n;
    }
  }
}

cv::Mat CVxMultiBandBlend::reconstructImgFromLapPyr() {
  cv::Mat cur = m_resultHighest;
  cv::Mat up;
  for (int i = m_bands - 1; i >= 0; --i) {
    cv::pyrUp(cur, up, m_resultLapPyr[i].size());
    cv::Mat sum;
    cv::add(up, m_resultLapPyr[i], sum);
    cur = sum;
  }
  return cur;
}
