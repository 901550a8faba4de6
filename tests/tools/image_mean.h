/*
 * The brightness the tool programs compare: the mean of (R + 2G + B) / 4
 * over the centre window (40 % to 60 % of width and height) of an RGB24
 * image whose rows are padded to 4 bytes.
 */
#ifndef ZECAM_TESTS_TOOLS_IMAGE_MEAN_H
#define ZECAM_TESTS_TOOLS_IMAGE_MEAN_H

#include <stddef.h>
#include <stdint.h>

static inline double CentreMean(const uint8_t* image, uint32_t w, uint32_t h) {
  const size_t stride = ((size_t)w * 24 + 31) / 32 * 4;
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = h * 2 / 5; y < h * 3 / 5; ++y) {
    const uint8_t* row = image + (size_t)y * stride;
    for (uint32_t x = w * 2 / 5; x < w * 3 / 5; ++x) {
      const uint8_t* px = row + 3 * (size_t)x;
      sum += (px[0] + 2.0 * px[1] + px[2]) / 4;
      ++n;
    }
  }
  return n ? sum / n : 0;
}

#endif /* ZECAM_TESTS_TOOLS_IMAGE_MEAN_H */
