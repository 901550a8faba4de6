// The synthetic stained slide: stain density layers drawn with OpenCV and
// turned into colour by Beer-Lambert absorption.

#include "stained_slide.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "seed.h"

namespace imagegen {

namespace {

// Random streams of the specimen.
enum Stream : uint64_t {
  kTissueTexture = 1,
  kNucleusTexture,
  kGrain,
  kCells,
  kFibres,
  kBlank,
  kDust,
  kGlassNoise,
};

// Absorption of one unit of stain density in R, G and B.  The counterstain
// absorbs green most (pink), the nuclear stain red and green (blue-purple),
// dust all three alike.
const cv::Vec3f kCounterstain(0.16f, 0.95f, 0.42f);
const cv::Vec3f kNuclearStain(0.95f, 1.0f, 0.38f);
const cv::Vec3f kDustAbsorption(1.f, 1.f, 1.f);
constexpr float kIllumination = 246.f;

// A smooth random curve of about `length` pixels from `start`.
std::vector<cv::Point> fibre(cv::RNG& rng, cv::Point2d start, double length) {
  std::vector<cv::Point> points;
  double angle = rng.uniform(0.0, 2 * CV_PI);
  double turn = rng.gaussian(0.02);
  cv::Point2d p = start;
  for (double walked = 0; walked < length; walked += 4) {
    points.emplace_back(cvRound(p.x), cvRound(p.y));
    turn = 0.9 * turn + rng.gaussian(0.015);
    angle += turn;
    p += 4 * cv::Point2d(std::cos(angle), std::sin(angle));
  }
  return points;
}

// Centres of the near-blank patches: a jittered grid of about one patch per
// four frames, so that patches stay apart by well over a frame.
std::vector<cv::Point2d> blankCentres(const SpecimenOptions& o, cv::RNG& rng) {
  std::vector<cv::Point2d> centres;
  const double cellW = 2.2 * o.frame.width, cellH = 2.2 * o.frame.height;
  for (double y = 0; y + cellH <= o.size.height + cellH / 2; y += cellH) {
    for (double x = 0; x + cellW <= o.size.width + cellW / 2; x += cellW) {
      centres.emplace_back(x + cellW * rng.uniform(0.35, 0.65), y + cellH * rng.uniform(0.35, 0.65));
    }
  }
  return centres;
}

}  // namespace

cv::Mat fractalNoise(cv::Size size, uint64_t seed, double slope) {
  cv::RNG rng(mixSeed(seed, 0));
  cv::Mat sum = cv::Mat::zeros(size, CV_32F);
  const int largest = std::max(size.width, size.height);
  double amplitude = 1;
  // Grid cells from 1 pixel up to half the field, finest first.
  for (int cell = 1; cell <= std::max(1, std::min(largest / 2, 512)); cell *= 2) {
    const cv::Size grid(size.width / cell + 4, size.height / cell + 4);
    cv::Mat coarse(grid, CV_32F);
    rng.fill(coarse, cv::RNG::NORMAL, 0, 1);
    cv::Mat octave;
    if (cell == 1) {
      octave = coarse;
    } else {
      cv::resize(coarse, octave, cv::Size(grid.width * cell, grid.height * cell), 0, 0,
                 cv::INTER_CUBIC);
    }
    // Crop away the borders, where the interpolation has no outer neighbours.
    cv::scaleAdd(octave(cv::Rect(cv::Point(cell, cell), size)), amplitude, sum, sum);
    amplitude *= slope;
  }
  cv::Scalar mean, deviation;
  cv::meanStdDev(sum, mean, deviation);
  sum = (sum - mean[0]) / std::max(deviation[0], 1e-9);
  return sum;
}

cv::Mat makeSpecimen(const SpecimenOptions& o) {
  const cv::Size size = o.size;
  const double area = static_cast<double>(size.area());

  // Tissue presence: 1 on tissue, 0 on bare glass, soft at the edges.
  cv::Mat tissue(size, CV_32F, cv::Scalar(1));
  {
    cv::RNG rng(mixSeed(o.seed, kBlank));
    for (const cv::Point2d& c : blankCentres(o, rng)) {
      const cv::Size axes(cvRound(o.frame.width * rng.uniform(0.18, 0.32)),
                          cvRound(o.frame.height * rng.uniform(0.18, 0.32)));
      cv::ellipse(tissue, cv::Point(cvRound(c.x), cvRound(c.y)), axes, rng.uniform(0.0, 180.0), 0,
                  360, cv::Scalar(0), cv::FILLED);
    }
    if (o.largeBlank) {
      const cv::Size axes(cvRound(1.2 * o.frame.width), o.frame.height);
      cv::ellipse(tissue, cv::Point(size.width / 2, size.height / 2), axes, 0, 0, 360,
                  cv::Scalar(0), cv::FILLED);
    }
    cv::GaussianBlur(tissue, tissue, cv::Size(), 6);
  }

  // Counterstain: a fractal tissue texture; nuclear stain: a faint grain.
  // The slope above 1 tilts energy toward coarse scales (a spectrum falling
  // a little faster than 1/f^2), which reads as tissue rather than grain.
  cv::Mat counter = 0.32 + 0.11 * fractalNoise(size, mixSeed(o.seed, kTissueTexture), 1.25);
  cv::Mat nuclear = 0.05 + 0.02 * fractalNoise(size, mixSeed(o.seed, kNucleusTexture), 1.25);

  // Cells: a body of denser counterstain, a rim and a nucleus of nuclear stain.
  cv::Mat bodies = cv::Mat::zeros(size, CV_32F);
  cv::Mat rims = cv::Mat::zeros(size, CV_32F);
  cv::Mat nuclei = cv::Mat::zeros(size, CV_32F);
  {
    cv::RNG rng(mixSeed(o.seed, kCells));
    const int count = static_cast<int>(area / 3600);
    for (int i = 0; i < count; ++i) {
      const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
      const double a = rng.uniform(9.0, 22.0), b = a * rng.uniform(0.6, 1.0);
      const double angle = rng.uniform(0.0, 180.0);
      const cv::Size axes(cvRound(a), cvRound(b));
      cv::ellipse(bodies, centre, axes, angle, 0, 360, cv::Scalar(rng.uniform(0.12, 0.3)),
                  cv::FILLED);
      cv::ellipse(rims, centre, axes, angle, 0, 360, cv::Scalar(rng.uniform(0.25, 0.45)),
                  rng.uniform(1, 3));
      const cv::Point offset(cvRound(rng.uniform(-0.25, 0.25) * a),
                             cvRound(rng.uniform(-0.25, 0.25) * b));
      const double n = rng.uniform(0.28, 0.45);
      cv::ellipse(nuclei, centre + offset, cv::Size(cvRound(a * n), cvRound(b * n)),
                  rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(rng.uniform(0.55, 0.95)),
                  cv::FILLED);
    }
  }

  // Fibres: thin curves of dense counterstain.
  cv::Mat fibres = cv::Mat::zeros(size, CV_32F);
  {
    cv::RNG rng(mixSeed(o.seed, kFibres));
    const int count = static_cast<int>(area / 40000);
    for (int i = 0; i < count; ++i) {
      const cv::Point2d start(rng.uniform(0, size.width), rng.uniform(0, size.height));
      const std::vector<std::vector<cv::Point>> curve = {
          fibre(rng, start, rng.uniform(80.0, 400.0))};
      cv::polylines(fibres, curve, false, cv::Scalar(rng.uniform(0.3, 0.6)), rng.uniform(1, 3));
    }
  }

  // Soften the drawn edges a little, as optics do, and grain the cells.
  for (cv::Mat* layer : {&bodies, &rims, &nuclei, &fibres}) {
    cv::GaussianBlur(*layer, *layer, cv::Size(), 0.9);
  }
  cv::Mat grain = 1.0 + 0.25 * fractalNoise(size, mixSeed(o.seed, kGrain), 1.0);
  counter += bodies.mul(grain) + fibres;
  nuclear += rims + nuclei.mul(grain);
  counter = cv::max(counter, 0.0).mul(tissue);
  nuclear = cv::max(nuclear, 0.0).mul(tissue);

  // Bare glass is not perfectly clean: faint dust specks and a faint mottle.
  cv::Mat dust = cv::Mat::zeros(size, CV_32F);
  {
    cv::RNG rng(mixSeed(o.seed, kDust));
    const int count = static_cast<int>(area / 20000);
    for (int i = 0; i < count; ++i) {
      cv::circle(dust, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)),
                 rng.uniform(1, 4), cv::Scalar(rng.uniform(0.03, 0.12)), cv::FILLED);
    }
    cv::GaussianBlur(dust, dust, cv::Size(), 0.8);
    dust += 0.006 * fractalNoise(size, mixSeed(o.seed, kGlassNoise), 1.0);
  }

  // Beer-Lambert: each channel is the light left after the three absorbers.
  std::vector<cv::Mat> channels(3);
  for (int c = 0; c < 3; ++c) {
    cv::Mat density = counter * kCounterstain[c] + nuclear * kNuclearStain[c] +
                      dust * kDustAbsorption[c];
    cv::exp(-density, channels[c]);
    channels[c].convertTo(channels[c], CV_8U, kIllumination);
  }
  cv::Mat rgb;
  cv::merge(channels, rgb);
  return rgb;
}

}  // namespace imagegen
