// Conversions between camera frame buffers and the engines' working image.

#include "imagepro_format.h"

#include <opencv2/imgproc.hpp>

namespace {

// The one place where an out-of-range format becomes format 0.
eImageproFormat known(eImageproFormat format) {
  return format >= IMAGEPRO_RGB24 && format <= IMAGEPRO_RGB64 ? format : IMAGEPRO_RGB24;
}

}  // namespace

int imageproBitsPerPixel(eImageproFormat format) {
  switch (known(format)) {
    case IMAGEPRO_RGB48:
      return 48;
    case IMAGEPRO_RGB32:
      return 32;
    case IMAGEPRO_RGB64:
      return 64;
    case IMAGEPRO_RGB24:
      break;
  }
  return 24;
}

size_t imageproRowStep(eImageproFormat format, int width, int step) {
  if (step != 0) return static_cast<size_t>(step);
  const size_t bits = static_cast<size_t>(width) * imageproBitsPerPixel(format);
  return (bits + 31) / 32 * 4;
}

cv::Mat infmtmat(eImageproFormat format, void* data, int width, int height, int step, bool scale) {
  format = known(format);
  const size_t rowStep = imageproRowStep(format, width, step);
  switch (format) {
    case IMAGEPRO_RGB24:
      return cv::Mat(height, width, CV_8UC3, data, rowStep);
    case IMAGEPRO_RGB32: {
      cv::Mat out;
      cv::cvtColor(cv::Mat(height, width, CV_8UC4, data, rowStep), out, cv::COLOR_RGBA2RGB);
      return out;
    }
    case IMAGEPRO_RGB48:
    case IMAGEPRO_RGB64:
      break;
  }
  cv::Mat wide;
  if (format == IMAGEPRO_RGB48) {
    wide = cv::Mat(height, width, CV_16UC3, data, rowStep);
  } else {
    cv::cvtColor(cv::Mat(height, width, CV_16UC4, data, rowStep), wide, cv::COLOR_RGBA2RGB);
  }
  cv::Mat out;
  if (scale) {
    // Divided by 257 and rounded in 16 bits first, then narrowed: the
    // values already fit, so the narrowing changes none of them.
    cv::Mat divided;
    wide.convertTo(divided, CV_16U, 1.0 / 257);
    divided.convertTo(out, CV_8U);
  } else {
    wide.convertTo(out, CV_64F);
  }
  return out;
}

cv::Mat outfmtmat(eImageproFormat format, const cv::Mat& image, bool scale) {
  format = known(format);
  cv::Mat out;
  switch (format) {
    case IMAGEPRO_RGB24:
      return image;
    case IMAGEPRO_RGB32:
      // For 8-bit images the added channel is 255.
      cv::cvtColor(image, out, cv::COLOR_RGB2RGBA);
      return out;
    case IMAGEPRO_RGB48:
    case IMAGEPRO_RGB64:
      break;
  }
  image.convertTo(out, CV_16U);
  if (scale) out.convertTo(out, CV_16U, 257.0);
  // For 16-bit images the added channel is 65535.
  if (format == IMAGEPRO_RGB64) cv::cvtColor(out, out, cv::COLOR_RGB2RGBA);
  return out;
}
