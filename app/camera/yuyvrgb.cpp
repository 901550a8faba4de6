// YUYV to RGB: the offset tables, the plain rows and the choice of form.
#include "camera/yuyvrgb.h"

#include <algorithm>
#include <cstddef>

#include "api/processor_features.h"

namespace {

// Floor of a whole number of millionths.
int floorMillionths(long long millionths) {
  long long q = millionths / 1000000;
  if (millionths % 1000000 != 0 && millionths < 0) --q;
  return int(q);
}

// The formula's constants as whole offsets.  Red's 1.370705 (V - 128),
// green's -(0.698001 (V - 128) + 0.337633 (U - 128)) and blue's 1.732446
// (U - 128) are whole only at U = V = 128, where they are exactly 0 (both
// factors of green, in millionths, are prime to a million); elsewhere they
// lie a millionth or more from a whole number, far beyond the doubles'
// rounding, so truncating Y plus the constant is Y plus its floor (a sum
// below 0 clamps to 0 either way).
struct YuyvTables {
  int16_t redOffset[256];         // [v]
  int16_t blueOffset[256];        // [u]
  int16_t greenOffset[256][256];  // [u][v]
  uint8_t clip[1024];             // [value + 512]

  YuyvTables() {
    for (int c = 0; c < 256; ++c) {
      redOffset[c] = int16_t(floorMillionths(1370705LL * (c - 128)));
      blueOffset[c] = int16_t(floorMillionths(1732446LL * (c - 128)));
    }
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v)
        greenOffset[u][v] =
            int16_t(floorMillionths(-(698001LL * (v - 128) + 337633LL * (u - 128))));
    for (int i = 0; i < 1024; ++i) clip[i] = uint8_t(std::clamp(i - 512, 0, 255));
  }
};

const YuyvTables& yuyvTables() {
  static const YuyvTables tables;
  return tables;
}

// Pixel pairs [first, pairs) of one row, and the row's odd last pixel.
void plainPairs(const YuyvTables& t, const uint8_t* in, uint8_t* out, int first, int width) {
  const uint8_t* clip = t.clip + 512;
  const auto put = [&](int y, int u, int v, uint8_t* rgb) {
    rgb[0] = clip[y + t.redOffset[v]];
    rgb[1] = clip[y + t.greenOffset[u][v]];
    rgb[2] = clip[y + t.blueOffset[u]];
  };
  const int pairs = width / 2;
  for (int p = first; p < pairs; ++p) {
    const uint8_t* pair = in + 4 * p;
    put(pair[0], pair[1], pair[3], out + 6 * p);
    put(pair[2], pair[1], pair[3], out + 6 * p + 3);
  }
  if (width % 2) put(in[4 * pairs], in[4 * pairs + 1], 128, out + 6 * pairs);
}

}  // namespace

bool yuyvFormAvailable(YuyvForm form) {
  switch (form) {
    case YuyvForm::kPlain:
      return true;
    case YuyvForm::kAvx2:
      return zecam::ProcessorHasAvx2();
    case YuyvForm::kAvx512:
      return zecam::ProcessorHasAvx512();
  }
  return false;
}

YuyvForm fastestYuyvForm() {
  static const YuyvForm fastest = [] {
    for (YuyvForm form : {YuyvForm::kAvx512, YuyvForm::kAvx2})
      if (yuyvFormAvailable(form)) return form;
    return YuyvForm::kPlain;
  }();
  return fastest;
}

bool convertYuyvToRgb(YuyvForm form, const uint8_t* yuyv, int inStride, uint8_t* rgb, int outStride,
                      int width, int height) {
  if (!yuyvFormAvailable(form)) return false;
  const YuyvTables& t = yuyvTables();
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = yuyv + ptrdiff_t(row) * inStride;
    uint8_t* out = rgb + ptrdiff_t(row) * outStride;
    int done = 0;
    if (form == YuyvForm::kAvx2)
      done = yuyvStepsAvx2(in, out, width);
    else if (form == YuyvForm::kAvx512)
      done = yuyvStepsAvx512(in, out, width);
    plainPairs(t, in, out, done / 2, width);
  }
  return true;
}
