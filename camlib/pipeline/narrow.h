// Narrowing of 16-bit images to 8 bits.
//
// The 16-bit engine and the raw conversion utility deliver byte images by
// dropping the low bits of every sample.  Narrowing may run in place: the
// byte rows are never longer than the 16-bit rows, so every byte is written
// behind the samples still to be read.
#ifndef ZECAM_PIPELINE_NARROW_H
#define ZECAM_PIPELINE_NARROW_H

#include <cstdint>

namespace zecam {

// For every row: dst[j] = low 8 bits of (src[j] >> (bits - 8)) for the
// width x channels samples of the row (a fourth channel included; padding
// is not written).  `src` rows are padded to an even number of samples,
// `dst` rows to a multiple of 4 bytes; `dst` may be the memory of `src`.
// A shift of 16 or more gives 0.  With `use_vector` the widest vector form
// that the processor has and the kernel form cap (kernel_form.h) allows
// runs; every form gives the same bytes.
void NarrowTo8(const uint16_t* src, uint8_t* dst, int width, int height, int channels, int bits,
               bool use_vector);

// The vector form: AVX2 (32 samples a step) when the processor has it, else
// SSSE3 (16 a step); false, with nothing written, when it has neither.
bool NarrowTo8Vector(const uint16_t* src, uint8_t* dst, int width, int height, int channels,
                     int bits);

// One named form, for comparing the forms against each other; false when
// the processor lacks that form's instructions.
enum class NarrowForm { kScalar, kSsse3, kAvx2 };
bool NarrowTo8Form(NarrowForm form, const uint16_t* src, uint8_t* dst, int width, int height,
                   int channels, int bits);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_NARROW_H
