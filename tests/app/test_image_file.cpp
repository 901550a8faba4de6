// Reading an opened image file against its budget: what the header check
// counts for each kind of decode, refused one byte short of it and opened
// at it, the picture then inside what was counted.
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include "nelva_test.h"
#include "tiff_builder.h"
#include "views/imagefile.h"

namespace {

using nelva::test::TiffBuilder;

QImage picture(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 4, y * 5, x ^ y, 200));
  return image.convertToFormat(format);
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes;
}

// A TIFF of 8-bit RGB in one strip of `stripBytes` (a compressed strip is
// decoded into a buffer of the whole strip).
QByteArray oneStripTiff(int width, int height, uint16_t compression, const QByteArray& strip) {
  TiffBuilder tiff(false);
  const uint32_t at = tiff.data(strip);
  tiff.longValue(256, uint32_t(width));
  tiff.longValue(257, uint32_t(height));
  tiff.shortArray(258, {8, 8, 8});
  tiff.shortValue(259, compression);
  tiff.shortValue(262, 2);
  tiff.longValue(273, at);
  tiff.shortValue(277, 3);
  tiff.longValue(278, uint32_t(height));
  tiff.longValue(279, uint32_t(strip.size()));
  tiff.endIfd();
  return tiff.bytes;
}

// 8-bit RGB decoded by zlib: a deflate stream of the rows, with no
// compression (stored blocks), so the test needs no zlib of its own.
QByteArray storedDeflate(const QByteArray& data) {
  QByteArray out("\x78\x01", 2);
  quint32 a = 1, b = 0;
  for (const char c : data) {
    a = (a + quint8(c)) % 65521;
    b = (b + a) % 65521;
  }
  for (int at = 0; at < data.size(); at += 65535) {
    const int n = qMin(65535, data.size() - at);
    out += char(at + n == data.size() ? 1 : 0);
    out += char(n & 0xFF);
    out += char(n >> 8);
    out += char(~n & 0xFF);
    out += char((~n >> 8) & 0xFF);
    out += data.mid(at, n);
  }
  const quint32 adler = b << 16 | a;
  for (int shift : {24, 16, 8, 0}) out += char(adler >> shift);
  return out;
}

}  // namespace

class TestImageFile : public QObject {
  Q_OBJECT

 private slots:
  // Each file with the bytes its open allocates: the image at the depth
  // Qt gives it and the decoder's buffers.
  void theBudgetIsWhatTheDecodeAllocates_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QSize>("size");
    // Row by row into the image: 64 x 48 at 4 bytes, at 8 bytes (16-bit
    // colour keeps its depth), at 2 bytes.
    QTest::newRow("png rgb8") << encoded(picture(64, 48, QImage::Format_RGB32), "png")
                              << qint64(12288) << QSize(64, 48);
    QTest::newRow("png rgb16") << encoded(picture(64, 48, QImage::Format_RGBX64), "png")
                               << qint64(24576) << QSize(64, 48);
    QTest::newRow("png grey16") << encoded(picture(64, 48, QImage::Format_Grayscale16), "png")
                                << qint64(6144) << QSize(64, 48);
    // Rows padded to 4 bytes.
    QTest::newRow("bmp grey") << encoded(picture(62, 48, QImage::Format_Grayscale8), "bmp")
                              << qint64(64 * 48) << QSize(62, 48);
    QTest::newRow("jpeg baseline") << encoded(picture(64, 48, QImage::Format_RGB32), "jpg")
                                   << qint64(12288) << QSize(64, 48);
    // The coefficients of the whole image, 4:2:0: 8 x 6 luma blocks and
    // 4 x 3 of each chroma, 128 bytes a block.
    QTest::newRow("jpeg progressive")
        << encoded(picture(64, 48, QImage::Format_RGB32), "jpg", true)
        << qint64(12288 + (48 + 12 + 12) * 128) << QSize(64, 48);
    // A compressed strip is decoded whole, at 3 bytes a pixel.
    QByteArray rows(64 * 48 * 3, '\0');
    for (int i = 0; i < rows.size(); ++i) rows[i] = char(i * 7);
    QTest::newRow("tiff one deflate strip")
        << oneStripTiff(64, 48, 8, storedDeflate(rows)) << qint64(12288 + 9216) << QSize(64, 48);
    // One-row strips sharing their bytes: a row at 8 bytes a pixel and
    // one at 6.
    QTest::newRow("tiff rgb16 shared strips")
        << nelva::test::sharedStripsTiff(64, 48, 16) << qint64(24576 + 384) << QSize(64, 48);
  }
  void theBudgetIsWhatTheDecodeAllocates() {
    QFETCH(QByteArray, file);
    QFETCH(qint64, bytes);
    QFETCH(QSize, size);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    ImageRefusal refusal;
    QVERIFY(readImageFile(path, &refusal, bytes - 1).isNull());
    QCOMPARE(refusal.reason, ImageRefusal::TooLarge);
    QCOMPARE(refusal.bytes, bytes);
    QCOMPARE(QSize(int(refusal.width), int(refusal.height)), size);
    const QImage image = readImageFile(path, &refusal, bytes);
    QCOMPARE(refusal.reason, ImageRefusal::None);
    QCOMPARE(image.size(), size);
    QVERIFY(image.sizeInBytes() <= bytes);
  }
};

NELVA_TEST_MAIN(TestImageFile)
#include "test_image_file.moc"
