// Pixel formats of the frame buffers that pass between a camera and the
// processing engines, and the two conversions between such a buffer and the
// engines' working image (8-bit, three channels, CV_8UC3).
//
// Channel order is never changed: camera frames hold red, green, blue and
// the working image keeps them in that order.  Rows of a buffer are `step`
// bytes apart; a step of 0 means rows padded to a multiple of 4 bytes, the
// layout in which camera frames arrive.
#ifndef IMAGEPRO_IMAGEPRO_FORMAT_H
#define IMAGEPRO_IMAGEPRO_FORMAT_H

#include <opencv2/core.hpp>

// The underlying type is fixed so that any int converts to the enumeration
// without leaving its range: values outside 0 to 3 are legal and act as 0.
enum eImageproFormat : int {
  IMAGEPRO_RGB24 = 0,  // three 8-bit channels
  IMAGEPRO_RGB48 = 1,  // three 16-bit channels
  IMAGEPRO_RGB32 = 2,  // four 8-bit channels, the fourth ignored on the way in
  IMAGEPRO_RGB64 = 3,  // four 16-bit channels, the fourth ignored on the way in
};

// Bits per pixel of a format (24, 48, 32 or 64; 24 for values outside 0-3).
int imageproBitsPerPixel(eImageproFormat format);

// The row step of a buffer: `step` itself, or for 0 the row length padded
// to a multiple of 4 bytes, ((width x bits per pixel + 31) / 32) x 4.
size_t imageproRowStep(eImageproFormat format, int width, int step);

// The working image of a buffer, `height` rows of `width` pixels.  Format 0
// is a header over `data` (no copy: a caller that keeps it beyond the
// buffer's life clones it); the others are new images.  16-bit formats are
// divided by 257 and rounded when `scale` is set, and are otherwise handed
// back as CV_64FC3 with their values unchanged.
cv::Mat infmtmat(eImageproFormat format, void* data, int width, int height, int step, bool scale);

// A working image in `format`: format 0 shares `image`'s pixels; format 2
// appends a fourth channel of 255; formats 1 and 3 are 16-bit copies,
// multiplied by 257 when `scale` is set, format 3 with a fourth channel of
// 65535.
cv::Mat outfmtmat(eImageproFormat format, const cv::Mat& image, bool scale);

#endif  // IMAGEPRO_IMAGEPRO_FORMAT_H
