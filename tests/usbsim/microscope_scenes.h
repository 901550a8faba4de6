// The frames of the slide and focus scenes (README.md) for one window, as
// the emulated camera streams them; the pictures and placements themselves
// are in usbsim.h.
#ifndef ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H
#define ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H

#include <cstdint>
#include <memory>

#include "scene.h"
#include "usbsim.h"

namespace zecam::usbsim {

// The frames of the device's "slide" or "focus" scene (`config.scene` is
// one of them) for a window of `width` x `height` with `bits` per sample.
// Drawing the pictures takes a moment: it is done once per window.
std::unique_ptr<scene::SceneFrames> MakeSpecimenScene(const DeviceConfig& config,
                                                      scene::SensorLayout layout, uint32_t bits,
                                                      uint32_t width, uint32_t height);

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_MICROSCOPE_SCENES_H
