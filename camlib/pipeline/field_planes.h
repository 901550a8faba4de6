// Flat-field and dark-field data as an engine keeps them.
//
// A correction belongs to one frame size: the size of the frames it was
// captured from, or the delivered size it was imported for.  Its data are
// one plane of width x height samples for raw frames, or three planes for
// the packed formats, in one 1024-byte aligned block so that the dark-frame
// subtraction meets the frame at the same alignment.  The running sums of
// a capture belong to the size of its first frame.
#ifndef ZECAM_PIPELINE_FIELD_PLANES_H
#define ZECAM_PIPELINE_FIELD_PLANES_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "api/aligned_buffer.h"

namespace zecam {

template <typename S>
struct FieldPlanes {
  AlignedBytes bytes;
  int width = 0, height = 0, planes = 0;

  bool empty() const { return !bytes; }
  size_t Samples() const { return static_cast<size_t>(width) * height * planes; }
  size_t Bytes() const { return Samples() * sizeof(S); }
  S* data() { return reinterpret_cast<S*>(bytes.get()); }
  const S* data() const { return reinterpret_cast<const S*>(bytes.get()); }
  bool SizeIs(int w, int h) const { return !empty() && width == w && height == h; }
  void clear() {
    bytes.reset();
    width = height = planes = 0;
  }
  // Fresh planes of `w` x `h` x `n` samples (contents undefined); false,
  // with nothing changed, when the memory cannot be had.
  bool Allocate(int w, int h, int n) {
    if (w <= 0 || h <= 0 || n <= 0) return false;
    const size_t samples = static_cast<size_t>(w) * h * n;
    uint8_t* p = AllocStageBuffer(samples * sizeof(S));
    if (!p) return false;
    bytes.reset(p);
    width = w;
    height = h;
    planes = n;
    return true;
  }
};

// The running sums of a capture: one per sample of the frame (three per
// pixel for an RGB image, in its byte order).
struct FieldSums {
  std::vector<uint32_t> sum;
  int width = 0, height = 0, samples = 1;

  void clear() {
    sum.clear();
    sum.shrink_to_fit();
    width = height = 0;
    samples = 1;
  }
  // Makes zeroed sums for frames of `w` x `h` pixels of `n` samples when
  // there are none; false when the sums belong to frames of another shape
  // or memory runs out.
  bool Take(int w, int h, int n = 1) {
    if (!sum.empty()) return width == w && height == h && samples == n;
    try {
      sum.assign(static_cast<size_t>(w) * h * n, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    width = w;
    height = h;
    samples = n;
    return true;
  }
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_FIELD_PLANES_H
