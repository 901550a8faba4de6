// The loop of the field correction's vector forms over the samples,
// written once for every form.
//
// The samples go a line of 64 bytes at a time, and each line's gains (four
// bytes a sample, most of the bytes the pass reads), samples and dark
// samples are asked for kFieldAhead samples ahead: the processor's own
// prefetching falls behind on the three streams.  `Form` gives the
// instructions of one width; each form's file (field_correction_sse41.cpp,
// field_correction_avx2.cpp, field_correction_avx512.cpp) defines
// ZECAM_FIELD_INLINE (always inlined, built for its processor) before it
// includes this file, so the template is the file's own, in an unnamed
// namespace.
#ifndef ZECAM_PIPELINE_FIELD_STEPS_H
#define ZECAM_PIPELINE_FIELD_STEPS_H

#include <cstddef>
#include <cstdint>

#include "pipeline/field_forms.h"
#include "pipeline/prefetch.h"

namespace zecam::field_steps {
namespace {

// How far ahead of the samples in hand the streams are asked for.
constexpr size_t kFieldAhead = 1024;

// Form<T> supplies kSamples (the samples of a vector, a divisor of a
// line's), Flat(raw, gain) (a vector of samples at raw through their
// gains), LessDark(v, dark) (less the dark samples at dark, floored at 0)
// and Store(raw, v).
template <class Form, bool kDark, typename T>
ZECAM_FIELD_INLINE void CorrectVector(const Form& form, T* raw, const uint32_t* gain,
                                      const T* dark) {
  auto v = form.Flat(raw, gain);
  if constexpr (kDark) v = form.LessDark(v, dark);
  form.Store(raw, v);
}

template <class Form, bool kDark, typename T>
ZECAM_FIELD_INLINE size_t CorrectRun(const Form& form, size_t count, T* raw, const uint32_t* gain,
                                     const T* dark) {
  constexpr size_t kLine = 64 / sizeof(T), kStep = Form::kSamples;
  static_assert(kLine % kStep == 0);
  size_t i = 0;
  for (; i + kLine <= count; i += kLine) {
    for (size_t line = 0; line < kLine * 4; line += 64)
      PrefetchAhead(reinterpret_cast<const uint8_t*>(gain + i) + line, kFieldAhead * 4);
    PrefetchAhead(raw + i, kFieldAhead * sizeof(T));
    if constexpr (kDark) PrefetchAhead(dark + i, kFieldAhead * sizeof(T));
    for (size_t k = i; k < i + kLine; k += kStep)
      CorrectVector<Form, kDark>(form, raw + k, gain + k, kDark ? dark + k : nullptr);
  }
  for (; i + kStep <= count; i += kStep)
    CorrectVector<Form, kDark>(form, raw + i, gain + i, kDark ? dark + i : nullptr);
  return i;
}

// The flat field, and the dark field when `dark` is given.
template <class Form, typename T>
ZECAM_FIELD_INLINE size_t Correct(const Form& form, size_t count, T* raw, const uint32_t* gain,
                                  const T* dark) {
  return dark ? CorrectRun<Form, true>(form, count, raw, gain, dark)
              : CorrectRun<Form, false>(form, count, raw, gain, dark);
}

}  // namespace
}  // namespace zecam::field_steps

#endif  // ZECAM_PIPELINE_FIELD_STEPS_H
