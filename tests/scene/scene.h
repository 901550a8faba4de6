// The synthetic scene the emulated cameras deliver.
//
// Both emulators (the USB bus of tests/usbsim and the network cameras of
// tests/gigesim) show the same picture, so a test of either checks pixels
// against the same formula.
//
// Each frame shows eight vertical colour bars over its top two thirds and a
// grey ramp below, drifting horizontally back and forth by a few pixels per
// frame, sampled through the sensor's colour filter (or as luminance on
// monochrome sensors).  Its distinct rows are computed once per window and
// pixel format, with a margin for the drift; a frame is then a plain copy
// of the right columns of them, so streaming costs little more than
// memcpy.  Hot pixels, when set, are written over the copy at their
// places.  A sensor that responds to its exposure gets its rows converted
// through its response.
//
// A scene can also be a set of pictures (a specimen to pan over, the planes
// of a focus sweep), kept as the sensor's levels: a frame copies the window
// its placement names.
#ifndef ZECAM_TESTS_SCENE_SCENE_H
#define ZECAM_TESTS_SCENE_SCENE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// A scene's pictures as the sensor's 8-bit levels, sampled through its
// colour filter: `count` pictures of `width` x `height`, row after row.
// Drawn once for a window, shared by the frames of every pixel format.
struct PictureLevels {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t count = 0;
  std::vector<uint8_t> levels;
};

// Samples the pictures `draw` gives through the filter of `layout`.
PictureLevels SampleLevels(SensorLayout layout, uint32_t width, uint32_t height, uint32_t count,
                           const DrawPicture& draw);
// Samples one picture of R, G, B bytes in rows of `stride` bytes into
// `levels` (width x height of them).
void SampleLevels(SensorLayout layout, const uint8_t* rgb, size_t stride, uint32_t width,
                  uint32_t height, uint8_t* levels);

// The payload of every frame of one window and pixel format.
//
// The frame's rows are copied from rows of levels made ready ahead: the
// bars have four distinct rows (two regions, two filter phases), made at
// once, so a new window costs next to nothing; a scene of pictures is
// converted to the frame's samples row by row as frames first reach the
// rows (an 8-bit scene without a response is copied as it is), so that its
// first frame costs what any frame does.  A scene of pictures is not
// copied from two threads at once.
class SceneFrames {
 public:
  // The bars and the ramp.
  SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height);
  // A scene of pictures: frame f shows the window that `place(f)` names;
  // every placement keeps the window inside its picture.
  SceneFrames(uint32_t bits, uint32_t width, uint32_t height,
              std::shared_ptr<const PictureLevels> pictures,
              std::function<Placement(uint64_t)> place);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits() const { return bits_; }
  uint64_t payload_bytes() const { return uint64_t{row_bytes_} * height_; }

  // Makes the frames from now on show a sensor's answer to its exposure:
  // each sample replaced by the entry of its 8-bit scene level in
  // `response` (256 entries); null: the scene as it is.  Only rows a frame
  // copies are converted again, when the table changes.
  void SetResponse(const uint16_t* response);

  // Makes the pixels at `positions` ([x, y] of the frame; those outside it
  // are left out) hot: they read the largest sample in every frame.
  void SetHotPixels(const std::vector<std::array<uint32_t, 2>>& positions);

  // Copies `length` payload bytes of frame `frame` starting at `offset`.
  void Copy(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const;

 private:
  void CopyScene(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const;
  // The row of levels frame row `y` of a frame placed at `at` shows.
  uint64_t LevelRow(const Placement& at, uint64_t y) const;
  // The samples of level row `row`, converted when the table changed since.
  const uint8_t* SampleRow(uint64_t row) const;
  void UseTable(const uint16_t* table);

  uint32_t width_, height_, bits_;
  uint32_t bytes_per_sample_;
  uint32_t row_bytes_;  // of a frame
  std::shared_ptr<const PictureLevels> pictures_;
  // Where frames lie in the pictures; unset: the drifting bars, whose
  // single picture holds their four rows.
  std::function<Placement(uint64_t)> place_;
  // Samples are the levels as they are (8 bits, no response), or the
  // entries of `table_`, converted into `samples_` a row at a time: a row
  // is current when its stamp is the table's.
  bool converted_ = false;
  std::array<uint16_t, 256> table_{};
  bool responding_ = false;
  uint32_t stamp_ = 1;
  mutable std::unique_ptr<uint8_t[]> samples_;
  mutable std::vector<uint32_t> row_stamps_;
  // Payload offsets of the hot pixels, ascending.
  std::vector<uint64_t> hot_;
};

}  // namespace zecam::scene

#endif  // ZECAM_TESTS_SCENE_SCENE_H
