// Paths of a synthetic microscope scan: where each frame's top-left corner
// lies on the specimen, in specimen pixels.
//
// Serpentine: a motorised stage scanning rows of C frames from the top-left,
// each frame a quarter frame on from the one before, except the last of a
// row, which holds the row's end position (the stage stops there); the next
// row starts half a frame below that end and runs the other way.  Positions
// carry a small sub-pixel positioning error.
//
// Free-hand: a user pushing the stage by hand: a smooth walk with speed
// ramps and pauses, and one excursion: a jump of well over a frame away, a
// dozen frames there, and back to where it left.
#ifndef IMAGEGEN_SCAN_PATH_H
#define IMAGEGEN_SCAN_PATH_H

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace imagegen {

// Flags of a frame.
enum FrameFlag : unsigned {
  kDefocused = 1,      // out of focus (Gaussian blur)
  kMotionBlurred = 2,  // moved during the exposure (blur along the motion)
  kExcursion = 4,      // one of the free-hand excursion's frames, away from the walk
};

// The truth about one frame: top-left (x, y) on the specimen, the frame's
// gain and its flags.
struct FrameTruth {
  double x = 0;
  double y = 0;
  double gain = 1;
  unsigned flags = 0;
};

enum class PathKind { serpentine, freehand };

// The positions of `columns` x `rows` frames of `frame` size, the first
// near (0, 0); serpentine positions vary from the nominal grid by at most
// `jitter` pixels per axis.  Gains are 1 and flags 0: the scan sets them.
std::vector<FrameTruth> serpentinePath(cv::Size frame, int columns, int rows, uint64_t seed,
                                       double jitter = 2.0);
// As many frames as the serpentine, over about the same area.
std::vector<FrameTruth> freehandPath(cv::Size frame, int columns, int rows, uint64_t seed);

}  // namespace imagegen

#endif  // IMAGEGEN_SCAN_PATH_H
