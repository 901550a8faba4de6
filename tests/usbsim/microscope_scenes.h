// The frames of the slide and focus scenes (README.md) as an emulated
// camera streams them; the pictures and placements themselves are in
// usbsim.h.
#ifndef ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H
#define ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "scene.h"
#include "usbsim.h"

namespace zecam::usbsim {

// The pictures of one device's "slide" or "focus" scene, drawn once for
// each window and kept.  Drawing a window takes the generator seconds, far
// longer than a frame: once the host streams one of the model's
// resolutions, the others are drawn ahead on a thread of their own (at
// the lowest priority), so that the first frame of a new resolution comes
// as soon as any frame of it does.  Thread-safe.
class SpecimenScenes {
 public:
  // `resolutions`: the model's, width and height.
  SpecimenScenes(const DeviceConfig& config, scene::SensorLayout layout,
                 std::vector<std::array<uint32_t, 2>> resolutions);
  // Stops drawing ahead after the window under way.
  ~SpecimenScenes();
  SpecimenScenes(const SpecimenScenes&) = delete;
  SpecimenScenes& operator=(const SpecimenScenes&) = delete;

  // The frames of a `width` x `height` window with `bits` per sample.  Its
  // pictures are drawn now unless they were drawn ahead (or are being
  // drawn: then they are waited for).
  std::unique_ptr<scene::SceneFrames> Frames(uint32_t width, uint32_t height, uint32_t bits);
  // Whether the window's pictures are drawn (being drawn is not drawn).
  bool Drawn(uint32_t width, uint32_t height);

 private:
  using Window = std::pair<uint32_t, uint32_t>;
  // The levels of a window: drawn, being drawn (null), or not asked for.
  std::shared_ptr<const scene::PictureLevels> Levels(const Window& window);
  scene::PictureLevels Draw(const Window& window) const;
  void DrawAhead();

  const DeviceConfig config_;
  const scene::SensorLayout layout_;
  const std::vector<Window> resolutions_;
  std::mutex mutex_;
  std::condition_variable drawn_;
  // Every window drawn or being drawn (null while it is).
  std::map<Window, std::shared_ptr<const scene::PictureLevels>> windows_;
  bool stop_ = false;
  std::thread ahead_;
};

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H
