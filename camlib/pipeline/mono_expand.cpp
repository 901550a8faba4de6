// Grey expansion of monochrome raw frames.

#include "pipeline/mono_expand.h"

#include <cstddef>
#include <cstdint>

#include "pipeline/image_layout.h"

namespace zecam {

// Spreads each grey sample over the colour samples of its pixel, or hands the whole frame to the
// installed callback instead. The callback comes first and gets the arguments as given; the checks
// after it guard only the built-in loop.
template <typename T>
void PL_MonoExpand(const MonoExpandParams& engine, int width, int height, const T* raw, T* work) {
  if (engine.callback) {
    engine.callback(kGreyLabel, static_cast<uint32_t>(width), static_cast<uint32_t>(height), raw,
                    work, engine.work_bits, engine.callback_context);
    return;
  }
  const int channels = engine.channels;
  if (!raw || !work || width <= 0 || height <= 0) return;
  if (channels != 1 && channels != 3 && channels != 4) return;
  const size_t pitch = RowPitch<T>(width, channels);
  for (int i = 0; i < height; ++i) {
    const T* in = raw + static_cast<size_t>(i) * width;
    // Raw rows advance by `width`, work rows by the padded pitch. When not top-down, with height
    // 4, raw row 0 lands in work row 3.
    T* out = work + (engine.top_down ? i : height - 1 - i) * pitch;
    for (int x = 0; x < width; ++x, out += channels) {
      const T v = in[x];
      out[0] = v;
      if (channels >= 3) out[1] = out[2] = v;
      if (channels == 4) out[3] = 0;
    }
  }
}

template void PL_MonoExpand<uint8_t>(const MonoExpandParams&, int, int, const uint8_t*, uint8_t*);
template void PL_MonoExpand<uint16_t>(const MonoExpandParams&, int, int, const uint16_t*,
                                      uint16_t*);

}  // namespace zecam
