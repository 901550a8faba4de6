// Brightness balance, alignment and fusion of one frame against the
// running result.

#include "liveedf/vxprocess.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// Pyramid levels stop where the reference would no longer be wider and
// higher than this.
constexpr int kSmallestLevel = 32;
constexpr float kScaleRange = 0.1f;
constexpr float kSmallestScaleStep = 0.01f;

// Index of a resampling coordinate truncated toward zero, or -1 when it
// falls outside 0 to n - 1 (checked before the conversion, so no value is
// out of an int's range).
int truncatedIndex(float coordinate, int n) {
  return coordinate > -1.0f && coordinate < static_cast<float>(n) ? static_cast<int>(coordinate)
                                                                  : -1;
}

// Where pixel `i` of an axis of `n` pixels takes its source from.
int sourceIndex(int i, int shift, int n, float scale) {
  const int half = n / 2;
  return truncatedIndex(static_cast<float>(i - shift - half) * scale + static_cast<float>(half), n);
}

// Samples along an axis of `n` pixels: every `step`-th from 0 while below
// n - step.
int sampleStep(int n) { return n < 300 ? 2 : n / 100; }

}  // namespace

CVxProcess::CVxProcess(eImageproEdfMethod method) {
  switch (method) {
    case IMAGEPRO_EDF_PYRAMID_MAX:
    case IMAGEPRO_EDF_PYRAMID_WEIGHTED:
      m_fuser = std::make_unique<CPyrFuser>(method);
      break;
    case IMAGEPRO_EDF_FOCUS_STACK:
      m_fuser = std::make_unique<CStackFuser>();
      break;
    default:
      CV_Error(cv::Error::StsBadArg, "unknown depth-of-field method");
  }
}

void CVxProcess::init(const cv::Mat& frame) {
  m_fuser->init(frame);
  m_reference.release();
}

void CVxProcess::process(cv::Mat& frame, cv::Mat& out) {
  m_frameGain = 1.0;
  if (!m_reference.empty()) {
    balanceBrightness(frame, m_reference);
    alignment(frame, m_reference);
  }
  m_fuser->setInputGain(m_frameGain);
  m_fuser->doFuse(frame, out);
  out.copyTo(m_reference);  // into the last reference's pixels when they fit
}

void CVxProcess::balanceBrightness(cv::Mat& frame, cv::Mat& ref) {
  if (frame.empty() || ref.empty()) return;
  CV_Assert(frame.type() == CV_8UC3 && ref.type() == CV_8UC3 && frame.size() == ref.size());
  const int stepY = std::max(frame.rows / 100, 1);
  const int stepX = std::max(frame.cols / 100, 1);
  // Both sums start at 1, so neither is ever 0.
  int64_t sumF = 1, sumR = 1;
  for (int y = 0; y < frame.rows - stepY; y += stepY) {
    const uchar* f = frame.ptr<uchar>(y);
    const uchar* r = ref.ptr<uchar>(y);
    for (int x = 0; x < frame.cols - stepX; x += stepX) {
      sumF += f[3 * x] + f[3 * x + 1] + f[3 * x + 2];
      sumR += r[3 * x] + r[3 * x + 1] + r[3 * x + 2];
    }
  }
  const int64_t mean = (sumF + sumR) / 2;
  m_frameGain = static_cast<double>(mean) / static_cast<double>(sumF);
  cv::Mat tableF(1, 256, CV_8U), tableR(1, 256, CV_8U);
  for (int64_t v = 0; v < 256; ++v) {
    tableF.at<uchar>(static_cast<int>(v)) = static_cast<uchar>(std::min<int64_t>(v * mean / sumF, 255));
    tableR.at<uchar>(static_cast<int>(v)) = static_cast<uchar>(std::min<int64_t>(v * mean / sumR, 255));
  }
  cv::LUT(frame, tableF, frame);
  cv::LUT(ref, tableR, ref);
}

void CVxProcess::alignment(cv::Mat& frame, cv::Mat& ref) {
  if (frame.empty() || ref.empty()) return;
  int dx = 0, dy = 0;
  float scale = 1.0f;
  calTransParams(frame, ref, dx, dy, scale);
  transImg(frame, -dx, -dy, 1.0f / scale);
}

int CVxProcess::pyramidLevels(cv::Size size) {
  int levels = 1;
  for (cv::Size half((size.width + 1) / 2, (size.height + 1) / 2);
       half.width > kSmallestLevel && half.height > kSmallestLevel;
       half = cv::Size((half.width + 1) / 2, (half.height + 1) / 2)) {
    ++levels;
  }
  return levels;
}

float CVxProcess::scaleStep(int width) {
  return std::max(1.0f / static_cast<float>(width), kSmallestScaleStep);
}

void CVxProcess::calTransParams(const cv::Mat& frame, const cv::Mat& ref, int& dx, int& dy,
                                float& scale) {
  CV_Assert(frame.type() == CV_8UC3 && ref.type() == CV_8UC3 && frame.size() == ref.size());
  const int levels = pyramidLevels(ref.size());
  std::vector<cv::Mat> framePyr(levels), refPyr(levels);
  cv::cvtColor(frame, framePyr[0], cv::COLOR_RGB2GRAY);
  cv::cvtColor(ref, refPyr[0], cv::COLOR_RGB2GRAY);
  for (int level = 1; level < levels; ++level) {
    cv::pyrDown(framePyr[level - 1], framePyr[level]);
    cv::pyrDown(refPyr[level - 1], refPyr[level]);
  }

  for (int level = static_cast<int>(refPyr.size()) - 1;; --level) {
    const cv::Mat& r = refPyr[level];
    const cv::Mat& f = framePyr[level];
    const float step = scaleStep(r.cols);
    for (bool improved = true; improved;) {
      improved = false;
      int64_t best = calcL1Norm(r, f, dx, dy, scale);
      float bestScale = scale;
      const float upper = std::min(scale + kScaleRange, 1.0f + kScaleRange);
      for (float s = scale; s < upper; s += step) {
        const int64_t cost = calcL1Norm(r, f, dx, dy, s);
        if (cost < best) {
          best = cost;
          bestScale = s;
          improved = true;
        }
      }
      const float lower = std::max(bestScale - kScaleRange, 1.0f - kScaleRange);
      for (float s = bestScale; s > lower; s -= step) {
        const int64_t cost = calcL1Norm(r, f, dx, dy, s);
        if (cost < best) {
          best = cost;
          bestScale = s;
          improved = true;
        }
      }
      scale = bestScale;
      int bestDx = dx, bestDy = dy;
      for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
          if (i == 0 && j == 0) continue;
          const int64_t cost = calcL1Norm(r, f, dx + i, dy + j, scale);
          if (cost < best) {
            best = cost;
            bestDx = dx + i;
            bestDy = dy + j;
            improved = true;
          }
        }
      }
      dx = bestDx;
      dy = bestDy;
    }
    if (level == 0) break;
    dx *= 2;
    dy *= 2;
  }
}

int64_t CVxProcess::calcL1Norm(const cv::Mat& ref, const cv::Mat& frame, const int& dx,
                               const int& dy, const float& scale) {
  CV_Assert(ref.type() == CV_8UC1 && frame.type() == CV_8UC1 && ref.size() == frame.size());
  const int w = ref.cols, h = ref.rows;
  const int xStep = sampleStep(w), yStep = sampleStep(h);
  if (h - yStep < 1) return 0;
  // Reference columns of the sampled frame columns, the same on every row.
  std::vector<int> columns;
  for (int x = 0; x < w - xStep; x += xStep) columns.push_back(sourceIndex(x, dx, w, scale));
  int64_t sum = 0, overlap = 0, samples = 0;
  for (int y = 0; y < h - yStep; y += yStep) {
    samples += static_cast<int64_t>(columns.size());
    const int v = sourceIndex(y, dy, h, scale);
    if (v < 0) continue;
    const uchar* f = frame.ptr<uchar>(y);
    const uchar* r = ref.ptr<uchar>(v);
    for (size_t i = 0; i < columns.size(); ++i) {
      const int u = columns[i];
      if (u < 0) continue;
      const int d = f[i * xStep] - r[u];
      sum += d * d;
      ++overlap;
    }
  }
  if (samples == 0) return 0;
  // A sum would make every step off the reference look better (fewer
  // samples, less to add); the mean compares placements fairly, and one
  // that leaves most of the frame off the reference is never taken.
  if (2 * overlap < samples) return kNoOverlap;
  return sum * 256 / overlap;
}

void CVxProcess::transImg(cv::Mat& img, const int& dx, const int& dy, const float& scale) {
  CV_Assert(img.type() == CV_8UC3);
  if (dx == 0 && dy == 0 && scale == 1.0f) return;  // every pixel is its own source
  img.copyTo(m_source);
  const cv::Mat& source = m_source;
  std::vector<int> columns(img.cols);
  for (int j = 0; j < img.cols; ++j) columns[j] = sourceIndex(j, dx, img.cols, scale);
  for (int i = 0; i < img.rows; ++i) {
    const int sy = sourceIndex(i, dy, img.rows, scale);
    if (sy < 0) continue;
    const cv::Vec3b* from = source.ptr<cv::Vec3b>(sy);
    cv::Vec3b* to = img.ptr<cv::Vec3b>(i);
    for (int j = 0; j < img.cols; ++j) {
      if (columns[j] >= 0) to[j] = from[columns[j]];
    }
  }
}
