// Blending one frame into the stitching canvas, on the blending thread:
// the patch under the frame is read, the placement refined by optical flow
// against what is painted there, the overlap composed with the multi-band
// blender, and the result written back.  Only the reads and the write-back
// take the canvas mutex.

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "livestitch/stitchwindows.h"
#include "livestitch/vxblend.h"
#include "livestitch/vxmultiband.h"

namespace {

// Refinement: corners tracked from the painted square into the frame.
constexpr int kMostCorners = 30;
constexpr double kCornerQuality = 0.01;
constexpr double kCornerDistance = 10;
constexpr int kCornerBlock = 3;
constexpr size_t kLeastCorners = 11;  // 10 or fewer give no refinement
constexpr int kFlowWindow = 21;
constexpr float kMostTrackingError = 35;
// The search area is looked for on a copy reduced this much.
constexpr int kSearchReduction = 10;
constexpr int kSearchEdge = 6;

// The painted pixels of a patch keep the canvas: 255 in the mask.
bool painted(const cv::Mat& mask, int x, int y) { return mask.at<uint8_t>(y, x) != 0; }

// cv::erode of a 0/255 mask with a k x k rectangle anchored at (k / 2,
// k / 2) and a border counted as painted, so the patch border does not
// erode: a pixel stays 255 when no unpainted pixel lies in its window.
// Counted with an integral image, so the cost does not grow with k.
cv::Mat erodeBinary(const cv::Mat& mask, int k) {
  cv::Mat unpainted, sums;
  cv::compare(mask, 0, unpainted, cv::CMP_EQ);
  cv::integral(unpainted / 255, sums, CV_32S);
  const int half = k / 2;
  std::vector<int> left(mask.cols), right(mask.cols);
  for (int x = 0; x < mask.cols; ++x) {
    left[x] = std::max(0, x - half);
    right[x] = std::min(mask.cols, x - half + k);
  }
  cv::Mat out(mask.size(), CV_8U);
  for (int y = 0; y < mask.rows; ++y) {
    const int* above = sums.ptr<int>(std::max(0, y - half));
    const int* below = sums.ptr<int>(std::min(mask.rows, y - half + k));
    uint8_t* row = out.ptr<uint8_t>(y);
    for (int x = 0; x < mask.cols; ++x) {
      const int holes = below[right[x]] - below[left[x]] - above[right[x]] + above[left[x]];
      row[x] = holes == 0 ? 255 : 0;
    }
  }
  return out;
}

// The median of a non-empty set; for an even count the mean of the two
// middle values.
double median(std::vector<double> values) {
  const size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + half, values.end());
  const double upper = values[half];
  if (values.size() % 2 != 0) return upper;
  return (upper + *std::max_element(values.begin(), values.begin() + half)) / 2;
}

// Sum of V (the largest channel) of a 3-channel 8-bit image over the
// pixels where `mask` is set.
double sumOfV(const cv::Mat& image, const cv::Mat& mask) {
  double sum = 0;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* pixel = image.ptr<uint8_t>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    long row = 0;
    for (int x = 0; x < image.cols; ++x, pixel += 3) {
      if (m[x] != 0) row += std::max({pixel[0], pixel[1], pixel[2]});
    }
    sum += static_cast<double>(row);
  }
  return sum;
}

}  // namespace

bool CVxBlend::isOffsetInValid(int x, int y) {
  const cv::Size canvas = canvasSize();
  return x < 0 || y < 0 || x + m_w > canvas.width || y + m_h > canvas.height;
}

bool CVxBlend::blend(const cv::Mat& frame, int x, int y, uint64_t generation) {
  if (frame.empty() || frame.size() != cv::Size(m_w, m_h) || frame.type() != CV_8UC3) {
    return false;
  }
  if (isOffsetInValid(x, y)) return false;
  cv::Mat patch, maskPatch;
  if (!readAndWrite(patch, maskPatch, x, y, true, generation)) return false;

  bool ok = true;
  int refinedX = x, refinedY = y;
  if (reCheck(patch, frame, maskPatch, refinedX, refinedY, ok)) {
    if (!ok) return false;
    // The canvas was enlarged for the registered place: a correction that
    // would take the frame past its edge is not taken, and the frame goes
    // where registration put it rather than nowhere.
    if (!isOffsetInValid(refinedX, refinedY)) {
      if (!readAndWrite(patch, maskPatch, refinedX, refinedY, true, generation)) return false;
      x = refinedX;
      y = refinedY;
    }
  }

  cv::Mat out;
  fillOverlapArea(patch, maskPatch, frame, out);
  maskPatch.setTo(255);  // the whole frame rectangle is painted now
  return readAndWrite(out, maskPatch, x, y, false, generation);
}

bool CVxBlend::readAndWrite(cv::Mat& image, cv::Mat& mask, int x, int y, bool read,
                            uint64_t generation) {
  if (m_enlarging) return false;
  zecam::MutexLock lock(m_mutex);
  if (m_canvas.empty() || m_mask.empty() || generation != m_generation) return false;
  const cv::Rect rect(x, y, m_w, m_h);
  if ((rect & cv::Rect(0, 0, m_canvas.cols, m_canvas.rows)) != rect) return false;
  cv::Mat canvas = m_canvas(rect), painted = m_mask(rect);
  if (read) {
    if (canvas.type() == CV_8UC3) {
      canvas.copyTo(image);
    } else {
      cv::cvtColor(canvas, image, cv::COLOR_RGBA2RGB);
    }
    painted.copyTo(mask);
    return true;
  }
  // Written into the rectangle's own pixels: the sizes must match, or
  // OpenCV would quietly write into a new image instead.
  CV_Assert(image.size() == rect.size() && image.type() == CV_8UC3);
  CV_Assert(mask.size() == rect.size() && mask.type() == CV_8U);
  if (canvas.type() == CV_8UC3) {
    image.copyTo(canvas);
  } else {
    cv::cvtColor(image, canvas, cv::COLOR_RGB2RGBA);  // the fourth channel 255
  }
  mask.copyTo(painted);
  return true;
}

bool CVxBlend::reCheck(const cv::Mat& patch, const cv::Mat& frame, const cv::Mat& maskPatch, int& x,
                       int& y, bool& ok) const {
  cv::Mat grey;
  cv::cvtColor(patch, grey, cv::COLOR_RGB2GRAY);
  cv::Mat paintedGrey = cv::Mat::zeros(grey.size(), CV_8U);
  grey.copyTo(paintedGrey, maskPatch);

  const cv::Rect area = findSearchErea(paintedGrey, maskPatch);
  if (area.empty() || (area & cv::Rect(0, 0, frame.cols, frame.rows)) != area) return false;
  const cv::Mat canvasSquare = paintedGrey(area);
  cv::Mat frameSquare;
  cv::cvtColor(frame(area), frameSquare, cv::COLOR_RGB2GRAY);

  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(canvasSquare, corners, kMostCorners, kCornerQuality, kCornerDistance,
                          cv::noArray(), kCornerBlock, false, 0.04);
  if (corners.size() < kLeastCorners) return false;
  std::vector<cv::Point2f> next;
  std::vector<uint8_t> status;
  std::vector<float> error;
  cv::calcOpticalFlowPyrLK(
      canvasSquare, frameSquare, corners, next, status, error, cv::Size(kFlowWindow, kFlowWindow),
      0, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);

  // Only the corners the flow could follow count: a lost one has no
  // defined error and its position would pull the correction anywhere.
  std::vector<double> movedX, movedY;
  float errorSum = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    if (status[i] == 0) continue;
    errorSum += error[i];
    movedX.push_back(next[i].x - corners[i].x);
    movedY.push_back(next[i].y - corners[i].y);
  }
  const size_t tracked = movedX.size();
  if (tracked < kLeastCorners) return false;
  if (errorSum / static_cast<float>(tracked) > kMostTrackingError) {
    ok = false;
    return true;
  }
  // What lies at p in the canvas lies at p + m in the frame: the frame
  // belongs m further up and left.  m is the median of the corners' moves:
  // a single corner that slides off across a flat part of the square would
  // move the mean by a pixel.
  const long mx = std::lround(median(movedX));
  const long my = std::lround(median(movedY));
  x -= static_cast<int>(mx);
  y -= static_cast<int>(my);
  return mx != 0 || my != 0;
}

cv::Rect CVxBlend::findSearchErea(const cv::Mat& image, const cv::Mat& painted) const {
  const int width = image.cols, height = image.rows;
  const StitchWindows windows = stitchWindows(width, height);
  const cv::Size small(width / kSearchReduction, height / kSearchReduction);
  if (!windows.usable || small.width < 3 || small.height < 3) return cv::Rect();
  const int side = windows.templateSide;  // R
  const int d = side / kSearchReduction;

  cv::Mat reduced, laplacian, energy, sums;
  cv::resize(image, reduced, small, 0, 0, cv::INTER_LINEAR);
  cv::Laplacian(reduced, laplacian, CV_32F, 1, 1, 0, cv::BORDER_DEFAULT);
  cv::multiply(laplacian, laplacian, energy);
  cv::integral(energy, sums, CV_64F);

  // The square a window stands for, moved off the borders.
  const auto square = [&](int c, int r) {
    const int x = std::max(kSearchReduction * c, kSearchReduction);
    const int y = std::max(kSearchReduction * r, kSearchReduction);
    return cv::Rect(std::min(x, kSearchReduction * small.width - side - kSearchEdge),
                    std::min(y, kSearchReduction * small.height - side - kSearchEdge), side, side);
  };
  // With a mask, a window competes only when its square and what the
  // reduced Laplacian saw around it are painted: the step from painted to
  // unpainted pixels is no texture of the specimen.
  cv::Mat holes;
  if (!painted.empty()) {
    cv::Mat unpainted;
    cv::compare(painted, 0, unpainted, cv::CMP_EQ);
    cv::integral(unpainted / 255, holes, CV_32S);
  }
  const cv::Rect all(0, 0, width, height);
  const auto fullyPainted = [&](const cv::Rect& r) {
    const cv::Rect seen = (r + cv::Size(2 * kSearchReduction, 2 * kSearchReduction) -
                           cv::Point(kSearchReduction, kSearchReduction)) &
                          all;
    return holes.at<int>(seen.br()) - holes.at<int>(seen.y, seen.br().x) -
               holes.at<int>(seen.br().y, seen.x) + holes.at<int>(seen.tl()) ==
           0;
  };

  double best = 0;
  cv::Point bestAt(0, 0);
  for (int c = 1; c <= small.width - 2 - d; ++c) {
    for (int r = 1; r <= small.height - 2 - d; ++r) {
      const double sum = sums.at<double>(r + d, c + d) - sums.at<double>(r, c + d) -
                         sums.at<double>(r + d, c) + sums.at<double>(r, c);
      const double s = std::abs(std::trunc(sum));
      if (s <= best) continue;  // strictly larger: the first maximum stays
      if (!holes.empty() && !fullyPainted(square(c, r))) continue;
      best = s;
      bestAt = cv::Point(c, r);
    }
  }
  if (!holes.empty() && best == 0) return cv::Rect();  // nothing painted and textured
  return square(bestAt.x, bestAt.y);
}

void CVxBlend::fillOverlapArea(cv::Mat canvasPatch, cv::Mat maskPatch, const cv::Mat& frame,
                               cv::Mat& out) const {
  int diff = 0;
  diffBrightness(canvasPatch, frame, maskPatch, diff);
  int k = 0, bands = 0;
  if (calMinWidth(maskPatch, k, bands, diff)) {
    // The painted area reaches the border: unpainted canvas pixels count
    // as black, and the canvas keeps what is painted less about k / 2 along
    // its inner edges.
    cv::Mat paintedOnly = cv::Mat::zeros(canvasPatch.size(), canvasPatch.type());
    canvasPatch.copyTo(paintedOnly, maskPatch);
    canvasPatch = paintedOnly;
    maskPatch = erodeBinary(maskPatch, k);
  } else {
    const int w = maskPatch.cols, h = maskPatch.rows;
    if (!painted(maskPatch, 0, 0) && !painted(maskPatch, w - 1, 0) &&
        !painted(maskPatch, 0, h - 1) && !painted(maskPatch, w - 1, h - 1)) {
      out = frame.clone();  // nothing painted under the frame's corners
      return;
    }
    // Painted all round: the canvas keeps a border band, the frame fills
    // the inside.
    maskPatch = maskPatch.clone();
    maskPatch(cv::Rect(k / 2, k / 2, w - k, h - k) & cv::Rect(0, 0, w, h)).setTo(0);
  }
  CVxMultiBandBlend blender(canvasPatch, frame, maskPatch, bands);
  blender.blend().convertTo(out, CV_8UC3);
}

void CVxBlend::diffBrightness(const cv::Mat& canvasPatch, const cv::Mat& frame,
                              const cv::Mat& maskPatch, int& diff) const {
  // V of HSV is the largest channel; no full colour conversion is needed.
  const int count = cv::countNonZero(maskPatch);
  if (count == 0) {
    diff = 0;
    return;
  }
  const double frameMean = sumOfV(frame, maskPatch) / count;
  const double canvasMean = sumOfV(canvasPatch, maskPatch) / count;
  diff = static_cast<int>(std::trunc(frameMean - canvasMean));
}

bool CVxBlend::calMinWidth(const cv::Mat& mask, int& k, int& bands, int diff) const {
  const int width = mask.cols, height = mask.rows;
  // Painted pixels next to an unpainted one; the border counts as painted.
  cv::Mat eroded, edge;
  cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::subtract(mask, eroded, edge);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edge, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

  bool found = false;
  int v = width, u = height;  // nearest distance of the edge to a side
  int cx1 = width, cx2 = 0, cy1 = height, cy2 = 0;
  for (const std::vector<cv::Point>& contour : contours) {
    for (const cv::Point& p : contour) {
      v = std::min({v, p.x, width - p.x});
      u = std::min({u, p.y, height - p.y});
      if ((p.y == 0 || p.y == height - 1) && p.x > 0 && p.x < width - 1) {
        found = true;
        if (p.x < cx1 && painted(mask, p.x - 1, p.y)) cx1 = p.x;
        if (p.x > cx2 && painted(mask, p.x + 1, p.y)) cx2 = p.x;
      }
      if ((p.x == 0 || p.x == width - 1) && p.y > 0 && p.y < height - 1) {
        found = true;
        if (p.y < cy1 && painted(mask, p.x, p.y - 1)) cy1 = p.y;
        if (p.y > cy2 && painted(mask, p.x, p.y + 1)) cy2 = p.y;
      }
    }
  }

  // log2 of a width below 2 would give no band (or minus infinity).
  const auto levels = [](int side) {
    return side < 2 ? 1 : static_cast<int>(std::trunc(std::log2(side) - 2));
  };
  if (found) {
    // The narrowest painted strip along the border.
    const int strip = std::min({cy1, height - cy2 + 1, cx1, width - cx2 + 1});
    if (strip < 2) {
      bands = 1;
    } else {
      const int n = levels(strip) - (diff < -1 ? 1 : 0);
      bands = std::min(n, std::abs(diff) > 1 ? m_maxBands : m_maxBands - 1);
    }
  } else {
    bands = std::min(levels(std::min(v, u)), m_maxBands);
  }
  bands = std::max(bands, 1);
  k = 1 << (bands + 2);
  return found;
}
