// Conversion of a raw frame held by the caller into an RGB image.

#include "pipeline/raw_conversion.h"

#include <cstddef>
#include <memory>
#include <new>

#include "api/log.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/narrow.h"
#include "pipeline/yuv422.h"

namespace zecam {
namespace {

// Turns a raw frame into an RGB image without keeping state between calls. DeBayerImpl rejects
// null buffers and empty sizes, sorts the four-character code into one of three kinds, and passes
// the buffers to the matching converter. The grey and mosaic converters then choose sample types
// from the two bit counts and return with the output untouched when no branch accepts the pair.
// Deep mosaics bound for byte output go through a temporary 16-bit image that is demosaiced first
// and narrowed afterwards.
enum class FrameKind { kPacked422, kGrey, kMosaic };

// Writes `layout` for the packed 4:2:2 codes alone; for the other kinds the caller's value stays
// as it was and must not be used. An unknown code is not an error but counts as a mosaic.
FrameKind KindOf(uint32_t code, Yuv422Layout* layout) {
  switch (code) {
    case FourCc('Y', 'U', 'Y', '2'):
    case FourCc('Y', 'U', 'Y', 'V'):
      *layout = kYuvLayoutYuyv;
      return FrameKind::kPacked422;
    case FourCc('U', 'Y', 'V', 'Y'):
      *layout = kYuvLayoutUyvy;
      return FrameKind::kPacked422;
    case FourCc('V', 'U', 'Y', 'Y'):
      *layout = kYuvLayoutVuyy;
      return FrameKind::kPacked422;
    case FourCc('M', 'O', 'N', 'O'):
    case FourCc('Y', 'Y', 'Y', 'Y'):
      return FrameKind::kGrey;
    default:
      return FrameKind::kMosaic;
  }
}

int BayerIndexOf(uint32_t code) {
  switch (code) {
    case FourCc('R', 'G', 'G', 'B'):
      return 1;
    case FourCc('B', 'G', 'G', 'R'):
      return 2;
    case FourCc('G', 'R', 'B', 'G'):
      return 3;
    default:
      return 0;
  }
}

// Grey into every colour sample, `shift` bits dropped; a fourth sample 0.
template <typename In, typename Out>
void ExpandGrey(const In* in, Out* out, int width, int height, int channels, int shift) {
  // The pitch counts samples of Out, not bytes, because it is added to an Out pointer. Three
  // channels at width 5 make 15 samples, padded to 16 in both sample sizes, while the input rows
  // stay packed at `width`.
  const size_t pitch = RowPitch<Out>(width, channels);
  for (int y = 0; y < height; ++y) {
    const In* row_in = in + static_cast<size_t>(y) * width;
    Out* px = out + pitch * y;
    for (int x = 0; x < width; ++x, px += channels) {
      // With 12-bit input and byte output the shift is 4, so 4095 becomes 255 and 2048 becomes
      // 128. The cast does not clamp, so samples must stay within the declared depth.
      const Out v = static_cast<Out>(row_in[x] >> shift);
      px[0] = px[1] = px[2] = v;
      if (channels == 4) px[3] = 0;
    }
  }
}

void ConvertGrey(int width, int height, const void* input, void* output, int in_bits,
                 int out_bits) {
  const int channels = out_bits == 32 || out_bits == 64 ? 4 : 3;
  // Shallow input is not scaled up: a 6-bit frame keeps its values of 0 to 63 in the byte output.
  if (in_bits <= 8) {
    if (out_bits != 24 && out_bits != 32) return;
    ExpandGrey(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), width, height,
               channels, 0);
  } else if (in_bits <= 15) {
    const auto* in = static_cast<const uint16_t*>(input);
    if (out_bits == 24 || out_bits == 32)
      ExpandGrey(in, static_cast<uint8_t*>(output), width, height, channels, in_bits - 8);
    else if (out_bits == 48 || out_bits == 64)
      ExpandGrey(in, static_cast<uint16_t*>(output), width, height, channels, 0);
  }
}

void ConvertMosaic(uint32_t code, int width, int height, const void* input, void* output,
                   int in_bits, int out_bits) {
  if (width < 4 || height < 4) return;
  const int channels = out_bits == 32 || out_bits == 64 ? 4 : 3;
  const int index = BayerIndexOf(code);
  uint8_t codes[16];
  BuildColorCodeTable(true, codes);
  if (in_bits == 8) {
    if (out_bits != 24 && out_bits != 32) return;
    DemosaicBilinear(index, codes, width, height, static_cast<const uint8_t*>(input),
                     static_cast<uint8_t*>(output), 8, channels, false, FlagSet(kFlagSimd));
    return;
  }
  if (in_bits < 9 || in_bits > 16) return;
  const auto* in = static_cast<const uint16_t*>(input);
  // The wide output takes the demosaic directly, at the input's depth, so this path needs no
  // temporary image.
  if (out_bits == 48 || out_bits == 64) {
    DeBayerBilinear16(index, codes, width, height, in, static_cast<uint16_t*>(output), in_bits,
                      channels);
    return;
  }
  // Tested before the allocation, so an unsupported output depth costs no memory.
  if (out_bits != 24 && out_bits != 32) return;
  // Zeroed, so that a fourth sample narrows to 0.
  const size_t samples = RowPitch<uint16_t>(width, channels) * static_cast<size_t>(height);
  // The non-throwing form gives null when memory runs out, which ends the call with a log line and
  // an unwritten output instead of an exception.
  std::unique_ptr<uint16_t[]> wide(new (std::nothrow) uint16_t[samples]());
  if (!wide) {
    ZLOG_ERROR("%s: no memory for %dx%d", "DeBayerImpl", width, height);
    return;
  }
  // Interpolating at full depth and narrowing last keeps the low bits of the input in the colour
  // averages. Both steps must get the same `channels` and `in_bits`, since the second reads the
  // layout and range the first wrote.
  DeBayerBilinear16(index, codes, width, height, in, wide.get(), in_bits, channels);
  NarrowTo8(wide.get(), static_cast<uint8_t*>(output), width, height, channels, in_bits,
            FlagSet(kFlagSimd));
}

}  // namespace

// Passes its arguments on unchecked; the minimum side of 4 is tested in ConvertMosaic, so a direct
// caller has to see to it.
void DeBayerBilinear16(int index, const uint8_t* colour_table, int width, int height,
                       const uint16_t* input, uint16_t* output, int bits, int channels) {
  DemosaicBilinear(index, colour_table, width, height, input, output, bits, channels, false,
                   FlagSet(kFlagSimd));
}

void DeBayerImpl(uint32_t code, int width, int height, const void* input, void* output,
                 uint8_t input_bits, uint8_t output_bits) {
  if (!input || !output || width <= 0 || height <= 0) return;
  Yuv422Layout layout{};
  switch (KindOf(code, &layout)) {
    case FrameKind::kPacked422:
      ConvertYuv422(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), width,
                    height, layout, true);
      return;
    case FrameKind::kGrey:
      ConvertGrey(width, height, input, output, input_bits, output_bits);
      return;
    case FrameKind::kMosaic:
      ConvertMosaic(code, width, height, input, output, input_bits, output_bits);
      return;
  }
}

}  // namespace zecam
