// The stitching engine's registration decision.

#include "livestitch/stitchdecision.h"

#include <cmath>
#include <cstdint>

namespace {

// Acceptance while tracking: a high score or a clear margin, on a frame
// that is not blurred.
constexpr double kTrackedMargin = 0.65;
constexpr double kTrackedScore = 0.9;
constexpr double kTrackedSharpness = 0.07;
// Acceptance after a rejection: both, whatever the sharpness.
constexpr double kRegainMargin = 0.5;
constexpr double kRegainScore = 0.9;
// Grade 1: a confident measurement (or a long stable run) on a sharp frame.
constexpr double kConfidentScore = 0.88;
constexpr int kLongStableRun = 10;
constexpr double kSharpFrame = 0.08;
// Rejections: a jump beyond this share of the frame with more than the
// jump score is lost at once; low scores count as failures, and more than
// the most failures are lost.
constexpr double kJumpShare = 0.6;
constexpr double kJumpScore = 0.35;
constexpr double kFailureScore = 0.3;
constexpr int kMostFailures = 8;

int truncated(double value) { return static_cast<int>(std::trunc(value)); }

bool accepts(const RegistrationMeasure& m, bool tracking) {
  const double margin = m.score - m.second;
  if (tracking) {
    return (margin > kTrackedMargin || m.score > kTrackedScore) && m.sharpness > kTrackedSharpness;
  }
  return margin > kRegainMargin && m.score > kRegainScore;
}

}  // namespace

RegistrationDecision decideRegistration(const RegistrationMeasure& m, RegistrationState& state) {
  RegistrationDecision d;
  d.accepted = accepts(m, state.tracking);
  state.tracking = d.accepted;

  if (d.accepted) {
    d.position = m.reference + m.offset;
    // The position came out as measured when the offset it implies
    // truncates to the measured one.
    const cv::Point2d implied = d.position - m.reference;
    if (truncated(implied.x) == truncated(m.offset.x) &&
        truncated(implied.y) == truncated(m.offset.y)) {
      ++state.stable;
    }
    const bool confident = m.score > kConfidentScore && m.peakDistinct;
    if ((confident || state.stable > kLongStableRun) && m.sharpness > kSharpFrame) {
      d.quality = IMAGEPRO_STITCH_GOOD;
      state.stable = 0;
      state.failures = 0;
      d.regains = state.lost;
    } else {
      d.quality = IMAGEPRO_STITCH_TRACKED;
    }
    return d;
  }

  // Offsets that are not numbers never count as jumps.
  const bool jump = std::abs(m.offset.x) < INT32_MAX && std::abs(m.offset.y) < INT32_MAX &&
                    (std::abs(truncated(m.offset.x)) > kJumpShare * m.frame.width ||
                     std::abs(truncated(m.offset.y)) > kJumpShare * m.frame.height);
  bool lost = false;
  if (jump && m.score > kJumpScore) {
    lost = true;
  } else if (state.failures > kMostFailures) {
    lost = true;
  } else {
    d.quality = IMAGEPRO_STITCH_REJECTED;
    if (m.score < kFailureScore) ++state.failures;
  }
  if (lost) {
    d.becameLost = !state.lost;
    state.lost = true;
    d.quality = IMAGEPRO_STITCH_LOST;
  }
  return d;
}
