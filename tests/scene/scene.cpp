// The scene formula and the rows of levels frames are copied from.

#include "scene.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zecam::scene {
namespace {

// Computes a moving test picture and serves byte ranges of its frames. A frame's drift or
// placement picks a column offset, its rows map to stored rows of 8-bit levels, and those are
// copied directly or through a 256-entry table into a cache. A stamp per cached row, compared with
// the table's stamp, tells whether it must be converted again. Hot pixels go over the finished
// copy, so neither the levels nor the cache hold them.
constexpr uint8_t kOn = 200, kOff = 16;

// Bars in order: white, yellow, cyan, green, magenta, red, blue, black.
void BarColour(uint32_t bar, uint8_t rgb[3]) {
  rgb[0] = (bar == 0 || bar == 1 || bar == 4 || bar == 5) ? kOn : kOff;
  rgb[1] = bar < 4 ? kOn : kOff;
  rgb[2] = bar % 2 == 0 ? kOn : kOff;
}

// The colour at scene column `sx` (frame column plus drift).
void ColourAt(uint32_t sx, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
  if (y < h - h / 3) {
    // The modulo wraps columns the drift pushes past the window: with w = 640 a bar is 80 wide,
    // and sx = 650 gives bar 8, which becomes bar 0.
    BarColour((uint64_t{sx} * 8 / std::max<uint32_t>(w, 1)) % 8, rgb);
    return;
  }
  // Dividing by the width plus the largest drift keeps the ramp from saturating: the last column
  // reached, w + 63, still gives at most 255.
  const uint64_t level = uint64_t{sx} * 256 / (uint64_t{w} + kMaxSceneShift);
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(std::min<uint64_t>(level, 255));
}

uint8_t Level(SensorLayout layout, const uint8_t rgb[3], uint32_t x, uint32_t y) {
  // The weights add up to 256, so grey keeps its level: 200 in all three channels gives 200.
  if (layout != SensorLayout::kRGGB)
    return static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8);
  if (y % 2 == 0) return x % 2 == 0 ? rgb[0] : rgb[1];
  return x % 2 == 0 ? rgb[1] : rgb[2];
}

uint16_t Widen(uint8_t level, uint32_t bits) {
  // At 12 bits level 200 becomes 3200 and 255 becomes 4080, which stays below the 4095 of a hot
  // pixel.
  return bits <= 8 ? level : static_cast<uint16_t>(level << (bits - 8));
}

}  // namespace

uint32_t SceneShift(uint64_t frame) {
  const uint32_t half = kMaxSceneShift / 2;
  const uint32_t phase = static_cast<uint32_t>(frame % kMaxSceneShift);
  // A triangle wave over 64 frames: phases 0, 31, 32, 33 and 63 give 0, 62, 64, 62 and 2. Doubling
  // keeps the shift even.
  return 2 * (phase < half ? phase : kMaxSceneShift - phase);
}

void SceneColour(uint64_t frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
  ColourAt(x + SceneShift(frame), y, w, h, rgb);
}

uint16_t SceneSample(SensorLayout layout, uint32_t bits, uint64_t frame, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h) {
  uint8_t rgb[3];
  SceneColour(frame, x, y, w, h, rgb);
  return Widen(Level(layout, rgb, x, y), bits);
}

PictureLevels SampleLevels(SensorLayout layout, uint32_t width, uint32_t height, uint32_t count,
                           const DrawPicture& draw) {
  PictureLevels out;
  out.width = width;
  out.height = height;
  out.count = count;
  const size_t picture = size_t{width} * height;
  out.levels.resize(picture * count);
  for (uint32_t index = 0; index < count; ++index) {
    // One picture at a time: only the levels of every picture are kept.
    const std::vector<uint8_t> rgb = draw(index);
    SampleLevels(layout, rgb.data(), size_t{3} * width, width, height,
                 out.levels.data() + picture * index);
  }
  return out;
}

void SampleLevels(SensorLayout layout, const uint8_t* rgb, size_t stride, uint32_t width,
                  uint32_t height, uint8_t* levels) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = rgb + stride * y;
    for (uint32_t x = 0; x < width; ++x, in += 3) *levels++ = Level(layout, in, x, y);
  }
}

SceneFrames::SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height)
    : width_(width),
      height_(height),
      bits_(bits),
      bytes_per_sample_(bits > 8 ? 2 : 1),
      row_bytes_(width * bytes_per_sample_) {
  // Rows of one region and colour-filter phase are identical: the picture
  // holds each kind once (LevelRow picks it).
  auto bars = std::make_shared<PictureLevels>();
  // The margin lets a row be copied from any start column up to 64 without running past its end.
  bars->width = width + kMaxSceneShift;
  bars->height = 4;
  bars->count = 1;
  bars->levels.resize(size_t{bars->width} * bars->height);
  // Kinds 0 and 1 are bar rows, 2 and 3 ramp rows, the numbering LevelRow returns. The ramp may
  // begin on an odd row, but its three channels are equal, so the filter phase does not alter its
  // levels.
  for (uint32_t kind = 0; kind < 4; ++kind) {
    // A row of the region (kind / 2) and the filter phase (kind % 2).
    const uint32_t y = (kind < 2 ? 0 : height - height / 3) + kind % 2;
    uint8_t* row = &bars->levels[size_t{kind} * bars->width];
    for (uint32_t sx = 0; sx < bars->width; ++sx) {
      uint8_t rgb[3];
      ColourAt(sx, y, width, height, rgb);
      // The drift is even, so the filter colour follows the scene column.
      row[sx] = Level(layout, rgb, sx, y);
    }
  }
  pictures_ = std::move(bars);
  // So few rows are converted at once.
  UseTable(nullptr);
  // With the four rows converted here, Copy finds their stamps current and only reads them.
  for (uint64_t row = 0; row < 4; ++row) SampleRow(row);
}

// `place` must be callable, since an empty one selects the bars' row mapping, and `pictures` must
// not be null.
SceneFrames::SceneFrames(uint32_t bits, uint32_t width, uint32_t height,
                         std::shared_ptr<const PictureLevels> pictures,
                         std::function<Placement(uint64_t)> place)
    : width_(width),
      height_(height),
      bits_(bits),
      bytes_per_sample_(bits > 8 ? 2 : 1),
      row_bytes_(width * bytes_per_sample_),
      pictures_(std::move(pictures)),
      place_(std::move(place)) {
  UseTable(nullptr);
}

// Needs `pictures_` set, as the cache is sized from it. The table is copied, so the caller's array
// need not outlive the call.
void SceneFrames::UseTable(const uint16_t* table) {
  responding_ = table != nullptr;
  converted_ = responding_ || bits_ > 8;
  if (converted_ && !samples_) {
    const uint64_t rows = uint64_t{pictures_->height} * pictures_->count;
    // Not cleared: a row is written whole before it is read.
    samples_.reset(new uint8_t[rows * pictures_->width * bytes_per_sample_]);
    row_stamps_.assign(rows, 0);
  }
  std::array<uint16_t, 256> next{};
  for (uint32_t level = 0; level < 256; ++level)
    next[level] = table ? table[level] : Widen(static_cast<uint8_t>(level), bits_);
  // An equal table keeps the stamp, so rows already converted stay current.
  if (next == table_) return;
  table_ = next;
  ++stamp_;
}

void SceneFrames::SetResponse(const uint16_t* response) {
  // Without a response in force the plain table is already loaded.
  if (!response && !responding_) return;
  UseTable(response);
  // The bars' few rows are converted at once.
  if (!place_ && converted_)
    for (uint64_t row = 0; row < 4; ++row) SampleRow(row);
}

uint64_t SceneFrames::LevelRow(const Placement& at, uint64_t y) const {
  if (!place_) return (y < height_ - height_ / 3 ? 0 : 2) + y % 2;
  // Pictures lie one after another: picture 2 of height 100, corner y = 10 and frame row 5 give
  // row 215.
  return uint64_t{at.picture} * pictures_->height + at.y + y;
}

const uint8_t* SceneFrames::SampleRow(uint64_t row) const {
  const uint32_t n = pictures_->width;
  const uint8_t* levels = &pictures_->levels[row * n];
  if (!converted_) return levels;
  uint8_t* out = &samples_[row * n * bytes_per_sample_];
  // Stamps start at 0 and the table's at 1 and rising, so a row not yet written is not taken for
  // current.
  if (row_stamps_[row] == stamp_) return out;
  if (bytes_per_sample_ == 1) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(table_[levels[i]]);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t sample = table_[levels[i]];
      out[2 * i] = static_cast<uint8_t>(sample);
      out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
  }
  row_stamps_[row] = stamp_;
  return out;
}

void SceneFrames::SetHotPixels(const std::vector<std::array<uint32_t, 2>>& positions) {
  hot_.clear();
  for (const auto& [x, y] : positions)
    if (x < width_ && y < height_)
      hot_.push_back(uint64_t{y} * row_bytes_ + uint64_t{x} * bytes_per_sample_);
  // Copy finds its first hot pixel by binary search, which needs ascending offsets.
  std::sort(hot_.begin(), hot_.end());
}

void SceneFrames::Copy(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const {
  CopyScene(frame, offset, dst, length);
  // The bytes of hot pixels in this piece get the largest sample,
  // little-endian; a sample may straddle two pieces.
  const uint16_t max = bits_ > 8 ? static_cast<uint16_t>((1u << bits_) - 1) : 255;
  const uint64_t end = offset + length;
  // Steps back by one byte less than a sample, to catch one that began before the piece: with
  // 2-byte samples and offset 1281 the search starts at 1280, whose high byte is at 1281.
  const uint64_t first = offset >= bytes_per_sample_ ? offset - bytes_per_sample_ + 1 : 0;
  for (auto it = std::lower_bound(hot_.begin(), hot_.end(), first);
       it != hot_.end() && *it < end; ++it)
    for (uint32_t k = 0; k < bytes_per_sample_; ++k)
      if (*it + k >= offset && *it + k < end)
        dst[*it + k - offset] = static_cast<uint8_t>(max >> (8 * k));
}

void SceneFrames::CopyScene(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const {
  // Asked anew for each piece, so `place_` must give the same answer for a frame every time or its
  // pieces will not fit together.
  const Placement at = place_ ? place_(frame) : Placement{0, SceneShift(frame), 0};
  const uint64_t from = uint64_t{at.x} * bytes_per_sample_;
  while (length > 0) {
    const uint64_t y = offset / row_bytes_;
    const uint64_t col = offset % row_bytes_;
    // Stops at the end of the frame row, because stored rows can be wider than the window. With
    // 640-byte rows, offset 1000 and length 500 copy 280 bytes from row 1, then 220 from row 2.
    const size_t run = static_cast<size_t>(std::min<uint64_t>(length, row_bytes_ - col));
    std::memcpy(dst, SampleRow(LevelRow(at, y)) + from + col, run);
    dst += run;
    offset += run;
    length -= run;
  }
}

}  // namespace zecam::scene
