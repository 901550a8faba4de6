// Fitting the processed image to the output size.

#include "pipeline/resize_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pipeline/image_layout.h"

namespace zecam {
namespace {

// Where the centred part of an image of `size` pixels lies in an output of
// `out_size`: the first source and output pixel and how many are copied.
struct CentredSpan {
  // `source` and `output` are never both above 0: an axis is either cropped or padded.
  int source = 0, output = 0, count = 0;
};

// An odd remainder goes to the far end: size 5 into 2 starts at source pixel 1 and drops two after
// it, while size 4 into 7 leaves one zero pixel before and two after.
CentredSpan Centre(int size, int out_size) {
  if (out_size <= size) return {(size - out_size) / 2, 0, out_size};
  return {0, (out_size - size) / 2, size};
}

template <typename S>
void CopyRows(int width, int height, S* dst, const S* src, int channels) {
  const size_t pitch = RowPitch<S>(width, channels);
  const size_t samples = static_cast<size_t>(width) * channels;
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + y * pitch, src + y * pitch, samples * sizeof(S));
}

// The centred W x H part of a w x h image, zero where the image does not
// reach.
template <typename S>
void CentredPart(int out_width, int out_height, int width, int height, S* dst, const S* src,
                 int channels) {
  // The axes are independent, so an image can be cropped in width and padded in height at once.
  const CentredSpan cols = Centre(width, out_width);
  const CentredSpan rows = Centre(height, out_height);
  const size_t src_pitch = RowPitch<S>(width, channels);
  const size_t dst_pitch = RowPitch<S>(out_width, channels);
  const size_t row_samples = static_cast<size_t>(out_width) * channels;
  const size_t left = static_cast<size_t>(cols.output) * channels;
  const size_t copied = static_cast<size_t>(cols.count) * channels;
  for (int y = 0; y < out_height; ++y) {
    S* out = dst + y * dst_pitch;
    // Negative above the image and at least `rows.count` below it; both give a zero row.
    const int source_row = y - rows.output;
    if (source_row < 0 || source_row >= rows.count) {
      std::fill(out, out + row_samples, S{0});
      continue;
    }
    const S* in = src + (rows.source + source_row) * src_pitch + cols.source * channels;
    std::fill(out, out + left, S{0});
    std::memcpy(out + left, in, copied * sizeof(S));
    std::fill(out + left + copied, out + row_samples, S{0});
  }
}

}  // namespace

template <typename S>
void ShrinkWidth(int width, int out_width, int rows, S* dst, const S* src, int channels) {
  // Leaves `dst` untouched on sizes it can't shrink, and guarantees a factor of at least 1 for the
  // division below.
  if (out_width < 1 || width < out_width || rows < 1) return;
  const int factor = width / out_width;
  // For width 11 and output 3 the factor is 3 and two columns are left over, so the blocks cover
  // columns 1 to 9 and columns 0 and 10 are dropped.
  const int start = (width % out_width) / 2;
  const size_t src_pitch = RowPitch<S>(width, channels);
  const size_t dst_pitch = RowPitch<S>(out_width, channels);
  // Rows must go in increasing order when working in place: the narrower pitch moves each output
  // row towards the start of the buffer, over source rows already read.
  for (int y = 0; y < rows; ++y) {
    const S* in = src + y * src_pitch + static_cast<size_t>(start) * channels;
    S* out = dst + y * dst_pitch;
    for (int j = 0; j < out_width; ++j, in += factor * channels, out += channels) {
      // Every sample of the block is read before the pixel is written: in
      // place, the output pixel lies at or before the block's first sample.
      for (int c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        for (int i = 0; i < factor; ++i) sum += in[i * channels + c];
        // The mean is truncated: 10, 11 and 11 sum to 32 and give 10.
        out[c] = static_cast<S>(sum / static_cast<unsigned>(factor));
      }
    }
  }
}

template <typename S>
void StretchHeight(int height, int out_height, int width, S* dst, const S* src, int channels) {
  if (height < 1 || width < 1 || out_height < height) return;
  const int factor = out_height / height;
  const size_t pitch = RowPitch<S>(width, channels);
  const int mixed = std::min(channels, 3);  // a fourth sample is not written
  for (int i = 0; i < out_height; ++i) {
    // When `height` does not divide `out_height` the index would run past the image: 2 rows into 5
    // give factor 2, and output row 4 would ask for source row 2, so it takes row 1.
    const int k = std::min(i / factor, height - 1);
    const S* row = src + k * pitch;
    S* out = dst + i * pitch;
    // Copied rows carry all channels, the fourth included, while the mixed rows below leave the
    // fourth sample as `dst` had it.
    if (i % factor == 0) {
      std::memcpy(out, row, static_cast<size_t>(width) * channels * sizeof(S));
      continue;
    }
    // The mix is not weighted by distance: with factor 3, both rows between two source rows get
    // the same midpoint. After the last source row, `next` is that row itself, so it is repeated.
    const S* next = src + std::min(k + 1, height - 1) * pitch;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < mixed; ++c) {
        const size_t at = static_cast<size_t>(x) * channels + c;
        out[at] = static_cast<S>((uint32_t{row[at]} + next[at]) >> 1);
      }
  }
}

template <typename S>
void ResizeOutput(int out_width, int out_height, int width, int height, S* output, S* work,
                  int channels) {
  if (out_width < 1 || out_height < 1 || width < 1 || height < 1) return;
  if (out_width == width && out_height == height) {
    if (output != work) CopyRows(width, height, output, work, channels);
  } else if (out_width < width && out_height == height) {
    ShrinkWidth(width, out_width, height, output, work, channels);
  } else if (out_width < width && out_height > height) {
    // Shrinking in place repacks `work` at the pitch of `out_width`, which is why the stretch is
    // then given `out_width` as its row width.
    ShrinkWidth(width, out_width, height, work, work, channels);
    StretchHeight(height, out_height, out_width, output, work, channels);
  } else if (out_width == width && out_height > height) {
    // `output` must not be `work` here: output row 1 would overwrite source row 1 before it is
    // read.
    StretchHeight(height, out_height, width, output, work, channels);
  } else {
    // An output both narrower and lower also lands here, so it is cropped and not averaged.
    CentredPart(out_width, out_height, width, height, output, work, channels);
  }
}

#define ZECAM_INSTANTIATE_RESIZE(S)                               \
  template void ResizeOutput<S>(int, int, int, int, S*, S*, int); \
  template void ShrinkWidth<S>(int, int, int, S*, const S*, int); \
  template void StretchHeight<S>(int, int, int, S*, const S*, int);
ZECAM_INSTANTIATE_RESIZE(uint8_t)
ZECAM_INSTANTIATE_RESIZE(uint16_t)
#undef ZECAM_INSTANTIATE_RESIZE

}  // namespace zecam
