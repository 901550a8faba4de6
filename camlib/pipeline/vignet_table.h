// The tables of the radial vignetting correction.
//
// Every pixel gets the index of its distance from the frame centre, and
// every radius index a brightness factor: 1 inside the mid-point circle,
// then cos(amount x t / n)^-4 (amount >= 0, brightening the border) or
// cos(amount x t / n)^4 (amount < 0), t being the radius beyond the circle
// and n the half-diagonal.
#ifndef ZECAM_PIPELINE_VIGNET_TABLE_H
#define ZECAM_PIPELINE_VIGNET_TABLE_H

#include <cstdint>
#include <vector>

namespace zecam {

// Radius indices of a `width` x `height` frame: its half-diagonal rounded
// to the nearest integer; at least 1 for a frame of one pixel.
int VignetRadiusCount(int width, int height);

// The radius index of every pixel, rows of `width` entries: the distance
// from (width / 2, height / 2) in integer halves, truncated.  The far
// corners can lie one beyond the last radius; they take the last one, so
// every index is below VignetRadiusCount.
void BuildVignetIndex(int width, int height, std::vector<int32_t>& index);

// The gain of each of `count` radius indices for `amount` (-100..100) and
// `mid_point` (0..0.25).  A factor never falls below 1e-6, so every gain is
// finite whatever the amount.
void BuildVignetGain(double amount, double mid_point, int count, std::vector<double>& gain);

// Both tables of a `width` x `height` frame; empty tables for an empty
// frame.
void PL_BuildVignetTable(int width, int height, double amount, double mid_point,
                         std::vector<int32_t>& index, std::vector<double>& gain);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_VIGNET_TABLE_H
