// YUYV to 24-bit RGB: the conversion of a video node's frames.
//
// Each four input bytes Y0 U Y1 V give the pixels (Y0, U, V) and (Y1, U,
// V); each of R, G, B is Y plus a constant of (U, V), clamped to a byte,
// exactly as the conversion formula in doubles truncates it
// (SCamLinux::convert_yuv_to_rgb_pixel).  An odd width leaves the last
// pixel without its V byte: it is taken as neutral (128).
//
// The plain form looks the constants up in tables; the AVX2 and AVX-512
// forms compute them for 32 pixels at a time as fixed-point products whose
// floors equal the tables' entries for every U and V (yuyv_step.h).  Every
// form gives the same bytes.  Plain C++ apart from the processor's
// instructions; no state.
#ifndef NELVA_CAMERA_YUYVRGB_H
#define NELVA_CAMERA_YUYVRGB_H

#include <cstdint>

enum class YuyvForm { kPlain, kAvx2, kAvx512 };

// True when the processor runs `form` (the plain form always).
bool yuyvFormAvailable(YuyvForm form);
// The widest form the processor runs.
YuyvForm fastestYuyvForm();

// Converts `height` rows of `width` pixels, `inStride` and `outStride`
// bytes apart, with `form`; false, with nothing written, when the
// processor lacks it.
bool convertYuyvToRgb(YuyvForm form, const uint8_t* yuyv, int inStride, uint8_t* rgb, int outStride,
                      int width, int height);

// The vector forms' whole steps of a row of `width` pixels
// (yuyvrgb_avx2.cpp, yuyvrgb_avx512.cpp); the pixels they converted, even.
int yuyvStepsAvx2(const uint8_t* in, uint8_t* out, int width);
int yuyvStepsAvx512(const uint8_t* in, uint8_t* out, int width);

#endif  // NELVA_CAMERA_YUYVRGB_H
