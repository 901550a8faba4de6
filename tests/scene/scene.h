// The synthetic scene the emulated cameras deliver.
//
// Both emulators (the USB bus of tests/usbsim and the network cameras of
// tests/gigesim) show the same picture, so a test of either checks pixels
// against the same formula.
//
// Each frame shows eight vertical colour bars over its top two thirds and a
// grey ramp below, drifting horizontally back and forth by a few pixels per
// frame, sampled through the sensor's colour filter (or as luminance on
// monochrome sensors).  The image is computed once per window and pixel
// format, with a margin for the drift; a frame is then a plain copy of the
// right columns, so streaming costs little more than memcpy.  Hot pixels,
// when set, are written over the copy at their places.  A sensor that
// responds to its exposure has its own master image, made again when the
// exposure changes.
//
// A scene can also be a set of pictures (a specimen to pan over, the planes
// of a focus sweep): the master image then holds every picture, and a frame
// copies the window its placement names.
#ifndef ZECAM_TESTS_SCENE_SCENE_H
#define ZECAM_TESTS_SCENE_SCENE_H

#include <cstddef>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zecam::scene {

// The colour filter of a sensor.
enum class SensorLayout : uint8_t {
  kNone,  // no sensor (a filter wheel)
  kMono,
  kRGGB,  // colour, red at (0, 0)
};

// Largest drift in pixels; the drift is always even, so the colour filter
// phase of a pixel never changes.
constexpr uint32_t kMaxSceneShift = 64;

// The 8-bit colour of scene point (x, y) of frame `frame` for a window of
// width `w` and height `h`; out: red, green, blue.
void SceneColour(uint64_t frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]);
// Horizontal scene shift of a frame in pixels.
uint32_t SceneShift(uint64_t frame);

// The raw sample of pixel (x, y) of a frame: 8-bit samples when `bits` is 8,
// else the 8-bit level shifted up to `bits` (stored as 16-bit little-endian).
uint16_t SceneSample(SensorLayout layout, uint32_t bits, uint64_t frame, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h);

// Where a frame's window lies in a scene of pictures: the picture it shows
// and its top-left corner there.  The corner is even, so the colour filter
// phase of a scene point never changes.
struct Placement {
  uint32_t picture = 0;
  uint32_t x = 0;
  uint32_t y = 0;
};

// Draws picture `index` of a scene as R, G, B bytes, rows tight.
using DrawPicture = std::function<std::vector<uint8_t>(uint32_t index)>;

// The payload of every frame of one window and pixel format.
class SceneFrames {
 public:
  // The bars and the ramp.
  SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height);
  // A scene of `count` pictures of `picture_width` x `picture_height`,
  // each drawn once by `draw`.  Frame f shows the window that `place(f)`
  // names; every placement keeps the window inside its picture.
  SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height,
              uint32_t picture_width, uint32_t picture_height, uint32_t count,
              const DrawPicture& draw, std::function<Placement(uint64_t)> place);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits() const { return bits_; }
  uint64_t payload_bytes() const { return uint64_t{row_bytes_} * height_; }

  // Makes the frames from now on show a sensor's answer to its exposure:
  // each sample replaced by the entry of its 8-bit scene level in
  // `response` (256 entries); null: the scene as it is.  The answer is
  // computed once for the master image, again only when the table changes.
  void SetResponse(const uint16_t* response);

  // Makes the pixels at `positions` ([x, y] of the frame; those outside it
  // are left out) hot: they read the largest sample in every frame.
  void SetHotPixels(const std::vector<std::array<uint32_t, 2>>& positions);

  // Copies `length` payload bytes of frame `frame` starting at `offset`.
  void Copy(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const;

 private:
  void CopyScene(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const;

  uint32_t width_, height_, bits_;
  uint32_t bytes_per_sample_;
  uint32_t row_bytes_;         // of a frame
  uint32_t master_row_bytes_;  // of the master image: the frame plus the drift margin
  uint32_t master_rows_;       // of one picture of the master image
  std::vector<uint8_t> master_;
  // Where frames lie in the master image; unset: the drifting bars.
  std::function<Placement(uint64_t)> place_;
  // The master image with the response applied, and the response.
  std::vector<uint8_t> responded_;
  std::array<uint16_t, 256> response_{};
  bool responding_ = false;
  // Payload offsets of the hot pixels, ascending.
  std::vector<uint64_t> hot_;
};

}  // namespace zecam::scene

#endif  // ZECAM_TESTS_SCENE_SCENE_H
