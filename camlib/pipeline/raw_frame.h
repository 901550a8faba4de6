// One raw frame on its way from the device to the engine.
//
// The grab thread fills a `RawFrame` (the device reads the pixel data and
// its trailer into `data`; the controller records the device's regions of
// interest and the pixel format the frame was read in) and hands it to the
// fill thread, which crops, bins and processes it.
#ifndef ZECAM_PIPELINE_RAW_FRAME_H
#define ZECAM_PIPELINE_RAW_FRAME_H

#include <cstddef>
#include <cstdint>

#include "api/rect.h"

namespace zecam {

struct RawFrame {
  uint8_t* data = nullptr;  // pixel data followed by the trailer; not owned
  size_t capacity = 0;      // bytes available at `data`
  size_t size = 0;          // bytes the device placed
  uint32_t sequence = 0;    // from the trailer, when it carries one
  uint64_t timestamp = 0;   // from the trailer, when it carries one
  uint32_t flags = 0;       // frame flags of the trailer
  // Further items a network camera's trailer carries (flag bits 2 to 5):
  // the 32-bit items of keys 2 and 5 and the 16-bit items of keys 3 and 4.
  uint32_t trailer_word[2] = {0, 0};
  int16_t trailer_half[2] = {0, 0};
  // The device's two regions of interest at grab time and whether each one
  // is smaller than the frame (the second is active only with the first).
  Rect roi[2];
  uint8_t roi_active[2] = {0, 0};
  uint8_t pixel_format = 0;
  // The exposure time (microseconds) and analog gain (percent) the frame was
  // taken with, and on devices that measure it themselves the frame's
  // brightness (0 to 255): the plain average and the value for the AE
  // percent.  0 where the device reader does not know them (USB cameras).
  uint32_t expo_time = 0;
  uint16_t expo_gain = 0;
  int32_t brightness = 0;
  int32_t brightness_percent = 0;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_RAW_FRAME_H
