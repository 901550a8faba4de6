// Fuzz target: the one-shot white balance of a caller's image.  The input
// gives the geometry, the rectangle and the bits, then the samples of an
// image of exactly the stated size (repeated when the input is shorter), so
// that any read or write past the image is caught.
//
// Layout: width - 1 and height - 1 (one byte each), left, top, right and
// bottom (signed bytes, so rectangles reach past every edge), bits (a
// signed byte, so refused depths come too), then the samples.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/hresult.h"
#include "api/image_geometry.h"
#include "api/zecam.h"

namespace {

constexpr size_t kHeaderBytes = 7;
constexpr uint8_t kPadding = 0xEE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const int width = data[0] % 64 + 1;
  const int height = data[1] % 64 + 1;
  const int left = static_cast<int8_t>(data[2]);
  const int top = static_cast<int8_t>(data[3]);
  const int right = static_cast<int8_t>(data[4]);
  const int bottom = static_cast<int8_t>(data[5]);
  const int bits = static_cast<int8_t>(data[6]);
  const bool wide = bits > 8;
  const size_t sample_bytes = wide ? 2 : 1;
  const size_t used = static_cast<size_t>(width) * 3 * sample_bytes;
  const size_t stride = zecam::PaddedStride(static_cast<uint64_t>(width), wide ? 48 : 24);

  std::vector<uint8_t> image(stride * static_cast<size_t>(height), kPadding);
  const uint8_t* samples = data + kHeaderBytes;
  const size_t available = size - kHeaderBytes;
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < used; ++i)
      image[y * stride + i] = available ? samples[(y * used + i) % available] : 0;
  const std::vector<uint8_t> before = image;

  const HRESULT hr = DllAwbOnce(image.data(), width, height, left, top, right, bottom, bits);
  // The geometry is always valid here: only the depth is refused.
  const bool depth_valid = bits >= 1 && bits <= 16;
  if (depth_valid ? hr != zecam::S_OK && hr != zecam::S_FALSE : hr != zecam::E_INVALIDARG)
    std::abort();
  if (hr != zecam::S_OK && image != before) std::abort();  // nothing changed unless balanced
  for (int y = 0; y < height; ++y)
    for (size_t i = used; i < stride; ++i)
      if (image[y * stride + i] != kPadding) std::abort();  // padding untouched
  if (hr == zecam::S_OK && wide) {
    // Every sample went through a table of 2^bits entries at most.
    const uint32_t max = (1u << bits) - 1;
    for (int y = 0; y < height; ++y)
      for (size_t i = 0; i < used; i += 2) {
        uint16_t v;
        std::memcpy(&v, &image[y * stride + i], sizeof v);
        if (v > max) std::abort();
      }
  }
  return 0;
}
