// Measures of a stitched panorama against the specimen it was scanned from.
//
// Positions are in panorama pixels unless named otherwise; `origin` is the
// specimen position of the panorama's pixel (0, 0), so a panorama pixel p
// shows the specimen at origin + p.  Masks are CV_8UC1, nonzero = painted.
#ifndef IMAGEGEN_SCAN_METRICS_H
#define IMAGEGEN_SCAN_METRICS_H

#include <opencv2/core.hpp>
#include <vector>

namespace imagegen {

// The share of a colour image's 16 x 16 tiles that hold texture: the
// standard deviation of the lightly smoothed grey tile exceeds 3 grey
// levels (camera noise alone stays far below).
double texturedShare(const cv::Mat& rgb);

// Placement error: the panorama is cut into `tile`-pixel tiles; every tile
// that is fully painted, lies on the specimen and is textured there is
// located on the specimen by normalised correlation within `search` pixels
// of where `origin` puts it (sub-pixel peak); the error is the distance
// between where it was found and where it belongs.
struct PlacementError {
  int tiles = 0;      // tiles located
  double median = 0;  // pixels
  double p99 = 0;     // pixels; a tile of faint texture may match a few pixels off by chance
  double max = 0;     // pixels
  // Tiles that show the specimen from elsewhere: found more than
  // kMisplacedBeyond pixels off, where they match well and clearly better
  // than where they belong.  A faint tile, or one that holds little more
  // than a fibre, matches about as well along a stretch of places and is
  // found off by chance; it is not counted.
  int misplaced = 0;
  static constexpr double kMisplacedBeyond = 5;
};
PlacementError placementError(const cv::Mat& panorama, const cv::Mat& specimen,
                              cv::Point2d origin, const cv::Mat& painted = cv::Mat(),
                              int tile = 64, int search = 12);

// Seam metric: the residual panorama - specimen (grey, smoothed with sigma
// 1.5) is compared across every frame border in 32-pixel segments, 4 pixels
// deep on each side; the 95th percentile of the steps |mean inside - mean
// outside|.  Only segments painted, on the specimen and covered by frames on
// both sides count.
// `frames` are the frames' rectangles in panorama pixels.
double seamStep95(const cv::Mat& panorama, const cv::Mat& specimen, cv::Point2d origin,
                  const std::vector<cv::Rect2d>& frames, const cv::Mat& painted = cv::Mat());

// A plain paste: the frames copied at their places (rounded), in order, onto
// a black panorama of `size`; `painted` receives what was painted.
cv::Mat plainPaste(const std::vector<cv::Mat>& frames, const std::vector<cv::Point2d>& places,
                   cv::Size size, cv::Mat* painted = nullptr);

// The unpainted share of the frames' union (rectangles in the mask's
// pixels, cut to the mask).
double unpaintedShare(const cv::Mat& painted, const std::vector<cv::Rect2d>& frames);

}  // namespace imagegen

#endif  // IMAGEGEN_SCAN_METRICS_H
