// Radial vignetting correction.

#include "pipeline/vignet.h"

#include "pipeline/image_layout.h"

namespace zecam {

namespace {

// Not-a-number (from a gain a caller's table made infinite) counts as 0:
// only finite values in range are converted.
template <typename T>
T ClampSample(double v, double max_value) {
  if (v > max_value) return static_cast<T>(max_value);
  // A not-a-number fails the comparison above as well as this one, so it ends here as 0; plus
  // infinity has already become max_value.
  if (!(v >= 0)) return 0;
  return static_cast<T>(v);
}

struct Corrected {
  double r, g, b;
};

// At f = 1 the weights nearly cancel the constants, leaving each sample almost as it was; the
// constants carry the colour differences, which f does not scale.
Corrected Correct(double f, double r, double g, double b) {
  const double wr = 0.29901792 * f;
  const double wg = 0.58697404 * f;
  const double wb = 0.11399476 * f;
  const double offset = 18.6304 * f;
  return {(wr + 0.70096) * r + (wg - 0.58701) * g + (wb - 0.11395) * b + offset - 18.634,
          (wr - 0.299) * r + (wg + 0.41304) * g + (wb - 0.11403) * b + offset - 18.639,
          (wr - 0.29895) * r + (wg - 0.58701) * g + (wb + 0.88595) * b + offset - 18.635};
}

}  // namespace

template <typename T>
void PL_ApplyVignet(T* image, int width, int height, const int32_t* index, const double* gain,
                    int work_bits, int channels, bool bgr) {
  if (!image || !index || !gain || width <= 0 || height <= 0) return;
  if (channels != 1 && channels != 3 && channels != 4) return;
  const double max_value = SampleMax<T>(work_bits);
  const size_t pitch = RowPitch<T>(width, channels);
  const int red = bgr ? 2 : 0;
  const int blue = 2 - red;
  for (int y = 0; y < height; ++y) {
    T* px = image + y * pitch;
    // The index rows are packed at width entries, unlike the image rows, which step by pitch. Its
    // entries must be valid positions in gain.
    const int32_t* row_index = index + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, px += channels) {
      const double f = gain[row_index[x]];
      if (channels == 1) {
        // With equal inputs the green row stands for all three: sample 100 at f = 2 gives about
        // 218.62, stored as 218.
        px[0] = ClampSample<T>(Correct(f, px[0], px[0], px[0]).g, max_value);
        continue;
      }
      // Each result needs all three old samples, so none is overwritten before this call.
      const Corrected c = Correct(f, px[red], px[1], px[blue]);
      px[red] = ClampSample<T>(c.r, max_value);
      px[1] = ClampSample<T>(c.g, max_value);
      px[blue] = ClampSample<T>(c.b, max_value);
    }
  }
}

// The template body is visible only here, so another sample type needs its own instantiation.
template void PL_ApplyVignet<uint8_t>(uint8_t*, int, int, const int32_t*, const double*, int, int,
                                      bool);
template void PL_ApplyVignet<uint16_t>(uint16_t*, int, int, const int32_t*, const double*, int, int,
                                       bool);

}  // namespace zecam
