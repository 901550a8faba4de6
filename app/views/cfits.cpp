// The FITS writer, on CFITSIO.
#include "views/cfits.h"

#include <errno.h>
#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

static_assert(CFits::kUnsigned16 == USHORT_IMG, "the unsigned depth is CFITSIO's");

namespace {

size_t sampleSize(int bitDepth) {
  switch (bitDepth) {
    case 16:
    case USHORT_IMG:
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

// The image type the file is created with: 8 bits for any depth without a
// type of its own.  Unsigned 16 bits are stored as BITPIX 16 with BZERO
// 32768, which CFITSIO writes for USHORT_IMG.
int declaredBitpix(int bitDepth) {
  switch (bitDepth) {
    case 16:
    case USHORT_IMG:
    case 32:
    case 64:
    case -32:
    case -64:
      return bitDepth;
    default:
      return BYTE_IMG;
  }
}

// Gathers channel k of every pixel into a plane, row by row.  The sample
// size is a constant of each form, so the copy of a sample is a move, not
// a call.
template <size_t kSample>
void gatherPlane(const unsigned char* bytes, int width, int height, long long rowBytes,
                 size_t pixelBytes, int k, unsigned char* out) {
  for (int y = 0; y < height; ++y) {
    const unsigned char* sample = bytes + size_t(y) * size_t(rowBytes) + size_t(k) * kSample;
    for (int x = 0; x < width; ++x, sample += pixelBytes, out += kSample)
      std::memcpy(out, sample, kSample);
  }
}

void gatherPlane(size_t sample, const unsigned char* bytes, int width, int height,
                 long long rowBytes, size_t pixelBytes, int k, unsigned char* out) {
  switch (sample) {
    case 2: return gatherPlane<2>(bytes, width, height, rowBytes, pixelBytes, k, out);
    case 4: return gatherPlane<4>(bytes, width, height, rowBytes, pixelBytes, k, out);
    case 8: return gatherPlane<8>(bytes, width, height, rowBytes, pixelBytes, k, out);
    default: return gatherPlane<1>(bytes, width, height, rowBytes, pixelBytes, k, out);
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
    case USHORT_IMG:
      return TUSHORT;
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
    gatherPlane(sample, bytes, width, height, rowBytes, pixelBytes, k, plane.data());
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
