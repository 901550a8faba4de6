// The FITS writer, on CFITSIO.
#include "views/cfits.h"

#include <errno.h>
#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

size_t sampleSize(int bitDepth) {
  switch (bitDepth) {
    case 16:
      return 2;
    case 32:
    case -32:
      return 4;
    case 64:
    case -64:
      return 8;
    default:
      return 1;
  }
}

// The BITPIX the file declares: 8 for any depth without a type of its own.
int declaredBitpix(int bitDepth) {
  switch (bitDepth) {
    case 16:
    case 32:
    case 64:
    case -32:
    case -64:
      return bitDepth;
    default:
      return BYTE_IMG;
  }
}

}  // namespace

CFits& CFits::io() {
  static CFits instance;
  return instance;
}

int CFits::bitpix2type(const int& bitDepth) const {
  switch (bitDepth) {
    case 16:
      return TSHORT;
    case 32:
      return TINT;
    case 64:
      return TLONGLONG;
    case -32:
      return TFLOAT;
    case -64:
      return TDOUBLE;
    default:
      return TBYTE;
  }
}

bool CFits::write(const char* path, int width, int height, void* data, int channels, int bitDepth,
                  long long rowBytes, int* error) {
  int ignored = 0;
  int& why = error ? *error : ignored;
  why = EINVAL;
  if (!path || !data || width <= 0 || height <= 0 || channels < 1 || channels > 4) return false;
  const size_t sample = sampleSize(bitDepth);
  const size_t pixelBytes = sample * size_t(channels);
  const size_t packedRow = pixelBytes * size_t(width);
  if (rowBytes == 0) rowBytes = (long long)packedRow;
  if (rowBytes < (long long)packedRow) return false;
  // CFITSIO's create call replaces nothing either; asking first keeps an
  // existing file out of the removal of a failed write below.
  struct stat existing;
  if (::lstat(path, &existing) == 0) {
    why = EEXIST;
    return false;
  }

  // The system's error is read where the library first reports a failure,
  // before anything else can change it.
  int status = 0;
  int systemError = 0;
  const auto note = [&status, &systemError] {
    if (status != 0 && systemError == 0) systemError = errno != 0 ? errno : EIO;
  };
  errno = 0;
  fitsfile* file = nullptr;
  // The disk-file call takes the name literally: "a(1).fits" is a name,
  // not a file "a" with an extension number.
  if (fits_create_diskfile(&file, path, &status) || !file) {
    note();
    why = systemError != 0 ? systemError : EIO;
    return false;
  }
  long axes[3] = {width, height, channels};
  errno = 0;
  fits_create_img(file, declaredBitpix(bitDepth), channels > 1 ? 3 : 2, axes, &status);
  note();
  errno = 0;
  fits_write_key_str(file, "ROWORDER", "TOP-DOWN", "first row is the top of the image", &status);
  note();

  const size_t planePixels = size_t(width) * size_t(height);
  std::vector<unsigned char> plane(planePixels * sample);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int k = 0; k < channels && status == 0; ++k) {
    unsigned char* out = plane.data();
    for (int y = 0; y < height; ++y) {
      const unsigned char* row = bytes + size_t(y) * size_t(rowBytes) + size_t(k) * sample;
      for (int x = 0; x < width; ++x, out += sample)
        std::memcpy(out, row + size_t(x) * pixelBytes, sample);
    }
    long first[3] = {1, 1, k + 1};
    errno = 0;
    fits_write_pix(file, bitpix2type(bitDepth), first, (LONGLONG)planePixels, plane.data(),
                   &status);
    note();
  }
  errno = 0;
  fits_close_file(file, &status);
  note();
  if (status != 0) {
    fits_report_error(stderr, status);
    ::unlink(path);
    why = systemError;
    return false;
  }
  why = 0;
  return true;
}
