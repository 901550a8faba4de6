// JPEG files of more scans than any encoder writes: a progressive JPEG Qt
// wrote with empty scans put before its end, each a scan header of the
// first component's AC band and no data.  libjpeg visits every block of
// the image in each of them.
//
//   QByteArray file = withEmptyScans(progressiveJpeg, 50000);
#ifndef NELVA_TESTS_APP_JPEG_SCANS_H
#define NELVA_TESTS_APP_JPEG_SCANS_H

#include <QByteArray>

namespace nelva::test {

inline QByteArray withEmptyScans(const QByteArray& jpeg, int scans) {
  // SOS of 8 bytes: one component (1, tables 0 and 0), AC 1 to 63, no
  // successive approximation.
  static const char kScan[] = "\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00";
  QByteArray added;
  added.reserve(scans * 10);
  for (int i = 0; i < scans; ++i) added.append(kScan, 10);
  QByteArray out = jpeg;
  out.insert(out.lastIndexOf("\xFF\xD9"), added);
  return out;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_JPEG_SCANS_H
