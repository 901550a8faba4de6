// Measurement layers written byte by byte as a save lays them out, for
// layers too large to be made as shapes first (a polygon of millions of
// points, texts of millions of characters) and for records that claim
// more than they hold; and the TIFF that carries one as its maker note.
//
//   nelva::test::LayerBytes layer;
//   layer.path(6, 1000, [](qint64 i) { return QPoint(int(i % 64), 10); });
//   layer.text(QString(100, 'x'), QRect(2, 2, 40, 20));
//   const QByteArray value = layer.value();
//   const QByteArray file = layeredTiff(64, 48, value.size()) + value;
#ifndef NELVA_TESTS_APP_LAYER_BYTES_H
#define NELVA_TESTS_APP_LAYER_BYTES_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtEndian>
#include <functional>

#include "measure/vxmeasurelayer.h"
#include "tiff_builder.h"

namespace nelva::test {

class LayerBytes {
 public:
  // Where the value's data begins: the identifiers, the digest and the total.
  static constexpr int kData = 52;
  static constexpr int kRecordHeader = 197;

  explicit LayerBytes(double resolution = 0) : value_(vxlayer::encode({}, resolution)) {}

  // A polygon (code 6) or curve (code 16) of `claimed` points whose first
  // `held` are written (all of them when held is -1): a record that
  // claims more than follows it when held is smaller.
  void path(int code, qint64 claimed, const std::function<QPoint(qint64)>& pointAt,
            qint64 held = -1) {
    const QPoint first = claimed > 0 ? pointAt(0) : QPoint();
    header(kRecordHeader + 4 + 8 * claimed, code, first, first, 1, code == 6 ? 3 : 2, QPoint());
    int32(int32_t(claimed));
    const qint64 written = held < 0 ? claimed : held;
    value_.reserve(int(value_.size() + 8 * written));
    for (qint64 i = 0; i < written; ++i) {
      const QPoint p = pointAt(i);
      int32(p.x());
      int32(p.y());
    }
    ++records_;
  }

  // A text box over `box` holding `text` and its closing zero unit; a
  // record that claims `claimedUnits` units instead when that is not -1.
  void text(const QString& text, const QRect& box, qint64 claimedUnits = -1) {
    const qint64 units = claimedUnits < 0 ? text.size() + 1 : claimedUnits;
    header(kRecordHeader + 104 + 2 * units, 7, box.topLeft(), box.bottomRight(), 0, 0,
           box.topLeft());
    value_.append(92, '\0');
    int32(0);  // black
    int32(1);
    int32(int32_t(units));
    value_.reserve(int(value_.size() + 2 * text.size() + 2));
    for (QChar c : text) {
      value_.append(char(c.unicode() & 0xff));
      value_.append(char(c.unicode() >> 8));
    }
    if (claimedUnits < 0) value_.append(2, '\0');
    ++records_;
  }

  // `count` records of a kind no program writes: skipped, but counted.
  void unknownRecords(int count) {
    value_.reserve(int(value_.size() + qint64(count) * kRecordHeader));
    for (int i = 0; i < count; ++i) header(kRecordHeader, 99, QPoint(), QPoint(), 1, 0, QPoint());
    records_ += count;
  }

  // The whole value: the record count, the total and the digest made
  // right.
  QByteArray value() const {
    QByteArray value = value_;
    value.replace(kData + 20, 4, little32(records_));
    value.replace(48, 4, little32(int32_t(value.size() - kData + 36)));
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(value.constData() + 48, value.size() - 48);
    value.replace(32, 16, md5.result());
    return value;
  }

 private:
  static QByteArray little32(int32_t v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    return QByteArray(bytes, 4);
  }
  void int32(int32_t v) { value_.append(little32(v)); }
  void point(const QPoint& p) {
    int32(p.x());
    int32(p.y());
  }
  void header(qint64 length, int code, const QPoint& a, const QPoint& b, int notText, int subCode,
              const QPoint& label) {
    int32(int32_t(length));
    int32(code);
    point(a);
    point(b);
    int32(notText);
    int32(0);
    int32(1);  // the pen's width
    int32(1);
    int32(0xff);  // red
    int32(0);
    value_.append(12, '\0');
    value_.append(char(subCode));
    point(label);
    value_.append(128, '\0');
  }

  QByteArray value_;
  int records_ = 0;
};

// The start of an uncompressed grey RGB TIFF of width x height whose EXIF
// maker note is the `noteSize` bytes that follow it.
inline QByteArray layeredTiff(uint32_t width, uint32_t height, uint32_t noteSize) {
  TiffBuilder tiff(false);
  const uint32_t stripBytes = width * height * 3;
  const uint32_t strip = tiff.data(QByteArray(int(stripBytes), '\x80'));
  tiff.longValue(256, width);
  tiff.longValue(257, height);
  tiff.shortArray(258, {8, 8, 8});
  tiff.shortValue(259, 1);
  tiff.shortValue(262, 2);
  tiff.longValue(273, strip);
  tiff.shortValue(277, 3);
  tiff.longValue(278, height);
  tiff.longValue(279, stripBytes);
  const int pointer = 9;  // the next entry: the EXIF directory's offset, set below
  tiff.longValue(0x8769, 0);
  const uint32_t first = tiff.endIfd();
  const uint32_t note = uint32_t(tiff.bytes.size()) + 2 + 12 + 4;
  tiff.entry(0x927C, 7, noteSize, tiff.field32(note));
  const uint32_t exif = tiff.endIfd();
  tiff.patch32(first + 2 + 12 * pointer + 8, exif);
  // The note's offset was worked out from the directory's own end.
  if (uint32_t(tiff.bytes.size()) != note) return QByteArray();
  return tiff.bytes;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_LAYER_BYTES_H
