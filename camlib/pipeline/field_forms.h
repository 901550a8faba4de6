// The vector forms of the flat field, alone or followed by the dark field
// in the same pass (field_correction.h), a file each:
// field_correction_sse41.cpp, field_correction_avx2.cpp and
// field_correction_avx512.cpp.
//
// A form corrects the whole vectors at the start of the `count` samples
// and returns how many samples it did; the plain form does the rest.  A
// null `dark` is the flat field alone.  `max` is the largest sample
// (FieldMaxSample).  Every form computes the plain form's 32-bit products
// (which wrap as its own do, for a gain above the limit) and gives its
// samples.
#ifndef ZECAM_PIPELINE_FIELD_FORMS_H
#define ZECAM_PIPELINE_FIELD_FORMS_H

#include <cstddef>
#include <cstdint>

#include "api/processor_features.h"

namespace zecam {

template <typename T>
__attribute__((target("sse4.1"))) size_t FieldVectorsSse41(size_t count, T* raw, uint32_t max,
                                                           const uint32_t* gain, const T* dark);
template <typename T>
__attribute__((target("avx2"))) size_t FieldVectorsAvx2(size_t count, T* raw, uint32_t max,
                                                        const uint32_t* gain, const T* dark);
template <typename T>
__attribute__((target(ZECAM_AVX512_TARGET))) size_t FieldVectorsAvx512(size_t count, T* raw,
                                                                       uint32_t max,
                                                                       const uint32_t* gain,
                                                                       const T* dark);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_FIELD_FORMS_H
