// Reading FITS files back with CFITSIO in a test: the primary image's
// header (BITPIX, the axes, BZERO) and a plane of its pixels.
#ifndef NELVA_TESTS_APP_FITS_TEST_SUPPORT_H
#define NELVA_TESTS_APP_FITS_TEST_SUPPORT_H

#include <fitsio.h>

#include <QString>
#include <vector>

namespace nelva::test {

struct FitsHeader {
  int status = 0;  // CFITSIO's, 0 when the file and its image were read
  int bitpix = 0;
  int naxis = 0;
  long axes[3] = {0, 0, 0};
  double zero = 0;  // BZERO, 0 when the header has none
};

inline FitsHeader readFitsHeader(const QString& path) {
  FitsHeader h;
  fitsfile* file = nullptr;
  fits_open_diskfile(&file, path.toUtf8().constData(), READONLY, &h.status);
  fits_get_img_param(file, 3, &h.bitpix, &h.naxis, h.axes, &h.status);
  int missing = 0;
  if (file) fits_read_key(file, TDOUBLE, "BZERO", &h.zero, nullptr, &missing);
  int closed = 0;
  if (file) fits_close_file(file, &closed);
  return h;
}

// `count` values of plane `plane` (from 1) as CFITSIO's `type` gives them;
// empty when they cannot be read.
template <typename T>
std::vector<T> readFitsPlane(const QString& path, int plane, long count, int type) {
  std::vector<T> values(static_cast<size_t>(count));
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_diskfile(&file, path.toUtf8().constData(), READONLY, &status);
  long first[3] = {1, 1, plane};
  fits_read_pix(file, type, first, count, nullptr, values.data(), nullptr, &status);
  int closed = 0;
  if (file) fits_close_file(file, &closed);
  if (status != 0) values.clear();
  return values;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_FITS_TEST_SUPPORT_H
