// Offset estimation of the stitching engine: the coarse shift at 1/10 size,
// the feature alignment on full-size patches with its verification, and the
// template-matching fallback.
//
// Conversions from floating point to integers happen only on values known
// to be finite and in range: phase correlation of a blank frame and the
// correlation of a flat overlap give no usable number, and a frame without
// texture must end in a low score, not in undefined behaviour.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "livestitch/vxprocessor.h"

const cv::Point_<float> CVxProcessor::kFeatureFailure(4294967296.0f, 4294967296.0f);

namespace {

constexpr double kSecondCandidateBelow = 0.8;  // best coarse score that also tries the runner-up
constexpr double kRetryFallbackBelow = 0.5;    // fallback score that tries the runner-up
constexpr float kRatioTest = 0.65f;
constexpr int kGeometryNeighbours = 7;
constexpr float kGeometryAgreement = 0.7f;
constexpr int kGeometryMostDisagreements = 3;
constexpr double kAmbiguousPeakGap = 0.12;
constexpr double kUnambiguousPeak = 0.96;
// Correlation values this close to the peak tie with it.
constexpr double kTiedPeak = 0.01;
// An overlap narrower than this share of the frame's larger side is not
// scored by matchEval.
constexpr int kLeastOverlapDivisor = 10;

// A measured shift to the nearest integer with halves to even, or 0 when
// it is not a number or lies beyond `limit`.
int nearestShift(double value, int limit) {
  if (!std::isfinite(value) || std::abs(value) > limit) return 0;
  return static_cast<int>(std::nearbyint(value));
}

int truncate(double value) { return static_cast<int>(std::trunc(value)); }

// The sub-pixel place of the maximum `at` of a correlation surface: the
// vertex of the parabola through it and its neighbours on each axis.  False
// for a maximum on the surface's border, which may be cut off there.
bool peakVertex(const cv::Mat& surface, cv::Point at, cv::Point2d& place) {
  if (at.x <= 0 || at.y <= 0 || at.x >= surface.cols - 1 || at.y >= surface.rows - 1) return false;
  const auto vertex = [](float before, float middle, float after) {
    const double curvature = before - 2.0 * middle + after;
    return curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
  };
  const float middle = surface.at<float>(at);
  place = cv::Point2d(
      at.x + vertex(surface.at<float>(at.y, at.x - 1), middle, surface.at<float>(at.y, at.x + 1)),
      at.y + vertex(surface.at<float>(at.y - 1, at.x), middle, surface.at<float>(at.y + 1, at.x)));
  return true;
}

// `image` padded at the bottom and on the right to `size` by replicating
// its last row and column.
cv::Mat padTo(const cv::Mat& image, cv::Size size) {
  if (image.size() == size) return image;
  cv::Mat padded;
  cv::copyMakeBorder(image, padded, 0, size.height - image.rows, 0, size.width - image.cols,
                     cv::BORDER_REPLICATE);
  return padded;
}

// The first and the last position of a window of `side` small pixels
// along an axis of `length` that keeps it inside the part of the current
// frame that overlaps the reference at the small shift `shift`, one pixel
// in from the edges.
int firstWindow(int shift) { return shift <= 0 ? 1 - shift : 1; }
int lastWindow(int length, int side, int shift) { return length - 1 - side - std::max(shift, 0); }

// Whether that overlap holds such a window at all, in a reduced frame of
// `small` size.
bool overlapHolds(cv::Size small, int side, int dx, int dy) {
  return firstWindow(dx) <= lastWindow(small.width, side, dx) &&
         firstWindow(dy) <= lastWindow(small.height, side, dy);
}

// The normalised correlation (TM_CCOEFF_NORMED) of `templ` at every place
// in `window`.  A flat template has no correlation with anything: its
// surface is 0, where OpenCV reports a perfect match everywhere, which
// would make blank frames register anywhere.
cv::Mat correlate(const cv::Mat& window, const cv::Mat& templ) {
  double lowest = 0, highest = 0;
  cv::minMaxLoc(templ, &lowest, &highest);
  if (lowest == highest) {
    return cv::Mat::zeros(window.rows - templ.rows + 1, window.cols - templ.cols + 1, CV_32F);
  }
  cv::Mat surface;
  cv::matchTemplate(window, templ, surface, cv::TM_CCOEFF_NORMED);
  return surface;
}

cv::Mat reduced(const cv::Mat& image, int factor) {
  cv::Mat small;
  cv::resize(image, small, cv::Size(image.cols / factor, image.rows / factor), 0, 0,
             cv::INTER_LINEAR);
  return small;
}

// The part of `image` minus its mean with negative values cut to 0, as
// bytes.
cv::Mat positiveDeviation(const cv::Mat& image) {
  cv::Mat deviation, bytes;
  cv::subtract(image, cv::mean(image), deviation, cv::noArray(), CV_32F);
  deviation.convertTo(bytes, CV_8U);
  return bytes;
}

}  // namespace

double CVxProcessor::estimateOffset(const cv::Mat& cur, const cv::Mat& ref, double& dx,
                                    double& dy, double& second) {
  if (!m_windowsUsable) {
    CV_Error(cv::Error::StsBadSize, "the frame is too small for stitching registration");
  }
  CV_Assert(cur.type() == CV_32FC1 && ref.type() == CV_32FC1 && cur.size() == ref.size());

  const cv::Mat refSmall = reduced(ref, m_scaleFactor);
  double cdx = 0, cdy = 0;
  preRegister(cur, refSmall, cdx, cdy);

  // Where the patch should lie in the reference.  Beyond the reference the
  // features have nothing to find, and the fallback measures instead; so
  // it does when the overlap is too narrow for a whole patch, where no
  // patch could be verified.
  const cv::Point2d expected(m_templateOrigin.x + m_scaleFactor * cdx,
                             m_templateOrigin.y + m_scaleFactor * cdy);
  const bool patchInOverlap =
      overlapHolds(refSmall.size(), std::max(m_template.width, m_patch.width) / m_scaleFactor,
                   truncate(cdx), truncate(cdy));
  m_peakDistinct = true;
  cv::Mat curPatch;
  cv::Point patchOrigin;
  cv::Point_<float> f = kFeatureFailure;
  if (patchInOverlap && expected.x >= 0 && expected.x <= ref.cols && expected.y >= 0 &&
      expected.y <= ref.rows) {
    curPatch = cur(cv::Rect(m_templateOrigin, m_patch));
    patchOrigin = referencePatchOrigin(expected, ref.size());
    f = featureAlign(curPatch, ref(cv::Rect(patchOrigin, m_patch)));
  }

  if (isFeatureFailure(f)) {
    std::pair<double, double> result = templateMatch(cur, ref, dx, dy, m_peakDistinct);
    if (result.first < kRetryFallbackBelow && m_secondTemplateOrigin != cv::Point()) {
      m_templateOrigin = m_secondTemplateOrigin;
      m_searchOrigin = m_secondSearchOrigin;
      // The retry's result replaces the first attempt's, and so does its
      // verdict on the peak: the abandoned surface's ambiguity says nothing
      // about this one.
      m_peakDistinct = true;
      result = templateMatch(cur, ref, dx, dy, m_peakDistinct);
    }
    second = result.second;
    return result.first;
  }

  // The features measure within the patches; the patches' own origins
  // turn that into the frames' offset, also where the reference patch was
  // kept inside the frame.
  dx = f.x + (patchOrigin.x - m_templateOrigin.x);
  dy = f.y + (patchOrigin.y - m_templateOrigin.y);

  // Verification: the current patch matched within the margins around
  // where the offset puts it.
  const cv::Size window = m_patch + m_margin * 2;
  int wx = std::max(truncate(m_templateOrigin.x + dx - m_margin.width), 0);
  if (wx + window.width > ref.cols) wx = ref.cols - window.width - 1;
  int wy = std::max(truncate(m_templateOrigin.y + dy - m_margin.height), 0);
  if (wy + window.height > ref.rows) wy = ref.rows - window.height - 1;
  const cv::Mat surface = correlate(ref(cv::Rect(cv::Point(wx, wy), window)), curPatch);
  double score = 0;
  cv::Point at;
  cv::minMaxLoc(surface, nullptr, &score, nullptr, &at);
  at = resolveTies(surface, at, score,
                   m_expected + cv::Point2d(m_templateOrigin) - cv::Point2d(wx, wy), m_peakDistinct);
  // The surface locates the whole patch, more precisely than the features'
  // whole-pixel corners: where its peak lies inside it, the peak's
  // sub-pixel vertex is the offset.  Registration chains each reference
  // from the one before, so every tenth of a pixel adds up over a scan.  A
  // peak on the surface's border may be cut off where the window was kept
  // inside the reference; the features' offset stands there.
  cv::Point2d place;
  if (peakVertex(surface, at, place)) {
    dx = wx + place.x - m_templateOrigin.x;
    dy = wy + place.y - m_templateOrigin.y;
  }
  second = 1.3 * cv::sum(surface)[0] / m_template.width / m_template.height * 0.25;
  return score;
}

double CVxProcessor::preRegister(const cv::Mat& cur, const cv::Mat& refSmall, double& dx,
                                 double& dy) {
  m_templateOrigin = m_searchOrigin = cv::Point();
  m_secondTemplateOrigin = m_secondSearchOrigin = cv::Point();
  m_runnerUp = cv::Point2d();

  const cv::Mat curSmall = reduced(cur, m_scaleFactor);
  const cv::Size dft(cv::getOptimalDFTSize(curSmall.cols), cv::getOptimalDFTSize(curSmall.rows));
  const cv::Point2d measured = cv::phaseCorrelate(padTo(curSmall, dft), padTo(refSmall, dft));
  const int px = nearestShift(measured.x, dft.width);
  const int py = nearestShift(measured.y, dft.height);

  // Phase correlation knows the shift only up to whole periods of the
  // padded size; the candidates add whole and half periods (-W, -W/2, 0,
  // W/2, W) and keep the best and the runner-up of their plain
  // correlations.  A score that is not a number wins nothing.
  double best = 0, runnerUp = 0;
  cv::Point2d bestShift;
  for (int k = -2; k <= 2; ++k) {
    const int i = k * dft.width / 2;
    for (int l = -2; l <= 2; ++l) {
      const int j = l * dft.height / 2;
      const cv::Point2d shift(px + i, py + j);
      const double score = matchEval(refSmall, curSmall, px + i, py + j);
      if (score > best) {
        runnerUp = best;
        m_runnerUp = bestShift;
        best = score;
        bestShift = shift;
      } else if (score > runnerUp) {
        runnerUp = score;
        m_runnerUp = shift;
      }
    }
  }
  dx = bestShift.x;
  dy = bestShift.y;

  // Texture energy of the reduced frame, summed per window in constant time.
  cv::Mat laplacian, energy;
  cv::Laplacian(curSmall, laplacian, CV_32F, 1, 1, 0, cv::BORDER_DEFAULT);
  cv::multiply(laplacian, laplacian, laplacian);
  cv::integral(laplacian, energy, CV_64F);

  subProc(energy, cur.cols, cur.rows, truncate(dx), truncate(dy), m_templateOrigin,
          m_searchOrigin);
  if (best < kSecondCandidateBelow) {
    subProc(energy, cur.cols, cur.rows, truncate(m_runnerUp.x), truncate(m_runnerUp.y),
            m_secondTemplateOrigin, m_secondSearchOrigin);
  }
  return energy.at<double>(energy.rows - 1, energy.cols - 1);
}

double CVxProcessor::matchEval(const cv::Mat& a, const cv::Mat& b, int x, int y) const {
  CV_Assert(a.size() == b.size());
  const int ow = b.cols - std::abs(x);
  const int oh = b.rows - std::abs(y);
  const int least = std::max(a.cols / kLeastOverlapDivisor, a.rows / kLeastOverlapDivisor);
  if (least > std::min(ow, oh) || ow <= 0 || oh <= 0) return 0;

  const cv::Mat A = positiveDeviation(a(cv::Rect(std::max(x, 0), std::max(y, 0), ow, oh)));
  const cv::Mat B = positiveDeviation(b(cv::Rect(std::max(-x, 0), std::max(-y, 0), ow, oh)));
  return A.dot(B) / std::sqrt(A.dot(A) * B.dot(B));
}

void CVxProcessor::subProc(const cv::Mat& energy, const int& cols, const int& rows, const int& dx,
                           const int& dy, cv::Point& templateOrigin,
                           cv::Point& searchOrigin) const {
  // Windows of side d (small pixels) that stay inside the part of the
  // current frame that overlaps the reference at the shift: patch-sized
  // ones, or template-sized ones when the overlap is too narrow for a
  // patch, so that the fallback's template still lies in the overlap.
  const cv::Size small(energy.cols - 1, energy.rows - 1);
  int d = std::max(m_template.width, m_patch.width) / m_scaleFactor;
  if (!overlapHolds(small, d, dx, dy)) d = m_template.width / m_scaleFactor;

  const int x0 = firstWindow(dx);
  const int x1 = lastWindow(small.width, d, dx);
  const int y0 = firstWindow(dy);
  const int y1 = lastWindow(small.height, d, dy);
  double most = 0;
  int bx = 0, by = 0;
  for (int x = x0; x <= x1; ++x) {
    for (int y = y0; y <= y1; ++y) {
      const double sum = energy.at<double>(y + d, x + d) + energy.at<double>(y, x) -
                         energy.at<double>(y, x + d) - energy.at<double>(y + d, x);
      const double value = std::abs(std::trunc(sum));
      if (value > most) {
        most = value;
        bx = x;
        by = y;
      }
    }
  }

  const int X = std::max(m_scaleFactor * bx, 5);
  const int Y = std::max(m_scaleFactor * by, 5);
  const int side = m_scaleFactor * d;
  templateOrigin = cv::Point(std::min(X, cols - side - 6), std::min(Y, rows - side - 6));

  // The search window holds the template R pixels in from its edges when
  // the shift is right.
  const int sx = templateOrigin.x + m_scaleFactor * dx - m_template.width;
  const int sy = templateOrigin.y + m_scaleFactor * dy - m_template.height;
  searchOrigin = cv::Point(std::min(std::max(sx, 0), cols - m_search.width - 1),
                           std::min(std::max(sy, 0), rows - m_search.height - 1));
}

cv::Point CVxProcessor::referencePatchOrigin(cv::Point2d expected, cv::Size frame) const {
  const cv::Point most(frame.width - m_patch.width, frame.height - m_patch.height);
  return cv::Point(expected.x <= 0 ? 0 : std::min(truncate(expected.x), most.x),
                   expected.y <= 0 ? 0 : std::min(truncate(expected.y), most.y));
}

cv::Point_<float> CVxProcessor::featureAlign(const cv::Mat& curPatch,
                                             const cv::Mat& refPatch) const {
  if (curPatch.empty() || refPatch.empty()) return kFeatureFailure;
  cv::Mat a8, b8;
  curPatch.convertTo(a8, CV_8U);
  refPatch.convertTo(b8, CV_8U);

  std::vector<cv::KeyPoint> keysA, keysB;
  cv::FAST(a8, keysA, calThreshold(a8), true, cv::FastFeatureDetector::TYPE_9_16);
  cv::FAST(b8, keysB, calThreshold(b8), true, cv::FastFeatureDetector::TYPE_9_16);
  cv::Mat descA, descB;
  m_orb->compute(a8, keysA, descA);
  m_orb->compute(b8, keysB, descB);
  if (keysA.empty() || keysB.empty()) return kFeatureFailure;

  std::vector<std::vector<cv::DMatch>> knn;
  m_matcher->knnMatch(descA, descB, knn, 2);
  std::vector<cv::Point2f> pa, pb;
  const double badRatio = goodMatches(knn, keysA, keysB, pa, pb);
  const ConsensusPairs pairs = consensusPairs(pa, pb);
  if (!pairs.enough) return kFeatureFailure;
  return chGoodPoint(pairs.a, pairs.b, pa, pb, pairs.samples, badRatio);
}

int CVxProcessor::calThreshold(const cv::Mat& patch) const {
  CV_Assert(patch.type() == CV_8UC1 && patch.cols > 3 && patch.rows > 3);
  // Gradient magnitude over three pixels, mean of both directions.
  const cv::Size n(patch.cols - 3, patch.rows - 3);
  const cv::Mat q0 = patch(cv::Rect(cv::Point(0, 0), n));
  cv::Mat gx, gy, g;
  cv::absdiff(q0, patch(cv::Rect(cv::Point(3, 0), n)), gx);
  cv::absdiff(q0, patch(cv::Rect(cv::Point(0, 3), n)), gy);
  gx.convertTo(gx, CV_32F);
  gy.convertTo(gy, CV_32F);
  cv::addWeighted(gx, 0.5, gy, 0.5, 0, g);

  cv::Mat histogram;
  const int channel = 0, bins = 256;
  const float range[] = {0, 255};
  const float* ranges[] = {range};
  cv::calcHist(&g, 1, &channel, cv::Mat(), histogram, 1, &bins, ranges, true, false);

  // Two-class threshold: the midpoint of the means above and below, until
  // it stays put.  Rounding can make it alternate between values for ever
  // (gradients only in the bins 1 and 2 go 2, 1, 2, ...), so a value met
  // before ends the search as well.
  int t = static_cast<int>(std::lround(cv::mean(g)[0]));
  std::vector<bool> seen(bins, false);
  while (t < kFastThresholdCap) {
    seen[t] = true;
    float aboveSum = FLT_MIN, aboveCount = FLT_MIN, belowSum = FLT_MIN, belowCount = FLT_MIN;
    for (int i = 0; i < bins; ++i) {
      const float h = histogram.at<float>(i);
      if (i > t) {
        aboveSum += i * h;
        aboveCount += h;
      } else {
        belowSum += i * h;
        belowCount += h;
      }
    }
    const int next = static_cast<int>(std::lround((aboveSum / aboveCount + belowSum / belowCount) / 2));
    if (next == t || seen[next]) break;
    t = next;
  }
  return std::clamp(static_cast<int>(std::lround(0.7 * t)), kFastThresholdFloor,
                    kFastThresholdCap);
}

double CVxProcessor::goodMatches(const std::vector<std::vector<cv::DMatch>>& knn,
                                 const std::vector<cv::KeyPoint>& queryPoints,
                                 const std::vector<cv::KeyPoint>& trainPoints,
                                 std::vector<cv::Point2f>& pa, std::vector<cv::Point2f>& pb) {
  pa.clear();
  pb.clear();
  for (const std::vector<cv::DMatch>& neighbours : knn) {
    if (neighbours.size() < 2) continue;
    if (neighbours[0].distance / neighbours[1].distance <= kRatioTest) {
      pa.push_back(queryPoints[neighbours[0].queryIdx].pt);
      pb.push_back(trainPoints[neighbours[0].trainIdx].pt);
    }
  }
  return knn.empty() ? 1.0 : 1.0 - static_cast<double>(pa.size()) / knn.size();
}

CVxProcessor::ConsensusPairs CVxProcessor::consensusPairs(const std::vector<cv::Point2f>& pa,
                                                          const std::vector<cv::Point2f>& pb) const {
  ConsensusPairs pairs;
  const int count = static_cast<int>(std::min(pa.size(), pb.size()));
  if (count <= kMinGoodMatches) return pairs;
  if (count >= kConsensusSwitch) {
    pairs.a.assign(pa.begin(), pa.begin() + count);
    pairs.b.assign(pb.begin(), pb.begin() + count);
    pairs.samples = kConsensusSamplesMany;
    pairs.enough = true;
    return pairs;
  }
  // Local geometry: a pair stays when the vectors to most of its next
  // seven pairs point the same way, and are about as long, in both patches.
  for (int i = 0; i < count; ++i) {
    int disagreements = 0;
    for (int j = 1; j <= kGeometryNeighbours; ++j) {
      const int k = i + j < count ? i + j : j;
      const cv::Point2f da = pa[i] - pa[k];
      const cv::Point2f db = pb[i] - pb[k];
      const float longest = std::max(std::sqrt(da.dot(da)), std::sqrt(db.dot(db)));
      const float agreement = da.dot(db) / (longest * longest);
      if (agreement <= kGeometryAgreement) ++disagreements;
    }
    if (disagreements <= kGeometryMostDisagreements) {
      pairs.a.push_back(pa[i]);
      pairs.b.push_back(pb[i]);
    }
  }
  pairs.samples = kConsensusSamples;
  pairs.enough = static_cast<int>(pairs.a.size()) >= kConsensusSamples;
  return pairs;
}

cv::Point_<float> CVxProcessor::chGoodPoint(const std::vector<cv::Point2f>& a,
                                            const std::vector<cv::Point2f>& b,
                                            const std::vector<cv::Point2f>& allA,
                                            const std::vector<cv::Point2f>& allB, const int& n,
                                            const double& badRatio) const {
  // A chain needs n - 1 changes of index; one pair can give none.
  if (a.size() != b.size() || allA.size() != allB.size() || a.empty() || allA.empty() ||
      n < 1 || (n >= 2 && a.size() < 2)) {
    return kFeatureFailure;
  }
  std::uniform_int_distribution<size_t> draw(0, a.size() - 1);

  // Each trial sums the offsets of a chain of random pairs, and how much
  // the distances between consecutive pairs differ in the two patches:
  // a pure translation keeps every distance.  The offset is the mean over
  // every term summed, repeated draws included.
  double bestError = 4294967295.0;
  cv::Point2f best(0, 0);
  for (int trial = 0; trial < kConsensusTrials; ++trial) {
    size_t k = draw(m_random);
    size_t previous = k;
    cv::Point2f sum = b[k] - a[k];
    int terms = 1;
    double error = 0;
    if (n >= 2) {
      int distinct = 0;
      for (;;) {
        k = draw(m_random);
        sum += b[k] - a[k];
        ++terms;
        if (k != previous) ++distinct;
        error += std::abs(std::trunc(cv::norm(a[k] - a[previous]) - cv::norm(b[k] - b[previous])));
        if (distinct >= n - 1) break;
        previous = k;
      }
    }
    if (error < bestError) {
      bestError = error;
      best = sum / static_cast<float>(terms);
    }
  }
  if (bestError > 0.7 * n) return kFeatureFailure;

  // The consensus must agree with the plain mean of all good matches: a
  // disagreement of a pixel or more weighs against the offset's own size,
  // so a sub-pixel offset that disagrees always fails.
  cv::Point2d mean;
  for (size_t i = 0; i < allA.size(); ++i) {
    mean += cv::Point2d(allB[i] - allA[i]);
  }
  mean /= static_cast<double>(allA.size());
  const auto disagreement = [](double plain, float consensus) {
    const double e = std::abs(std::trunc(plain - consensus));
    return e > 0.6 ? e / (std::abs(std::trunc(consensus)) + FLT_MIN) : 0.0;
  };
  const double confidence =
      0.8 * (1 - std::max(disagreement(mean.x, best.x), disagreement(mean.y, best.y)));
  return 0.2 * (1 - badRatio) + confidence >= 0.8 ? best : kFeatureFailure;
}

std::pair<double, double> CVxProcessor::templateMatch(const cv::Mat& cur, const cv::Mat& ref,
                                                      double& dx, double& dy, bool& distinct) {
  const cv::Mat templ = cur(cv::Rect(m_templateOrigin, m_template));
  const cv::Mat window = ref(cv::Rect(m_searchOrigin, m_search));
  cv::Mat surface = correlate(window, templ);
  double peak = 0;
  cv::Point at;
  cv::minMaxLoc(surface, nullptr, &peak, nullptr, &at);
  at = resolveTies(surface, at, peak,
                   m_expected - cv::Point2d(m_searchOrigin - m_templateOrigin), distinct);

  // The parabola's vertex is the sharper measure of a broad peak, which
  // the centroid pulls toward its whole pixel; the centroid stays for a
  // peak on the border.
  cv::Point2d centre;
  if (!peakVertex(surface, at, centre)) {
    double weight = 0;
    centre = weightedCentroid(surface, at, cv::Size(5, 5), weight);
  }
  dx = (m_searchOrigin.x - m_templateOrigin.x) + centre.x;
  dy = (m_searchOrigin.y - m_templateOrigin.y) + centre.y;
  const double meanPositive = cv::mean(surface, surface > 0)[0];

  if (ambiguousPeak(surface, at, peak)) distinct = false;
  return {peak, meanPositive};
}

cv::Point CVxProcessor::resolveTies(const cv::Mat& surface, cv::Point at, double peak,
                                    cv::Point2d expected, bool& distinct) const {
  // A surface without any correlation (a flat template) has nothing to
  // resolve: its score rejects the frame.
  if (!(peak > 0)) return at;
  const float tied = static_cast<float>(peak - kTiedPeak);
  const cv::Rect own(at - cv::Point(m_margin), m_margin * 2 + cv::Size(1, 1));
  bool spread = false;
  cv::Point nearest = at;
  double nearestDistance = cv::norm(cv::Point2d(at) - expected);
  for (int y = 0; y < surface.rows; ++y) {
    const float* row = surface.ptr<float>(y);
    for (int x = 0; x < surface.cols; ++x) {
      if (!(row[x] >= tied)) continue;
      const cv::Point place(x, y);
      if (!own.contains(place)) spread = true;
      const double distance = cv::norm(cv::Point2d(place) - expected);
      if (distance < nearestDistance) {
        nearestDistance = distance;
        nearest = place;
      }
    }
  }
  if (!spread) return at;
  distinct = false;
  // The tie nearest the expected place may sit on the flank of its own
  // peak; the peak itself is what the sub-pixel vertex refines.
  for (;;) {
    cv::Point higher = nearest;
    for (int y = std::max(nearest.y - 1, 0); y <= std::min(nearest.y + 1, surface.rows - 1); ++y) {
      for (int x = std::max(nearest.x - 1, 0); x <= std::min(nearest.x + 1, surface.cols - 1);
           ++x) {
        if (surface.at<float>(y, x) > surface.at<float>(higher)) higher = cv::Point(x, y);
      }
    }
    if (higher == nearest) return nearest;
    nearest = higher;
  }
}

bool CVxProcessor::ambiguousPeak(cv::Mat& surface, cv::Point at, double peak) const {
  const cv::Size square = m_margin * 2;
  const int left = at.x + m_margin.width > surface.cols ? surface.cols - square.width
                                                        : std::max(at.x - m_margin.width, 0);
  const int top = at.y + m_margin.height > surface.rows ? surface.rows - square.height
                                                        : std::max(at.y - m_margin.height, 0);
  surface(cv::Rect(cv::Point(left, top), square) & cv::Rect(cv::Point(), surface.size())).setTo(0);
  double second = 0;
  cv::minMaxLoc(surface, nullptr, &second);
  return std::abs(second - peak) < kAmbiguousPeakGap && peak < kUnambiguousPeak;
}

cv::Point2d CVxProcessor::weightedCentroid(cv::Mat& surface, cv::Point peak, cv::Size window,
                                           double& weight) {
  if (surface.type() != CV_32FC1) {
    cv::error(cv::Error::StsAssert, "CV_32FC1 == src.type()", "weightedCentroid",
              "imagepro/livestitch/vxprocessor", 395);
  }
  const int x0 = std::max(peak.x - window.width / 2, 0);
  const int x1 = std::min(peak.x + window.width / 2, surface.cols - 1);
  const int y0 = std::max(peak.y - window.height / 2, 0);
  const int y1 = std::min(peak.y + window.height / 2, surface.rows - 1);

  // Negative correlations weigh nothing: with them the weights could sum to
  // about 0 and throw the centroid far out of its window.  Positions are
  // taken from the peak, so that a window without positive weight gives
  // the peak itself.
  double sum = std::ldexp(1.0, -52), sumX = 0, sumY = 0;
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    const float* row = surface.ptr<float>(y);
    for (int x = x0; x <= x1; ++x) {
      const double v = row[x] > 0 ? row[x] : 0.0;
      sum += v;
      sumX += (x - peak.x) * v;
      sumY += (y - peak.y) * v;
      ++count;
    }
  }
  if (weight != 0) weight = count > 0 ? sum / count : 0;
  return cv::Point2d(peak.x + sumX / sum, peak.y + sumY / sum);
}
