// Quality and throughput of the own demosaics (bilinear, VNG, edge-directed,
// AHD) against OpenCV's VNG and edge-aware demosaics, single-threaded, in one
// process, on the same mosaics.
//
// The test chart is generated in code from a fixed seed, outside timing, at
// 6064 x 4040:
//  - a fractal-noise texture (six octaves of value noise, up to a quarter
//    cycle per pixel) modulating a smooth diagonal colour gradient;
//  - over it a dead-leaves scene: discs, rotated rectangles and thin rotated
//    bars with power-law sizes (density ~ size^-3), each a flat colour of
//    moderate saturation, every shape hiding the ones drawn after it;
//  - a grey zone plate 700 pixels across whose frequency reaches the Nyquist
//    limit at its edge.
// Shape edges and the zone plate are 2 x 2 supersampled.  The chart is
// quantised to 8 and to 12 bits and mosaiced in Bayer index 1 (R G / G B),
// the layout OpenCV's COLOR_BayerBG2BGR_VNG and _EA read (OpenCV names a
// layout by the second and third pixels of its second row).
//
// Each kernel that has a peer races it through the shared harness
// (peer_compare.h): both write their own preallocated image from the same
// mosaic, interleaved round by round, and the figure is the median of the
// rounds' peer time over ours.  The kernels without a peer (bilinear, the
// 16-bit VNG and AHD) are plain rows with Mpx/s.  Every image's PSNR
// against the chart (R, G and B, a frame of 4 pixels left out) is taken
// once, outside timing.
//
// Quality is quoted against OpenCV's best demosaic on the chart, the
// highest PSNR of its bilinear, VNG and edge-aware ones (bilinear and
// edge-aware at 12 bits, where it has no VNG), not against the peer a
// kernel races: OpenCV's VNG is far off on its own (on this chart 23.1 dB
// where its bilinear gives 30.1 dB; on a smooth one 16.7 where its
// bilinear gives 33.6), so "dB above OpenCV's VNG" would flatter any
// kernel.  Three summary lines follow the table,
// the ratios
//   vng_vs_opencv_vng=<x> edge_vs_opencv_ea=<x> edge16_vs_opencv_ea=<x>
//   ahd_vs_opencv_vng=<x>
// the PSNR differences with OpenCV's best at 8 bits, and of the 16-bit
// edge-directed image at 12 bits, and AHD's over our bilinear:
//   vng_psnr_minus_opencv_best=<dB> edge_psnr_minus_opencv_best=<dB>
//   edge16_psnr_minus_opencv_best=<dB> ahd_psnr_minus_opencv_best=<dB>
//   ahd_psnr_minus_bilinear=<dB>
// and OpenCV's own PSNRs:
//   opencv_bilinear_psnr=<dB> opencv_vng_psnr=<dB> opencv_ea_psnr=<dB>
//   opencv_bilinear16_psnr=<dB> opencv_ea16_psnr=<dB>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "peer_compare.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic.h"
#include "pipeline/demosaic_workspace.h"
#include "pipeline/image_layout.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerRggb = 1;
constexpr int kFrame = 4;  // pixels left out of the PSNR at each edge
constexpr int kHighBits = 12;

// ---- The chart ----------------------------------------------------------

struct Rgb {
  float r, g, b;
};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// Value noise in [0, 1] on a lattice of `cell` pixels, bilinear between
// lattice points with a smooth step.
float ValueNoise(float x, float y, float cell, uint32_t seed) {
  const float fx = x / cell, fy = y / cell;
  const float ix = std::floor(fx), iy = std::floor(fy);
  const auto smooth = [](float t) { return t * t * (3 - 2 * t); };
  const float tx = smooth(fx - ix), ty = smooth(fy - iy);
  const auto at = [&](int dx, int dy) {
    return static_cast<float>(
               Hash(static_cast<uint32_t>(ix) + dx, static_cast<uint32_t>(iy) + dy, seed) &
               0xFFFF) /
           65535.0f;
  };
  const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
  const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

// Six octaves from 512-pixel cells down to 16-pixel ones (a quarter cycle
// per pixel at most after the smooth step), in [0, 1].
float FractalNoise(float x, float y) {
  float sum = 0, weight = 0, amplitude = 1, cell = 512;
  for (int octave = 0; octave < 6; ++octave) {
    sum += amplitude * ValueNoise(x, y, cell, 11 + octave);
    weight += amplitude;
    amplitude *= 0.6f;
    cell /= 2;
  }
  return sum / weight;
}

Rgb Background(float x, float y) {
  const float t = (x / kWidth + y / kHeight) / 2;
  const Rgb from{0.75f, 0.55f, 0.35f}, to{0.30f, 0.45f, 0.70f};
  const float texture = 0.55f + 0.6f * (FractalNoise(x, y) - 0.5f);
  return {(from.r + (to.r - from.r) * t) * texture, (from.g + (to.g - from.g) * t) * texture,
          (from.b + (to.b - from.b) * t) * texture};
}

Rgb FromHsv(float h, float s, float v) {
  const float c = v * s;
  const float hp = h * 6;
  const float x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
  Rgb rgb{0, 0, 0};
  switch (static_cast<int>(hp) % 6) {
    case 0:
      rgb = {c, x, 0};
      break;
    case 1:
      rgb = {x, c, 0};
      break;
    case 2:
      rgb = {0, c, x};
      break;
    case 3:
      rgb = {0, x, c};
      break;
    case 4:
      rgb = {x, 0, c};
      break;
    default:
      rgb = {c, 0, x};
      break;
  }
  const float m = v - c;
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

struct Shape {
  enum Kind { kDisc, kRectangle, kBar } kind;
  float cx, cy;
  float half_length, half_width;  // a disc's radius is half_length
  float cos_a, sin_a;
  Rgb colour;
  float left, top, right, bottom;  // bounding box

  bool Contains(float x, float y) const {
    const float dx = x - cx, dy = y - cy;
    if (kind == kDisc) return dx * dx + dy * dy <= half_length * half_length;
    const float u = dx * cos_a + dy * sin_a, v = -dx * sin_a + dy * cos_a;
    return std::fabs(u) <= half_length && std::fabs(v) <= half_width;
  }
};

std::vector<Shape> DeadLeaves() {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Shape> shapes;
  const float smallest = 6, largest = 700;
  for (int i = 0; i < 20000; ++i) {
    Shape s{};
    // Pareto sizes with exponent 2: density ~ size^-3.
    const float size = std::min(largest, smallest / std::sqrt(1 - unit(random) * 0.9999f));
    const float pick = unit(random);
    s.kind = pick < 0.5f ? Shape::kDisc : pick < 0.85f ? Shape::kRectangle : Shape::kBar;
    s.cx = unit(random) * kWidth;
    s.cy = unit(random) * kHeight;
    const float angle = unit(random) * 3.14159265f;
    s.cos_a = std::cos(angle);
    s.sin_a = std::sin(angle);
    s.half_length = size;
    s.half_width =
        s.kind == Shape::kBar ? 0.5f + 1.5f * unit(random) : size * (0.3f + 0.7f * unit(random));
    if (s.kind == Shape::kBar) s.half_length = size * 3;
    s.colour = FromHsv(unit(random), 0.15f + 0.45f * unit(random), 0.2f + 0.7f * unit(random));
    const float reach = s.kind == Shape::kDisc ? s.half_length : s.half_length + s.half_width;
    s.left = s.cx - reach;
    s.right = s.cx + reach;
    s.top = s.cy - reach;
    s.bottom = s.cy + reach;
    shapes.push_back(s);
  }
  return shapes;
}

constexpr float kPlateX = 4300, kPlateY = 2600, kPlateRadius = 350;

// A grey zone plate whose local frequency k r / pi reaches half a cycle per
// pixel at its edge.
bool ZonePlate(float x, float y, float* value) {
  const float dx = x - kPlateX, dy = y - kPlateY;
  const float r2 = dx * dx + dy * dy;
  if (r2 > kPlateRadius * kPlateRadius) return false;
  const float k = 3.14159265f / (2 * kPlateRadius);
  *value = 0.5f + 0.4f * std::cos(k * r2);
  return true;
}

struct Chart {
  std::vector<uint16_t> rgb[2];  // [0] 8-bit values, [1] 12-bit values; R, G, B per pixel
  std::vector<uint8_t> mosaic8;
  std::vector<uint16_t> mosaic16;  // 12-bit samples
};

// The chart in strips of rows: per strip the shapes that reach it, each
// sub-sample taking the first shape that holds it.
Chart MakeChart() {
  const std::vector<Shape> shapes = DeadLeaves();
  Chart chart;
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  for (auto& rgb : chart.rgb) rgb.resize(pixels * 3);
  constexpr int kStrip = 64;
  std::vector<int32_t> owner(static_cast<size_t>(kWidth) * 2 * kStrip * 2);
  for (int strip = 0; strip < kHeight; strip += kStrip) {
    const int rows = std::min(kStrip, kHeight - strip);
    std::fill(owner.begin(), owner.end(), -1);
    for (size_t i = 0; i < shapes.size(); ++i) {
      const Shape& s = shapes[i];
      if (s.bottom < strip || s.top > strip + rows) continue;
      const int y0 = std::max(0, static_cast<int>(std::floor((s.top - strip) * 2)));
      const int y1 = std::min(2 * rows - 1, static_cast<int>(std::ceil((s.bottom - strip) * 2)));
      const int x0 = std::max(0, static_cast<int>(std::floor(s.left * 2)));
      const int x1 = std::min(2 * kWidth - 1, static_cast<int>(std::ceil(s.right * 2)));
      for (int sy = y0; sy <= y1; ++sy)
        for (int sx = x0; sx <= x1; ++sx) {
          int32_t& o = owner[static_cast<size_t>(sy) * 2 * kWidth + sx];
          if (o < 0 && s.Contains((sx + 0.5f) / 2, strip + (sy + 0.5f) / 2))
            o = static_cast<int32_t>(i);
        }
    }
    for (int row = 0; row < rows; ++row)
      for (int x = 0; x < kWidth; ++x) {
        const int y = strip + row;
        const Rgb ground = Background(x + 0.5f, y + 0.5f);
        Rgb sum{0, 0, 0};
        for (int sub = 0; sub < 4; ++sub) {
          const int sx = 2 * x + (sub & 1), sy = 2 * row + (sub >> 1);
          const float fx = (sx + 0.5f) / 2, fy = y + ((sy & 1) + 0.5f) / 2;
          const int32_t o = owner[static_cast<size_t>(sy) * 2 * kWidth + sx];
          Rgb c = o >= 0 ? shapes[o].colour : ground;
          float plate = 0;
          if (ZonePlate(fx, fy, &plate)) c = {plate, plate, plate};
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
        const float channel[3] = {sum.r / 4, sum.g / 4, sum.b / 4};
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
        for (int c = 0; c < 3; ++c) {
          const float v = std::clamp(channel[c], 0.0f, 1.0f);
          chart.rgb[0][at + c] = static_cast<uint16_t>(std::lround(v * 255));
          chart.rgb[1][at + c] = static_cast<uint16_t>(std::lround(v * 4095));
        }
      }
  }
  chart.mosaic8.resize(pixels);
  chart.mosaic16.resize(pixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // R G / G B: red at even/even, blue at odd/odd.
      const int colour = (x & 1) == 0 && (y & 1) == 0 ? 0 : (x & 1) && (y & 1) ? 2 : 1;
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      chart.mosaic8[i] = static_cast<uint8_t>(chart.rgb[0][i * 3 + colour]);
      chart.mosaic16[i] = chart.rgb[1][i * 3 + colour];
    }
  return chart;
}

const Chart& TheChart() {
  static const Chart chart = MakeChart();
  return chart;
}

template <typename T>
const T* Mosaic() {
  if constexpr (sizeof(T) == 1) {
    return TheChart().mosaic8.data();
  } else {
    return TheChart().mosaic16.data();
  }
}

// PSNR of an image of rows of `pitch` samples, channels in B, G, R order,
// against the chart.
template <typename T>
double Psnr(const T* image, size_t pitch) {
  const bool wide = sizeof(T) == 2;
  const std::vector<uint16_t>& reference = TheChart().rgb[wide ? 1 : 0];
  const double max_value = wide ? 4095 : 255;
  double squares = 0;
  size_t count = 0;
  for (int y = kFrame; y < kHeight - kFrame; ++y)
    for (int x = kFrame; x < kWidth - kFrame; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(image[y * pitch + 3 * x + (2 - c)]) -
                         reference[(static_cast<size_t>(y) * kWidth + x) * 3 + c];
        squares += d * d;
        ++count;
      }
  return 10 * std::log10(max_value * max_value / (squares / count));
}

std::map<std::string, double>& PsnrOf() {
  static std::map<std::string, double> psnr;
  return psnr;
}

// ---- Benchmarks -----------------------------------------------------------

enum Method { kBilinear = 0, kVng = 1, kEdge = 2, kAhd = 3 };

// One of our kernels with its own output image and work memory.
template <typename T>
struct OwnDemosaic {
  int method;
  size_t pitch = zecam::RowPitch<T>(kWidth, 3);
  std::vector<T> dst = std::vector<T>(pitch * kHeight);
  zecam::DemosaicWorkspace work;
  zecam::DemosaicParams<T> params;
  uint8_t codes[16];

  explicit OwnDemosaic(int m) : method(m) {
    params.bits = sizeof(T) == 1 ? 8 : kHighBits;
    params.channels = 3;
    params.top_down = true;
    params.bgr = true;
    params.simd_enabled = true;
    params.work = &work;
    zecam::BuildColorCodeTable(true, codes);
  }
  void Run() {
    zecam::PL_Demosaic(params, kBayerRggb, codes, method, kWidth, kHeight, Mosaic<T>(), dst.data());
  }
  double Psnr() const { return ::Psnr(dst.data(), pitch); }
};

// OpenCV's demosaic `code` into an image made once, so that no round
// allocates.
template <typename T>
struct OpenCvDemosaic {
  int code;
  cv::Mat src = cv::Mat(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1,
                        const_cast<T*>(Mosaic<T>()));
  cv::Mat dst = cv::Mat(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3);

  explicit OpenCvDemosaic(int c) : code(c) {}
  void Run() { cv::cvtColor(src, dst, code); }
  double Psnr() const { return ::Psnr(dst.ptr<T>(), dst.step1()); }
};

// Runs a side once, untimed, for its PSNR under `name`.
template <class Side>
void TakePsnr(Side& side, const std::string& name) {
  side.Run();
  PsnrOf()[name] = side.Psnr();
}

// The PSNR under `name` of OpenCV's demosaic `code`, taken now if no race
// took it.
template <typename T>
double OpenCvPsnr(const std::string& name, int code) {
  const auto it = PsnrOf().find(name);
  if (it != PsnrOf().end()) return it->second;
  OpenCvDemosaic<T> side(code);
  TakePsnr(side, name);
  return PsnrOf()[name];
}

template <typename T>
void RegisterRace(const std::string& name, int method, const std::string& own_name, int peer_code,
                  const std::string& peer_name) {
  zecam::bench::RegisterPeerComparison(name, [=] {
    auto own = std::make_shared<OwnDemosaic<T>>(method);
    auto peer = std::make_shared<OpenCvDemosaic<T>>(peer_code);
    TakePsnr(*own, own_name);
    TakePsnr(*peer, peer_name);
    zecam::bench::PeerPair pair;
    pair.own.run = [own] { own->Run(); };
    pair.peer.run = [peer] { peer->Run(); };
    return pair;
  });
}

template <typename T>
void BM_Own(benchmark::State& state, int method, const char* name) {
  OwnDemosaic<T> own(method);
  TakePsnr(own, name);
  for (auto _ : state) {
    own.Run();
    benchmark::DoNotOptimize(own.dst.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["PSNR"] = PsnrOf()[name];
}

template <typename T>
void RegisterOwn(const char* name, int method) {
  benchmark::RegisterBenchmark(name, BM_Own<T>, method, name)->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
  RegisterRace<uint8_t>("vng_vs_opencv_vng", kVng, "own_vng_8bit", cv::COLOR_BayerBG2BGR_VNG,
                        "opencv_vng_8bit");
  RegisterRace<uint8_t>("edge_vs_opencv_ea", kEdge, "own_edge_8bit", cv::COLOR_BayerBG2BGR_EA,
                        "opencv_ea_8bit");
  RegisterRace<uint16_t>("edge16_vs_opencv_ea", kEdge, "own_edge_16bit",
                         cv::COLOR_BayerBG2BGR_EA, "opencv_ea_16bit");
  RegisterRace<uint8_t>("ahd_vs_opencv_vng", kAhd, "own_ahd_8bit", cv::COLOR_BayerBG2BGR_VNG,
                        "opencv_vng_8bit");
  RegisterOwn<uint8_t>("own_bilinear_8bit", kBilinear);
  RegisterOwn<uint16_t>("own_bilinear_16bit", kBilinear);
  RegisterOwn<uint16_t>("own_vng_16bit", kVng);
  RegisterOwn<uint16_t>("own_ahd_16bit", kAhd);
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cv::setNumThreads(1);
  TheChart();  // made before any timing
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  // OpenCV's demosaics that no race ran are run once now, untimed.
  const double bilinear = OpenCvPsnr<uint8_t>("opencv_bilinear_8bit", cv::COLOR_BayerBG2BGR);
  const double vng = OpenCvPsnr<uint8_t>("opencv_vng_8bit", cv::COLOR_BayerBG2BGR_VNG);
  const double ea = OpenCvPsnr<uint8_t>("opencv_ea_8bit", cv::COLOR_BayerBG2BGR_EA);
  const double bilinear16 = OpenCvPsnr<uint16_t>("opencv_bilinear_16bit", cv::COLOR_BayerBG2BGR);
  const double ea16 = OpenCvPsnr<uint16_t>("opencv_ea_16bit", cv::COLOR_BayerBG2BGR_EA);
  const double best = std::max({bilinear, vng, ea}), best16 = std::max(bilinear16, ea16);
  // A difference with a side of ours that did not run is printed as 0.
  const auto psnr = [](const char* name) {
    const auto it = PsnrOf().find(name);
    return it == PsnrOf().end() ? 0.0 : it->second;
  };
  const auto minus = [&](const char* ours, double theirs) {
    return psnr(ours) > 0 && theirs > 0 ? psnr(ours) - theirs : 0.0;
  };
  std::printf(
      "vng_psnr_minus_opencv_best=%.2f edge_psnr_minus_opencv_best=%.2f "
      "edge16_psnr_minus_opencv_best=%.2f ahd_psnr_minus_opencv_best=%.2f "
      "ahd_psnr_minus_bilinear=%.2f\n",
      minus("own_vng_8bit", best), minus("own_edge_8bit", best), minus("own_edge_16bit", best16),
      minus("own_ahd_8bit", best), minus("own_ahd_8bit", psnr("own_bilinear_8bit")));
  std::printf(
      "opencv_bilinear_psnr=%.2f opencv_vng_psnr=%.2f opencv_ea_psnr=%.2f "
      "opencv_bilinear16_psnr=%.2f opencv_ea16_psnr=%.2f\n",
      bilinear, vng, ea, bilinear16, ea16);
  return 0;
}
