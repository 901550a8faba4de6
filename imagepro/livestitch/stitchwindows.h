// The window sizes of stitching registration, derived from the frame size.
//
// R is the side of the small template that the fallback matches in a search
// window of side 3R, and that the canvas uses to refine a placement; S is
// the side of the square patches the feature alignment, the sharpness gate
// and the reference sharpness look at.  Both grow with the frame:
//
//   R = 10 x round(0.5 x (w x h)^(1/4))   (halves away from zero)
//   S = 200 for R up to 119, 300 for R from 120 to 299, 400 from 300 on
//
// so 640 x 480 gives R = 120, S = 300; 1920 x 1080 gives 190, 300; and
// 5440 x 3648 gives 330, 400.  Every window must fit the frame: the search
// window needs 3R + 1 pixels and the verification window S + 41 in both
// directions.  Small frames (below 640 x 480) lower R and S in steps of 10
// until they fit; a frame that would need R below 40 or S below 100 cannot
// be registered at all.
#ifndef IMAGEPRO_LIVESTITCH_STITCHWINDOWS_H
#define IMAGEPRO_LIVESTITCH_STITCHWINDOWS_H

struct StitchWindows {
  int templateSide = 0;  // R
  int patchSide = 0;     // S
  int searchSide = 0;    // 3R
  // False when the frame is too small for any window: the sizes above are
  // then not to be used.
  bool usable = false;
};

// The windows of a w x h frame.
StitchWindows stitchWindows(int width, int height);

#endif  // IMAGEPRO_LIVESTITCH_STITCHWINDOWS_H
