// The focus-stack fuser: per pixel a sharpness measure summed over eight
// scales for the frame and for the running result, turned into a smooth
// weight that mixes the two.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "liveedf/edffuser.h"

namespace {

constexpr int kFocusLevels = 8;
constexpr int kBlocks = 8;

// The channel-wise maximum of the focus maps of `image`'s channels.
cv::Mat focusOf(CStackFuser& fuser, const cv::Mat& image) {
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  // Focus values are absolute, so starting from zero is neutral for the maximum.
  cv::Mat focus = cv::Mat::zeros(image.size(), CV_16S);
  cv::Mat channelFocus;
  for (const cv::Mat& channel : channels) {
    fuser.multiScaleLapPyr(channel, channelFocus);
    cv::max(focus, channelFocus, focus);
  }
  return focus;
}

}  // namespace

void CStackFuser::init(const cv::Mat& first) { m_fused = first.clone(); }

void CStackFuser::doFuse(const cv::Mat& in, cv::Mat& out) {
  CV_Assert(!m_fused.empty());
  CV_Assert(in.type() == CV_8UC3 && in.size() == m_fused.size());
  multiScaleStack(in, m_fused, out);
  // The clone keeps the fused image apart from the caller's buffer, so later writes to `out`
  // cannot change the next fusion's input.
  m_fused = out.clone();
}

void CStackFuser::multiScaleLapPyr(const cv::Mat& channel, cv::Mat& focus) {
  CV_Assert(channel.type() == CV_8UC1);
  std::vector<cv::Mat> pyramid;
  cv::buildPyramid(channel, pyramid, kFocusLevels - 1);
  cv::Mat sum = cv::Mat::zeros(pyramid.back().size(), CV_16S);
  cv::Mat lap;
  // Runs from coarsest to finest: the sum is enlarged to each level's size before that level's
  // detail is added, so it ends at full image size.
  for (int k = kFocusLevels - 1; k >= 0; --k) {
    cv::Laplacian(pyramid[k], lap, CV_16S, 1, 1, 0);
    cv::resize(sum, sum, pyramid[k].size(), 0, 0, cv::INTER_LINEAR);
    // The absolute value keeps edges of opposite sign from cancelling across scales.
    cv::add(sum, cv::abs(lap), sum);  // saturating
  }
  focus = sum;
}

int CStackFuser::calThresh(const cv::Mat& focus) const {
  CV_Assert(focus.type() == CV_16S);
  // An image under 8 pixels in either direction gives empty blocks, whose mean counts as 0 below.
  const int bw = focus.cols / kBlocks, bh = focus.rows / kBlocks;
  int16_t lowest = 0, highest = 0;
  for (int by = 0; by < kBlocks; ++by) {
    for (int bx = 0; bx < kBlocks; ++bx) {
      // Blocks start at the top left; columns and rows beyond 8 whole
      // blocks are left out.
      int64_t sum = 0;
      for (int y = by * bh; y < (by + 1) * bh; ++y) {
        const int16_t* row = focus.ptr<int16_t>(y);
        for (int x = bx * bw; x < (bx + 1) * bw; ++x) sum += row[x];
      }
      const int64_t area = static_cast<int64_t>(bw) * bh;
      const auto mean = static_cast<int16_t>(area > 0 ? sum / area : 0);
      lowest = by + bx == 0 ? mean : std::min(lowest, mean);
      highest = by + bx == 0 ? mean : std::max(highest, mean);
    }
  }
  const int low = lowest <= 0 ? 1 : lowest;
  // The lowest block mean serves unless the highest is at least 11 times it. Means of 5 and 40
  // give 5; 5 and 60 give 60 / 10 = 6.
  const int threshold = highest / low > 10 ? highest / 10 : low;
  // multiScaleStack divides by this value, so it must not be zero.
  return static_cast<int16_t>(threshold) == 0 ? 1 : threshold;
}

void CStackFuser::multiScaleStack(const cv::Mat& in, const cv::Mat& fused, cv::Mat& out) {
  const cv::Mat focusIn = focusOf(*this, in);
  const cv::Mat focusFused = focusOf(*this, fused);
  cv::Mat strongest;
  cv::max(focusIn, focusFused, strongest);
  // The threshold comes from the new frame's focus alone, though it is applied to the stronger of
  // both maps.
  const int threshold = static_cast<int16_t>(calThresh(focusIn));

  // The steepness grows with how far the sharper of the two lies above the
  // threshold: 0.1, 1, 8 or 81.
  cv::Mat weight(in.size(), CV_32F);
  for (int y = 0; y < in.rows; ++y) {
    const int16_t* m = strongest.ptr<int16_t>(y);
    const int16_t* fi = focusIn.ptr<int16_t>(y);
    const int16_t* ff = focusFused.ptr<int16_t>(y);
    float* w = weight.ptr<float>(y);
    for (int x = 0; x < in.cols; ++x) {
      // Counts half thresholds in whole steps: with threshold 20, focus 9 gives 0, 15 gives 1, 20
      // gives 2 and 30 gives 3.
      const int j = 2 * m[x] / threshold;
      const double steepness = j <= 0 ? 0.1 : j < 3 ? static_cast<double>(j) * j * j : 81.0;
      const auto difference = static_cast<int16_t>(ff[x] - fi[x]);
      // Above 0.5 the new frame dominates. Focus 12 against the result's 10 gives about 0.88 at
      // steepness 1 but 0.55 at 0.1; equal focus gives 0.5.
      w[x] = static_cast<float>(1.0 / (1.0 + std::exp(steepness * difference)));
    }
  }
  // Softens abrupt weight changes between neighbouring pixels; the kernel is normalized, so
  // weights stay within 0 to 1.
  cv::GaussianBlur(weight, weight, cv::Size(3, 3), 1, 1);
  depthMatInterpolate(in, fused, weight, out);
}

void CStackFuser::depthMatInterpolate(const cv::Mat& in, const cv::Mat& fused,
                                      const cv::Mat& weight, cv::Mat& out) {
  CV_Assert(in.type() == CV_8UC3 && fused.type() == CV_8UC3 && weight.type() == CV_32F);
  CV_Assert(in.size() == fused.size() && in.size() == weight.size());
  // A separate image lets `out` share pixels with either input.
  cv::Mat result(in.size(), CV_8UC3);
  for (int y = 0; y < in.rows; ++y) {
    const uchar* a = fused.ptr<uchar>(y);
    const uchar* b = in.ptr<uchar>(y);
    const float* w = weight.ptr<float>(y);
    uchar* o = result.ptr<uchar>(y);
    for (int x = 0; x < in.cols; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int i = 3 * x + c;
        const int kept = cv::saturate_cast<uchar>(a[i] * (1.0f - w[x]));
        const int taken = cv::saturate_cast<uchar>(b[i] * w[x]);
        // Rounding both terms can overshoot: 255 and 255 at weight 0.5 give 128 + 128 = 256, which
        // would wrap to 0 without the cap.
        o[i] = static_cast<uchar>(std::min(kept + taken, 255));
      }
    }
  }
  out = result;
}
