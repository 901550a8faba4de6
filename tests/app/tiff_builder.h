// Builds small TIFF files in either byte order for the reader's tests:
// data blocks appended where asked, then one IFD at a time; and hostile
// files made with it.
//
//   TiffBuilder tiff(false);                 // "II"
//   const uint32_t strip = tiff.data(QByteArray(100, 'x'));
//   tiff.shortValue(256, 10);
//   tiff.longArray(273, {strip});
//   tiff.endIfd();                          // the first IFD, next 0
//   QByteArray file = tiff.bytes;
#ifndef NELVA_TESTS_APP_TIFF_BUILDER_H
#define NELVA_TESTS_APP_TIFF_BUILDER_H

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <vector>

namespace nelva::test {

class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian, uint16_t magic = 42) : big_(bigEndian) {
    bytes = bigEndian ? QByteArray("MM") : QByteArray("II");
    bytes += field16(magic);
    bytes += field32(0);  // the first IFD, set by the first endIfd
  }

  QByteArray field16(uint32_t v) const {
    const char b[2] = {char(v), char(v >> 8)};
    return big_ ? QByteArray().append(b[1]).append(b[0]) : QByteArray(b, 2);
  }
  QByteArray field32(uint32_t v) const {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out += char(v >> (big_ ? 24 - 8 * i : 8 * i));
    return out;
  }

  // Appends a block; its offset.
  uint32_t data(const QByteArray& block) {
    const uint32_t at = uint32_t(bytes.size());
    bytes += block;
    return at;
  }

  // An entry with its raw 4-byte value field.
  void entry(uint16_t tag, uint16_t type, uint32_t count, const QByteArray& field) {
    entries_ << (field16(tag) + field16(type) + field32(count) +
                 field.left(4).leftJustified(4, '\0'));
  }
  void shortValue(uint16_t tag, uint16_t v) { entry(tag, 3, 1, field16(v)); }
  void longValue(uint16_t tag, uint32_t v) { entry(tag, 4, 1, field32(v)); }
  void shortArray(uint16_t tag, const std::vector<uint16_t>& values) {
    QByteArray block;
    for (uint16_t v : values) block += field16(v);
    entry(tag, 3, uint32_t(values.size()), values.size() > 2 ? field32(data(block)) : block);
  }
  void longArray(uint16_t tag, const std::vector<uint32_t>& values) {
    QByteArray block;
    for (uint32_t v : values) block += field32(v);
    entry(tag, 4, uint32_t(values.size()), values.size() > 1 ? field32(data(block)) : block);
  }
  void rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    entry(tag, 5, 1, field32(data(field32(numerator) + field32(denominator))));
  }

  // Writes the collected entries as an IFD whose next offset is `next`;
  // its offset.  The first one becomes the header's first IFD.
  uint32_t endIfd(uint32_t next = 0) {
    if (bytes.size() % 2) bytes += '\0';
    const uint32_t at = uint32_t(bytes.size());
    bytes += field16(uint16_t(entries_.size()));
    for (const QByteArray& e : entries_) bytes += e;
    bytes += field32(next);
    entries_.clear();
    if (first_) patch32(4, at);
    first_ = false;
    return at;
  }
  // The next-IFD offset of the IFD at `ifd`.
  void setNext(uint32_t ifd, uint32_t next) {
    const uint16_t count = uint16_t(uchar(bytes[int(ifd) + (big_ ? 1 : 0)]) |
                                    uchar(bytes[int(ifd) + (big_ ? 0 : 1)]) << 8);
    patch32(ifd + 2 + 12u * count, next);
  }
  void patch32(uint32_t at, uint32_t v) { bytes.replace(int(at), 4, field32(v)); }

  QByteArray bytes;

 private:
  bool big_;
  bool first_ = true;
  QList<QByteArray> entries_;
};

// An uncompressed RGB TIFF of 8 or 16 bits a sample whose one-row strips
// all point at the same row: a few hundred kilobytes that decode to
// gigabytes.
inline QByteArray sharedStripsTiff(uint32_t width, uint32_t height, uint16_t bits) {
  TiffBuilder tiff(false);
  const uint32_t rowBytes = width * 3 * bits / 8;
  const uint32_t row = tiff.data(QByteArray(int(rowBytes), '\x40'));
  tiff.longValue(256, width);
  tiff.longValue(257, height);
  tiff.shortArray(258, {bits, bits, bits});
  tiff.shortValue(259, 1);
  tiff.shortValue(262, 2);
  tiff.longArray(273, std::vector<uint32_t>(height, row));
  tiff.shortValue(277, 3);
  tiff.longValue(278, 1);
  tiff.longArray(279, std::vector<uint32_t>(height, rowBytes));
  tiff.endIfd();
  return tiff.bytes;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_TIFF_BUILDER_H
