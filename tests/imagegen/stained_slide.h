// A synthetic stained slide, the specimen of the synthetic microscope scan.
//
// Natural-looking and seeded: a fractal (about 1/f) tissue texture in a pink
// counterstain, cells (blobs with darker rims and nuclei in a blue-purple
// stain), thin fibres, and near-blank patches of bare glass with faint dust
// and noise.  Colours come from stain densities through Beer-Lambert
// absorption, so they keep the moderate saturation of real stains.
#ifndef IMAGEGEN_STAINED_SLIDE_H
#define IMAGEGEN_STAINED_SLIDE_H

#include <cstdint>
#include <opencv2/core.hpp>

namespace imagegen {

struct SpecimenOptions {
  cv::Size size{2048, 2048};
  uint64_t seed = 1;
  // The camera frame size: near-blank patches are smaller than a frame and
  // far enough apart that a frame meets at most one.
  cv::Size frame{640, 480};
  // One large blank region, about 2.4 x 2 frames, in the middle.
  bool largeBlank = false;
};

// The specimen as R, G, B bytes (CV_8UC3, channel 0 red).
cv::Mat makeSpecimen(const SpecimenOptions& options);

// A field of fractal noise of the given size, mean 0 and standard
// deviation 1: octaves of cubic-interpolated random grids with cells of 1,
// 2, 4 ... pixels, each octave's amplitude `slope` times the next finer
// one's (1 gives equal energy per octave, a power spectrum falling as
// 1/f^2; 1.25 about 1/f^2.6).
cv::Mat fractalNoise(cv::Size size, uint64_t seed, double slope);

}  // namespace imagegen

#endif  // IMAGEGEN_STAINED_SLIDE_H
