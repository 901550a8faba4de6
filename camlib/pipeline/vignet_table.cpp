// Radius index and gain tables of the vignetting correction.

#include "pipeline/vignet_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "device/frame_copy.h"

namespace zecam {

int VignetRadiusCount(int width, int height) {
  const double half_w = width / 2.0, half_h = height / 2.0;
  return static_cast<int>(std::sqrt(half_h * half_h + half_w * half_w) + 0.5);
}

void BuildVignetIndex(int width, int height, std::vector<int32_t>& index) {
  if (width < 1 || height < 1) {
    index.clear();
    return;
  }
  const int32_t last = VignetRadiusCount(width, height) - 1;
  const int cx = width / 2, cy = height / 2;
  index.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The radius of |dx| = a on one row, a = 0..cx (the widest |dx|): the
  // integer square root of a^2 + dy^2, grown one step of a at a time.
  std::vector<int32_t> by_dx(static_cast<size_t>(cx) + 1), row(static_cast<size_t>(width));
  const size_t row_bytes = sizeof(int32_t) * static_cast<size_t>(width);
  // Rows as far below the centre as others are above it are the same:
  // each is made once in `row` and streamed to both places, past the
  // caches, which the table is far larger than.
  for (int y = 0; y <= cy; ++y) {
    const int64_t dy = cy - y;
    int64_t d = dy * dy;
    int64_t r = dy;
    for (int64_t a = 0; a <= cx; ++a) {
      if (a > 0) d += 2 * a - 1;
      while ((r + 1) * (r + 1) <= d) ++r;
      by_dx[static_cast<size_t>(a)] = static_cast<int32_t>(std::min<int64_t>(r, last));
    }
    // row[x] = by_dx[|cx - x|]: backwards up to the centre, then forwards.
    std::reverse_copy(by_dx.begin() + 1, by_dx.end(), row.begin());
    std::copy(by_dx.begin(), by_dx.begin() + (width - cx), row.begin() + cx);
    const auto put = [&](int at) {
      StreamCopy(reinterpret_cast<uint8_t*>(index.data() + static_cast<size_t>(at) * width),
                 reinterpret_cast<const uint8_t*>(row.data()), row_bytes);
    };
    put(y);
    const int mirror = 2 * cy - y;
    if (mirror != y && mirror < height) put(mirror);
  }
}

void BuildVignetGain(double amount, double mid_point, int count, std::vector<double>& gain) {
  constexpr double kLeastFactor = 1e-6;
  gain.resize(static_cast<size_t>(std::max(count, 0)));
  const double n = count;
  for (int i = 0; i < count; ++i) {
    const double t = std::max(0.0, i - mid_point * n);
    double w = std::pow(std::cos(amount * t / n), 4.0);
    // Large amounts reach a zero of the cosine: the correction would be
    // infinite.  The factor is bounded instead.
    if (!(w >= kLeastFactor)) w = kLeastFactor;
    gain[static_cast<size_t>(i)] = amount >= 0 ? 1 / w : w;
  }
}

void PL_BuildVignetTable(int width, int height, double amount, double mid_point,
                         std::vector<int32_t>& index, std::vector<double>& gain) {
  BuildVignetIndex(width, height, index);
  if (index.empty()) {
    gain.clear();
    return;
  }
  BuildVignetGain(amount, mid_point, VignetRadiusCount(width, height), gain);
}

}  // namespace zecam
