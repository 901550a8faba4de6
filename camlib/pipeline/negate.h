// The negative of an image: every sample becomes the largest value minus
// itself.
//
// Byte samples become 255 - v (their complement); 16-bit samples of `bits`
// significant bits become (2^bits - 1) - v, kept to 16 bits.  All
// width x channels samples of each row change, a fourth sample included;
// the row padding does not.  The vector forms give the same samples and run
// over the whole image at once when its rows have no padding.
#ifndef ZECAM_PIPELINE_NEGATE_H
#define ZECAM_PIPELINE_NEGATE_H

#include <cstdint>

namespace zecam {

// With `use_vector` the vector form is tried first (AVX2, else SSE2).
template <typename S>
void NegateImage(S* image, int width, int height, int channels, int bits, bool use_vector);

// One named form, for comparing the forms against each other; false, with
// nothing changed, when the processor lacks that form's instructions.
enum class NegateForm { kScalar, kSse2, kAvx2 };
template <typename S>
bool NegateImageForm(NegateForm form, S* image, int width, int height, int channels, int bits);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_NEGATE_H
