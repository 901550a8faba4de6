// Per-sample table application on the work image.

#include "pipeline/tone_apply.h"

#include <cstdint>

#include "pipeline/image_layout.h"

namespace zecam {

namespace {

// Replaces image samples in place by their entries in ready-made tables. Each entry point returns
// with the image untouched when the shape is invalid or a table it needs is null, and otherwise
// walks the pixels through ForEachPixel. Samples index the tables without a range check, so a
// table needs an entry for every value the image can hold.
bool ShapeValid(const void* image, int width, int height, int channels) {
  return image && width > 0 && height > 0 && (channels == 1 || channels == 3 || channels == 4);
}

// Calls visit(pixel) for every pixel of the image.
template <typename T, typename Visit>
void ForEachPixel(T* image, int width, int height, int channels, Visit visit) {
  // Counted in samples, since it is added to a T pointer. Each row starts afresh from it, so the
  // padding is neither read nor written.
  const size_t pitch = RowPitch<T>(width, channels);
  for (int y = 0; y < height; ++y) {
    T* px = image + y * pitch;
    for (int x = 0; x < width; ++x, px += channels) visit(px);
  }
}

// Every pixel's first sample through `table`, copied into the other two.
template <typename T>
void GreyThroughTable(const T* table, int width, int height, T* image, int channels) {
  if (channels == 1) {
    ForEachPixel(image, width, height, 1, [table](T* px) { px[0] = table[px[0]]; });
  } else {
    // The look-up is done before the first of the three stores, so overwriting px[0] cannot
    // disturb its own index.
    ForEachPixel(image, width, height, channels,
                 [table](T* px) { px[0] = px[1] = px[2] = table[px[0]]; });
  }
}

}  // namespace

template <typename T>
void PL_ApplyMonoLut(const T* tone_lut, int width, int height, T* image, int channels) {
  if (!tone_lut || !ShapeValid(image, width, height, channels)) return;
  GreyThroughTable(tone_lut, width, height, image, channels);
}

template <typename T>
void PL_ApplyLevelRange(bool grey, const T* grey_table, const T* const sample_tables[3], int width,
                        int height, T* image, int channels) {
  if (!ShapeValid(image, width, height, channels)) return;
  if (grey || channels == 1) {
    // On this path sample_tables is not looked at and may be null.
    if (grey_table) GreyThroughTable(grey_table, width, height, image, channels);
    return;
  }
  if (!sample_tables || !sample_tables[0] || !sample_tables[1] || !sample_tables[2]) return;
  const T* t0 = sample_tables[0];
  const T* t1 = sample_tables[1];
  const T* t2 = sample_tables[2];
  ForEachPixel(image, width, height, channels, [t0, t1, t2](T* px) {
    px[0] = t0[px[0]];
    px[1] = t1[px[1]];
    px[2] = t2[px[2]];
  });
}

template <typename T>
void PL_ApplyCurve(const T* table, int width, int height, T* image, int channels) {
  if (!table || !ShapeValid(image, width, height, channels)) return;
  // One-sample images must be finished here: PL_ApplyLevelRange would send them down its grey
  // path, where the null grey table passed below means that nothing is done.
  if (channels == 1) {
    ForEachPixel(image, width, height, 1, [table](T* px) { px[0] = table[px[0]]; });
    return;
  }
  const T* const tables[3] = {table, table, table};
  PL_ApplyLevelRange<T>(false, nullptr, tables, width, height, image, channels);
}

// The template bodies are visible in this file alone, so other files can link only against the
// sample types instantiated here.
template void PL_ApplyMonoLut<uint8_t>(const uint8_t*, int, int, uint8_t*, int);
template void PL_ApplyMonoLut<uint16_t>(const uint16_t*, int, int, uint16_t*, int);
template void PL_ApplyLevelRange<uint8_t>(bool, const uint8_t*, const uint8_t* const*, int, int,
                                          uint8_t*, int);
template void PL_ApplyLevelRange<uint16_t>(bool, const uint16_t*, const uint16_t* const*, int, int,
                                           uint16_t*, int);
template void PL_ApplyCurve<uint8_t>(const uint8_t*, int, int, uint8_t*, int);
template void PL_ApplyCurve<uint16_t>(const uint16_t*, int, int, uint16_t*, int);

}  // namespace zecam
