// Encoding and decoding the measurement layer.
#include "measure/vxmeasurelayer.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <memory>

#include "measure/vxannotationshapes.h"
#include "measure/vxpathshapes.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"

namespace vxlayer {
namespace {

// Every value that encode writes opens with these 16 bytes, and survey takes a value without them
// for no layer at all.
const unsigned char kLayerId[16] = {0x0d, 0x78, 0xf9, 0x54, 0x9a, 0x0a, 0xc0, 0x49,
                                    0x88, 0x88, 0x1f, 0xe8, 0xe5, 0x70, 0x87, 0x4a};
const unsigned char kDataId[16] = {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f,
                                   0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6};

// The sum of what encode writes ahead of the records: three int32, the resolution as a double, two
// int32 and 128 zero bytes, 12 + 8 + 8 + 128 = 156. The resolution therefore lies at offset 12 and
// the record count at 20, where decoding reads them.
constexpr int kDataHeader = 156;
// The part of a record before its body: twelve int32 (48 bytes), 12 zeros, the sub-code byte at
// 60, the label point at 61 and 128 zeros, which makes 197. decode reads fields by these offsets,
// so a change to writeRecord must be matched there.
constexpr int kRecordHeader = 197;
// Everything before the data: data identifier, digest and total.
constexpr int kBeforeData = 36;
// Points beyond this are no image's.
constexpr int kFarthest = 1000000;

// What decoded shapes take in memory, measured on them: a small shape
// about 600 bytes prepared for a paint, 800 once dragged, with room for
// its row in the list; a point of a path 41 bytes in the shape's list and
// as many again in the copy a drag or an undo step keeps; a character two
// bytes.
constexpr qint64 kShapeBytes = 1024;
constexpr qint64 kPointBytes = 96;
constexpr qint64 kUnitBytes = 2;

// Record codes and sub-codes.
struct Row {
  // Decides which body layout parseBody expects.
  int code;
  // Written at header offset 60 but not read back by decode.
  int subCode;
};

// These kinds are left out of the layer: encode skips them and recordLength gives 0, so both must
// use this same test.
bool isCrossLine(eShapeType kind) { return kind == eCrossHLine || kind == eCrossVLine; }

// Several kinds share a code, so it alone does not identify the shape. Code 3 covers rectangle,
// ellipse and the lines, and parseBody tells them apart by the numbers at the start of the body.
Row rowOf(eShapeType kind) {
  switch (kind) {
    case eRect:
      return {3, 3};
    case eEllipse:
      return {3, 5};
    case eHLine:
    case eVLine:
    case eArbLine:
    case eArrow:
      return {3, 2};
    case ePolygon:
      return {6, 3};
    case eCurve:
      return {16, 2};
    case ePoint:
      return {0, 1};
    case eAngle:
    case e4PtAngle:
      return {1, 8};
    case eParallel:
    case eTwoParallels:
    case eVertical:
    case e4PtVertical:
      return {8, 4};
    case eCircle:
    case e2PtCircle:
    case e3PtCircle:
      return {10, 7};
    case eAnnulus:
      return {12, 7};
    case eTwoCircles:
    case e3PtTwoCircles:
      return {13, 4};
    case eArc:
      return {11, 2};
    case eText:
      return {7, 0};
    case eScaleBar:
      return {15, 0};
    default:
      return {0, 0};  // the calibration line
  }
}

// Must equal the bytes writeRecord appends for the kind, because the record length is written from
// it before the body exists. A difference of one byte would make a reader look for the next record
// in the wrong place. A path of 10 points takes 4 + 80 = 84 bytes.
int bodyLength(const VxShape& shape) {
  switch (shape.kind()) {
    case eRect:
    case eEllipse:
    case eHLine:
    case eVLine:
    case eArbLine:
    case eArrow:
      return 28;
    case ePolygon:
    case eCurve:
      return 4 + 8 * shape.pointCount();
    case ePoint:
      return 4;
    case eAngle:
      return 24;
    case e4PtAngle:
      return 33;
    case eParallel:
    case eTwoParallels:
    case eVertical:
    case e4PtVertical:
      return 100;
    case eCircle:
    case e2PtCircle:
    case e3PtCircle:
    case eAnnulus:
    case eTwoCircles:
    case e3PtTwoCircles:
    case eArc:
      return 72;
    case eText:
      // The extra unit is the closing zero: "abc" takes 104 + 2 * 4 = 112 bytes.
      return 104 + 2 * (shape.getText().size() + 1);
    case eScaleBar:
      return 32;
    default:
      return 0;
  }
}

// Red is the lowest byte and alpha is dropped, so a colour comes back opaque: (255, 128, 0)
// becomes 255 + 128 * 256 = 33023, which colourOf splits up again.
int colourCode(const QColor& c) { return c.red() + c.green() * 256 + c.blue() * 65536; }
QColor colourOf(int32_t code) {
  return QColor(code & 0xff, (code >> 8) & 0xff, (code >> 16) & 0xff);
}

// Appends little-endian values to a growing buffer. Nothing is padded or aligned, so offsets in
// the format are plain sums of the sizes written.
class Writer {
 public:
  void int32(int32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  }
  void real(double v) {
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
  }
  void byte(int v) { out.append(char(v)); }
  void zeros(int n) { out.append(n, '\0'); }
  // Truncated toward zero, within int32.
  void point(const QPointF& p) {
    int32(clampTruncate(p.x()));
    int32(clampTruncate(p.y()));
  }
  static int32_t clampTruncate(double v) {
    // Infinities and NaN become 0; they must be caught first, since the clamp below would turn an
    // infinity into the farthest int32.
    if (!std::isfinite(v)) return 0;
    // The clamp comes before the cast because converting a double outside int32 is undefined. -2.7
    // gives -2, and 3e9 gives 2147483647.
    return int32_t(std::trunc(std::max(-2147483648.0, std::min(2147483647.0, v))));
  }
  QByteArray out;
};

// Appends one record, the common header and then the body of the kind. The number and order of the
// writes are the format itself: each branch has to fill exactly bodyLength bytes, with zeros where
// it has nothing to say.
void writeRecord(Writer& w, VxShape& shape, double resolution) {
  const eShapeType kind = shape.kind();
  const Row row = rowOf(kind);
  const bool calibration = kind == eCalibrationLine;
  // The calibration line gets a header-only record with zero points; its own points are not
  // stored.
  const QPointF a = calibration ? QPointF() : shape.getPt(0);
  const bool twoPoints = row.code == 3 || kind == eText;
  // Kinds defined by two points keep the second one here, and the others repeat the first. For
  // code 3 and for texts the header is the sole place of the points, and parseBody takes them from
  // it.
  const QPointF b = calibration ? QPointF() : twoPoints ? shape.getPt(1) : a;
  const int colour = colourCode(shape.color());
  w.int32(kRecordHeader + bodyLength(shape));
  w.int32(row.code);
  w.point(a);
  w.point(b);
  w.int32(kind == eText ? 0 : 1);
  w.int32(0);
  w.int32(shape.penWidth());
  w.int32(1);
  w.int32(colour);
  w.int32(0);
  w.zeros(12);
  w.byte(row.subCode);
  // A text stores its first point in place of a label offset, and decode sets a text's label
  // offset from that same point.
  w.point(kind == eText ? a : shape.labelOffset());
  w.zeros(128);

  // Fills a fixed number of slots, with (0, 0) in those the shape has no point for, so that the
  // fields behind them keep their offsets.
  auto pointSlots = [&](QList<QPointF> points, int count) {
    for (int i = 0; i < count; ++i) w.point(i < points.size() ? points.at(i) : QPointF());
  };
  const QList<QPointF> p = shape.points();
  switch (kind) {
    case eRect:
    case eEllipse:
    case eHLine:
    case eVLine:
    case eArbLine:
    case eArrow: {
      // Line and arrow share code 3; the flag written at body offset 8 is what separates them when
      // decoding.
      const int lineCode = kind == eRect      ? 0
                           : kind == eEllipse ? 2
                           : kind == eVLine   ? 4
                           : kind == eHLine   ? 5
                                              : 3;
      w.int32(lineCode);
      w.int32(0);
      w.int32(kind == eArrow ? 1 : 0);
      w.zeros(16);
      break;
    }
    case ePolygon:
    case eCurve:
      w.int32(p.size());
      pointSlots(p, p.size());
      break;
    case ePoint:
      w.int32(12);
      break;
    case eAngle:
    case e4PtAngle:
      pointSlots(p, 3);
      if (kind == e4PtAngle) {
        // This single byte puts the fourth point at the odd offset 25 and makes the body 24 + 1 +
        // 8 = 33 bytes, the length by which parseBody knows the four-point angle.
        w.byte(1);
        w.point(shape.getPt(3));
      }
      break;
    case eParallel:
    case eTwoParallels:
    case eVertical:
    case e4PtVertical: {
      const int variant = kind == eParallel      ? 0
                          : kind == e4PtVertical ? 1
                          : kind == eVertical    ? 2
                                                 : 3;
      w.int32(variant);
      w.int32(kind == eTwoParallels ? 8 : 4);
      QList<QPointF> eight = p.mid(0, 8);
      while (eight.size() < 8) eight << QPointF();
      // The fourth slot holds a derived point, not one of the shape's own. The count above still
      // says 4, so parseBody takes one off for this kind.
      if (kind == eVertical) eight[3] = shape.getDistPt(0);
      pointSlots(eight, 8);
      w.int32(kind == eParallel ? 0 : 1);
      w.int32(2);
      w.int32(shape.penWidth());
      w.int32(0);
      w.int32(colour);
      w.zeros(8);
      break;
    }
    case eCircle:
    case e2PtCircle:
    case e3PtCircle:
    case eArc:
    case eAnnulus:
    case eTwoCircles:
    case e3PtTwoCircles: {
      // The first number selects the kind within codes 10 and 13 when decoding; the second is
      // written at body offset 28 and not read back.
      static const QHash<int, std::pair<int, int>> variants = {
          {eCircle, {0, 0}},  {e2PtCircle, {1, 2}},  {e3PtCircle, {2, 3}},    {eArc, {3, 3}},
          {eAnnulus, {4, 3}}, {eTwoCircles, {5, 4}}, {e3PtTwoCircles, {6, 6}}};
      const auto [first, second] = variants.value(kind);
      w.int32(first);
      pointSlots(kind == eTwoCircles ? p.mid(0, 2) : p.mid(0, 3), 3);
      w.int32(second);
      pointSlots(kind == eTwoCircles      ? p.mid(2, 2)
                 : kind == e3PtTwoCircles ? p.mid(3, 3)
                                          : QList<QPointF>(),
                 3);
      // These last 16 bytes hold derived points, which decoding ignores.
      pointSlots(kind == e3PtTwoCircles ? QList<QPointF>{shape.getDistPt(0), shape.getDistPt(1)}
                                        : QList<QPointF>(),
                 2);
      break;
    }
    case eText: {
      const QString text = shape.getText();
      w.zeros(92);
      w.int32(colour);
      w.int32(1);
      // The count includes the closing zero appended after the loop, as bodyLength and claimOf
      // expect.
      w.int32(text.size() + 1);
      for (QChar c : text) {
        w.byte(c.unicode() & 0xff);
        w.byte(c.unicode() >> 8);
      }
      w.zeros(2);
      break;
    }
    case eScaleBar: {
      // In metres at the layer's resolution, else in whole pixels.
      w.int32(20);
      w.int32(colour);
      w.int32(16777215);
      w.real(resolution != 0 ? shape.getLength() / resolution : 0.0);
      // With a resolution, -1 sends the reader to the length in metres. A bar of 200 pixels at
      // resolution 4 is stored as 50 and comes back as 50 * 4 = 200. Without one, the fraction of
      // a pixel is lost.
      w.int32(resolution != 0 ? -1 : Writer::clampTruncate(shape.getLength()));
      w.int32(3);
      w.int32(0);
      break;
    }
    default:
      break;
  }
}

// Reads little-endian numbers from a record; every read is within it.
class Reader {
 public:
  Reader(const char* data, qint64 size) : data_(data), size_(size) {}
  qint64 size() const { return size_; }
  // A read past the end gives 0, so a path with an empty body counts 0 points and is refused.
  int32_t int32(qint64 at) const {
    return at >= 0 && at + 4 <= size_ ? qFromLittleEndian<int32_t>(data_ + at) : 0;
  }
  double real(qint64 at) const {
    return at >= 0 && at + 8 <= size_ ? qFromLittleEndian<double>(data_ + at) : 0;
  }
  uint16_t unit(qint64 at) const {
    return at >= 0 && at + 2 <= size_ ? qFromLittleEndian<uint16_t>(data_ + at) : 0;
  }
  // A point, or nothing when it lies beyond any image.
  bool point(qint64 at, QPointF* p) const {
    const int32_t x = int32(at), y = int32(at + 4);
    // Widened to 64 bits first, because the absolute value of the smallest int32 does not fit in
    // an int32.
    if (std::abs(int64_t(x)) > kFarthest || std::abs(int64_t(y)) > kFarthest) return false;
    *p = QPointF(x, y);
    return true;
  }

 private:
  const char* data_;
  qint64 size_;
};

// Calls visit(header, body) for each of the first `count` records of the
// data that fit in it, stopping at the first that does not; returns how many
// it visited.
template <typename Visit>
int64_t walkRecords(const char* data, qint64 size, int64_t count, Visit visit) {
  qint64 at = kDataHeader;
  int64_t visited = 0;
  for (; visited < count; ++visited) {
    if (size - at < kRecordHeader) break;
    const Reader header(data + at, size - at);
    const int64_t length = header.int32(0);
    if (length < kRecordHeader || length > size - at) break;
    visit(header, Reader(data + at + kRecordHeader, length - kRecordHeader));
    at += length;
  }
  return visited;
}

// The kind and points a record describes; false to skip it.  A path's
// points go from the body into its shape: they are not held twice.
struct Parsed {
  eShapeType kind = eRect;
  QList<QPointF> points;
  int pathPoints = 0;  // at body offset 4
  QString text;
  QColor textColour;
  double barLength = 0;  // pixels
};

// Appends to the list as it goes, so a failure can leave some points behind; the caller then has
// to drop the whole record.
bool points(const Reader& body, qint64 at, int count, QList<QPointF>& out) {
  for (int i = 0; i < count; ++i) {
    QPointF p;
    if (!body.point(at + 8 * qint64(i), &p)) return false;
    out << p;
  }
  return true;
}

// What a record claims by its own numbers, its bytes there or not: the
// points of a path, the units of a text with its closing zero.  A count
// its length does not match claims nothing: the record is no such shape.
struct Claim {
  int64_t points = 0;
  int64_t units = 0;
};

Claim claimOf(int code, int64_t length, const Reader& body) {
  if (code == 6 || code == 16) {
    // Held in 64 bits so that 8 * n cannot overflow. A path of 100 points needs a length of 197 +
    // 4 + 800 = 1001 to claim anything.
    const int64_t n = body.int32(0);
    if (n >= 1 && length == kRecordHeader + 4 + 8 * n) return {n, 0};
  } else if (code == 7) {
    const int64_t units = body.int32(100);
    if (units >= 0 && length == kRecordHeader + 104 + 2 * units) return {0, units};
  }
  return {};
}

// Fills s from one record body, or returns false to have the record skipped. The body length is
// checked before the fields are used, since a wrong length means another layout; s may be partly
// filled after a failure.
bool parseBody(int code, const QPointF& a, const QPointF& b, const Reader& body, double resolution,
               Parsed& s) {
  const qint64 length = body.size();
  switch (code) {
    case 0:
      // Code 0 is also what the calibration line gets. Its empty body fails this test, so it does
      // not turn into a point.
      if (length != 4) return false;
      s.kind = ePoint;
      s.points = {a};
      return true;
    case 1:
      if (length != 24 && length != 33) return false;
      s.kind = length == 24 ? eAngle : e4PtAngle;
      if (!points(body, 0, 3, s.points)) return false;
      if (length == 33) {
        QPointF p;
        if (!body.point(25, &p)) return false;
        s.points << p;
      }
      return true;
    case 3: {
      if (length != 28) return false;
      switch (body.int32(0)) {
        case 0:
          s.kind = eRect;
          break;
        case 2:
          s.kind = eEllipse;
          break;
        case 3:
          s.kind = body.int32(8) == 1 ? eArrow : eArbLine;
          break;
        case 4:
          s.kind = eVLine;
          break;
        case 5:
          s.kind = eHLine;
          break;
        default:
          return false;
      }
      s.points = {a, b};
      return true;
    }
    case 6:
    case 16: {
      const int64_t n = body.int32(0);
      if (n < 1 || length != 4 + 8 * n) return false;
      // Checks each point before a shape is made, so that one point out of range drops the whole
      // path instead of leaving it half built. decode reads the points again and can rely on this
      // pass.
      for (int64_t i = 0; i < n; ++i) {
        QPointF p;
        if (!body.point(4 + 8 * i, &p)) return false;
      }
      s.kind = code == 6 ? ePolygon : eCurve;
      s.pathPoints = int(n);
      return true;
    }
    case 7: {
      const int64_t units = body.int32(100);
      if (units < 0 || length != 104 + 2 * units) return false;
      s.kind = eText;
      s.textColour = colourOf(body.int32(92));
      // The length test above ties the count to bytes that are present, so a false count cannot
      // reserve more than the record holds.
      s.text.reserve(int(units));
      for (int64_t i = 0; i < units; ++i) {
        const uint16_t u = body.unit(104 + 2 * i);
        // The text ends at the first zero, which keeps the closing one out of it.
        if (u == 0) break;
        s.text.append(QChar(u));
      }
      s.points = {a, b};
      return true;
    }
    case 8: {
      if (length != 100) return false;
      static const QHash<int, eShapeType> kinds = {
          {0, eParallel}, {3, eTwoParallels}, {2, eVertical}, {1, e4PtVertical}};
      const int variant = body.int32(0);
      if (!kinds.contains(variant)) return false;
      s.kind = kinds.value(variant);
      int count = body.int32(4);
      // The body has eight slots, so a larger count would read the fields behind them as points.
      if (count < 0 || count > 8) return false;
      // Drops the derived fourth point: a stored count of 4 gives the 3 points the shape is set
      // from.
      if (s.kind == eVertical) count = std::max(0, count - 1);
      return points(body, 8, count, s.points);
    }
    case 10:
    case 11:
    case 12:
    case 13: {
      if (length != 72) return false;
      const int variant = body.int32(0);
      // The second group follows the first number, three slots of 8 bytes and the second number: 4
      // + 24 + 4 = 32.
      constexpr qint64 first = 4, second = 4 + 24 + 4;
      if (code == 10) {
        if (variant < 0 || variant > 2) return false;
        s.kind = variant == 0 ? eCircle : variant == 1 ? e2PtCircle : e3PtCircle;
        return points(body, first, variant == 2 ? 3 : 2, s.points);
      }
      if (code == 11 || code == 12) {
        s.kind = code == 11 ? eArc : eAnnulus;
        return points(body, first, 3, s.points);
      }
      if (variant != 5 && variant != 6) return false;
      s.kind = variant == 5 ? eTwoCircles : e3PtTwoCircles;
      const int half = variant == 5 ? 2 : 3;
      return points(body, first, half, s.points) && points(body, second, half, s.points);
    }
    case 15: {
      if (length != 32) return false;
      const int32_t pixels = body.int32(20);
      // A pixel count of 1 or more wins; otherwise the length is scaled by the layer's resolution,
      // which decode has to read before any record.
      s.barLength = pixels >= 1 ? double(pixels) : body.real(12) * resolution;
      // Bars are bounded like points.
      if (!VxScaleBar::isValidLength(s.barLength)) return false;
      s.kind = eScaleBar;
      s.points = {a};
      return true;
    }
    default:
      // The calibration line's header-only record is skipped by design.
      return false;
  }
}

// The identifiers, the digest and the total are not trusted: the data is
// whatever follows them.
constexpr qint64 kDataStart = 16 + kBeforeData;

// The number of records the data's header gives.  It is not trusted
// either: what counts is the records that are there.
int64_t recordCount(const char* data, qint64 size) {
  // A negative count is taken as 0 records.
  return std::max<int64_t>(0, Reader(data, size).int32(20));
}

}  // namespace

QByteArray layerIdentifier() { return QByteArray(reinterpret_cast<const char*>(kLayerId), 16); }

// The bytes the shape adds to an encoded layer. A layer without shapes takes 52 + 156 = 208 bytes,
// and each record comes on top.
int recordLength(const VxShape& shape) {
  if (isCrossLine(shape.kind())) return 0;
  return kRecordHeader + bodyLength(shape);
}

// The records go into a buffer of their own first, because the total and the digest in front of
// them depend on the finished data. Null entries are left out, and the header counts just the
// stored shapes.
QByteArray encode(const QList<VxShape*>& shapes, double resolution) {
  QList<VxShape*> stored;
  for (VxShape* shape : shapes) {
    if (shape && !isCrossLine(shape->kind())) stored << shape;
  }
  Writer data;
  data.int32(1);
  data.int32(-1);
  data.int32(0);
  data.real(resolution);
  data.int32(stored.size());
  data.int32(1);
  data.zeros(128);
  for (VxShape* shape : stored) writeRecord(data, *shape, resolution);

  Writer total;
  // Counts the data and the 36 bytes before it but not the layer identifier: 192 for a layer
  // without shapes. The digest covers this number as well as the data.
  total.int32(data.out.size() + kBeforeData);
  const QByteArray digest = QCryptographicHash::hash(total.out + data.out, QCryptographicHash::Md5);
  return layerIdentifier() + QByteArray(reinterpret_cast<const char*>(kDataId), 16) + digest +
         total.out + data.out;
}

// Measures a value without making shapes, so that decode can refuse an oversized layer before it
// allocates any. Records that decode would skip count here too.
Survey survey(const QByteArray& value) {
  Survey found;
  if (value.size() <= 16 || !value.startsWith(layerIdentifier())) return found;
  found.content = Content::kLayer;
  // Negative for a value cut off before its data; the type is signed, so the next test catches
  // that and the value still passes as a layer with no shapes.
  const qint64 size = value.size() - kDataStart;
  if (size < kDataHeader) return found;
  const char* data = value.constData() + kDataStart;
  const int64_t count = recordCount(data, size);
  qint64 at = kDataHeader;
  for (int64_t record = 0; record < count; ++record) {
    if (size - at < kRecordHeader) break;
    const Reader header(data + at, size - at);
    const int64_t length = header.int32(0);
    if (length < kRecordHeader) break;
    const Claim claim = claimOf(header.int32(4), length,
                                Reader(data + at + kRecordHeader, size - at - kRecordHeader));
    // The limits are tested before the check that the record fits, so a path that claims too many
    // points is reported as such even when its bytes are cut off.
    if (claim.points > VxPathShape::kMostPoints) return {Content::kTooManyPoints, 0};
    // The closing zero is not counted, so a text of exactly kMostUnits characters passes.
    if (claim.units - 1 > VxText::kMostUnits) return {Content::kTextTooLong, 0};
    if (length > size - at) break;
    // Reached just for records that are there in full, so a large count in the header does not
    // refuse a layer by itself.
    if (record >= kMaxShapes) return {Content::kTooManyShapes, 0};
    // A path of 1000 points adds 1024 + 96 * 1000 = 97024 bytes.
    found.bytes += kShapeBytes + kPointBytes * claim.points + kUnitBytes * claim.units;
    at += length;
  }
  return found;
}

// Returns new shapes that the caller owns, in record order. A record that cannot be read is
// skipped and the rest go on. Without a layer, resolution keeps the caller's value; otherwise it
// is set, to 0 when the stored one is not finite and positive.
QList<VxShape*> decode(const QByteArray& value, double& resolution, Content* content,
                       const ShapeMaker& make) {
  const Content found = survey(value).content;
  if (content) *content = found;
  if (found == Content::kNoLayer) return {};
  const qint64 size = value.size() - kDataStart;
  if (size < kDataHeader) {
    resolution = 0;
    return {};
  }
  const char* records = value.constData() + kDataStart;
  const double stored = Reader(records, size).real(12);
  resolution = std::isfinite(stored) && stored > 0 ? stored : 0;
  // Comes after the resolution is set, so a layer refused for its size still delivers it.
  if (found != Content::kLayer) return {};
  const int64_t count = recordCount(records, size);
  const ShapeMaker maker = make ? make : ShapeMaker(&VxShapeFactory::createShape);
  // The shapes made so far go when an allocation fails on the way.
  struct Owned {
    ~Owned() { qDeleteAll(shapes); }
    QList<VxShape*> shapes;
  } owned;
  QList<VxShape*>& shapes = owned.shapes;

  walkRecords(records, size, count, [&](const Reader& header, const Reader& body) {
    const int code = header.int32(4);
    QPointF a, b, label;
    if (!header.point(8, &a) || !header.point(16, &b) || !header.point(61, &label)) return;
    Parsed parsed;
    if (!parseBody(code, a, b, body, resolution, parsed)) return;
    std::unique_ptr<VxShape> made(maker(parsed.kind));
    if (!made) return;
    // The list takes the pointer before the unique_ptr lets go of it: if growing the list throws,
    // the shape still has an owner.
    shapes << made.get();
    VxShape* shape = made.release();
    // A bar's length first: its ticks are placed with its centre.
    if (auto* bar = dynamic_cast<VxScaleBar*>(shape)) bar->setLength(parsed.barLength);
    for (int p = 0; p < parsed.points.size(); ++p) shape->setPt(p, parsed.points.at(p));
    for (int p = 0; p < parsed.pathPoints; ++p) {
      QPointF point;
      body.point(4 + 8 * qint64(p), &point);
      shape->setPt(p, point);
    }
    shape->setLabelOffset(parsed.kind == eText ? a : label);
    // The stored width can be any int32, while pen widths run from 0 to 8; a stored 20 becomes 8.
    shape->setPenWidth(std::clamp(header.int32(32), 0, 8));
    if (parsed.kind == eText) {
      shape->setText(parsed.text);
      shape->setColor(parsed.textColour);
    } else {
      shape->setColor(colourOf(header.int32(40)));
    }
  });
  QList<VxShape*> decoded;
  // Leaves the owner's list empty, so its destructor does not delete the shapes being returned.
  decoded.swap(shapes);
  return decoded;
}

}  // namespace vxlayer
