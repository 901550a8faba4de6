// The TIFF reader on generated files: both byte orders, bad headers, mixed
// sample sizes, strips read in order for every kind of frame, IFD chains
// that loop or go on beyond their bound, rationals, and counts and offsets
// that point outside the file or wrap in 32 bits; the JPEG fallback
// decode.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include "nelva_test.h"
#include "tiff_builder.h"
#include "views/filestructure.h"
#include "views/tifimage.h"
#include "views/tinytiffreader.h"

namespace {

using nelva::test::TiffBuilder;

struct Reader {
  explicit Reader(const QByteArray& bytes) : data(bytes) {
    auto* buffer = new QBuffer;
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    r = TinyTIFFReader_openDevice(buffer);
  }
  ~Reader() { TinyTIFFReader_close(r); }
  const TinyTIFFReaderFrame& frame() const { return *TinyTIFFReader_frame(r); }
  QString error() const { return QString::fromUtf8(TinyTIFFReader_getLastError(r)); }
  // The frame's data, or "failed" when the reader reports failure.
  QByteArray frameData() {
    const uint64_t size = TinyTIFFReader_getFrameDataSize(r);
    QByteArray out(int(size) + 8, '\x5a');  // guard bytes after the data
    if (!TinyTIFFReader_getFrameData(r, reinterpret_cast<uint8_t*>(out.data()))) return "failed";
    if (out.right(8) != QByteArray(8, '\x5a')) return "overrun";
    return out.left(int(size));
  }

  QByteArray data;
  TinyTIFFReaderFile* r = nullptr;
};

// A 3-sample interleaved frame with strips of 1000, 1000 and 500 bytes.
QByteArray rgbFile(bool bigEndian, QByteArray* strips = nullptr) {
  TiffBuilder tiff(bigEndian);
  std::vector<uint32_t> offsets;
  QByteArray all;
  for (int n : {1000, 1000, 500}) {
    QByteArray strip(n, '\0');
    for (int i = 0; i < n; ++i) strip[i] = char(i * 7 + n);
    offsets.push_back(tiff.data(strip));
    all += strip;
  }
  tiff.longValue(256, 25);
  tiff.shortValue(257, 33);
  tiff.shortArray(258, {8, 8, 8});
  tiff.shortValue(259, 1);
  tiff.shortValue(262, 2);
  tiff.shortValue(277, 3);
  tiff.longValue(278, 14);
  tiff.longArray(273, offsets);
  tiff.longArray(279, {1000, 1000, 500});
  tiff.rational(282, 300, 1);
  tiff.rational(283, 150, 2);
  tiff.entry(270, 2, 4, "abc");
  tiff.endIfd();
  if (strips) *strips = all;
  return tiff.bytes;
}

}  // namespace

class TestTinyTiffReader : public QObject {
  Q_OBJECT

 private slots:
  void bothByteOrdersReadAlike() {
    QByteArray strips;
    for (bool big : {false, true}) {
      Reader reader(rgbFile(big, &strips));
      QVERIFY(reader.r);
      QVERIFY(!TinyTIFFReader_wasError(reader.r));
      const TinyTIFFReaderFrame& f = reader.frame();
      QCOMPARE(f.width, 25u);
      QCOMPARE(f.height, 33u);
      QCOMPARE(f.bitsPerSample, 8u);
      QCOMPARE(f.samplesPerPixel, uint16_t(3));
      QCOMPARE(f.photometricInterpretation, 2u);
      QCOMPARE(f.rowsPerStrip, 14u);
      QCOMPARE(f.stripCount, 3u);
      QCOMPARE(f.xResolution, 300.0f);
      QCOMPARE(f.yResolution, 75.0f);
      QCOMPARE(QByteArray(f.description.c_str()), QByteArray("abc"));
      QCOMPARE(TinyTIFFReader_countFrames(reader.r), 1u);
      QCOMPARE(TinyTIFFReader_getFrameDataSize(reader.r), uint64_t(2500));
      QCOMPARE(reader.frameData(), strips);
    }
  }

  void filesThatAreNoTiff_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("I and M") << QByteArray("IM*\0\10\0\0\0", 8);
    QTest::newRow("43 after the mark") << TiffBuilder(false, 43).bytes;
    QTest::newRow("one byte") << QByteArray("I");
  }
  void filesThatAreNoTiff() {
    QFETCH(QByteArray, bytes);
    Reader reader(bytes);
    QVERIFY(!reader.r);
    QVERIFY(TinyTIFFReader_wasError(nullptr));
    QCOMPARE(TinyTIFFReader_countFrames(nullptr), 0u);
    QCOMPARE(TinyTIFFReader_getFrameDataSize(nullptr), uint64_t(0));
    QVERIFY(!TinyTIFFReader_open("/no/such/file.tif"));
  }

  void mixedSampleSizes() {
    TiffBuilder tiff(false);
    tiff.shortArray(258, {8, 8, 16});
    tiff.endIfd();
    Reader reader(tiff.bytes);
    QVERIFY(TinyTIFFReader_wasError(reader.r));
    QCOMPARE(
        reader.error(),
        QStringLiteral("this library does not support different sample sizes in a single frame"));
    QCOMPARE(reader.frame().bitsPerSample, 8u);
  }

  // Every frame's strips are read, so the buffer never stays untouched.
  void framesOfOneSampleAndPlanarFramesAreRead_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("planar");
    QTest::newRow("one sample") << 1 << 1;
    QTest::newRow("planar") << 3 << 2;
  }
  void framesOfOneSampleAndPlanarFramesAreRead() {
    QFETCH(int, samples);
    QFETCH(int, planar);
    TiffBuilder tiff(true);
    const uint32_t a = tiff.data("first"), b = tiff.data("second");
    tiff.shortValue(277, uint16_t(samples));
    tiff.shortValue(284, uint16_t(planar));
    tiff.longArray(273, {a, b});
    tiff.shortArray(279, {5, 6});
    tiff.endIfd();
    Reader reader(tiff.bytes);
    QCOMPARE(reader.frameData(), QByteArray("firstsecond"));
  }

  void aLoopingChainCountsEachDirectoryOnce() {
    TiffBuilder tiff(false);
    tiff.longValue(256, 1);
    const uint32_t first = tiff.endIfd();
    tiff.longValue(256, 2);
    const uint32_t second = tiff.endIfd();
    tiff.longValue(256, 3);
    const uint32_t third = tiff.endIfd();
    tiff.setNext(first, second);
    tiff.setNext(second, third);
    tiff.setNext(third, first);
    Reader reader(tiff.bytes);
    QCOMPARE(TinyTIFFReader_countFrames(reader.r), 3u);
    QVERIFY(TinyTIFFReader_readNextFrame(reader.r));
    QCOMPARE(reader.frame().width, 2u);
    QVERIFY(TinyTIFFReader_readNextFrame(reader.r));
    QCOMPARE(reader.frame().width, 3u);
    QVERIFY(!TinyTIFFReader_readNextFrame(reader.r));
    QCOMPARE(reader.error(), QStringLiteral("no more images in TIF file"));
  }

  // A chain is followed for at most kMaxDirectories directories: a file
  // of millions of empty directories took seconds and gigabytes to count.
  void aLongChainIsCountedUpToItsBound() {
    TiffBuilder tiff(false);
    constexpr int kMost = filestructure::Tiff::kMaxDirectories;
    std::vector<uint32_t> directories;
    for (int i = 0; i < kMost + 10; ++i) directories.push_back(tiff.endIfd());
    for (size_t i = 0; i + 1 < directories.size(); ++i)
      tiff.setNext(directories[i], directories[i + 1]);
    Reader reader(tiff.bytes);
    QCOMPARE(TinyTIFFReader_countFrames(reader.r), uint32_t(kMost));
    int frames = 1;
    while (TinyTIFFReader_readNextFrame(reader.r)) ++frames;
    QCOMPARE(frames, kMost);
  }

  // Values and strips that lie outside the file.
  void countsAndOffsetsOutsideTheFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    {
      // A 0xFFFFFF00-byte strip in a 200-byte file.
      TiffBuilder tiff(false);
      tiff.longValue(273, 100);
      tiff.longValue(279, 0xFFFFFF00u);
      tiff.endIfd();
      tiff.bytes.append(200 - tiff.bytes.size(), '\0');
      QTest::newRow("huge strip") << tiff.bytes << "a strip lies outside the TIF file";
    }
    {
      // Offset + count wraps to a small number in 32 bits.
      TiffBuilder tiff(false);
      tiff.data(QByteArray(64, 'x'));
      tiff.longValue(273, 0xFFFFFFF0u);
      tiff.longValue(279, 0x20);
      tiff.endIfd();
      QTest::newRow("wrapping strip") << tiff.bytes << "a strip lies outside the TIF file";
    }
    {
      // A table of a billion offsets: never allocated.
      TiffBuilder tiff(false);
      tiff.entry(273, 4, 0x40000000u, tiff.field32(8));
      tiff.longValue(279, 4);
      tiff.endIfd();
      QTest::newRow("huge table") << tiff.bytes << "";
    }
    {
      // Entries counted past the end of the file.
      TiffBuilder tiff(false);
      tiff.longValue(256, 7);
      const uint32_t ifd = tiff.endIfd();
      tiff.bytes.replace(int(ifd), 2, tiff.field16(0xFFFF));
      QTest::newRow("entries past the end")
          << tiff.bytes << "an image file directory lies outside the TIF file";
    }
    {
      // A count of 0 gives no table.
      TiffBuilder tiff(false);
      tiff.entry(273, 4, 0, tiff.field32(8));
      tiff.entry(279, 3, 0, QByteArray());
      tiff.endIfd();
      QTest::newRow("count 0") << tiff.bytes << "";
    }
  }
  void countsAndOffsetsOutsideTheFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    Reader reader(bytes);
    QVERIFY(reader.r);
    // The size raises what lies outside; a frame without strips is no
    // error until its data is asked for.
    QCOMPARE(TinyTIFFReader_getFrameDataSize(reader.r), uint64_t(0));
    QCOMPARE(reader.error(), error);
    QCOMPARE(reader.frameData(), QByteArray("failed"));
    QVERIFY(TinyTIFFReader_wasError(reader.r));
  }

  void aRationalEndingPastTheFileStaysZero() {
    TiffBuilder tiff(false);
    tiff.entry(282, 5, 1, tiff.field32(0));  // set below
    const uint32_t ifd = tiff.endIfd();
    tiff.patch32(ifd + 2 + 8, uint32_t(tiff.bytes.size() - 4));
    Reader reader(tiff.bytes);
    QCOMPARE(reader.frame().xResolution, 0.0f);
    QCOMPARE(reader.frame().yResolution, 1.0f);
  }

  // A tag's first entry holds its value, as libtiff takes it; later ones
  // and tags the frame does not keep are passed over unread (a directory
  // of 2,038 entries that each pointed at most of the file took seconds).
  void aTagsFirstEntryHoldsItsValue() {
    TiffBuilder tiff(false);
    const uint32_t text = tiff.data(QByteArray("first", 6));
    const uint32_t other = tiff.data(QByteArray("second", 7));
    tiff.longValue(256, 25);
    tiff.longValue(256, 9999);
    tiff.entry(270, 2, 6, tiff.field32(text));
    tiff.entry(270, 2, 7, tiff.field32(other));
    tiff.entry(37240, 1, 4000000, tiff.field32(text));  // beyond the file, unread
    tiff.endIfd();
    Reader reader(tiff.bytes);
    QVERIFY(!TinyTIFFReader_wasError(reader.r));
    QCOMPARE(reader.frame().width, 25u);
    QCOMPARE(QByteArray::fromStdString(reader.frame().description), QByteArray("first", 6));
  }

  // A TIFF whose single strip is a JPEG stream under a compression code
  // Qt does not know: the fallback decodes it.
  void jpegStripsDecodeThroughTheFallback() {
    QImage picture(32, 16, QImage::Format_RGB888);
    picture.fill(QColor(200, 40, 10));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(QImageWriter(&buffer, "jpg").write(picture));
    TiffBuilder tiff(false);
    const uint32_t strip = tiff.data(jpeg);
    tiff.longValue(256, 32);
    tiff.longValue(257, 16);
    tiff.shortArray(258, {8, 8, 8});
    tiff.shortValue(259, 34892);
    tiff.shortValue(262, 6);
    tiff.shortValue(277, 3);
    tiff.longValue(278, 16);
    tiff.longValue(273, strip);
    tiff.longValue(279, uint32_t(jpeg.size()));
    tiff.endIfd();
    QTemporaryDir folder;
    const QString path = folder.filePath("jpeg.tif");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(tiff.bytes);
    file.close();
    QVERIFY(QImageReader(path).read().isNull());
    const QImage image = loadTifImage(path);
    QCOMPARE(image.size(), QSize(32, 16));
    const QColor centre = image.pixelColor(16, 8);
    QVERIFY(qAbs(centre.red() - 200) < 8 && qAbs(centre.green() - 40) < 8);
    QVERIFY(loadTifImage(folder.filePath("none.tif")).isNull());
  }
};

NELVA_TEST_MAIN(TestTinyTiffReader)
#include "test_tinytiffreader.moc"
