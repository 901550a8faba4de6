// The scene formula and the master image it is sampled into.

#include "scene.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zecam::scene {
namespace {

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
    BarColour((uint64_t{sx} * 8 / std::max<uint32_t>(w, 1)) % 8, rgb);
    return;
  }
  const uint64_t level = uint64_t{sx} * 256 / (uint64_t{w} + kMaxSceneShift);
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(std::min<uint64_t>(level, 255));
}

uint8_t Level(SensorLayout layout, const uint8_t rgb[3], uint32_t x, uint32_t y) {
  if (layout != SensorLayout::kRGGB)
    return static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8);
  if (y % 2 == 0) return x % 2 == 0 ? rgb[0] : rgb[1];
  return x % 2 == 0 ? rgb[1] : rgb[2];
}

uint16_t Widen(uint8_t level, uint32_t bits) {
  return bits <= 8 ? level : static_cast<uint16_t>(level << (bits - 8));
}

}  // namespace

uint32_t SceneShift(uint64_t frame) {
  const uint32_t half = kMaxSceneShift / 2;
  const uint32_t phase = static_cast<uint32_t>(frame % kMaxSceneShift);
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

SceneFrames::SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height)
    : width_(width),
      height_(height),
      bits_(bits),
      bytes_per_sample_(bits > 8 ? 2 : 1),
      row_bytes_(width * bytes_per_sample_),
      master_row_bytes_((width + kMaxSceneShift) * bytes_per_sample_),
      master_rows_(height),
      master_(uint64_t{master_row_bytes_} * height) {
  // Rows of one region and colour-filter phase are identical: compute each
  // kind once and copy it.
  std::vector<uint8_t> row(master_row_bytes_);
  int64_t last_kind = -1;
  for (uint32_t y = 0; y < height; ++y) {
    const int64_t kind = (y < height - height / 3 ? 0 : 2) + y % 2;
    if (kind != last_kind) {
      for (uint32_t sx = 0; sx < width + kMaxSceneShift; ++sx) {
        uint8_t rgb[3];
        ColourAt(sx, y, width, height, rgb);
        // The drift is even, so the filter colour follows the scene column.
        const uint16_t sample = Widen(Level(layout, rgb, sx, y), bits);
        if (bytes_per_sample_ == 1) {
          row[sx] = static_cast<uint8_t>(sample);
        } else {
          row[2 * sx] = static_cast<uint8_t>(sample);
          row[2 * sx + 1] = static_cast<uint8_t>(sample >> 8);
        }
      }
      last_kind = kind;
    }
    std::memcpy(&master_[uint64_t{y} * master_row_bytes_], row.data(), master_row_bytes_);
  }
}

SceneFrames::SceneFrames(SensorLayout layout, uint32_t bits, uint32_t width, uint32_t height,
                         uint32_t picture_width, uint32_t picture_height, uint32_t count,
                         const DrawPicture& draw, std::function<Placement(uint64_t)> place)
    : width_(width),
      height_(height),
      bits_(bits),
      bytes_per_sample_(bits > 8 ? 2 : 1),
      row_bytes_(width * bytes_per_sample_),
      master_row_bytes_(picture_width * bytes_per_sample_),
      master_rows_(picture_height),
      master_(uint64_t{master_row_bytes_} * picture_height * count),
      place_(std::move(place)) {
  uint8_t* out = master_.data();
  for (uint32_t index = 0; index < count; ++index) {
    // One picture at a time: only the samples of every picture are kept.
    const std::vector<uint8_t> picture = draw(index);
    const uint8_t* rgb = picture.data();
    for (uint32_t y = 0; y < picture_height; ++y) {
      for (uint32_t x = 0; x < picture_width; ++x, rgb += 3) {
        const uint16_t sample = Widen(Level(layout, rgb, x, y), bits);
        *out++ = static_cast<uint8_t>(sample);
        if (bytes_per_sample_ == 2) *out++ = static_cast<uint8_t>(sample >> 8);
      }
    }
  }
}

void SceneFrames::SetResponse(const uint16_t* response) {
  if (!response) {
    responding_ = false;
    return;
  }
  if (responding_ && std::equal(response_.begin(), response_.end(), response)) return;
  std::copy(response, response + response_.size(), response_.begin());
  responding_ = true;
  responded_.resize(master_.size());
  const uint32_t level_shift = bits_ > 8 ? bits_ - 8 : 0;
  if (bytes_per_sample_ == 1) {
    for (size_t i = 0; i < master_.size(); ++i)
      responded_[i] = static_cast<uint8_t>(response_[master_[i]]);
    return;
  }
  for (size_t i = 0; i + 1 < master_.size(); i += 2) {
    const uint16_t sample = static_cast<uint16_t>(master_[i] | master_[i + 1] << 8);
    const uint16_t out = response_[sample >> level_shift];
    responded_[i] = static_cast<uint8_t>(out);
    responded_[i + 1] = static_cast<uint8_t>(out >> 8);
  }
}

void SceneFrames::SetHotPixels(const std::vector<std::array<uint32_t, 2>>& positions) {
  hot_.clear();
  for (const auto& [x, y] : positions)
    if (x < width_ && y < height_)
      hot_.push_back(uint64_t{y} * row_bytes_ + uint64_t{x} * bytes_per_sample_);
  std::sort(hot_.begin(), hot_.end());
}

void SceneFrames::Copy(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const {
  CopyScene(frame, offset, dst, length);
  // The bytes of hot pixels in this piece get the largest sample,
  // little-endian; a sample may straddle two pieces.
  const uint16_t max = bits_ > 8 ? static_cast<uint16_t>((1u << bits_) - 1) : 255;
  const uint64_t end = offset + length;
  const uint64_t first = offset >= bytes_per_sample_ ? offset - bytes_per_sample_ + 1 : 0;
  for (auto it = std::lower_bound(hot_.begin(), hot_.end(), first);
       it != hot_.end() && *it < end; ++it)
    for (uint32_t k = 0; k < bytes_per_sample_; ++k)
      if (*it + k >= offset && *it + k < end)
        dst[*it + k - offset] = static_cast<uint8_t>(max >> (8 * k));
}

void SceneFrames::CopyScene(uint64_t frame, uint64_t offset, uint8_t* dst, size_t length) const {
  const std::vector<uint8_t>& image = responding_ ? responded_ : master_;
  const Placement at = place_ ? place_(frame) : Placement{0, SceneShift(frame), 0};
  const uint64_t origin = (uint64_t{at.picture} * master_rows_ + at.y) * master_row_bytes_ +
                          uint64_t{at.x} * bytes_per_sample_;
  while (length > 0) {
    const uint64_t y = offset / row_bytes_;
    const uint64_t col = offset % row_bytes_;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(length, row_bytes_ - col));
    std::memcpy(dst, &image[origin + y * master_row_bytes_ + col], run);
    dst += run;
    offset += run;
    length -= run;
  }
}

}  // namespace zecam::scene
