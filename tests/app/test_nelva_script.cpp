// The nelva_script tool end to end: drawing, dragging and undoing lines,
// a line from the origin, a mode change after one press, the calibration
// line, a key move, flips, selection and removal, the message trace, a
// picture of the shapes, and lines that are no command.
#include <QBuffer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <exiv2/exiv2.hpp>

#include "layer_bytes.h"
#include "measure/vxannotationshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxpathshapes.h"
#include "nelva_test.h"
#include "png_chunks.h"
#include "tiff_builder.h"

namespace {

struct Run {
  int exitCode = -1;
  QString out;
  QString err;
};

// With `megabytes`, the script may take at most that much memory: of
// address space, or under AddressSanitizer, whose shadow reserves
// terabytes of it, in one allocation.  ThreadSanitizer's run has no limit.
Run runScript(const QString& script, const QString& folder = QString(), int megabytes = 0) {
  QProcess process;
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  QString program = QStringLiteral(NELVA_SCRIPT_PATH);
  QStringList arguments;
  if (megabytes > 0) {
#if defined(__SANITIZE_ADDRESS__)
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An allocation over the limit fails as it would without the
    // sanitizer; what is resident may take twice the limit.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb="
                                          "%1:hard_rss_limit_mb=%2")
                               .arg(megabytes)
                               .arg(2 * megabytes));
    process.setProcessEnvironment(environment);
#elif !defined(__SANITIZE_THREAD__)
    arguments =
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("ulimit -v %1 && exec \"$0\"").arg(megabytes * 1024), program};
    program = QStringLiteral("/bin/sh");
#endif
  }
  process.start(program, arguments);
  process.write(script.toUtf8());
  process.closeWriteChannel();
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

int countNear(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <
           40;
    }
  return n;
}

// One shape of each angle, distance and annotation kind, drawn as a user
// draws it: the angles A1 to A4 (A2 with straight arms, A4 with parallel
// lines), the parallels P1 and P2, the perpendiculars V1 and V2, a point,
// and two text boxes, the first given a text, the second cancelled.
const char* const kConstructionShapes =
    "image 1280 960\n"
    "mode 11\n"
    "press 120 100\n"
    "press 100 100\n"
    "press 100 80\n"
    "press 100.1 400.5\n"
    "press 100 400\n"
    "press 99.8 399\n"
    "mode 12\n"
    "press 200 100\n"
    "press 260 100\n"
    "press 200 150\n"
    "press 240 110\n"
    "press 100 400\n"
    "press 100.1 400.3\n"
    "press 130.5 420.5\n"
    "press 130.9 421.7\n"
    "mode 13\n"
    "press 300 100\n"
    "press 400 100\n"
    "press 310 130\n"
    "press 360 145\n"
    "mode 14\n"
    "press 10 200\n"
    "press 110 200\n"
    "press 10 220\n"
    "press 110 240\n"
    "press 10 260\n"
    "press 110 260\n"
    "press 10 280\n"
    "press 110 290\n"
    "mode 25\n"
    "press 300 200\n"
    "press 400 200\n"
    "press 350 240\n"
    "mode 26\n"
    "press 300 300\n"
    "press 330 340\n"
    "press 400 300\n"
    "press 400 400\n"
    "mode 10\n"
    "press 500 300\n"
    "answer ok Hello, world\n"
    "mode 22\n"
    "press 100 800\n"
    "press 300 840\n"
    "answer cancel\n"
    "press 400 800\n"
    "press 600 840\n";

const char* const kConstructionDump =
    "shape 0 A1 8 120.00,100.00 100.00,100.00 100.00,80.00 angle=90.00\n"
    "shape 1 A2 8 100.10,400.50 100.00,400.00 99.80,399.00 angle=180.00\n"
    "shape 2 A3 9 200.00,100.00 260.00,100.00 200.00,150.00 240.00,110.00 angle=45.00\n"
    "shape 3 A4 9 100.00,400.00 100.10,400.30 130.50,420.50 130.90,421.70 angle=0.00\n"
    "shape 4 P1 10 300.00,100.00 400.00,100.00 310.00,130.00 360.00,130.00 distance=30.00\n"
    "shape 5 P2 11 10.00,200.00 110.00,200.00 10.00,220.00 110.00,220.00 10.00,260.00 "
    "110.00,260.00 10.00,280.00 110.00,280.00 distance=60.00\n"
    "shape 6 V1 12 300.00,200.00 400.00,200.00 350.00,240.00 distance=40.00\n"
    "shape 7 V2 13 300.00,300.00 330.00,340.00 400.00,300.00 352.00,336.00 length=50.00\n"
    "shape 8 Pt1 7 500.00,300.00\n"
    "shape 9 T1 22 100.00,800.00 300.00,840.00 text=\"Hello, world\"\n"
    "stack 10 10\n";

// The records of a layer value: (code, length) and the body's bytes.
struct LayerRecord {
  int code = 0;
  QByteArray body;
};
QList<LayerRecord> layerRecords(const QByteArray& value) {
  QList<LayerRecord> records;
  const auto int32 = [&value](int at) { return qFromLittleEndian<int32_t>(value.constData() + at); };
  int at = 16 + 36 + 156;
  const int count = int32(16 + 36 + 20);
  for (int i = 0; i < count && at + 197 <= value.size(); ++i) {
    const int length = int32(at);
    records << LayerRecord{int32(at + 4), value.mid(at + 197, length - 197)};
    at += length;
  }
  return records;
}

// The measurement layer's value stored in an image file.
QByteArray makerNote(const QString& path) {
  auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  const auto entry = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
  if (entry == exif.end()) return QByteArray();
  QByteArray value(int(entry->size()), '\0');
  entry->copy(reinterpret_cast<Exiv2::byte*>(value.data()), Exiv2::littleEndian);
  return value;
}

const char* const kTwoLines =
    "image 640 480\n"
    "mode 8\n"
    "press 10 10\n"
    "move 40 50\n"
    "press 40 50\n"
    "mode 6\n"
    "press 100 100\n"
    "press 200 300\n"
    "mode 1\n"
    "press 34 42\n"
    "move 44 42\n"
    "release 44 42\n";


// One shape of each area and round kind, drawn as a user draws it: R1,
// E1, Py1 (ended by a right click), Cv1 (pressed, dragged, released), the
// circles C1 to C3, An1, Tc1, Tc2, Ar1, then a three-point circle C4 and an
// arc Ar2 through points all but on one line.
const char* const kAreaAndRoundShapes =
    "image 640 480\n"
    "mode 2\n"
    "press 10 10\n"
    "move 30 20\n"
    "press 30 20\n"
    "mode 3\n"
    "press 100 100\n"
    "move 140 120\n"
    "press 140 120\n"
    "mode 4\n"
    "press 200 10\n"
    "move 210 10\n"
    "press 210 10\n"
    "move 210 20\n"
    "press 210 20\n"
    "move 200 20\n"
    "press 200 20\n"
    "press 200 20 right\n"
    "mode 5\n"
    "press 300 10\n"
    "move 303 14\n"
    "move 306 18\n"
    "release 306 18\n"
    "mode 15\n"
    "press 100 200\n"
    "move 103 204\n"
    "press 103 204\n"
    "mode 16\n"
    "press 200 200\n"
    "press 206 208\n"
    "mode 17\n"
    "press 300 200\n"
    "press 310 200\n"
    "press 300 210\n"
    "mode 18\n"
    "press 100 300\n"
    "press 110 300\n"
    "press 100 306\n"
    "mode 19\n"
    "press 200 300\n"
    "press 205 300\n"
    "press 220 300\n"
    "press 220 303\n"
    "mode 20\n"
    "press 300 300\n"
    "press 310 300\n"
    "press 300 310\n"
    "press 340 300\n"
    "press 350 300\n"
    "press 340 310\n"
    "mode 21\n"
    "press 510 100\n"
    "move 500 90\n"
    "press 500 90\n"
    "move 490 100\n"
    "press 490 100\n"
    "mode 17\n"
    "press 10 400\n"
    "press 110 400\n"
    "press 210 400.0001\n"
    "mode 21\n"
    "press 10 450\n"
    "press 110 450\n"
    "press 210 450.0001\n"
    "mode 1\n";

const char* const kAreaAndRoundDump =
    "shape 0 R1 0 10.00,10.00 30.00,20.00 length=20.00 perimeter=60.00 area=200.00 width=10.00\n"
    "shape 1 E1 1 100.00,100.00 140.00,120.00 perimeter=96.88 area=628.32\n"
    "shape 2 Py1 2 200.00,10.00 210.00,10.00 210.00,20.00 200.00,20.00 perimeter=40.00 area=100.00\n"
    "shape 3 Cv1 17 300.00,10.00 303.00,14.00 306.00,18.00 length=10.00\n"
    "shape 4 C1 14 100.00,200.00 103.00,204.00 diameter=10.00 perimeter=31.42 area=78.54\n"
    "shape 5 C2 15 200.00,200.00 206.00,208.00 diameter=10.00 perimeter=31.42 area=78.54\n"
    "shape 6 C3 16 300.00,200.00 310.00,200.00 300.00,210.00 diameter=14.14 perimeter=44.43 area=157.08\n"
    "shape 7 An1 18 100.00,300.00 110.00,300.00 100.00,306.00 diameter=20.00 area=201.06 distance=4.00\n"
    "shape 8 Tc1 19 200.00,300.00 205.00,300.00 220.00,300.00 220.00,303.00 diameter=10.00 distance=20.00\n"
    "shape 9 Tc2 20 300.00,300.00 310.00,300.00 300.00,310.00 340.00,300.00 350.00,300.00 340.00,310.00 "
    "diameter=14.14 distance=40.00\n"
    "shape 10 Ar1 21 510.00,100.00 500.00,90.00 490.00,100.00 length=31.42 angle=180.00 diameter=20.00\n"
    "shape 11 C4 16 10.00,400.00 110.00,400.00 210.00,400.00 diameter=0.00 perimeter=0.00 area=0.00\n"
    "shape 12 Ar2 21 10.00,450.00 110.00,450.00 210.00,450.00\n"
    "stack 13 13\n";

// The values of each "shape" line of a dump, by key.
QList<QMap<QString, double>> dumpValues(const QString& dump) {
  QList<QMap<QString, double>> shapes;
  for (const QString& line : dump.split('\n')) {
    if (!line.startsWith("shape ")) continue;
    QMap<QString, double> values;
    for (const QString& word : line.split(' ')) {
      const int equals = word.indexOf('=');
      if (equals > 0) values[word.left(equals)] = word.mid(equals + 1).toDouble();
    }
    shapes << values;
  }
  return shapes;
}

}  // namespace

class TestNelvaScript : public QObject {
  Q_OBJECT

 private slots:
  void scripts_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("output");
    QTest::newRow("two lines, a drag, an undo")
        << QString(kTwoLines) + "dump\nundo\ndump\n"
        << "shape 0 L1 5 20.00,10.00 50.00,50.00 length=50.00\n"
           "shape 1 L2 3 100.00,100.00 200.00,100.00 length=100.00\n"
           "stack 3 3\n"
           "shape 0 L1 5 10.00,10.00 40.00,50.00 length=50.00\n"
           "shape 1 L2 3 100.00,100.00 200.00,100.00 length=100.00\n"
           "stack 3 2\n";
    QTest::newRow("a line from the origin")
        << "mode 8\npress 0 0\ndump\npress 30 40\ndump\n"
        << "shape 0 L1 5 0.00,0.00 length=-1.00\nstack 1 1\n"
           "shape 0 L1 5 0.00,0.00 30.00,40.00 length=50.00\nstack 1 1\n";
    QTest::newRow("a mode change after one press")
        << "mode 8\npress 10 10\nmode 6\ndump\nredo\ndump\n"
        << "stack 0 0\nstack 0 0\n";
    QTest::newRow("the calibration line")
        << "image 1000 800\nmode 8\npress 10 10\npress 100 10\ncalibrate on\ndump\n"
           "calibrate off\ndump\n"
        << "shape 0 L1 5 10.00,10.00 100.00,10.00 length=90.00\n"
           "calib 199.00,399.00 799.00,399.00 length=600.00\nstack 1 1\n"
           "shape 0 L1 5 10.00,10.00 100.00,10.00 length=90.00\nstack 1 1\n";
    QTest::newRow("lengths in the unit in force")
        << "resolution 2000\nunit 3\nmode 9\npress 0 0\npress 30 40\ndump\n"
        << "shape 0 Ao1 6 0.00,0.00 30.00,40.00 length=25.00\nstack 1 1\n";
    QTest::newRow("key moves, flips, selection and removal")
        << "image 100 100\nmode 7\npress 10 10\npress 20 60\nmode 8\npress 30 30\npress 60 30\n"
           "select 0\nselect 1 keep\nkey 2 5\nhflip\ndump\nremove\ndump\nundo\ndump\n"
        << "shape 0 L1 4 83.00,10.00 83.00,60.00 length=50.00\n"
           "shape 1 L2 5 63.00,30.00 33.00,30.00 length=30.00\nstack 3 3\n"
           "stack 4 4\n"
           "shape 0 L1 4 83.00,10.00 83.00,60.00 length=50.00\n"
           "shape 1 L2 5 63.00,30.00 33.00,30.00 length=30.00\nstack 4 3\n";
    QTest::newRow("the message trace")
        << "msgs on\nmode 8\npress 5 5\nmsgs off\npress 9 9\nmsgs on\nmode 1\nmove 300 300\n"
        // The row is added (4) before it becomes the current shape (6).
        << "msg 1 -1 -1\nmsg 4 0 -1\nmsg 6 -1 -1\nmsg 3 -1 -1\nmsg 2 1 3\n";
    QTest::newRow("a quick second press draws the end")
        << "mode 8\npress 10 10\nrelease 10 10\ndclick 70 10\ndump\n"
        << "shape 0 L1 5 10.00,10.00 70.00,10.00 length=60.00\nstack 1 1\n";
    QTest::newRow("a right click while drawing")
        << "mode 8\npress 10 10\nmove 20 20\npress 20 20 right\ndump\npress 1 1 right\ndump\n"
        << "stack 0 0\nstack 0 0\n";
    QTest::newRow("comments and blank lines") << "# a comment\n\n   \ndump\n"
                                              << "stack 0 0\n";
  }
  void scripts() {
    QFETCH(QString, script);
    QFETCH(QString, output);
    const Run run = runScript(script);
    QVERIFY2(!run.err.contains("error line"), qPrintable(run.err));
    QCOMPARE(run.out, output);
    QCOMPARE(run.exitCode, 0);
  }

  // Every value a shape has, and the labels it draws.
  void areaAndRoundShapesShowTheirValues() {
    const Run run = runScript(QString(kAreaAndRoundShapes) + "dump\nlabels 0\nlabels 10\nlabels 12\n");
    QVERIFY2(!run.err.contains("error line"), qPrintable(run.err));
    QCOMPARE(run.out, QString(kAreaAndRoundDump) +
                          "label 0 \"Width:10.00px \"\nlabel 1 \"Length:20.00px \"\n"
                          "label 0 \"Diameter:20.00px \"\n");
  }

  // The angle, distance and annotation kinds: their values, scale bars in
  // millimetres, the layer's records in a PNG file, and a bar dragged by
  // its tick after the file is opened again.
  void constructionShapesShowTheirValues() {
    QTemporaryDir folder;
    const Run run = runScript(
        QString(kConstructionShapes) +
            "mode 1\ndump\nresolution 100000\nunit 3\nscalebar 10 3\nscalebar 12.5 3\n"
            "scalebar 1e30 3\nscalebar inf 3\ndump\nlabels 10\nlabels 11\nlabels 8\n"
            "save x.png layer\nopen x.png\nunit 0\ndump\npress 140 470\nmove 150 470\n"
            "release 150 470\ndump\n",
        folder.path());
    QVERIFY2(!run.err.contains("error line"), qPrintable(run.err));
    const QStringList dumps = run.out.split(QStringLiteral("stack "));
    QCOMPARE(dumps.size(), 5);
    QCOMPARE(dumps[0] + "stack " + dumps[1].section('\n', 0, 0) + "\n", QString(kConstructionDump));
    const QString inMillimetres = dumps[1].section('\n', 1);
    QVERIFY2(inMillimetres.contains("shape 4 P1 10 300.00,100.00 400.00,100.00 310.00,130.00 "
                                    "360.00,130.00 distance=0.30\n"),
             qPrintable(inMillimetres));
    QVERIFY(inMillimetres.contains("shape 10 S1 23 640.00,480.00 length=10.00\n"));
    QVERIFY(inMillimetres.endsWith("shape 11 S2 23 640.00,480.00 length=12.50\n"));
    const QString afterBars = dumps[2].section('\n', 1);
    QVERIFY2(afterBars.startsWith("label 0 \"10mm \"\nlabel 0 \"12.50mm \"\n"
                                  "label 0 \"(5.00,3.00)mm \"\nsaved x.png\n"
                                  "opened 1280 960 resolution=100000.00 shapes=12\n"),
             qPrintable(afterBars));
    // Read back: points truncated, so A2 and A4 lose an arm and their angle.
    QVERIFY(afterBars.contains("shape 1 A2 8 100.00,400.00 100.00,400.00 99.00,399.00\n"));
    QVERIFY(afterBars.contains(
        "shape 3 A4 9 100.00,400.00 100.00,400.00 130.00,420.00 130.00,421.00\n"));
    QVERIFY(
        afterBars.contains("shape 9 T1 22 100.00,800.00 300.00,840.00 text=\"Hello, world\"\n"));
    QVERIFY(afterBars.contains("shape 10 S1 23 640.00,480.00 length=1000.00\n"));
    // The left tick of S1 is grabbed and the bar moves.
    QVERIFY2(dumps[3].contains("shape 10 S1 23 650.00,480.00 length=1000.00\n"),
             qPrintable(dumps[3]));
    QVERIFY(dumps[3].contains("shape 11 S2 23 640.00,480.00 length=1250.00\n"));

    const QByteArray value = makerNote(folder.filePath("x.png"));
    QCOMPARE(value.size(), 3284);
    const QList<LayerRecord> records = layerRecords(value);
    QList<int> codes;
    for (const LayerRecord& record : records) codes << record.code;
    QCOMPARE(codes, (QList<int>{1, 1, 1, 1, 8, 8, 8, 8, 0, 7, 15, 15}));
    QList<int> variants;
    for (int i = 4; i < 8; ++i) variants << qFromLittleEndian<int32_t>(records[i].body.constData());
    QCOMPARE(variants, (QList<int>{0, 3, 2, 1}));
    const QByteArray text = records[9].body.mid(104, 2 * 13);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData())),
             QStringLiteral("Hello, world"));
    QCOMPARE(qFromLittleEndian<double>(records[10].body.constData() + 12), 0.01);
    QCOMPARE(qFromLittleEndian<double>(records[11].body.constData() + 12), 0.0125);
    QCOMPARE(qFromLittleEndian<int32_t>(records[11].body.constData() + 20), -1);
  }

  // A box's corner handle resizes it, a press inside grabs nothing and a
  // drag from its edge moves it.  (Drawn below the labels of a box at the
  // image's top, which are pushed down over it.)
  void aBoxIsResizedByItsCornerAndMovedByItsEdge() {
    QTemporaryDir folder;
    const Run run = runScript(
        "image 640 480\nmode 2\npress 10 110\nmove 30 120\npress 30 120\nmode 1\nselect 0\n"
        "paint a.png\npress 30 120\nmove 40 130\nrelease 40 130\ndump\npress 25 118\n"
        "move 35 118\nrelease 35 118\ndump\npress 12 125\nmove 22 125\nrelease 22 125\ndump\n",
        folder.path());
    QCOMPARE(run.exitCode, 0);
    const QString box = "shape 0 R1 0 %1 length=30.00 perimeter=100.00 area=600.00 width=20.00\n";
    QCOMPARE(run.out, box.arg("10.00,110.00 40.00,130.00") + "stack 2 2\n" +
                          box.arg("10.00,110.00 40.00,130.00") + "stack 2 2\n" +
                          box.arg("20.00,110.00 50.00,130.00") + "stack 3 3\n");
  }

  // In micrometres at 2,000,000 px/m every length is half the pixels and
  // every area a quarter; the angle stays.  The layer keeps every kind in
  // PNG, JPEG and TIFF files.
  void valuesInAUnitAndThroughTheLayer() {
    QTemporaryDir folder;
    QString script = QString(kAreaAndRoundShapes) + "dump\nresolution 2000000\nunit 2\ndump\n";
    for (const char* name : {"x.png", "x.jpg", "x.tif"})
      script += QStringLiteral("save %1 layer\nopen %1\ndump\n").arg(name);
    const Run run = runScript(script, folder.path());
    QCOMPARE(run.exitCode, 0);
    const QStringList dumps = run.out.split(QStringLiteral("stack "));
    QCOMPARE(dumps.size(), 6);
    const QList<QMap<QString, double>> pixels = dumpValues(dumps[0]);
    const QList<QMap<QString, double>> micrometres = dumpValues(dumps[1]);
    QCOMPARE(pixels.size(), 13);
    QCOMPARE(micrometres.size(), 13);
    for (int i = 0; i < 13; ++i) {
      QCOMPARE(micrometres[i].keys(), pixels[i].keys());
      for (const QString& key : pixels[i].keys()) {
        const double factor = key == "area" ? 0.25 : key == "angle" ? 1 : 0.5;
        QVERIFY2(std::abs(micrometres[i][key] - pixels[i][key] * factor) <= 0.006,
                 qPrintable(QStringLiteral("shape %1 %2").arg(i).arg(key)));
      }
    }
    // Each file opens with the micrometre dump, names and all.
    const QString drawn = dumps[1].section('\n', 1);
    for (int k = 2; k < 5; ++k) {
      QString opened = dumps[k].section('\n', 1);
      QVERIFY2(opened.startsWith("saved x."), qPrintable(opened));
      opened = opened.section('\n', 2);
      QCOMPARE(opened, drawn);
    }
  }

  void aLineThatIsNoCommandEndsTheRun_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown command") << "dump\nmode 8\nfly 3 4\ndump\n"
                                     << "error line 3";
    QTest::newRow("missing coordinate") << "press 3\n"
                                        << "error line 1";
    QTest::newRow("not a number") << "\nmove x 4\n"
                                  << "error line 2";
    QTest::newRow("unknown flag") << "press 3 4 middle\n"
                                  << "error line 1";
    QTest::newRow("calibrate what") << "calibrate maybe\n"
                                    << "error line 1";
    QTest::newRow("no image") << "image 0 10\n"
                              << "error line 1";
    QTest::newRow("no live image") << "live 10 x\n"
                                   << "error line 1";
    QTest::newRow("save how") << "save x.png maybe\n"
                              << "error line 1";
  }
  void aLineThatIsNoCommandEndsTheRun() {
    QFETCH(QString, script);
    QFETCH(QString, error);
    const Run run = runScript(script);
    QCOMPARE(run.exitCode, 1);
    // The error line, among whatever Qt and the sanitizers add.
    QVERIFY2(run.err.split('\n').contains(error), qPrintable(run.err));
    QCOMPARE(run.out, script.startsWith("dump") ? QStringLiteral("stack 0 0\n") : QString());
  }

  void thePictureShowsLinesLabelsAndHandles() {
    QTemporaryDir folder;
    const Run run = runScript(QString(kTwoLines) + "scale 2\npaint lines.png\n", folder.path());
    QCOMPARE(run.exitCode, 0);
    QImage image(folder.filePath("lines.png"));
    QCOMPARE(image.size(), QSize(1280, 960));
    QVERIFY(countNear(image, QColor(Qt::red)) > 200);  // L1 and both labels
    QVERIFY(countNear(image, QColor(Qt::blue)) > 50);  // the focused line's handles
    // The horizontal line L2 on row 100 (200 at the zoom).
    int drawn = 0;
    for (int x = 210; x < 390; ++x)
      drawn += image.pixelColor(x, 199) != QColor(224, 224, 224) ||
               image.pixelColor(x, 200) != QColor(224, 224, 224);
    QCOMPARE(drawn, 180);
  }

  void savedImagesOpenAsStillViews() {
    QTemporaryDir folder;
    const Run run = runScript(
        "image 64 48\nmode 8\npress 5 5\npress 60 40\nsave burnt.png burn\ndump\n"
        "save missing/x.png burn\nopen burnt.png\ndump\nopen nothing.png\n",
        folder.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("saved burnt.png\nstack 0 0\nfailed missing/x.png\n"
                                     "opened 64 48 resolution=0.00 shapes=0\nstack 0 0\n"
                                     "failed nothing.png: the file cannot be read.\n"));
    // The gradient with the line burnt in.
    const QImage image(folder.filePath("burnt.png"));
    QCOMPARE(image.pixelColor(63, 2), QColor(63, 2, 65));
    QCOMPARE(image.pixelColor(2, 40), QColor(2, 40, 42));
    QVERIFY(countNear(image, QColor(Qt::red)) > 40);
  }

  // A line and an arrow kept as a layer in PNG, JPEG and TIFF files come
  // back when each is opened; the FITS file holds the pixels alone.
  void layersRoundTripThroughImageFiles() {
    QTemporaryDir folder;
    QString script =
        "image 641 480\nmode 8\npress 10.7 20.2\npress 110.9 80.5\nmode 9\npress 300 300\n"
        "press 400 350\nresolution 1500\n";
    QString expected;
    for (const char* name : {"x.png", "x.jpg", "x.tif", "x(0).fits"}) {
      script += QStringLiteral("save %1 layer\n").arg(name);
      expected += QStringLiteral("saved %1\n").arg(name);
    }
    for (const char* name : {"x.png", "x.jpg", "x.tif"}) {
      script += QStringLiteral("open %1\ndump\n").arg(name);
      expected +=
          "opened 641 480 resolution=1500.00 shapes=2\n"
          "shape 0 L1 5 10.00,20.00 110.00,80.00 length=116.62\n"
          "shape 1 Ao1 6 300.00,300.00 400.00,350.00 length=111.80\n"
          "stack 0 0\n";
    }
    const Run run = runScript(script, folder.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
  }

  void theTiffReaderOnAHugeStrip() {
    QTemporaryDir folder;
    // A 200-byte file whose only strip claims 0xFFFFFF00 bytes.
    QByteArray bytes("II*\0\x08\0\0\0\x02\0", 10);
    bytes += QByteArray("\x11\x01\x04\0\x01\0\0\0\x64\0\0\0", 12);
    bytes += QByteArray("\x17\x01\x04\0\x01\0\0\0\0\xff\xff\xff", 12);
    bytes += QByteArray(200 - bytes.size(), '\0');
    QFile file(folder.filePath("huge.tif"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const Run run = runScript("tiff huge.tif\ntiff missing.tif\n", folder.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral("tiff size=0 error\nimage null\ntiff size=0 error\nimage null\n"));
  }

  // The script's open reads as the window does: a file whose layer the
  // window refuses is refused with the window's reason.  Before, the
  // script read the layer its own way and opened a layer of more shapes
  // than the limit as no shapes at all.
  void aFileRefusedForItsLayerIsRefusedAsTheWindowRefusesIt() {
    using nelva::test::LayerBytes;
    const auto at = [](qint64 i) { return QPoint(int(i % 60), 10); };
    LayerBytes shapes, points, text;
    shapes.unknownRecords(vxlayer::kMaxShapes + 1);
    points.path(6, VxPathShape::kMostPoints + 1, at, 10);
    text.text(QStringLiteral("a note"), QRect(4, 4, 40, 20), VxText::kMostUnits + 2);
    QTemporaryDir folder;
    const QList<std::pair<QString, QByteArray>> files = {
        {"shapes.tif", shapes.value()}, {"points.tif", points.value()}, {"text.tif", text.value()}};
    for (const auto& [name, value] : files) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(nelva::test::layeredTiff(64, 48, uint32_t(value.size())) + value);
    }
    const Run run =
        runScript("open shapes.tif\nopen points.tif\nopen text.tif\ndump\n", folder.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral("failed shapes.tif: it stores more than 500000 measurement shapes, the "
                            "most that can be opened.\n"
                            "failed points.tif: it stores a measurement shape of more than 1000000 "
                            "points, the most a shape can have.\n"
                            "failed text.tif: it stores a text of more than 10000 characters, the "
                            "longest a text box can hold.\n"
                            "stack 0 0\n"));
  }

  // 280 KB whose one-row strips all share their bytes decode to 3.2 GB: the
  // script's open refuses them from the header, as the window does, and
  // its TIFF reader allocates nothing for strips that add up to more than
  // the file holds.
  void filesThatWouldTakeGigabytesAreRefused() {
    QTemporaryDir folder;
    QFile file(folder.filePath("strips.tif"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(nelva::test::sharedStripsTiff(20000, 20000, 16));
    file.close();
    const Run run = runScript("open strips.tif\ntiff strips.tif\n", folder.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral("failed strips.tif: it claims 20000 x 20000 pixels, which would "
                            "take 3202 MB of memory to open, more than the 2000 MB an "
                            "image may take.\ntiff size=2400000000 error\nimage null\n"));
  }

  // A 3 MB PNG of 400 text chunks, zTXt and iTXt in turn, that unpack to
  // 3.2 GB: Qt's reader kept them all and the program ended with
  // std::bad_alloc.  It opens in a process of 1 GB.
  void noFileEndsTheProgramInALimitedProcess() {
    QTemporaryDir folder;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "png"));
    QFile file(folder.filePath("text.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(nelva::test::textChunksPng(png, 400, 7900000, true));
    file.close();
    const Run run = runScript("open text.png\n", folder.path(), 1024);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("opened 64 48 resolution=0.00 shapes=0\n"));
  }

  // A TIFF whose JPEG strip is 600 MB of a sparse file: within an open's
  // budget, but more than a process of 512 MB can hold.  The fallback's
  // allocation fails, and the file is refused with why.
  void aReaderOutOfMemoryRefusesTheFile() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's run has no memory limit");
#endif
    constexpr uint32_t kStrip = 600000000, kAt = 4096;
    nelva::test::TiffBuilder tiff(false);
    tiff.longValue(256, 64);
    tiff.longValue(257, 48);
    tiff.shortArray(258, {8, 8, 8});
    tiff.shortValue(259, 34892);  // JPEG strips Qt does not decode
    tiff.shortValue(262, 6);
    tiff.longValue(273, kAt);
    tiff.shortValue(277, 3);
    tiff.longValue(278, 48);
    tiff.longValue(279, kStrip);
    tiff.endIfd();
    QTemporaryDir folder;
    QFile file(folder.filePath("large.tif"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(tiff.bytes.size() < int(kAt));
    file.write(tiff.bytes);
    QVERIFY(file.resize(qint64(kAt) + kStrip));
    file.close();
    const Run run = runScript("open large.tif\n", folder.path(), 512);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral("failed large.tif: there was not enough memory to read it.\n"));
  }

  void aGrabShowsTheLiveFrameRegionsAndWatermark() {
    QTemporaryDir folder;
    const Run run = runScript("live 320 240\nwatermark Sample 42\ngrab live.png\n", folder.path());
    QCOMPARE(run.exitCode, 0);
    const QImage image(folder.filePath("live.png"));
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(image.pixelColor(300, 5), QColor(300 % 256, 5, (305) % 256));  // the frame
    // The white-balance region (40, 30)-(119, 89) in red, the exposure
    // region (160, 120)-(265, 199) in green, the watermark at the bottom
    // right in green.
    auto edge = [&image](QPoint at, bool vertical, auto drawn) {
      for (int d = -1; d <= 1; ++d) {
        if (drawn(image.pixelColor(at + (vertical ? QPoint(d, 0) : QPoint(0, d))))) return true;
      }
      return false;
    };
    QVERIFY(edge(QPoint(80, 30), false, [](QColor c) { return c.red() > 150 && c.green() < 60; }));
    QVERIFY(
        edge(QPoint(160, 150), true, [](QColor c) { return c.green() > 200 && c.red() < 130; }));
    int mark = 0;
    for (int y = 200; y < 222; ++y)
      for (int x = 200; x < 302; ++x)
        mark += image.pixelColor(x, y).green() > 200 && image.pixelColor(x, y).red() < 60;
    QVERIFY(mark > 30);
  }
};

NELVA_TEST_MAIN(TestNelvaScript)
#include "test_nelva_script.moc"
