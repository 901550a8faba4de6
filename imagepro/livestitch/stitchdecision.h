// The registration decision of the stitching engine: whether a measured
// offset is accepted, how the frame is graded and how the engine's
// tracking state moves on.  A pure function of the measurement and the
// state, so that the rules can be checked without images.
//
// Acceptance depends on whether the previous frame was accepted (the
// tracking flag).  While tracking, a frame is accepted when its score or
// its margin over the background score is high and it is not blurred;
// after a rejection only a high score with a clear margin is trusted,
// whatever the sharpness.  An accepted frame is graded 1 (may be blended
// and become the reference) when the measurement is confident and the
// frame sharp, else 2.  A rejected frame is graded 4; repeated rejections
// with low scores, or a confident jump of more than 60 % of the frame,
// mean registration is lost (grade 3), which is reported once.
#ifndef IMAGEPRO_LIVESTITCH_STITCHDECISION_H
#define IMAGEPRO_LIVESTITCH_STITCHDECISION_H

#include <opencv2/core.hpp>

#include "livestitch/stitchcodes.h"

// What the decision carries from one frame to the next.
struct RegistrationState {
  bool tracking = true;  // the previous frame was accepted
  int stable = 0;        // accepted frames in a row whose position came out as measured
  int failures = 0;      // rejections with a low score since the last grade 1
  bool lost = false;     // the engine's lost state
};

// One frame's measurement.
struct RegistrationMeasure {
  double score = 0;
  double second = 0;        // the background score; score - second is the margin
  cv::Point2d offset;       // the frame's offset in the reference
  double sharpness = 0;     // the frame's ranking sharpness
  bool peakDistinct = true; // the measurement found no competing peak
  cv::Size frame;           // the frame's columns and rows
  cv::Point2d reference;    // the reference frame's position
};

struct RegistrationDecision {
  eImageproStitchQuality quality = IMAGEPRO_STITCH_REJECTED;
  bool accepted = false;
  cv::Point2d position;     // the frame's position, when accepted
  bool becameLost = false;  // the engine enters its lost state: event 7
  bool regains = false;     // grade 1 while lost: the engine may leave the lost state
};

// Decides on `measure` and moves `state` on.  The lost state is only ever
// entered here; leaving it is the caller's, after a grade-1 report.
RegistrationDecision decideRegistration(const RegistrationMeasure& measure,
                                        RegistrationState& state);

#endif  // IMAGEPRO_LIVESTITCH_STITCHDECISION_H
