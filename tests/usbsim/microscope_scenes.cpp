// The slide and focus scenes: pictures from the synthetic microscope
// generator (tests/imagegen) and where each frame's window lies in them.
//
// A slide is a specimen of 2 x 2 windows; the window pans over it along a
// serpentine and back, so a stitching engine sees overlapping, textured
// frames whose true positions are known.  A focus scene is one window of
// specimen whose height rises across the field; the focal plane sweeps up
// and down through it, so a depth-of-field engine has sharp parts to find
// in every frame and an all-in-focus reference to be judged against.

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "focus_stack.h"
#include "stained_slide.h"
#include "microscope_scenes.h"

namespace zecam::usbsim {
namespace {

// Pictures are drawn for a window at most this wide and enlarged to the
// window, so a sensor of tens of megapixels still gets its scene within
// seconds.
constexpr int kMostDetailWidth = 2048;
constexpr uint64_t kSeed = 1;

// The window the generator draws for: the window's size, reduced by a
// whole factor to the detail width, and never below the generator's least.
cv::Size DetailWindow(uint32_t width, uint32_t height) {
  const int factor = static_cast<int>((width + kMostDetailWidth - 1) / kMostDetailWidth);
  const int least = 16;
  return {std::max(least, static_cast<int>(width) / std::max(factor, 1)),
          std::max(least, static_cast<int>(height) / std::max(factor, 1))};
}

// `rgb` (CV_8UC3) brought to `size`.
cv::Mat Sized(const cv::Mat& rgb, cv::Size size) {
  if (rgb.size() == size) return rgb;
  cv::Mat sized;
  cv::resize(rgb, sized, size, 0, 0, cv::INTER_LINEAR);
  return sized;
}

// `rgb` (CV_8UC3) brought to `size` as tight rows.
std::vector<uint8_t> TightBytes(const cv::Mat& rgb, cv::Size size) {
  const cv::Mat sized = Sized(rgb, size);
  std::vector<uint8_t> bytes(size_t{3} * size.width * size.height);
  cv::Mat tight(size, CV_8UC3, bytes.data());
  sized.copyTo(tight);
  return bytes;
}

// Samples `rgb` (CV_8UC3) brought to `size` into `levels`.
void SampleSized(scene::SensorLayout layout, const cv::Mat& rgb, cv::Size size, uint8_t* levels) {
  const cv::Mat sized = Sized(rgb, size);
  scene::SampleLevels(layout, sized.data, sized.step, static_cast<uint32_t>(size.width),
                      static_cast<uint32_t>(size.height), levels);
}

cv::Mat SpecimenDetail(uint32_t width, uint32_t height) {
  const cv::Size detail = DetailWindow(width, height);
  imagegen::SpecimenOptions options;
  options.size = cv::Size(2 * detail.width, 2 * detail.height);
  options.frame = detail;
  options.seed = kSeed;
  return imagegen::makeSpecimen(options);
}

imagegen::FocusStack MakeFocusStack(uint32_t width, uint32_t height, uint32_t planes) {
  imagegen::FocusStackOptions options;
  options.frame = DetailWindow(width, height);
  options.planes = static_cast<int>(std::max(planes, 2u));
  options.seed = kSeed;
  // Every frame of a plane shows the same picture: the scene is drawn once.
  options.noise = false;
  options.gain = false;
  return imagegen::FocusStack(options);
}

}  // namespace

uint32_t SlideStep(uint32_t width, std::optional<uint32_t> step) {
  if (step) return std::max(*step & ~1u, 2u);
  return std::max((width / 32) & ~1u, 2u);
}

std::array<uint32_t, 2> SlideOrigin(uint64_t frame, uint32_t width, uint32_t height,
                                    uint32_t step) {
  const uint64_t across = width & ~1u;
  const uint64_t down = (height / 2) & ~1u;
  // Right, down, left, down, right.
  const uint64_t legs[] = {across, down, across, down, across};
  const int dx[] = {1, 0, -1, 0, 1};
  const uint64_t length = 3 * across + 2 * down;
  step = std::max(step & ~1u, 2u);
  const uint64_t steps = (length + step - 1) / step;
  if (steps == 0) return {0, 0};
  const uint64_t k = frame % (2 * steps);
  uint64_t along = std::min(length, (k <= steps ? k : 2 * steps - k) * step);
  int64_t x = 0, y = 0;
  for (size_t leg = 0; leg < std::size(legs) && along > 0; ++leg) {
    const uint64_t run = std::min(along, legs[leg]);
    if (dx[leg] == 0)
      y += static_cast<int64_t>(run);
    else
      x += dx[leg] * static_cast<int64_t>(run);
    along -= run;
  }
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

uint32_t FocusPlane(uint64_t frame, uint32_t planes) {
  if (planes < 2) return 0;
  const uint64_t k = frame % (2 * uint64_t{planes} - 2);
  return static_cast<uint32_t>(k < planes ? k : 2 * uint64_t{planes} - 2 - k);
}

std::vector<uint8_t> SlideSpecimen(uint32_t width, uint32_t height) {
  return TightBytes(SpecimenDetail(width, height), cv::Size(2 * int(width), 2 * int(height)));
}

std::vector<uint8_t> FocusReference(uint32_t width, uint32_t height, uint32_t planes) {
  return TightBytes(MakeFocusStack(width, height, planes).reference(),
                    cv::Size(int(width), int(height)));
}

std::vector<uint8_t> FocusPlanePicture(uint32_t width, uint32_t height, uint32_t planes,
                                       uint32_t plane) {
  return TightBytes(MakeFocusStack(width, height, planes).frame(plane).image(),
                    cv::Size(int(width), int(height)));
}

SpecimenScenes::SpecimenScenes(const DeviceConfig& config, scene::SensorLayout layout,
                               std::vector<std::array<uint32_t, 2>> resolutions)
    : config_(config), layout_(layout), resolutions_([&] {
        std::vector<Window> windows;
        for (const auto& [w, h] : resolutions) windows.emplace_back(w, h);
        return windows;
      }()) {}

SpecimenScenes::~SpecimenScenes() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (ahead_.joinable()) ahead_.join();
}

std::unique_ptr<scene::SceneFrames> SpecimenScenes::Frames(uint32_t width, uint32_t height,
                                                            uint32_t bits) {
  const Window window(width, height);
  std::shared_ptr<const scene::PictureLevels> levels = Levels(window);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool resolution =
        std::find(resolutions_.begin(), resolutions_.end(), window) != resolutions_.end();
    if (resolution && !ahead_.joinable() && !stop_) ahead_ = std::thread([this] { DrawAhead(); });
  }
  if (config_.scene == "slide") {
    const uint32_t step = SlideStep(width, config_.step);
    return std::make_unique<scene::SceneFrames>(
        bits, width, height, std::move(levels), [=](uint64_t frame) {
          const auto [x, y] = SlideOrigin(frame, width, height, step);
          return scene::Placement{0, x, y};
        });
  }
  const uint32_t planes = config_.planes.value_or(kDefaultFocusPlanes);
  return std::make_unique<scene::SceneFrames>(
      bits, width, height, std::move(levels),
      [=](uint64_t frame) { return scene::Placement{FocusPlane(frame, planes), 0, 0}; });
}

bool SpecimenScenes::Drawn(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = windows_.find(Window(width, height));
  return it != windows_.end() && it->second;
}

std::shared_ptr<const scene::PictureLevels> SpecimenScenes::Levels(const Window& window) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto it = windows_.find(window);
    if (it == windows_.end()) break;
    if (it->second) return it->second;
    drawn_.wait(lock);  // the thread ahead draws it
  }
  // Of the windows no resolution of the model has, only the latest is kept.
  for (auto it = windows_.begin(); it != windows_.end();) {
    const bool resolution =
        std::find(resolutions_.begin(), resolutions_.end(), it->first) != resolutions_.end();
    it = !resolution && it->second ? windows_.erase(it) : std::next(it);
  }
  windows_[window] = nullptr;
  lock.unlock();
  auto levels = std::make_shared<const scene::PictureLevels>(Draw(window));
  lock.lock();
  windows_[window] = levels;
  drawn_.notify_all();
  return levels;
}

scene::PictureLevels SpecimenScenes::Draw(const Window& window) const {
  const auto [width, height] = window;
  scene::PictureLevels out;
  if (config_.scene == "slide") {
    out.width = 2 * width;
    out.height = 2 * height;
    out.count = 1;
    out.levels.resize(size_t{out.width} * out.height);
    SampleSized(layout_, SpecimenDetail(width, height),
                cv::Size(int(out.width), int(out.height)), out.levels.data());
    return out;
  }
  const uint32_t planes = config_.planes.value_or(kDefaultFocusPlanes);
  const imagegen::FocusStack stack = MakeFocusStack(width, height, planes);
  out.width = width;
  out.height = height;
  out.count = planes;
  const size_t picture = size_t{width} * height;
  out.levels.resize(picture * planes);
  for (uint32_t plane = 0; plane < planes; ++plane)
    SampleSized(layout_, stack.frame(plane).image(), cv::Size(int(width), int(height)),
                out.levels.data() + picture * plane);
  return out;
}

void SpecimenScenes::DrawAhead() {
  // Behind every thread that streams.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
  for (const Window& window : resolutions_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (windows_.count(window)) continue;
      windows_[window] = nullptr;
    }
    auto levels = std::make_shared<const scene::PictureLevels>(Draw(window));
    std::lock_guard<std::mutex> lock(mutex_);
    windows_[window] = std::move(levels);
    drawn_.notify_all();
  }
}

}  // namespace zecam::usbsim
