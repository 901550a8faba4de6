// The measurement layer: the bytes of every record row, written through
// stand-in shapes of each kind and read back; the reader on damaged and
// hostile values; the layer stored in and read from JPEG, PNG and TIFF
// files, and refused where a file cannot hold it.
#include <errno.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

#include "layer_bytes.h"
#include "measure/vxannotationshapes.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxlineshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxpathshapes.h"
#include "measure_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"

namespace {

using nelva::test::FakeAppContext;
using nelva::test::StandInShape;

// The 52 bytes before the data hold 32 bytes that identify the value, the MD5 digest at 32 and the
// int32 length at 48. Every other offset in these tests is counted from here, so a change to that
// prefix moves them all.
constexpr int kData = 52;  // where the data starts in a value

// Returns a new shape that the caller owns; the tests put it into an Owned list at once. The
// points are set in index order, starting at 0.
VxShape* standIn(eShapeType kind, const QList<QPointF>& points) {
  auto* shape = new StandInShape(kind);
  for (int i = 0; i < points.size(); ++i) shape->setPt(i, points.at(i));
  return shape;
}
VxShape* makeStandIn(eShapeType kind) { return new StandInShape(kind); }

// Reads from any offset, aligned or not: the label slot of a first record starts at 208 + 61 =
// 269. The range is not checked, so the four bytes from at must lie inside the value.
int32_t int32At(const QByteArray& bytes, int at) {
  return qFromLittleEndian<int32_t>(bytes.constData() + at);
}
double doubleAt(const QByteArray& bytes, int at) {
  return qFromLittleEndian<double>(bytes.constData() + at);
}
// data() detaches the array, so a copy made with v = good can be patched while good keeps its
// bytes. Neither setter renews the digest at 32 or the length at 48; a patched value goes to the
// reader with both as they were.
void setInt32(QByteArray& bytes, int at, int32_t v) { qToLittleEndian(v, bytes.data() + at); }
void setDouble(QByteArray& bytes, int at, double v) { qToLittleEndian(v, bytes.data() + at); }

// The fractions tell truncation from rounding: point 0 is (1.9, 3.2) and is stored as (1, 3),
// while rounding would give an x of 2.
QList<QPointF> somePoints(int n) {
  QList<QPointF> points;
  for (int i = 0; i < n; ++i) points << QPointF(10 * i + 1.9, 20 * i + 3.2);
  return points;
}

// Frees the shapes a test made or got from decode, also when a failed check returns early. Declare
// it after the FakeAppContext, so that the shapes go before the context does. Assigning to the
// list deletes nothing, so it must be empty when a decoded list is put into it.
struct Owned {
  ~Owned() { qDeleteAll(shapes); }
  QList<VxShape*> shapes;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test it is named after. Most tests encode shapes, patch the bytes at fixed offsets and
// decode them again.
class TestVxMeasureLayer : public QObject {
  Q_OBJECT

 private slots:
  // Pins the format byte by byte for one line, so that a change which both writer and reader agree
  // on still fails here. The size is 52 bytes of prefix, 156 of data header and 225 of record,
  // together 433.
  void oneLineGivesTheGoldenValue() {
    FakeAppContext context;
    Owned owned;
    VxShape* line = standIn(eArbLine, {QPointF(10.7, 20.2), QPointF(110.9, 80.5)});
    line->setColor(QColor(255, 0, 0));
    line->setPenWidth(2);
    line->setLabelOffset(QPointF(5, -3));
    owned.shapes << line;
    const QByteArray value = vxlayer::encode(owned.shapes, 0);
    QCOMPARE(value.size(), 433);
    QCOMPARE(value.left(16).toHex(), QByteArray("0d78f9549a0ac04988881fe8e570874a"));
    QCOMPARE(value.mid(16, 16).toHex(), QByteArray("e102a12ecf6bae4f90a77208805eade6"));
    // The length leaves out only the first 16 bytes: 433 - 16 = 417.
    QCOMPARE(int32At(value, 48), 417);
    // The digest covers the length field and all that follows, so the length has to be in place
    // before the digest is computed.
    QCOMPARE(value.mid(32, 16), QCryptographicHash::hash(value.mid(48), QCryptographicHash::Md5));
    // The data header.
    QCOMPARE(int32At(value, kData), 1);
    QCOMPARE(int32At(value, kData + 4), -1);
    QCOMPARE(doubleAt(value, kData + 12), 0.0);
    QCOMPARE(int32At(value, kData + 20), 1);
    QCOMPARE(int32At(value, kData + 24), 1);
    // The record.
    const int r = kData + 156;
    QCOMPARE(int32At(value, r), 225);
    QCOMPARE(int32At(value, r + 4), 3);
    // Coordinates are cut to whole pixels, not rounded: 10.7 becomes 10 and 110.9 becomes 110.
    QCOMPARE(int32At(value, r + 8), 10);
    QCOMPARE(int32At(value, r + 12), 20);
    QCOMPARE(int32At(value, r + 16), 110);
    QCOMPARE(int32At(value, r + 20), 80);
    QCOMPARE(int32At(value, r + 24), 1);
    QCOMPARE(int32At(value, r + 32), 2);
    QCOMPARE(int32At(value, r + 36), 1);
    // Red sits in the lowest byte of the colour, so pure red reads as 255.
    QCOMPARE(int32At(value, r + 40), 255);
    QCOMPARE(int(value.at(r + 60)), 2);
    // The sub code before it is a single byte at 60, which puts the label offset and the fields
    // after it on odd offsets.
    QCOMPARE(int32At(value, r + 61), 5);
    QCOMPARE(int32At(value, r + 65), -3);
    QCOMPARE(int32At(value, r + 197), 3);  // line code
    QCOMPARE(int32At(value, r + 205), 0);  // no arrow
  }

  // The lengths are 197 bytes of common header plus a body. A polygon or curve body is a count and
  // 8 bytes a point: five points give 197 + 4 + 40 = 241, seven give 257. The calibration line has
  // no body, so its record ends at 197.
  void everyKindsRecord_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("subCode");
    const struct {
      eShapeType kind;
      int points, length, code, sub;
    } rows[] = {{eRect, 2, 225, 3, 3},           {eEllipse, 2, 225, 3, 5},
                {ePolygon, 5, 241, 6, 3},        {eHLine, 2, 225, 3, 2},
                {eVLine, 2, 225, 3, 2},          {eArbLine, 2, 225, 3, 2},
                {eArrow, 2, 225, 3, 2},          {ePoint, 1, 201, 0, 1},
                {eAngle, 3, 221, 1, 8},          {e4PtAngle, 4, 230, 1, 8},
                {eParallel, 4, 297, 8, 4},       {eTwoParallels, 8, 297, 8, 4},
                {eVertical, 3, 297, 8, 4},       {e4PtVertical, 4, 297, 8, 4},
                {eCircle, 2, 269, 10, 7},        {e2PtCircle, 2, 269, 10, 7},
                {e3PtCircle, 3, 269, 10, 7},     {eCurve, 7, 257, 16, 2},
                {eAnnulus, 3, 269, 12, 7},       {eTwoCircles, 4, 269, 13, 4},
                {e3PtTwoCircles, 6, 269, 13, 4}, {eArc, 3, 269, 11, 2},
                {eScaleBar, 2, 229, 15, 0},      {eCalibrationLine, 2, 197, 0, 0}};
    for (const auto& row : rows)
      QTest::addRow("kind %d", row.kind)
          << int(row.kind) << row.points << row.length << row.code << row.sub;
  }
  // Checks each kind in both directions: length, code and sub code as written, then the kind and
  // points as read. recordLength must agree with what encode really writes, since the expected
  // total size is built from it.
  void everyKindsRecord() {
    QFETCH(int, kind);
    QFETCH(int, points);
    QFETCH(int, length);
    QFETCH(int, code);
    QFETCH(int, subCode);
    FakeAppContext context;
    Owned owned;
    owned.shapes << standIn(eShapeType(kind), somePoints(points));
    QCOMPARE(vxlayer::recordLength(*owned.shapes.at(0)), length);
    const QByteArray value = vxlayer::encode(owned.shapes, 0);
    QCOMPARE(value.size(), kData + 156 + length);
    const int r = kData + 156;
    QCOMPARE(int32At(value, r), length);
    QCOMPARE(int32At(value, r + 4), code);
    QCOMPARE(int(value.at(r + 60)), subCode);
    // Read back through stand-ins: the kinds with a row come back with
    // their points truncated; the calibration line not.
    double resolution = -1;
    Owned read;
    read.shapes = vxlayer::decode(value, resolution, nullptr, makeStandIn);
    // The variable started at -1, so this zero was written by the reader; a layer encoded without
    // a resolution reads back as 0.
    QCOMPARE(resolution, 0.0);
    // A calibration line is written as a bare header, but the reader makes no shape from it.
    if (kind == eCalibrationLine) {
      QVERIFY(read.shapes.isEmpty());
      return;
    }
    QCOMPARE(read.shapes.size(), 1);
    VxShape* shape = read.shapes.at(0);
    QCOMPARE(int(shape->kind()), kind);
    QList<QPointF> expected;
    for (const QPointF& p : somePoints(points))
      expected << QPointF(std::trunc(p.x()), std::trunc(p.y()));
    if (kind == eVertical) expected = expected.mid(0, 3);  // the foot is the shape's own
    // These two kinds come back with their first point alone, although the scale bar was given
    // two.
    if (kind == ePoint || kind == eScaleBar) expected = expected.mid(0, 1);
    QCOMPARE(shape->points(), expected);
  }

  // A text body is 104 fixed bytes followed by UTF-16 units with a closing zero. For "abc" that is
  // four units or 8 bytes, and the record is 197 + 104 + 8 = 309 long.
  void aTextRecordHoldsItsUnits() {
    FakeAppContext context;
    Owned owned;
    VxShape* text = standIn(eText, {QPointF(4, 5), QPointF(40, 30)});
    text->setText("abc");
    text->setColor(QColor(1, 2, 3));
    owned.shapes << text;
    const QByteArray value = vxlayer::encode(owned.shapes, 0);
    const int r = kData + 156;
    QCOMPARE(int32At(value, r), 309);
    QCOMPARE(int32At(value, r + 24), 0);
    QCOMPARE(int32At(value, r + 61), 4);  // the label slot holds point A
    // Text keeps its colour in its own body, again with red lowest: 1 + 512 + 196608 = 197121.
    QCOMPARE(int32At(value, r + 197 + 92), 1 + 2 * 256 + 3 * 65536);
    // The stored count includes the closing zero, so three characters give 4.
    QCOMPARE(int32At(value, r + 197 + 100), 4);
    QCOMPARE(value.mid(r + 197 + 104, 8).toHex(), QByteArray("6100620063000000"));
    double resolution = 0;
    Owned read;
    read.shapes = vxlayer::decode(value, resolution, nullptr, makeStandIn);
    QCOMPARE(read.shapes.size(), 1);
    QCOMPARE(read.shapes.at(0)->getText(), QStringLiteral("abc"));
    QCOMPARE(read.shapes.at(0)->color(), QColor(1, 2, 3));
    QCOMPARE(read.shapes.at(0)->labelOffset(), QPointF(4, 5));
  }

  // A cross line gets no record and is not counted in the header. The value is still a layer, with
  // a resolution and no shapes, and the reader has to report it as kLayer rather than kNoLayer.
  void crossLinesAreNotStored() {
    FakeAppContext context;
    Owned owned;
    owned.shapes << VxShapeFactory::createShape(eCrossHLine);
    const QByteArray value = vxlayer::encode(owned.shapes, 1000);
    QCOMPARE(value.size(), kData + 156);
    QCOMPARE(int32At(value, kData + 20), 0);
    double resolution = 0;
    vxlayer::Content content = vxlayer::Content::kNoLayer;
    QVERIFY(vxlayer::decode(value, resolution, &content).isEmpty());
    QCOMPARE(content, vxlayer::Content::kLayer);
    QCOMPARE(resolution, 1000.0);
  }

  // The header counts three records although only two become shapes. The reader must step over the
  // calibration line by its length to find the second box, so the count cannot be taken as the
  // number of shapes returned.
  void aCalibrationLineBetweenTwoBoxesIsSkipped() {
    FakeAppContext context;
    Owned owned;
    owned.shapes << standIn(eRect, somePoints(2)) << VxShapeFactory::createShape(eCalibrationLine)
                 << standIn(eRect, {QPointF(7, 8), QPointF(9, 10)});
    const QByteArray value = vxlayer::encode(owned.shapes, 0);
    QCOMPARE(int32At(value, kData + 20), 3);
    double resolution = 0;
    Owned read;
    read.shapes = vxlayer::decode(value, resolution, nullptr, makeStandIn);
    QCOMPARE(read.shapes.size(), 2);
    QCOMPARE(read.shapes.at(1)->points(), (QList<QPointF>{QPointF(7, 8), QPointF(9, 10)}));
  }

  // With a resolution the bar is stored in metres, 200 / 100000 = 0.002, and the pixel field holds
  // -1. Without one the metres are 0 and the pixel field holds the 200.
  void aScaleBarStoresItsLength_data() {
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("metres");
    QTest::addColumn<int>("pixels");
    QTest::newRow("at 100,000 px/m") << 100000.0 << 0.002 << -1;
    QTest::newRow("without a resolution") << 0.0 << 0.0 << 200;
  }
  void aScaleBarStoresItsLength() {
    QFETCH(double, resolution);
    QFETCH(double, metres);
    QFETCH(int, pixels);
    FakeAppContext context;
    Owned owned;
    auto* bar = new VxScaleBar;
    bar->setLength(200);
    bar->setPt(0, QPointF(320.7, 240.2));
    owned.shapes << bar;
    const QByteArray value = vxlayer::encode(owned.shapes, resolution);
    const int body = kData + 156 + 197;
    QCOMPARE(int32At(value, body), 20);
    QCOMPARE(int32At(value, body + 8), 16777215);
    QCOMPARE(doubleAt(value, body + 12), metres);
    QCOMPARE(int32At(value, body + 20), pixels);
    QCOMPARE(int32At(value, body + 24), 3);
    double read = -1;
    Owned back;
    // No factory is passed, so a real scale bar is made; the tick and hit checks below depend on
    // its own geometry.
    back.shapes = vxlayer::decode(value, read, nullptr);
    QCOMPARE(back.shapes.size(), 1);
    VxShape* shape = back.shapes.at(0);
    QCOMPARE(int(shape->kind()), int(eScaleBar));
    QCOMPARE(shape->getLength(), 200.0);
    // The ticks stand at the bar's ends as soon as it is read.
    QCOMPARE(shape->getExternPt(0), QPointF(220, 228));
    // The centre was cut to (320, 240). Half of the 200 pixels to each side gives x from 220 to
    // 420, and the ticks reach 12 pixels above and below 240.
    QCOMPARE(shape->getExternPt(3), QPointF(420, 252));
    QVERIFY(shape->isMoved(QPointF(221, 240)));
    // This point is as high as the tick tops but in the middle of the bar, where there is no tick
    // to hit.
    QVERIFY(!shape->isMoved(QPointF(320, 228)));
  }

  // Each row overwrites the two length fields of a valid bar. At 100,000 pixels a metre, a
  // kilometre would be 100 million pixels. The last row sets the metres to 0, so that its pixel
  // field is what gets judged.
  void barsBeyondAnyImageAreSkipped_data() {
    QTest::addColumn<double>("metres");
    QTest::addColumn<int>("pixels");
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -1;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -1;
    QTest::newRow("a kilometre") << 1000.0 << -1;
    QTest::newRow("negative") << -0.001 << 0;
    QTest::newRow("2,000,000 pixels") << 0.0 << 2000000;
  }
  void barsBeyondAnyImageAreSkipped() {
    QFETCH(double, metres);
    QFETCH(int, pixels);
    FakeAppContext context;
    Owned owned;
    auto* bar = new VxScaleBar;
    bar->setLength(100);
    bar->setPt(0, QPointF(50, 50));
    owned.shapes << bar << standIn(eRect, somePoints(2));
    QByteArray value = vxlayer::encode(owned.shapes, 100000);
    const int body = kData + 156 + 197;
    setDouble(value, body + 12, metres);
    setInt32(value, body + 20, pixels);
    double resolution = 0;
    Owned back;
    back.shapes = vxlayer::decode(value, resolution, nullptr);
    // The record is skipped, the next one read.
    QCOMPARE(back.shapes.size(), 1);
    QCOMPARE(int(back.shapes.at(0)->kind()), int(eRect));
  }

  // The reader on damaged values.
  void valuesThatAreNoLayerLeaveTheResolution_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the identifier alone") << vxlayer::layerIdentifier();
    QTest::newRow("another identifier") << QByteArray(64, 'x');
  }
  // Both out values start as something a wrong reader would leave or overwrite: content at kLayer
  // must change to kNoLayer, while the resolution of 42 must stay.
  void valuesThatAreNoLayerLeaveTheResolution() {
    QFETCH(QByteArray, value);
    double resolution = 42;
    vxlayer::Content content = vxlayer::Content::kLayer;
    QVERIFY(vxlayer::decode(value, resolution, &content).isEmpty());
    QCOMPARE(content, vxlayer::Content::kNoLayer);
    QCOMPARE(resolution, 42.0);
  }

  // Two kinds of damage are told apart. A bad field inside a record costs that record alone, but a
  // bad record length ends the reading, because the next record can no longer be found. The
  // expected counts of 2 and 1 follow from that.
  void damagedValues_data() {
    FakeAppContext context;
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("shapes");
    Owned owned;
    owned.shapes << standIn(eArbLine, somePoints(2)) << standIn(eRect, somePoints(2))
                 << standIn(ePolygon, somePoints(3));
    const QByteArray good = vxlayer::encode(owned.shapes, 5000);
    // All three records are 225 bytes long, the polygon too with 197 + 4 + 3 * 8, so they start at
    // 208, 433 and 658.
    const int first = kData + 156, second = first + 225, third = second + 225;
    QTest::newRow("whole") << good << 5000.0 << 3;
    QByteArray v = good;
    setDouble(v, kData + 12, std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("NaN resolution") << v << 0.0 << 3;
    v = good;
    setDouble(v, kData + 12, -3);
    QTest::newRow("negative resolution") << v << 0.0 << 3;
    v = good;
    setInt32(v, kData + 20, -5);
    QTest::newRow("negative count") << v << 5000.0 << 0;
    v = good;
    setInt32(v, kData + 20, 0x7fffffff);
    QTest::newRow("huge count") << v << 5000.0 << 3;
    // The resolution field lies within the bytes kept, yet a header that is not whole gives 0 and
    // no shapes.
    QTest::newRow("short header") << good.left(kData + 100) << 0.0 << 0;
    QTest::newRow("short record") << good.left(third + 100) << 5000.0 << 2;
    v = good;
    setInt32(v, second, 100);
    QTest::newRow("record shorter than its header") << v << 5000.0 << 1;
    v = good;
    // Added to the record's start in 32 bits this length would overflow: 433 + 0x7ffffff0 is above
    // the largest int32. The bounds check must hold without that sum wrapping.
    setInt32(v, second, 0x7ffffff0);
    QTest::newRow("record past the end") << v << 5000.0 << 1;
    v = good;
    setInt32(v, first + 197, 7);
    QTest::newRow("unknown line code") << v << 5000.0 << 2;
    v = good;
    setInt32(v, second + 8, 1000001);
    QTest::newRow("a far point") << v << 5000.0 << 2;
    v = good;
    // At 8 bytes a point this count needs exactly 2^32 bytes, which is 0 in 32-bit arithmetic and
    // would then seem to fit any record.
    setInt32(v, third + 197, 0x20000000);
    QTest::newRow("huge point count") << v << 5000.0 << 2;
    v = good;
    setInt32(v, third + 197, -1);
    QTest::newRow("negative point count") << v << 5000.0 << 2;
  }
  void damagedValues() {
    QFETCH(QByteArray, value);
    QFETCH(double, resolution);
    QFETCH(int, shapes);
    FakeAppContext context;
    double read = -1;
    Owned owned;
    owned.shapes = vxlayer::decode(value, read, nullptr, makeStandIn);
    QCOMPARE(read, resolution);
    QCOMPARE(owned.shapes.size(), shapes);
  }

  // The limit applies to the records really present, whether or not they become shapes. The row at
  // the limit returns the one line; a single record more refuses the layer and returns nothing.
  void theRecordsThereCountAgainstTheLimit_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("content");
    QTest::newRow("at the limit") << vxlayer::kMaxShapes << int(vxlayer::Content::kLayer);
    QTest::newRow("one more") << vxlayer::kMaxShapes + 1 << int(vxlayer::Content::kTooManyShapes);
  }
  void theRecordsThereCountAgainstTheLimit() {
    QFETCH(int, records);
    QFETCH(int, content);
    FakeAppContext context;
    Owned owned;
    owned.shapes << standIn(eArbLine, somePoints(2));
    QByteArray value = vxlayer::encode(owned.shapes, 100);
    // The line, then records of a kind no program writes, which are
    // skipped but counted; the header claims even more.
    QByteArray skipped(197, '\0');
    // The filler is the shortest whole record, a 197-byte header with code 99, so the reader can
    // step over each one. The loop starts at 1 because the line is the first record.
    setInt32(skipped, 0, 197);
    setInt32(skipped, 4, 99);
    value.reserve(value.size() + qsizetype(records) * 197);
    for (int i = 1; i < records; ++i) value.append(skipped);
    setInt32(value, kData + 20, 0x7fffffff);
    double resolution = 0;
    vxlayer::Content read = vxlayer::Content::kNoLayer;
    Owned decoded;
    decoded.shapes = vxlayer::decode(value, resolution, &read, makeStandIn);
    QCOMPARE(int(read), content);
    QCOMPARE(decoded.shapes.size(), read == vxlayer::Content::kLayer ? 1 : 0);
    // The resolution is read even from a layer that is refused for its number of shapes.
    QCOMPARE(resolution, 100.0);
  }

  // A path or a text longer than a shape may hold refuses the whole layer
  // before any shape is made, also when the record that claims it is cut
  // short; a count its record's length does not match claims nothing.
  void aShapeLongerThanAShapeHoldsRefusesTheLayer_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("shapes");
    using nelva::test::LayerBytes;
    const int most = VxPathShape::kMostPoints;
    // Folds the index into a 500 by 400 grid, so that index 1234 becomes (234, 2). However many
    // points there are, none is far enough out to have the record skipped for its coordinates.
    const auto at = [](qint64 i) { return QPoint(int(i % 500), int(i / 500 % 400)); };
    // A text box first, then the record under test.
    const auto after = [](const std::function<void(LayerBytes&)>& add) {
      // The leading text box shows how far a refusal reaches: a layer refused for its second
      // record must give 0 shapes, while one whose second record is skipped still gives this box.
      LayerBytes bytes;
      bytes.text(QStringLiteral("first"), QRect(1, 1, 50, 20));
      add(bytes);
      return bytes.value();
    };
    const int kLayer = int(vxlayer::Content::kLayer);
    QTest::newRow("a polygon of the most points")
        << after([&](LayerBytes& b) { b.path(6, most, at); }) << kLayer << 2;
    QTest::newRow("a polygon of a point more, cut short")
        << after([&](LayerBytes& b) { b.path(6, most + 1, at, 100); })
        << int(vxlayer::Content::kTooManyPoints) << 0;
    QTest::newRow("a curve of a point more, cut short")
        << after([&](LayerBytes& b) { b.path(16, most + 1, at, 3); })
        << int(vxlayer::Content::kTooManyPoints) << 0;
    // The polygon's record holds its count and three points.
    QByteArray unmatched = after([&](LayerBytes& b) { b.path(6, most + 1, at, 3); });
    // The first record's own length leads to the second. That one's length is then set to 225,
    // which fits the three points it holds but not the count it claims, so it is skipped and the
    // layer is kept.
    const int second = kData + 156 + int32At(unmatched, kData + 156);
    setInt32(unmatched, second, 197 + 4 + 3 * 8);
    QTest::newRow("a count its record does not match") << unmatched << kLayer << 1;
    QTest::newRow("a text of the most units") << after([&](LayerBytes& b) {
      b.text(QString(VxText::kMostUnits, 'x'), QRect(2, 2, 9, 9));
    }) << kLayer << 2;
    // The units passed include the closing zero, so kMostUnits + 2 stands for a text one unit over
    // the limit.
    QTest::newRow("a text of a unit more, cut short")
        << after([&](LayerBytes& b) { b.text("cut", QRect(2, 2, 9, 9), VxText::kMostUnits + 2); })
        << int(vxlayer::Content::kTextTooLong) << 0;
  }
  void aShapeLongerThanAShapeHoldsRefusesTheLayer() {
    QFETCH(QByteArray, value);
    QFETCH(int, content);
    QFETCH(int, shapes);
    FakeAppContext context;
    // survey and decode must reach the same verdict, so a caller can ask the first before it lets
    // the second make shapes.
    QCOMPARE(int(vxlayer::survey(value).content), content);
    double resolution = 0;
    vxlayer::Content read = vxlayer::Content::kNoLayer;
    Owned decoded;
    decoded.shapes = vxlayer::decode(value, resolution, &read, makeStandIn);
    QCOMPARE(int(read), content);
    QCOMPARE(decoded.shapes.size(), shapes);
  }

  // An allocation that fails while a layer is decoded leaves no shape
  // behind: the open refuses the file for it, and the shapes made so far go.
  void aFailedAllocationFreesTheShapesMadeSoFar() {
    FakeAppContext context;
    Owned owned;
    for (int i = 0; i < 5; ++i) owned.shapes << standIn(eArbLine, somePoints(2));
    const QByteArray value = vxlayer::encode(owned.shapes, 0);
    int alive = 0;
    // Counts through a reference to the test's own variable, so the count can still be read after
    // the shapes are gone.
    struct Counted : StandInShape {
      Counted(eShapeType kind, int& alive) : StandInShape(kind), alive_(alive) { ++alive_; }
      ~Counted() override { --alive_; }
      int& alive_;
    };
    int made = 0;
    const auto failing = [&](eShapeType kind) -> VxShape* {
      // Three shapes exist when the fourth call throws. The reader has to free those three and
      // pass the exception on without asking for a fifth.
      if (++made == 4) throw std::bad_alloc();
      return new Counted(kind, alive);
    };
    double resolution = 0;
    QVERIFY_EXCEPTION_THROWN(vxlayer::decode(value, resolution, nullptr, failing), std::bad_alloc);
    QCOMPARE(made, 4);
    QCOMPARE(alive, 0);
  }

  // A width of 99 comes back as 8 and one of -5 as 0, so both ends of the range are clamped and
  // the record is kept.
  void penWidthsAreClampedAndColoursOpaque() {
    FakeAppContext context;
    Owned owned;
    owned.shapes << standIn(eArbLine, somePoints(2)) << standIn(eArbLine, somePoints(2));
    QByteArray value = vxlayer::encode(owned.shapes, 0);
    const int first = kData + 156, second = first + 225;
    setInt32(value, first + 32, 99);
    setInt32(value, second + 32, -5);
    // The top byte is set here and must be ignored: the result equals an opaque green, and
    // QColor's comparison includes alpha.
    setInt32(value, second + 40, int32_t(0xff00ff00));
    double resolution = 0;
    Owned read;
    read.shapes = vxlayer::decode(value, resolution);
    QCOMPARE(read.shapes.size(), 2);
    QCOMPARE(read.shapes.at(0)->penWidth(), 8);
    QCOMPARE(read.shapes.at(1)->penWidth(), 0);
    QCOMPARE(read.shapes.at(1)->color(), QColor(0, 255, 0));
  }

  void textUnitsBeyondTheRecordSkipIt() {
    FakeAppContext context;
    Owned owned;
    VxShape* text = standIn(eText, somePoints(2));
    text->setText("abcdef");
    owned.shapes << text << standIn(eArbLine, somePoints(2));
    QByteArray value = vxlayer::encode(owned.shapes, 0);
    // Only the unit count is changed; the record's length stays right. The reader therefore
    // refuses the text but still finds the line after it.
    setInt32(value, kData + 156 + 197 + 100, 1000);
    double resolution = 0;
    Owned read;
    read.shapes = vxlayer::decode(value, resolution, nullptr, makeStandIn);
    QCOMPARE(read.shapes.size(), 1);
    QCOMPARE(read.shapes.at(0)->kind(), eArbLine);
  }

  // Files.
  void theLayerLivesInImageFiles_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("jpeg") << "jpg";
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tif";
  }
  // Saves into a file that already exists and loads from it again, once per format. The first
  // line's fractions are cut by the round trip, and the picture itself must still open after the
  // layer was written.
  void theLayerLivesInImageFiles() {
    QFETCH(QString, format);
    FakeAppContext context;
    QTemporaryDir folder;
    const QString path = folder.filePath("x." + format);
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::gray);
    QVERIFY(image.save(path, nullptr, 100));
    Owned owned;
    VxShape* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(10.7, 20.2));
    line->setPt(1, QPointF(40, 30));
    VxShape* arrow = VxShapeFactory::createShape(eArrow);
    arrow->setPt(0, QPointF(3, 4));
    arrow->setPt(1, QPointF(50, 40));
    arrow->setColor(QColor(0, 0, 255));
    owned.shapes << line << arrow;
    VxExiv2Manager& layer = VxExiv2Manager::sharedInstance();
    QVERIFY(layer.save(path, 2500.5, owned.shapes));
    double resolution = 0;
    Owned read;
    read.shapes = layer.load(path, resolution);
    QCOMPARE(resolution, 2500.5);
    QCOMPARE(read.shapes.size(), 2);
    QCOMPARE(read.shapes.at(0)->kind(), eArbLine);
    QCOMPARE(read.shapes.at(0)->points(), (QList<QPointF>{QPointF(10, 20), QPointF(40, 30)}));
    QCOMPARE(read.shapes.at(1)->kind(), eArrow);
    QCOMPARE(read.shapes.at(1)->color(), QColor(0, 0, 255));
    QVERIFY(!QImage(path).isNull());
  }

  void layersAFileCannotHoldAreFailures() {
    FakeAppContext context;
    QTemporaryDir folder;
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::gray);
    Owned owned;
    // At 225 bytes a line, 400 lines make about 90,000 bytes, more than the 65,535 a JPEG segment
    // can hold.
    for (int i = 0; i < 400; ++i) {
      VxShape* line = VxShapeFactory::createShape(eArbLine);
      line->setPt(0, QPointF(i % 60, 1));
      line->setPt(1, QPointF(i % 60 + 3, 40));
      owned.shapes << line;
    }
    // Each failure says why: too many shapes for a JPEG block, a type
    // without metadata, no file at all.
    MapLoader texts;  // g_ml while it lives
    texts.insert("ids_savelayertype", "no layer in this type", false);
    const QString jpeg = folder.filePath("many.jpg");
    QVERIFY(image.save(jpeg, nullptr, 100));
    WriteResult result = VxExiv2Manager::sharedInstance().save(jpeg, 0, owned.shapes);
    QCOMPARE(result.reason(), QStringLiteral("no layer in this type"));
    const QString bmp = folder.filePath("x.bmp");
    QVERIFY(image.save(bmp));
    // One shape is enough here, so the size cannot be what makes this save fail.
    result = VxExiv2Manager::sharedInstance().save(bmp, 0, owned.shapes.mid(0, 1));
    QCOMPARE(result.reason(), QStringLiteral("no layer in this type"));
    result = VxExiv2Manager::sharedInstance().save(folder.filePath("none.png"), 0,
                                                   owned.shapes.mid(0, 1));
    // A missing file reports the system's own error text instead of the text about the file type.
    QCOMPARE(result.reason(), qt_error_string(ENOENT));
    // Reading files without a layer leaves the resolution alone.
    double resolution = 7;
    QVERIFY(VxExiv2Manager::sharedInstance().load(bmp, resolution).isEmpty());
    QVERIFY(
        VxExiv2Manager::sharedInstance().load(folder.filePath("none.png"), resolution).isEmpty());
    QCOMPARE(resolution, 7.0);
  }
};

// The moc file is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
NELVA_TEST_MAIN(TestVxMeasureLayer)
#include "test_vxmeasurelayer.moc"
