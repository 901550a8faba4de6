// The synthetic microscope scan: determinism, sampling against OpenCV's warp,
// the camera's byte layout, positions recoverable by phase correlation, a
// natural power spectrum, the two paths, texture in every frame, the flags,
// the metrics, and the scan_synth tool.  The synthetic focus stack:
// determinism, focus where the plane meets the specimen, flicker and drift
// as its truth says, the depth map, and the focus_synth and edf_replay
// tools.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "focus_stack.h"
#include "scan.h"
#include "scan_metrics.h"
#include "stained_slide.h"

namespace imagegen {
namespace {

// Four columns by three rows give 12 frames, so valid indices run from 0 to 11.
// WritesSpecimenFramesAndTruth passes the same frame, grid and seed on the command line, so a
// change here has to be made there too.
ScanOptions smallScan(uint64_t seed = 3) {
  ScanOptions o;
  o.frame = cv::Size(160, 120);
  o.columns = 4;
  o.rows = 3;
  o.seed = seed;
  return o;
}

// Size and type are compared first because cv::norm throws on images that do not match. A largest
// difference of 0 then means that every channel of every pixel is equal; padding between rows is
// not looked at.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Expects R, G, B order; a picture straight from cv::imread is B, G, R and would get the wrong
// weights. The float result keeps negative gradients and is a type that cv::dft and
// cv::phaseCorrelate accept.
cv::Mat greyFloat(const cv::Mat& rgb) {
  cv::Mat g;
  cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  g.convertTo(g, CV_32F);
  return g;
}

// Mean gradient energy, a plain sharpness measure.
double sharpness(const cv::Mat& rgb) {
  // The result grows with the square of brightness: a gain of 0.95 alone lowers it to about 0.90.
  // Compare it only between renderings of the same place with the same gain.
  cv::Mat gx, gy;
  const cv::Mat g = greyFloat(rgb);
  cv::Sobel(g, gx, CV_32F, 1, 0);
  cv::Sobel(g, gy, CV_32F, 0, 1);
  return cv::mean(gx.mul(gx) + gy.mul(gy))[0];
}

// Comparing bytes rather than images includes the row padding. The third scan differs only in its
// seed, which shows that the seed really reaches the specimen.
TEST(ImageGen, SameSeedGivesTheSameBytes) {
  const Scan a(smallScan()), b(smallScan()), other(smallScan(4));
  EXPECT_TRUE(sameBytes(a.specimen(), b.specimen()));
  EXPECT_FALSE(sameBytes(a.specimen(), other.specimen()));
  ASSERT_EQ(a.size(), 12u);
  for (size_t i : {0, 5, 11}) {
    EXPECT_EQ(a.frame(i).bytes, b.frame(i).bytes) << i;
    EXPECT_EQ(a.truth()[i].x, b.truth()[i].x);
    EXPECT_EQ(a.truth()[i].gain, b.truth()[i].gain);
  }
  // Frames render alone: the order of rendering changes nothing.
  EXPECT_EQ(a.frame(7).bytes, Scan(smallScan()).frame(7).bytes);
}

// The image of a frame that ends with the statement is kept past it: it
// owns its bytes, which later frames then cannot take over.
TEST(ImageGen, AnImageKeptFromAPassingFrameOwnsItsBytes) {
  // frame(3) is a temporary that dies at the end of the next statement. The frames rendered after
  // it give the allocator a chance to reuse its memory, which would show up as changed pixels in
  // kept. A cv::Mat that merely wraps foreign memory has a null u, so that check catches the case
  // even when the memory was not reused.
  const Scan scan(smallScan());
  const cv::Mat kept = scan.frame(3).image();
  const ScanFrame others[] = {scan.frame(4), scan.frame(5)};
  const ScanFrame again = scan.frame(3);
  ASSERT_NE(kept.u, nullptr) << "a header over freed bytes";
  EXPECT_TRUE(sameBytes(kept, again.image()));
  EXPECT_FALSE(sameBytes(kept, others[0].image()));
}

TEST(ImageGen, CleanFramesSampleTheSpecimen) {
  // Noise, vignetting and gain would each change pixel values, so they are off for the comparisons
  // with the specimen to hold.
  ScanOptions o = smallScan();
  o.noise = o.vignetting = o.gain = false;
  const Scan scan(o);
  const cv::Mat& specimen = scan.specimen();

  // The braces give x, y, gain and flags. At a whole-pixel position no interpolation is needed, so
  // the frame must equal the crop exactly.
  const ScanFrame whole = scan.render({100, 60, 1, 0}, 0);
  EXPECT_TRUE(sameBytes(whole.image(), specimen(cv::Rect(100, 60, 160, 120))));

  // With WARP_INVERSE_MAP the matrix leads from output to source, so output pixel (0, 0) reads the
  // specimen at (100.5, 60.25). One level of difference is allowed for rounding.
  const ScanFrame half = scan.render({100.5, 60.25, 1, 0}, 0);
  cv::Mat warped;
  cv::warpAffine(specimen, warped, cv::Matx23d(1, 0, 100.5, 0, 1, 60.25), o.frame,
                 cv::INTER_LANCZOS4 | cv::WARP_INVERSE_MAP);
  EXPECT_LE(cv::norm(half.image(), warped, cv::NORM_INF), 1);
  EXPECT_GT(cv::norm(half.image(), whole.image(), cv::NORM_INF), 10);  // it did move

  // As sharp between pixels as on them, as a camera's frames are: the
  // gradient energy stays within a few per cent (bilinear sampling loses
  // 15 % of it at half-pixel places).
  const auto gradientEnergy = [](const cv::Mat& rgb) {
    // Four pixels on each side are left out, 152 by 112 of 160 by 120 remaining, because Sobel has
    // to invent neighbours beyond the image edge.
    cv::Mat grey, gx, gy;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    const cv::Rect inside(4, 4, grey.cols - 8, grey.rows - 8);
    return cv::norm(gx(inside), cv::NORM_L2SQR) + cv::norm(gy(inside), cv::NORM_L2SQR);
  };
  EXPECT_NEAR(gradientEnergy(half.image()) / gradientEnergy(whole.image()), 1.0, 0.05);

  // Gain and vignetting off: every frame of the path is its specimen sample.
  EXPECT_EQ(scan.truth()[4].gain, 1);
}

TEST(ImageGen, FramesComeAsTheCameraDeliversThem) {
  ScanOptions o = smallScan();
  // An odd width is needed to see padding at all: 160 pixels take 480 bytes, already a multiple of
  // 4, while 161 take 483.
  o.frame = cv::Size(161, 50);
  const Scan scan(o);
  const ScanFrame frame = scan.frame(2);
  EXPECT_EQ(frame.step, 484u);  // 483 bytes padded to a multiple of 4
  ASSERT_EQ(frame.bytes.size(), 484u * 50);
  for (int y = 0; y < 50; ++y) EXPECT_EQ(frame.bytes[y * 484 + 483], 0);
  // R, G, B: the pink counterstain leaves red brightest and green darkest.
  const cv::Scalar mean = cv::mean(frame.image());
  EXPECT_GT(mean[0], mean[2]);
  EXPECT_GT(mean[2], mean[1]);
}

TEST(ImageGen, StainColoursAreModeratelySaturated) {
  const Scan scan(smallScan());
  cv::Mat hsv;
  cv::cvtColor(scan.specimen(), hsv, cv::COLOR_RGB2HSV);
  // OpenCV stores 8-bit saturation as 0 to 255, so the mean is divided by 255. The limits
  // correspond to mean values of about 31 and 128.
  const double saturation = cv::mean(hsv)[1] / 255;
  EXPECT_GT(saturation, 0.12);
  EXPECT_LT(saturation, 0.5);
}

TEST(ImageGen, VignettingDarkensTheCornersTo85Percent) {
  // Odd sides put the centre exactly on pixel (320, 240). The loss grows with the squared distance
  // from it, reaching 0.15 in the corners; in the middle of the left edge it is 0.15 * 102400 /
  // 160000 = 0.096, which leaves 0.904.
  const cv::Mat v = vignetting(cv::Size(641, 481));
  EXPECT_NEAR(v.at<float>(240, 320), 1.0, 1e-6);
  EXPECT_NEAR(v.at<float>(0, 0), 0.85, 1e-6);
  EXPECT_NEAR(v.at<float>(480, 640), 0.85, 1e-6);
  EXPECT_NEAR(v.at<float>(240, 0), 1 - 0.15 * 320 * 320 / (320.0 * 320 + 240 * 240), 1e-6);
}

// With noise, vignetting and gain on, the specimen crop at the whole-pixel
// part of a frame's position and the frame differ by the fractional part.
TEST(ImageGen, PhaseCorrelationFindsFramesAtTheirTruth) {
  ScanOptions o;
  o.columns = 5;
  o.rows = 3;
  o.seed = 11;
  const Scan scan(o);
  // The Hanning window fades the frame out towards its borders. Without it the Fourier transform
  // would treat opposite edges as neighbours, and that jump would disturb the correlation peak.
  const cv::Mat window = [&] {
    cv::Mat w;
    cv::createHanningWindow(w, o.frame, CV_32F);
    return w;
  }();
  for (size_t i = 0; i < scan.size(); i += 2) {
    const FrameTruth& t = scan.truth()[i];
    // The crop starts at the whole-pixel part of the position, so only the fraction is left to
    // find: for x = 100.37 the crop starts at 100 and the expected shift is 0.37. Passing the
    // frame first and the crop second gives the shift its positive sign.
    const cv::Rect crop(cvFloor(t.x), cvFloor(t.y), o.frame.width, o.frame.height);
    const cv::Point2d shift = cv::phaseCorrelate(greyFloat(scan.frame(i).image()),
                                                 greyFloat(scan.specimen()(crop)), window);
    EXPECT_NEAR(shift.x, t.x - crop.x, 0.15) << "frame " << i;
    EXPECT_NEAR(shift.y, t.y - crop.y, 0.15) << "frame " << i;
  }
}

// Radially averaged power spectrum of the specimen's grey image, fitted by a
// line in log-log over the middle frequencies.
TEST(ImageGen, SpectrumFallsOffLikeANaturalImage) {
  SpecimenOptions o;
  o.size = cv::Size(1024, 1024);
  o.seed = 5;
  const cv::Mat grey = greyFloat(makeSpecimen(o));
  cv::Mat spectrum;
  cv::dft(grey - cv::mean(grey)[0], spectrum, cv::DFT_COMPLEX_OUTPUT);
  std::vector<double> power(512, 0);
  std::vector<int> count(512, 0);
  for (int y = 0; y < 1024; ++y) {
    for (int x = 0; x < 1024; ++x) {
      // The upper half of each axis holds the negative frequencies, so row 1023 counts as
      // frequency 1. Both signs then fall into the same ring.
      const int fy = y < 512 ? y : 1024 - y, fx = x < 512 ? x : 1024 - x;
      const int f = cvRound(std::hypot(fx, fy));
      // The arrays have 512 rings, and beyond that radius only the corners of the spectrum would
      // contribute.
      if (f >= 512) continue;
      const cv::Vec2f c = spectrum.at<cv::Vec2f>(y, x);
      power[f] += c[0] * c[0] + c[1] * c[1];
      ++count[f];
    }
  }
  // Least squares of log power against log frequency, 4 to 256 cycles.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  // Each ring's power is divided by its number of samples, because outer rings hold more of them.
  // Starting at 4 also keeps the zero frequency, whose logarithm does not exist, out of the fit.
  for (int f = 4; f <= 256; ++f) {
    const double lx = std::log(f), ly = std::log(power[f] / count[f]);
    sx += lx;
    sy += ly;
    sxx += lx * lx;
    sxy += lx * ly;
    ++n;
  }
  // The slope is the exponent of the fall-off: at -2, doubling the frequency quarters the power.
  // The accepted range means that a doubling divides the power by roughly 2.8 to 11.3.
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_LT(slope, -1.5);
  EXPECT_GT(slope, -3.5);
  RecordProperty("slope", std::to_string(slope));
}

TEST(ImageGen, DefaultSerpentineGeometryAndTexture) {
  const Scan scan{ScanOptions()};
  const ScanOptions& o = scan.options();
  ASSERT_EQ(scan.size(), 300u);
  // A position may be off by the jitter in either direction, so the distance between two
  // neighbours may be off by twice that, 4 pixels.
  const double quarter = o.frame.width / 4.0, half = o.frame.height / 2.0, jitter = 2;
  const cv::Rect specimen(cv::Point(), scan.specimen().size());
  for (int row = 0; row < 15; ++row) {
    const double direction = row % 2 == 0 ? 1 : -1;
    for (int column = 0; column < 20; ++column) {
      // The index follows the order of capture, not the place in the row: in odd rows the
      // direction is -1, and column 0 is the rightmost frame.
      const size_t i = row * 20 + column;
      const FrameTruth& t = scan.truth()[i];
      SCOPED_TRACE(i);
      // A frame at a fractional position also reads the next column and row, hence the extra
      // pixel. If the intersection with the specimen equals the rectangle itself, the whole
      // rectangle lies inside.
      ASSERT_TRUE((cv::Rect(cvFloor(t.x), cvFloor(t.y), o.frame.width + 1, o.frame.height + 1) &
                   specimen) == cv::Rect(cvFloor(t.x), cvFloor(t.y), o.frame.width + 1,
                                         o.frame.height + 1));
      if (column == 19) {  // the stage stops: the row's end position again
        EXPECT_EQ(t.x, scan.truth()[i - 1].x);
        EXPECT_EQ(t.y, scan.truth()[i - 1].y);
      } else if (column > 0) {
        EXPECT_NEAR(t.x - scan.truth()[i - 1].x, direction * quarter, 2 * jitter);
        EXPECT_NEAR(t.y, scan.truth()[i - 1].y, 2 * jitter);
      } else if (row > 0) {  // half a frame below the end of the row before
        EXPECT_NEAR(t.x, scan.truth()[i - 1].x, 2 * jitter);
        EXPECT_NEAR(t.y - scan.truth()[i - 1].y, half, 2 * jitter);
      } else {
        EXPECT_NEAR(t.x, Scan::kMargin, jitter + 1);
        EXPECT_NEAR(t.y, Scan::kMargin, jitter + 1);
      }
      EXPECT_GE(t.gain, 0.95);
      EXPECT_LE(t.gain, 1.05);
      EXPECT_NE(t.x, std::floor(t.x));  // sub-pixel
      EXPECT_GE(texturedShare(scan.frame(i).image()), 0.3);
    }
  }
}

// The walk is judged in two parts: ordinary steps through their lengths, and the excursion through
// its first and last flagged frame.
TEST(ImageGen, FreehandWalkPausesAndMakesOneExcursion) {
  ScanOptions o;
  o.path = PathKind::freehand;
  o.seed = 9;
  const Scan scan(o);
  ASSERT_EQ(scan.size(), 300u);
  const std::vector<FrameTruth>& t = scan.truth();
  const double frameSide = std::min(o.frame.width, o.frame.height);
  int paused = 0, first = -1, last = -1;
  double fastest = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const double step = std::hypot(t[i].x - t[i - 1].x, t[i].y - t[i - 1].y);
    if (t[i].flags & kExcursion) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      continue;
    }
    // The first frame after the excursion is skipped as well, because its step is the jump back
    // and would otherwise count as the fastest ordinary step.
    if (t[i - 1].flags & kExcursion) continue;
    // The comparison adds 1 for each step of exactly zero length, so a pause means the same
    // position again and not merely a small movement.
    paused += step == 0;
    fastest = std::max(fastest, step);
  }
  EXPECT_GE(paused, 10);
  EXPECT_GT(fastest, 0.1 * frameSide);  // the speed ramps up
  EXPECT_LE(fastest, 0.21 * frameSide);  // and every step overlaps its neighbour widely
  ASSERT_GT(first, 0);
  // A second excursion later in the walk would move last and make this span longer than 12.
  EXPECT_EQ(last - first + 1, 12);  // a dozen frames, in one piece
  const FrameTruth& before = t[first - 1];
  const FrameTruth& away = t[first];
  const FrameTruth& back = t[last + 1];
  EXPECT_GT(std::abs(away.x - before.x), o.frame.width);  // over a frame away
  EXPECT_LT(std::hypot(back.x - before.x, back.y - before.y), 0.21 * frameSide);  // and back
}

TEST(ImageGen, FlaggedFramesAreBlurred) {
  ScanOptions o = smallScan();
  // With half of the frames asked for each kind of blur, a scan of only 12 frames can show both.
  o.defocusedShare = 0.5;
  o.motionBlurredShare = 0.5;
  // Noise would add gradient energy to blurred and sharp frames alike and pull their ratio towards
  // 1.
  o.noise = false;
  const Scan scan(o);
  int defocused = 0, moved = 0;
  for (size_t i = 0; i < scan.size(); ++i) {
    // A copy of the truth is rendered again with its flags cleared, at the same position, gain and
    // index, so the blur is the only difference between the two frames.
    FrameTruth sharp = scan.truth()[i];
    if (sharp.flags == 0) continue;
    defocused += (sharp.flags & kDefocused) != 0;
    moved += (sharp.flags & kMotionBlurred) != 0;
    sharp.flags = 0;
    EXPECT_LT(sharpness(scan.frame(i).image()), 0.6 * sharpness(scan.render(sharp, i).image()))
        << i;
  }
  // These two checks keep the test from passing when no frame was flagged and the loop compared
  // nothing.
  EXPECT_GT(defocused, 0);
  EXPECT_GT(moved, 0);
}

TEST(ImageGen, LargeBlankVariantHasAFrameWithoutTexture) {
  ScanOptions o = smallScan();
  o.frame = cv::Size(200, 150);
  o.columns = 10;
  o.rows = 8;
  o.noise = false;
  o.largeBlank = true;
  const Scan scan(o);
  const cv::Mat& s = scan.specimen();
  // One frame's area around the centre of the specimen. The same rectangle is applied to the
  // second specimen, so switching largeBlank must not change the specimen's size.
  const cv::Rect middle(s.cols / 2 - 100, s.rows / 2 - 75, 200, 150);
  EXPECT_LT(texturedShare(s(middle)), 0.05);
  // Only this option changes and the seed stays, which ties the missing texture to the option
  // rather than to the place.
  o.largeBlank = false;
  EXPECT_GT(texturedShare(Scan(o).specimen()(middle)), 0.3);
}

TEST(ImageGen, PlacementErrorOfTheSpecimenItself) {
  ScanOptions o = smallScan();
  o.frame = cv::Size(320, 240);
  const Scan scan(o);
  const cv::Mat& s = scan.specimen();
  // The panorama is cut out at (40, 30), so stating that origin must give almost no error. Stating
  // (43, 30) instead puts every tile 3 pixels off, and so the median is 3 as well.
  const cv::Mat panorama = s(cv::Rect(40, 30, 320, 256)).clone();
  const PlacementError exact = placementError(panorama, s, {40, 30});
  EXPECT_GE(exact.tiles, 10);
  EXPECT_LT(exact.max, 0.1);
  const PlacementError off = placementError(panorama, s, {43, 30});
  EXPECT_NEAR(off.median, 3, 0.1);
  // Unpainted tiles are left out.
  cv::Mat painted(panorama.size(), CV_8U, cv::Scalar(255));
  // Marks the left 128 columns as unpainted; the tiles there must drop out, so fewer are counted.
  painted.colRange(0, 128).setTo(0);
  EXPECT_LT(placementError(panorama, s, {40, 30}, painted).tiles, exact.tiles);
}

// A plain paste of frames with gain and vignetting shows steps at the frame
// borders; the same paste of clean frames shows none.
TEST(ImageGen, SeamMetricSeesPasteSteps) {
  ScanOptions o = smallScan();
  o.noise = false;
  // Places are taken relative to the margin, so panorama pixel (0, 0) is specimen pixel (kMargin,
  // kMargin). The same origin goes to seamStep95, which needs it to line the panorama up with the
  // specimen.
  const auto pasteOf = [](const Scan& scan, double& seam, double& unpainted) {
    std::vector<cv::Mat> frames;
    std::vector<cv::Point2d> places;
    std::vector<cv::Rect2d> rects;
    const cv::Point2d origin(Scan::kMargin, Scan::kMargin);
    for (size_t i = 0; i < scan.size(); ++i) {
      frames.push_back(scan.frame(i).image());
      places.emplace_back(scan.truth()[i].x - origin.x, scan.truth()[i].y - origin.y);
      rects.emplace_back(places.back(), cv::Size2d(frames.back().size()));
    }
    cv::Mat painted;
    const cv::Mat panorama = plainPaste(frames, places, scan.specimen().size(), &painted);
    seam = seamStep95(panorama, scan.specimen(), origin, rects, painted);
    unpainted = unpaintedShare(painted, rects);
  };
  // The share starts at 1 so that the check for 0 can only pass if the lambda has stored a result.
  double camera = 0, clean = 0, unpainted = 1;
  pasteOf(Scan(o), camera, unpainted);
  EXPECT_EQ(unpainted, 0);
  // The positions stay the same because the seed does, so the drop from above 8 to below 1.5 comes
  // from switching off gain and vignetting.
  o.vignetting = o.gain = false;
  pasteOf(Scan(o), clean, unpainted);
  EXPECT_GT(camera, 8);
  EXPECT_LT(clean, 1.5);  // frames land on whole pixels: a little texture residue
}

TEST(ImageGen, UnpaintedShareCountsHolesInTheUnion) {
  cv::Mat painted(100, 100, CV_8U, cv::Scalar(255));
  painted(cv::Rect(10, 10, 10, 10)).setTo(0);
  painted(cv::Rect(90, 90, 10, 10)).setTo(0);  // outside every frame
  const std::vector<cv::Rect2d> frames = {{0, 0, 50, 40}, {20, 20, 50, 40}};
  // Each frame covers 50 * 40 = 2000 pixels and they share 30 * 20 = 600, so the union has 3400.
  // The hole inside it has 100, a share of about 0.029; adding the areas without removing the
  // overlap would give 0.025.
  EXPECT_DOUBLE_EQ(unpaintedShare(painted, frames), 100.0 / (2 * 2000 - 30 * 20));
}

// Runs the generator's tools in a fresh folder of their own.
class ToolTest : public ::testing::Test {
 protected:
  // The process number and test name keep parallel runs apart. The folder is only cleared, not
  // created, because the tools have to create it themselves and the tests for bad arguments check
  // that it does not appear.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("synth_tool_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The command goes through the shell with its output discarded, and the arguments are pasted in
  // unquoted, so paths with spaces would be split. The result is the exit code, or -1, which no
  // exit code can be, when the shell did not end normally.
  int run(const std::string& arguments, const char* tool = SCAN_SYNTH_PATH) {
    const std::string command = std::string(tool) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::path dir_;
};
using ScanSynthTool = ToolTest;
using FocusSynthTool = ToolTest;

TEST_F(ScanSynthTool, WritesSpecimenFramesAndTruth) {
  ASSERT_EQ(run("--out " + dir_.string() + " --frame 160x120 --grid 4x3 --seed 3"), 0);
  const Scan scan(smallScan());
  // cv::imread returns B, G, R, while the scan holds R, G, B, so the channels are swapped before
  // comparing. PNG is lossless, which is why exact equality can be asked for.
  cv::Mat specimen = cv::imread((dir_ / "specimen.png").string());
  cv::cvtColor(specimen, specimen, cv::COLOR_BGR2RGB);  // true colours in the file
  EXPECT_TRUE(sameBytes(specimen, scan.specimen()));
  cv::Mat frame = cv::imread((dir_ / "frames" / "0005.png").string());
  cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
  EXPECT_TRUE(sameBytes(frame, scan.frame(5).image()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "frames" / "0011.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "frames" / "0012.png"));

  std::ifstream csv(dir_ / "truth.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "frame,x,y,gain,flags");
  int rows = 0;
  while (std::getline(csv, line)) {
    size_t frameIndex;
    double x, y, gain;
    unsigned flags;
    ASSERT_EQ(std::sscanf(line.c_str(), "%zu,%lf,%lf,%lf,%u", &frameIndex, &x, &y, &gain, &flags),
              5);
    EXPECT_EQ(frameIndex, static_cast<size_t>(rows));
    // The file holds rounded decimals, so the values are compared with a tolerance instead of
    // exactly.
    EXPECT_NEAR(x, scan.truth()[rows].x, 1e-4);
    EXPECT_NEAR(gain, scan.truth()[rows].gain, 1e-5);
    ++rows;
  }
  EXPECT_EQ(rows, 12);
}

// Covers missing values, half-written sizes, an unknown path and a share above 1. Each must end
// with code 2, and the last check shows that nothing was written before the arguments were
// refused.
TEST_F(ScanSynthTool, RefusesBadArguments) {
  const std::string out = " --out " + dir_.string();
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(run(out + " --frame 0x10"), 2);
  EXPECT_EQ(run(out + " --frame 64"), 2);
  EXPECT_EQ(run(out + " --grid 3x"), 2);
  EXPECT_EQ(run(out + " --path spiral"), 2);
  EXPECT_EQ(run(out + " --defocused 2"), 2);
  EXPECT_EQ(run(out + " --seed"), 2);
  EXPECT_EQ(run(out + " --bogus 1"), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

// The focus_synth test below passes the same frame, planes, seed and drift on the command line and
// compares against this stack, so both have to change together.
FocusStackOptions smallStack(bool drift = false) {
  FocusStackOptions o;
  o.frame = cv::Size(200, 150);
  o.planes = 5;
  o.seed = 4;
  o.drift = drift;
  return o;
}

// Mean Laplacian magnitude of the grey image over `mask`.
double detailOver(const cv::Mat& rgb, const cv::Mat& mask) {
  // The Laplacian has both signs, which would cancel in a mean, so its magnitude is averaged. An
  // empty mask yields 0, so callers first make sure that enough pixels are selected.
  cv::Mat lap;
  cv::Laplacian(greyFloat(rgb), lap, CV_32F);
  return cv::mean(cv::abs(lap), mask)[0];
}

TEST(FocusStack, SameSeedGivesTheSameBytesInAnyOrder) {
  const FocusStack a(smallStack(true)), b(smallStack(true));
  // The two stacks render frames 1 and 3 in opposite order, so a result that depended on earlier
  // rendering would differ.
  const FocusFrame a3 = a.frame(3), a1 = a.frame(1);
  const FocusFrame b1 = b.frame(1), b3 = b.frame(3);
  EXPECT_TRUE(sameBytes(a1.image(), b1.image()));
  EXPECT_TRUE(sameBytes(a3.image(), b3.image()));
  EXPECT_TRUE(sameBytes(a.reference(), b.reference()));
  FocusStackOptions other = smallStack(true);
  other.seed = 5;
  EXPECT_FALSE(sameBytes(FocusStack(other).frame(1).image(), a1.image()));
  EXPECT_EQ(a1.step % 4, 0u);
  EXPECT_GE(a1.step, 3u * a1.width);
}

TEST(FocusStack, EachFrameIsSharpWhereItsPlaneMeetsTheSpecimen) {
  FocusStackOptions o = smallStack();
  o.frame = cv::Size(320, 240);
  o.planes = 9;
  // Noise would count as detail in blurred areas, and gain would scale the detail of the frame but
  // not of the reference.
  o.noise = false;
  o.gain = false;
  const FocusStack stack(o);
  const cv::Mat depth = stack.depth();
  for (size_t k = 0; k < stack.size(); ++k) {
    const FocusFrame frame = stack.frame(k);
    const double plane = frame.truth.plane;
    const cv::Mat distance = cv::abs(depth - plane);
    // Depth and plane share the scale from 0 to 1. For the plane at 0.5, near covers depths of
    // about 0.48 to 0.52, and far those below 0.1 or above 0.9. Areas of 200 pixels or fewer are
    // skipped as too small for a stable mean.
    const cv::Mat near = distance < 0.02, far = distance > 0.4;
    if (cv::countNonZero(near) > 200) {
      EXPECT_GT(detailOver(frame.image(), near), 0.8 * detailOver(stack.reference(), near))
          << "frame " << k;
    }
    if (cv::countNonZero(far) > 200) {
      EXPECT_LT(detailOver(frame.image(), far), 0.3 * detailOver(stack.reference(), far))
          << "frame " << k;
    }
  }
}

TEST(FocusStack, TruthHoldsPlanesFlickerAndDrift) {
  FocusStackOptions o = smallStack(true);
  o.planes = 15;
  const FocusStack stack(o);
  ASSERT_EQ(stack.size(), 15u);
  // The start values lie outside the permitted gains, so the first frame replaces both.
  double lowest = 2, highest = 0;
  for (size_t k = 0; k < stack.size(); ++k) {
    const FocusTruth& t = stack.truth()[k];
    EXPECT_EQ(t.frame, static_cast<int>(k));
    // With 15 planes the last index is 14, so frame 7 lies at plane 0.5 with scale 1.01, and the
    // last frame at plane 1 with scale 1.02.
    EXPECT_NEAR(t.plane, k / 14.0, 1e-12);
    EXPECT_NEAR(t.scale, 1 + 0.02 * k / 14.0, 1e-12);
    EXPECT_LE(std::hypot(t.shiftX, t.shiftY), FocusStack::kMostShift + 1e-9);
    lowest = std::min(lowest, t.gain);
    highest = std::max(highest, t.gain);
  }
  EXPECT_GE(lowest, 0.95);
  EXPECT_LE(highest, 1.05);
  // Without this check, a stack whose gain never changed would pass the two limits above.
  EXPECT_GT(highest - lowest, 0.04);
  const FocusTruth& first = stack.truth().front();
  EXPECT_EQ(first.shiftX, 0);
  EXPECT_EQ(first.shiftY, 0);
  EXPECT_EQ(first.scale, 1);
  EXPECT_GE(std::hypot(stack.truth().back().shiftX, stack.truth().back().shiftY), 3);
  // Without drift every frame keeps the reference's geometry.
  const FocusStack still(smallStack());
  for (const FocusTruth& t : still.truth()) {
    EXPECT_EQ(t.shiftX, 0);
    EXPECT_EQ(t.shiftY, 0);
    EXPECT_EQ(t.scale, 1);
  }
}

TEST(FocusStack, GainScalesTheFramesBrightness) {
  FocusStackOptions o = smallStack();
  o.noise = false;
  FocusStackOptions flat = o;
  flat.gain = false;
  const FocusStack stack(o), plain(flat);
  for (size_t k = 0; k < stack.size(); ++k) {
    // reshape(1) lays the three channels out as one, so the first mean covers all of them. Both
    // stacks have the same seed and differ only in gain, so dividing the means leaves the gain
    // itself, apart from rounding to whole levels.
    const double ratio = cv::mean(stack.frame(k).image().reshape(1))[0] /
                         cv::mean(plain.frame(k).image().reshape(1))[0];
    EXPECT_NEAR(ratio, stack.truth()[k].gain, 0.005) << "frame " << k;
  }
}

TEST(FocusStack, DriftedFramesShowTheReferenceWhereTheirTruthSays) {
  // A drifted frame equals the undrifted frame of its plane resampled as
  // the truth says: pixel p shows c + (p - c - shift) / scale.
  FocusStackOptions o = smallStack(true);
  o.noise = false;
  o.gain = false;
  FocusStackOptions still = o;
  still.drift = false;
  const FocusStack drifted(o), undrifted(still);
  const size_t last = drifted.size() - 2;  // in focus over much of the field
  const FocusTruth& t = drifted.truth()[last];
  const double cx = o.frame.width / 2, cy = o.frame.height / 2, inverse = 1 / t.scale;
  // Solves the formula above for the matrix offsets. At scale 1.015 and a shift of 3, output pixel
  // 103 leads to 103 / 1.015 + 100 - 103 / 1.015 = 100, the centre of a frame 200 wide.
  const cv::Matx23d toSource(inverse, 0, cx - (cx + t.shiftX) * inverse,  //
                             0, inverse, cy - (cy + t.shiftY) * inverse);
  const FocusFrame moved = drifted.frame(last), unmoved = undrifted.frame(last);
  cv::Mat expected;
  cv::warpAffine(unmoved.image(), expected, toSource, o.frame,
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  // The border is left out because shift and scale can make pixels there read from outside the
  // undrifted frame.
  const cv::Rect inside(8, 8, o.frame.width - 16, o.frame.height - 16);
  const double asTruthSays = cv::PSNR(moved.image()(inside), expected(inside));
  EXPECT_GT(asTruthSays, 38);
  // Ignoring the drift must score at least 6 dB worse, about four times the mean squared error.
  // This shows that the drift is visible and that the first comparison is not passing on
  // similarity alone.
  EXPECT_LT(cv::PSNR(moved.image()(inside), unmoved.image()(inside)), asTruthSays - 6);
}

TEST(FocusStack, DepthMapHasAPlaneADomeAndSteps) {
  // The points sampled below are positions in a map of this size, and at() takes the row first:
  // (280, 10) is x = 10, y = 280.
  const cv::Size size(400, 300);
  const cv::Mat depth = focusDepthMap(size);
  double low = 0, high = 0;
  cv::minMaxLoc(depth, &low, &high);
  EXPECT_GE(low, 0);
  EXPECT_LE(high, 1);
  EXPECT_GT(high - low, 0.7);
  // Tilted: rising from left to right outside the dome and the stairs.
  EXPECT_LT(depth.at<float>(280, 10), depth.at<float>(280, 200));
  // The dome stands above the plane around it.
  EXPECT_GT(depth.at<float>(174, 112), depth.at<float>(174, 212) + 0.1);
  // Three stairs, each 0.3 higher than the one before.
  const float s0 = depth.at<float>(40, 260), s1 = depth.at<float>(40, 305), s2 = depth.at<float>(40, 350);
  EXPECT_NEAR(s1 - s0, 0.3, 0.01);
  EXPECT_NEAR(s2 - s1, 0.3, 0.01);
}

TEST_F(FocusSynthTool, WritesFramesReferenceDepthAndTruth) {
  ASSERT_EQ(run("--out " + dir_.string() + " --frame 200x150 --planes 5 --seed 4 --drift",
                FOCUS_SYNTH_PATH),
            0);
  const FocusStack stack(smallStack(true));
  cv::Mat reference = cv::imread((dir_ / "reference.png").string());
  cv::cvtColor(reference, reference, cv::COLOR_BGR2RGB);
  EXPECT_TRUE(sameBytes(reference, stack.reference()));
  cv::Mat frame = cv::imread((dir_ / "frames" / "0003.png").string());
  cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
  EXPECT_TRUE(sameBytes(frame, stack.frame(3).image()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "frames" / "0005.png"));
  // Without IMREAD_UNCHANGED the grey file would be expanded to three channels, and the type check
  // would fail.
  const cv::Mat depth = cv::imread((dir_ / "depth.png").string(), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(depth.type(), CV_8UC1);
  cv::Mat expectedDepth;
  // Depth 0 to 1 is stretched to 0 to 255 and rounded, so 0.5 becomes 128.
  stack.depth().convertTo(expectedDepth, CV_8U, 255);
  EXPECT_TRUE(sameBytes(depth, expectedDepth));

  std::ifstream csv(dir_ / "truth.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "frame,plane,shift_x,shift_y,scale,gain");
  int rows = 0;
  while (std::getline(csv, line)) {
    int index = 0;
    double plane, sx, sy, scale, gain;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf,%lf", &index, &plane, &sx, &sy, &scale,
                          &gain),
              6);
    const FocusTruth& t = stack.truth()[rows];
    EXPECT_EQ(index, rows);
    EXPECT_NEAR(plane, t.plane, 1e-5);
    EXPECT_NEAR(sx, t.shiftX, 1e-4);
    EXPECT_NEAR(sy, t.shiftY, 1e-4);
    EXPECT_NEAR(scale, t.scale, 1e-5);
    EXPECT_NEAR(gain, t.gain, 1e-5);
    ++rows;
  }
  EXPECT_EQ(rows, 5);

  // edf_replay fuses the folder as the camera feeds the engine.
  const std::filesystem::path fused = dir_ / "fused.png";
  // The tool reads the folder just written, so this also checks that the two tools agree on its
  // layout. Only the size of the result is compared; an unreadable file would give an empty image
  // and fail there.
  ASSERT_EQ(run(dir_.string() + " " + fused.string() + " --method 2", EDF_REPLAY_PATH), 0);
  const cv::Mat result = cv::imread(fused.string());
  EXPECT_EQ(result.size(), cv::Size(200, 150));
}

TEST_F(FocusSynthTool, RefusesBadArguments) {
  const std::string out = " --out " + dir_.string();
  for (const char* arguments : {"", " --frame 8x8", " --frame 64", " --planes 0", " --planes x",
                                " --planes 1001", " --seed -1", " --seed", " --bogus 1"}) {
    // The empty first entry is run without --out, to test the missing folder argument; the others
    // get a valid one, so the fault lies in the option under test.
    EXPECT_EQ(run((*arguments != 0 ? out : std::string()) + arguments, FOCUS_SYNTH_PATH), 2)
        << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_EQ(run(dir_.string(), EDF_REPLAY_PATH), 2);
  EXPECT_EQ(run(dir_.string() + " out.png", EDF_REPLAY_PATH), 2);  // no frames
  EXPECT_EQ(run(dir_.string() + " out.png --method 3", EDF_REPLAY_PATH), 2);
}

}  // namespace
}  // namespace imagegen
