// Window sizes of stitching registration: the formulas, then the lowering
// that makes them fit small frames.

#include "livestitch/stitchwindows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLowerStep = 10;
constexpr int kSmallestTemplate = 40;
constexpr int kSmallestPatch = 100;
// The verification window is S + 40 wide and may be placed one pixel in
// from the far edge.
constexpr int kPatchSlack = 41;

}  // namespace

StitchWindows stitchWindows(int width, int height) {
  StitchWindows w;
  if (width <= 0 || height <= 0) return w;
  const double area = static_cast<double>(width) * height;
  w.templateSide = 10 * static_cast<int>(std::round(0.5 * std::sqrt(std::sqrt(area))));
  w.patchSide = w.templateSide <= 119 ? 200 : w.templateSide <= 299 ? 300 : 400;

  const int side = std::min(width, height);
  while (3 * w.templateSide + 1 > side && w.templateSide >= kSmallestTemplate) {
    w.templateSide -= kLowerStep;
  }
  while (w.patchSide + kPatchSlack > side && w.patchSide >= kSmallestPatch) {
    w.patchSide -= kLowerStep;
  }
  w.searchSide = 3 * w.templateSide;
  w.usable = w.templateSide >= kSmallestTemplate && w.patchSide >= kSmallestPatch;
  return w;
}
