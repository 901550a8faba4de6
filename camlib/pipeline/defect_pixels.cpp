// Defect-pixel repair: one neighbour rule over any sample layout.

#include "pipeline/defect_pixels.h"

#include <cstddef>
#include <type_traits>

namespace zecam {
namespace {

// Repairs every listed pixel of a `width` x `height` frame (or of the
// region it holds) through `at`, which gives the reference to the value of
// pixel (x, y).
template <typename At>
void Repair(const DefectEntry* entries, uint32_t count, int width, int height, const Rect* region,
            int d, At&& at) {
  // From here on the bounds are those of the region, as the frame holds nothing else.
  if (region) {
    width = region->Width();
    height = region->Height();
  }
  if (!entries || width <= 0 || height <= 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    int x = entries[i].x, y = entries[i].y;
    if (region) {
      // The right and bottom edges are exclusive. The test uses full-frame coordinates, so it must
      // come before the shift to the region's origin.
      if (x < region->left || x >= region->right || y < region->top || y >= region->bottom)
        continue;
      x -= region->left;
      y -= region->top;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) continue;
    uint32_t value;
    // Columns are tested before rows, so a corner pixel takes its horizontal neighbour. With width
    // 10 and d = 2, x = 1 copies from x = 3 and x = 8 from x = 6.
    if (x < d) {
      // A frame too narrow to hold the neighbour leaves the pixel as it is. The right-edge case
      // needs no such test, since x is at least d by then; the rows work the same way.
      if (x + d >= width) continue;
      value = at(x + d, y);
    } else if (x >= width - d) {
      value = at(x - d, y);
    } else if (y < d) {
      if (y + d >= height) continue;
      value = at(x, y + d);
    } else if (y >= height - d) {
      value = at(x, y - d);
    } else {
      // Summed in 32 bits, as four 16-bit samples can reach 262,140; the shift drops the fraction,
      // so a sum of 403 gives 100.
      value = (uint32_t{at(x - d, y)} + at(x + d, y) + at(x, y - d) + at(x, y + d)) >> 2;
    }
    // Written in place, so a later entry that has this pixel as its neighbour reads the repaired
    // value. The order of the entries therefore affects the result.
    at(x, y) = static_cast<std::remove_reference_t<decltype(at(x, y))>>(value);
  }
}

}  // namespace

template <typename T>
void CorrectDefectSamples(const DefectEntry* entries, uint32_t count, int width, int height,
                          T* frame, const Rect* region, int distance) {
  // Rows follow each other without padding, so the region's width, when there is one, is also the
  // row step.
  const int row = region ? region->Width() : width;
  Repair(entries, count, width, height, region, distance,
         [&](int x, int y) -> T& { return frame[static_cast<size_t>(y) * row + x]; });
}

template <typename T>
void PL_CorrectDefects(PlEngine<T>& e, uint32_t count, const DefectEntry* entries, int width,
                       int height, T* frame, const Rect* region) {
  {
    // The lock covers only the reading of the flag; the repair itself runs without it.
    MutexLock lock(e.settingsLock);
    if (!(e.settings.procFlags & kProcHotPixelRepair)) return;
  }
  switch (e.pixelFormat) {
    case 0: case 1: case 2: case 3: case 4: case 9: case 10:
      CorrectDefectSamples(entries, count, width, height, frame, region,
                           e.IsMono() && !region ? 1 : 2);
      break;
    case 6: case 11:
      // The packed repair takes bytes, so the 16-bit instantiation compiles to nothing here and
      // leaves the frame unchanged.
      if constexpr (sizeof(T) == 1)
        PL_CorrectDefectsYuv(count, entries, width, height, frame, e.pixelFormat, region);
      break;
    default:
      break;
  }
}

void PL_CorrectDefectsYuv(uint32_t count, const DefectEntry* entries, int width, int height,
                          uint8_t* frame, uint8_t pixel_format, const Rect* region) {
  if (pixel_format != 6 && pixel_format != 11) return;
  const size_t row = 2 * static_cast<size_t>(region ? region->Width() : width);
  // U Y V Y: each pixel's second byte; V U Y Y: the pair's Y bytes follow
  // its two chroma bytes.
  const bool uyvy = pixel_format == 11;
  Repair(entries, count, width, height, region, 1, [&](int x, int y) -> uint8_t& {
    // For x = 2 this gives byte 5 in format 11 and byte 6 in format 6; for x = 3 both give byte 7.
    const size_t column = uyvy ? 2 * static_cast<size_t>(x) + 1
                               : 4 * static_cast<size_t>(x / 2) + 2 + (x & 1);
    return frame[static_cast<size_t>(y) * row + column];
  });
}

// The template bodies live in this source file, so a sample type not instantiated here would fail
// to link elsewhere.
template void CorrectDefectSamples<uint8_t>(const DefectEntry*, uint32_t, int, int, uint8_t*,
                                            const Rect*, int);
template void CorrectDefectSamples<uint16_t>(const DefectEntry*, uint32_t, int, int, uint16_t*,
                                             const Rect*, int);
template void PL_CorrectDefects<uint8_t>(PlEngine<uint8_t>&, uint32_t, const DefectEntry*, int,
                                         int, uint8_t*, const Rect*);
template void PL_CorrectDefects<uint16_t>(PlEngine<uint16_t>&, uint32_t, const DefectEntry*, int,
                                          int, uint16_t*, const Rect*);

}  // namespace zecam
