// Serpentine and free-hand stage paths.

#include "scan_path.h"

#include <algorithm>
#include <cmath>

#include "seed.h"

namespace imagegen {

std::vector<FrameTruth> serpentinePath(cv::Size frame, int columns, int rows, uint64_t seed,
                                       double jitter) {
  cv::RNG rng(mixSeed(seed, 100));
  const double stepX = frame.width / 4.0, stepY = frame.height / 2.0;
  std::vector<FrameTruth> path;
  double x = 0, y = 0;
  for (int row = 0; row < rows; ++row) {
    const double direction = row % 2 == 0 ? 1 : -1;
    for (int column = 0; column < columns; ++column) {
      // The last frame of a row holds the position of the one before it.
      if (column > 0 && column < columns - 1) x += direction * stepX;
      FrameTruth t;
      if (column == columns - 1 && column > 0) {
        t = path.back();
      } else {
        t.x = x + rng.uniform(-jitter, jitter);
        t.y = y + rng.uniform(-jitter, jitter);
      }
      path.push_back(t);
    }
    y += stepY;
  }
  return path;
}

std::vector<FrameTruth> freehandPath(cv::Size frame, int columns, int rows, uint64_t seed) {
  cv::RNG rng(mixSeed(seed, 200));
  const int count = columns * rows;
  // The area of the serpentine of the same grid; the walk turns back at it.
  const double maxX = std::max(0, columns - 2) * frame.width / 4.0;
  const double maxY = std::max(0, rows - 1) * frame.height / 2.0;
  const double unit = std::min(frame.width, frame.height);

  std::vector<FrameTruth> path;
  cv::Point2d p(0, 0);
  double heading = rng.uniform(0.2, 0.6);  // start toward the area's inside
  double speed = 0, cruise = 0;
  int phaseLeft = 0;
  enum { kRamp, kCruise, kBrake, kPause } phase = kPause;
  const int excursionAt = count * 2 / 5;
  const int excursionFrames = 12;

  while (static_cast<int>(path.size()) < count) {
    if (static_cast<int>(path.size()) == excursionAt && count > excursionAt + excursionFrames) {
      // Jump well over a frame away, toward the side with more room, stay a
      // dozen frames with a slight drift, and come back where the walk left.
      const cv::Point2d away(p.x < maxX / 2 ? 1.6 * frame.width : -1.6 * frame.width,
                             p.y < maxY / 2 ? 0.4 * frame.height : -0.4 * frame.height);
      cv::Point2d q = p + away;
      for (int k = 0; k < excursionFrames; ++k) {
        q += cv::Point2d(rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5));
        path.push_back({q.x, q.y, 1, kExcursion});
      }
      continue;
    }
    if (phaseLeft-- <= 0) {
      // Next phase of the hand's motion.
      switch (phase) {
        case kPause:
          phase = kRamp;
          cruise = unit * rng.uniform(0.06, 0.2);
          phaseLeft = rng.uniform(6, 14);
          break;
        case kRamp:
          phase = kCruise;
          phaseLeft = rng.uniform(8, 30);
          break;
        case kCruise:
          phase = kBrake;
          phaseLeft = rng.uniform(5, 12);
          break;
        case kBrake:
          phase = kPause;
          phaseLeft = rng.uniform(2, 8);
          break;
      }
    }
    switch (phase) {
      case kRamp:
        speed = std::min(cruise, speed + cruise / 8);
        break;
      case kCruise:
        break;
      case kBrake:
        speed = std::max(0.0, speed - cruise / 6);
        break;
      case kPause:
        speed = 0;
        break;
    }
    heading += rng.gaussian(0.12);
    cv::Point2d next = p + speed * cv::Point2d(std::cos(heading), std::sin(heading));
    // Turn back at the area's edges, as a hand keeps the sample in view.
    if (next.x < 0 || next.x > maxX) {
      heading = CV_PI - heading;
      next.x = std::clamp(next.x, 0.0, maxX);
    }
    if (next.y < 0 || next.y > maxY) {
      heading = -heading;
      next.y = std::clamp(next.y, 0.0, maxY);
    }
    p = next;
    if (speed > 0) p += cv::Point2d(rng.uniform(-0.3, 0.3), rng.uniform(-0.3, 0.3));  // tremor
    path.push_back({p.x, p.y, 1, 0});
  }
  return path;
}

}  // namespace imagegen
