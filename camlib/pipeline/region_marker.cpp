// The region marker: mapping the rectangle into the frame and complementing
// its pixels.

#include "pipeline/region_marker.h"

#include <algorithm>
#include <cstddef>

#include "api/clamp.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_engine_settings.h"

namespace zecam {

Rect MarkerRectInFrame(const Rect& rect, const Rect* roi, int bin, int width, int height) {
  Rect r = rect;
  int32_t limit_w = INT32_MAX, limit_h = INT32_MAX;
  // The region's edges are in full-size pixels as well, so the shift and the clip to its size come
  // before binning.
  if (roi) {
    r = Rect{r.left - roi->left, r.top - roi->top, r.right - roi->left, r.bottom - roi->top};
    limit_w = roi->Width();
    limit_h = roi->Height();
  }
  // Edges inside the (unbinned) frame first, so that binning never sees a
  // negative coordinate.
  r = Rect{Clamp(r.left, 0, limit_w), Clamp(r.top, 0, limit_h), Clamp(r.right, 0, limit_w),
           Clamp(r.bottom, 0, limit_h)};
  r = Rect{BinnedSize(r.left, bin), BinnedSize(r.top, bin), BinnedSize(r.right, bin),
           BinnedSize(r.bottom, bin)};
  // Without a region of interest the first clip had no upper bound, so this one keeps the right
  // and bottom edges inside the frame.
  r = Rect{std::min(r.left, width), std::min(r.top, height), std::min(r.right, width),
           std::min(r.bottom, height)};
  // Clipping collapses a rectangle lying wholly outside to equal edges, which this test turns into
  // the empty one.
  if (r.left >= r.right || r.top >= r.bottom) return Rect{};
  return r;
}

template <typename T>
void ComplementRect(T* image, int width, int height, int channels, const Rect& rect, T max) {
  // A rectangle leaving the image is refused whole, not clipped, so callers must clip it first.
  if (!image || rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) return;
  const size_t pitch = RowPitch<T>(width, channels);
  const int samples = std::min(channels, 3);
  for (int y = rect.top; y < rect.bottom; ++y) {
    // Rows are stored bottom up: with height 480, y = 0 is buffer row 479.
    T* px = image + static_cast<size_t>(height - 1 - y) * pitch +
            static_cast<size_t>(rect.left) * channels;
    // With `max` 255 a sample of 200 becomes 55, and a second pass would restore it.
    for (int x = rect.left; x < rect.right; ++x, px += channels)
      for (int k = 0; k < samples; ++k) px[k] = static_cast<T>(px[k] ^ max);
  }
}

template <typename T>
void PL_MarkAuxRect(PlEngine<T>& e, const PlFrame<T>& f) {
  ++e.auxRectFrameCount;
  // The count is raised first, so counts 1, 5 and 9 stay unmarked.
  if (e.auxRectFrameCount % 4 == 1) return;
  const Rect r = MarkerRectInFrame(PL_RegionNow(e, kPlRegionAe), f.roi, f.bin, f.width, f.height);
  if (r.IsEmpty()) return;
  ComplementRect(f.work, f.width, f.height, e.outChannels, r, static_cast<T>(e.MaxSample()));
}

#define ZECAM_INSTANTIATE_MARKER(T)                                   \
  template void ComplementRect<T>(T*, int, int, int, const Rect&, T); \
  template void PL_MarkAuxRect<T>(PlEngine<T>&, const PlFrame<T>&);
ZECAM_INSTANTIATE_MARKER(uint8_t)
ZECAM_INSTANTIATE_MARKER(uint16_t)
#undef ZECAM_INSTANTIATE_MARKER

}  // namespace zecam
