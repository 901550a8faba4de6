// Panorama measures: texture share, tile placement, seam steps, coverage.

#include "scan_metrics.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace imagegen {

namespace {

constexpr int kTextureTile = 16;
// Measured after the sigma 1.5 blur of smoothedGrey, so the threshold and that sigma belong
// together: less blur lets more noise through and marks more tiles as textured.
constexpr double kTextureDeviation = 3.0;
// A misplaced tile matches at least this well where it was found, and by
// this much better than where it belongs.
constexpr double kMisplacedMatch = 0.8;
constexpr double kMisplacedMargin = 0.1;

cv::Mat grey(const cv::Mat& rgb) {
  cv::Mat g;
  if (rgb.channels() == 3) {
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  } else {
    g = rgb;
  }
  // Float pixels keep the fractions and signs that later steps need; seamStep95 subtracts two of
  // these images, and an 8-bit difference would clip at 0.
  g.convertTo(g, CV_32F);
  return g;
}

bool textured(const cv::Mat& smoothedGrey) {
  cv::Scalar mean, deviation;
  cv::meanStdDev(smoothedGrey, mean, deviation);
  return deviation[0] > kTextureDeviation;
}

cv::Mat smoothedGrey(const cv::Mat& rgb) {
  cv::Mat g = grey(rgb);
  cv::GaussianBlur(g, g, cv::Size(), 1.5);
  return g;
}

// The specimen sampled on the panorama's grid (grey), NaN-free: pixels off
// the specimen are 0 and `onSpecimen` tells which are on it.
cv::Mat specimenOnGrid(const cv::Mat& specimen, cv::Point2d origin, cv::Size size,
                       cv::Mat& onSpecimen) {
  // With WARP_INVERSE_MAP the matrix leads from a panorama pixel to the specimen point it reads.
  // With origin (24.5, 24), pixel (10, 0) reads (34.5, 24), halfway between columns 34 and 35.
  const cv::Matx23d shift(1, 0, origin.x, 0, 1, origin.y);
  cv::Mat out;
  cv::warpAffine(grey(specimen), out, shift, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  // Nearest-neighbour sampling keeps the mask at 0 or 255; linear sampling would leave in-between
  // values along the specimen's edge.
  cv::warpAffine(cv::Mat(specimen.size(), CV_8U, cv::Scalar(255)), onSpecimen, shift, size,
                 cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
  return out;
}

// Takes its own copy of the values because nth_element reorders them. The rank is p * n rounded
// down, capped at the last value: 4 values at 0.5 give rank 2, the upper middle one, and 10 values
// at 0.95 give rank 9, the largest. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

// Offset of a parabola's vertex through three samples around the middle one.
double vertex(float left, float middle, float right) {
  // The second difference is negative at a true peak; a flat or hollow triple gives no shift.
  // Samples 0.5, 0.9, 0.7 give d = -0.6 and a shift of 0.17 toward the higher neighbour.
  const double d = left - 2.0 * middle + right;
  return d < 0 ? 0.5 * (left - right) / d : 0;
}

}  // namespace

double texturedShare(const cv::Mat& rgb) {
  const cv::Mat g = smoothedGrey(rgb);
  int tiles = 0, withTexture = 0;
  // Only whole tiles count, so a strip under 16 pixels at the right or bottom is left out. The
  // blur ran on the full image first, so tile edges were smoothed with their real neighbours.
  for (int y = 0; y + kTextureTile <= g.rows; y += kTextureTile) {
    for (int x = 0; x + kTextureTile <= g.cols; x += kTextureTile) {
      ++tiles;
      withTexture += textured(g(cv::Rect(x, y, kTextureTile, kTextureTile)));
    }
  }
  return tiles > 0 ? static_cast<double>(withTexture) / tiles : 0;
}

PlacementError placementError(const cv::Mat& panorama, const cv::Mat& specimen,
                              cv::Point2d origin, const cv::Mat& painted, int tile, int search) {
  const cv::Mat pano = grey(panorama);
  const cv::Mat spec = grey(specimen);
  const cv::Mat specSmooth = smoothedGrey(specimen);
  const cv::Rect specimenRect(cv::Point(), specimen.size());
  std::vector<double> errors;
  int misplaced = 0;
  for (int y = 0; y + tile <= pano.rows; y += tile) {
    for (int x = 0; x + tile <= pano.cols; x += tile) {
      const cv::Rect here(x, y, tile, tile);
      // An empty mask means everything is painted; otherwise a single unpainted pixel rules the
      // tile out.
      if (!painted.empty() && cv::countNonZero(painted(here)) != tile * tile) continue;
      // Where the tile belongs on the specimen, and the window searched.
      const cv::Point2d belongs = origin + cv::Point2d(x, y);
      // The extra pixel in the window makes up for rounding down, so a fractional position still
      // has `search` pixels on both sides. For tile 64, search 12 and belongs.x = 100.4, the
      // window starts at 88, is 89 wide and gives 26 score columns; a perfect match peaks near
      // 12.4.
      const cv::Point corner(cvFloor(belongs.x) - search, cvFloor(belongs.y) - search);
      const cv::Rect window(corner, cv::Size(tile + 2 * search + 1, tile + 2 * search + 1));
      // A window cut by the specimen's edge would search unevenly, so the tile is skipped. Passing
      // this test also keeps `home` inside the specimen and its score inside the score map.
      if ((window & specimenRect) != window) continue;
      const cv::Rect home(cvRound(belongs.x), cvRound(belongs.y), tile, tile);
      // Texture is judged on the specimen, not the panorama, so a tile that came out flat or wrong
      // in the panorama is still measured.
      if (!textured(specSmooth(home))) continue;

      cv::Mat score;
      // This score removes each patch's mean and normalises its contrast, so a frame's gain does
      // not move the peak.
      cv::matchTemplate(spec(window), pano(here), score, cv::TM_CCOEFF_NORMED);
      cv::Point peak;
      cv::minMaxLoc(score, nullptr, nullptr, nullptr, &peak);
      cv::Point2d found(peak);
      // A peak on the border of the score map lacks a neighbour on one side and keeps its
      // whole-pixel position on that axis.
      if (peak.x > 0 && peak.x < score.cols - 1) {
        found.x += vertex(score.at<float>(peak.y, peak.x - 1), score.at<float>(peak),
                          score.at<float>(peak.y, peak.x + 1));
      }
      if (peak.y > 0 && peak.y < score.rows - 1) {
        found.y += vertex(score.at<float>(peak.y - 1, peak.x), score.at<float>(peak),
                          score.at<float>(peak.y + 1, peak.x));
      }
      // Back to specimen coordinates: corner 88 plus a peak at 14.4, less 100.4, is an error of 2
      // pixels.
      const cv::Point2d error = cv::Point2d(corner) + found - belongs;
      errors.push_back(std::hypot(error.x, error.y));
      const double atPeak = score.at<float>(peak);
      const double atHome = score.at<float>(home.tl() - corner);
      // A tile found 7 pixels off with score 0.93 against 0.60 at home is misplaced; against 0.88
      // at home it is not, though its error still enters the statistics.
      if (errors.back() > PlacementError::kMisplacedBeyond && atPeak >= kMisplacedMatch &&
          atPeak - atHome >= kMisplacedMargin) {
        ++misplaced;
      }
    }
  }
  PlacementError result;
  result.tiles = static_cast<int>(errors.size());
  result.misplaced = misplaced;
  // With no tile located the errors stay 0, so callers must look at `tiles` before reading them as
  // a good result.
  if (!errors.empty()) {
    result.median = percentile(errors, 0.5);
    result.p99 = percentile(errors, 0.99);
    result.max = *std::max_element(errors.begin(), errors.end());
  }
  return result;
}

double seamStep95(const cv::Mat& panorama, const cv::Mat& specimen, cv::Point2d origin,
                  const std::vector<cv::Rect2d>& frames, const cv::Mat& painted) {
  cv::Mat onSpecimen;
  const cv::Mat residual =
      grey(panorama) - specimenOnGrid(specimen, origin, panorama.size(), onSpecimen);
  // Pixels that count: on the specimen, painted, and inside some frame.
  cv::Mat usable = cv::Mat::zeros(panorama.size(), CV_8U);
  for (const cv::Rect2d& f : frames) {
    // Rounded as in the border loop below and like the places in plainPaste, so that the borders
    // measured fall where the pixels change.
    const cv::Rect r(cvRound(f.x), cvRound(f.y), cvRound(f.width), cvRound(f.height));
    usable(r & cv::Rect(cv::Point(), usable.size())).setTo(255);
  }
  usable &= onSpecimen;
  if (!painted.empty()) usable &= painted != 0;

  // Smoothed, so that texture placed a fraction of a pixel off (frames land
  // on whole pixels) does not pass for a seam; brightness steps stay.
  cv::Mat smooth;
  cv::GaussianBlur(residual, smooth, cv::Size(), 1.5);
  constexpr int kSegment = 32, kDepth = 4;
  std::vector<double> steps;
  const auto step = [&](const cv::Rect& inside, const cv::Rect& outside) {
    const cv::Rect all(cv::Point(), residual.size());
    // Checked first, because taking a view outside the matrix throws. Borders along the panorama's
    // outer edge drop out here.
    if ((inside & all) != inside || (outside & all) != outside) return;
    if (cv::countNonZero(usable(inside)) != inside.area() ||
        cv::countNonZero(usable(outside)) != outside.area()) {
      return;
    }
    // Only the difference counts: residual means of 3 and -2 make a step of 5, while an offset
    // common to both sides cancels.
    steps.push_back(std::abs(cv::mean(smooth(inside))[0] - cv::mean(smooth(outside))[0]));
  };
  for (const cv::Rect2d& f : frames) {
    const int x0 = cvRound(f.x), y0 = cvRound(f.y);
    const int x1 = x0 + cvRound(f.width), y1 = y0 + cvRound(f.height);
    // A rest shorter than 32 pixels is not measured: a 480-pixel side gives 15 segments.
    for (int y = y0; y + kSegment <= y1; y += kSegment) {
      step(cv::Rect(x0, y, kDepth, kSegment), cv::Rect(x0 - kDepth, y, kDepth, kSegment));
      step(cv::Rect(x1 - kDepth, y, kDepth, kSegment), cv::Rect(x1, y, kDepth, kSegment));
    }
    for (int x = x0; x + kSegment <= x1; x += kSegment) {
      step(cv::Rect(x, y0, kSegment, kDepth), cv::Rect(x, y0 - kDepth, kSegment, kDepth));
      step(cv::Rect(x, y1 - kDepth, kSegment, kDepth), cv::Rect(x, y1, kSegment, kDepth));
    }
  }
  // Also 0 when no segment qualified.
  return percentile(steps, 0.95);
}

cv::Mat plainPaste(const std::vector<cv::Mat>& frames, const std::vector<cv::Point2d>& places,
                   cv::Size size, cv::Mat* painted) {
  CV_Assert(frames.size() == places.size());
  // The first frame sets the panorama's type, and the others must share it, since they are copied
  // into views of this matrix.
  cv::Mat out = cv::Mat::zeros(size, frames.empty() ? CV_8UC3 : frames[0].type());
  cv::Mat mask = cv::Mat::zeros(size, CV_8U);
  const cv::Rect all(cv::Point(), size);
  for (size_t i = 0; i < frames.size(); ++i) {
    const cv::Rect place(cvRound(places[i].x), cvRound(places[i].y), frames[i].cols,
                         frames[i].rows);
    const cv::Rect cut = place & all;
    if (cut.empty()) continue;
    // Shifts the visible part into the frame's own coordinates: a frame placed at x = -10 is read
    // from its column 10. Later frames overwrite earlier ones.
    frames[i](cut - place.tl()).copyTo(out(cut));
    mask(cut).setTo(255);
  }
  if (painted != nullptr) *painted = mask;
  return out;
}

double unpaintedShare(const cv::Mat& painted, const std::vector<cv::Rect2d>& frames) {
  cv::Mat frameUnion = cv::Mat::zeros(painted.size(), CV_8U);
  for (const cv::Rect2d& f : frames) {
    const cv::Rect r(cvRound(f.x), cvRound(f.y), cvRound(f.width), cvRound(f.height));
    frameUnion(r & cv::Rect(cv::Point(), painted.size())).setTo(255);
  }
  // Counted on a mask, so pixels where frames overlap count once.
  const int total = cv::countNonZero(frameUnion);
  if (total == 0) return 0;
  const int unpainted = cv::countNonZero(frameUnion & (painted == 0));
  return static_cast<double>(unpainted) / total;
}

}  // namespace imagegen
