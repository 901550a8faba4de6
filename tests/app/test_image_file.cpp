// Reading an opened image file against its budget: what the header check
// counts for each kind of decode and the metadata the reader's library
// keeps, refused one byte short of it and opened at it, the picture then
// inside what was counted.
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

// jpeglib.h wants FILE declared first.
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>

#include "nelva_test.h"
#include "png_chunks.h"
#include "tiff_builder.h"
#include "views/imagefile.h"

namespace {

using nelva::test::TiffBuilder;

// What Qt's PNG and JPEG readers are handed is mapped as ranges of the
// file, 24 bytes each: one for a file without metadata, two when skipped
// chunks or segments split it.
constexpr qint64 kOneRange = 24, kTwoRanges = 48;
// A profile is held three times: by the reader's library, by Qt as it
// reads it and by the colour space made of it.
constexpr qint64 kProfileCopies = 3;

// libtiff's first directory, read twice (by Qt's reader and for its
// working buffer): 36 bytes an entry and each value at its size and 8.
constexpr qint64 tiffDirectory(qint64 entries, qint64 values) {
  return 2 * (entries * 36 + values);
}

QImage picture(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 4, y * 5, x ^ y, 200));
  return image.convertToFormat(format);
}

QImage withProfile(QImage image) {
  image.setColorSpace(QColorSpace::SRgb);
  return image;
}

// The JPEG `jpeg` with `segments` (marker, data) after its start.
QByteArray withSegments(QByteArray jpeg, const QList<QPair<char, QByteArray>>& segments) {
  QByteArray added;
  for (const auto& [marker, data] : segments) {
    const int length = data.size() + 2;
    added += '\xFF';
    added += marker;
    added += char(length >> 8);
    added += char(length & 0xFF);
    added += data;
  }
  return jpeg.insert(2, added);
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
// decoded into a buffer of the whole strip), with `shared` private entries
// that all point at one block of `sharedBytes`.
QByteArray oneStripTiff(int width, int height, uint16_t compression, const QByteArray& strip,
                        int shared = 0, int sharedBytes = 0) {
  TiffBuilder tiff(false);
  const uint32_t block = tiff.data(QByteArray(sharedBytes, 'm'));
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
  for (int i = 0; i < shared; ++i)
    tiff.entry(uint16_t(65000 + i), 7, uint32_t(sharedBytes), tiff.field32(block));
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

// A baseline JPEG of `image` with a restart marker after every row of
// blocks (Qt's writer sets no restart interval).
QByteArray jpegWithRestarts(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(rgb.width());
  info.image_height = JDIMENSION(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  info.restart_in_rows = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
  std::free(out);
  return bytes;
}

// `bytes` as a file in `folder`; its path.
QString written(const QTemporaryDir& folder, const QByteArray& bytes) {
  const QString path = folder.filePath(QStringLiteral("picture"));
  QFile out(path);
  if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  return path;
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
    QTest::addColumn<bool>("profiled");  // the image has the file's profile
    const QImage rgb8 = picture(64, 48, QImage::Format_RGB32);
    const QByteArray png = encoded(rgb8, "png"), jpeg = encoded(rgb8, "jpg");
    const qint64 profile = QColorSpace(QColorSpace::SRgb).iccProfile().size();
    // Row by row into the image: 64 x 48 at 4 bytes, at 8 bytes (16-bit
    // colour keeps its depth), at 2 bytes.
    QTest::newRow("png rgb8") << png << 12288 + kOneRange << QSize(64, 48) << false;
    QTest::newRow("png rgb16") << encoded(picture(64, 48, QImage::Format_RGBX64), "png")
                               << 24576 + kOneRange << QSize(64, 48) << false;
    QTest::newRow("png grey16") << encoded(picture(64, 48, QImage::Format_Grayscale16), "png")
                                << 6144 + kOneRange << QSize(64, 48) << false;
    // Text that unpacks to 16 MB is never handed over; a profile is, and
    // counted.
    QTest::newRow("png text") << nelva::test::textChunksPng(png, 2, 8 << 20, true)
                              << 12288 + kTwoRanges << QSize(64, 48) << false;
    QTest::newRow("png profile") << encoded(withProfile(rgb8), "png")
                                 << 12288 + kOneRange + kProfileCopies * profile
                                 << QSize(64, 48) << true;
    // A profile that unpacks to 64 MB is skipped without being kept.
    QTest::newRow("png profile of 64 MB")
        << nelva::test::withChunks(png, {nelva::test::iccpChunk(nelva::test::zlibOf(64 << 20))})
        << 12288 + kTwoRanges << QSize(64, 48) << false;
    // Rows padded to 4 bytes.
    QTest::newRow("bmp grey") << encoded(picture(62, 48, QImage::Format_Grayscale8), "bmp")
                              << qint64(64 * 48) << QSize(62, 48) << false;
    QTest::newRow("jpeg baseline") << jpeg << 12288 + kOneRange << QSize(64, 48) << false;
    QTest::newRow("jpeg comment and exif")
        << withSegments(
               jpeg, {{'\xFE', QByteArray(60000, 'c')}, {'\xE1', "Exif" + QByteArray(60000, '\0')}})
        << 12288 + kTwoRanges << QSize(64, 48) << false;
    QTest::newRow("jpeg profile") << encoded(withProfile(rgb8), "jpg")
                                  << 12288 + kOneRange + kProfileCopies * profile << QSize(64, 48)
                                  << true;
    // The coefficients of the whole image, 4:2:0: 8 x 6 luma blocks and
    // 4 x 3 of each chroma, 128 bytes a block.
    QTest::newRow("jpeg progressive")
        << encoded(rgb8, "jpg", true) << 12288 + (48 + 12 + 12) * 128 + kOneRange << QSize(64, 48)
        << false;
    // A compressed strip is read whole and decoded whole, at 3 bytes a
    // pixel; the directory's nine entries hold five values of 4 bytes and
    // six of 2.
    QByteArray rows(64 * 48 * 3, '\0');
    for (int i = 0; i < rows.size(); ++i) rows[i] = char(i * 7);
    const QByteArray deflated = storedDeflate(rows);
    QTest::newRow("tiff one deflate strip")
        << oneStripTiff(64, 48, 8, deflated)
        << 12288 + deflated.size() + 9216 + tiffDirectory(9, 5 * 12 + 6 * 10) << QSize(64, 48)
        << false;
    // A hundred private entries that share 64 KB claim 6.5 MB, each byte
    // counted at 9.
    QTest::newRow("tiff entries sharing their data")
        << oneStripTiff(64, 48, 8, deflated, 100, 65536)
        << 12288 + deflated.size() + 9216 + tiffDirectory(109, 5 * 12 + 6 * 10 + 100 * 65536 * 9)
        << QSize(64, 48) << false;
    // One-row strips sharing their bytes: a row at 8 bytes a pixel and
    // one at 6; 48 offsets and 48 counts among the directory's values.
    QTest::newRow("tiff rgb16 shared strips")
        << nelva::test::sharedStripsTiff(64, 48, 16)
        << 24576 + 384 + tiffDirectory(9, (3 + 96) * 12 + 6 * 10) << QSize(64, 48) << false;
  }
  void theBudgetIsWhatTheDecodeAllocates() {
    QFETCH(QByteArray, file);
    QFETCH(qint64, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, profiled);
    QTemporaryDir folder;
    const QString path = written(folder, file);
    ImageRefusal refusal;
    QVERIFY(readImageFile(path, &refusal, bytes - 1).isNull());
    QCOMPARE(refusal.reason, ImageRefusal::TooLarge);
    QCOMPARE(refusal.bytes, bytes);
    QCOMPARE(QSize(int(refusal.width), int(refusal.height)), size);
    const QImage image = readImageFile(path, &refusal, bytes);
    QCOMPARE(refusal.reason, ImageRefusal::None);
    QCOMPARE(image.size(), size);
    QVERIFY(image.sizeInBytes() <= bytes);
    QCOMPARE(image.colorSpace().isValid(), profiled);
  }

  // Once its stop is set, a read meets the end of the file at once and
  // gives no picture, whatever reader has it: the window that goes while
  // a file is read waits for none of them to the file's end.
  void aStoppedReadGivesNoPicture_data() {
    QTest::addColumn<QByteArray>("file");
    const QImage rgb8 = picture(64, 48, QImage::Format_RGB32);
    QTest::newRow("png") << encoded(rgb8, "png");
    QTest::newRow("jpeg") << encoded(rgb8, "jpg", true);
    QTest::newRow("tiff") << encoded(rgb8, "tiff");
    QTest::newRow("bmp") << encoded(rgb8, "bmp");
  }
  void aStoppedReadGivesNoPicture() {
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    const QString path = written(folder, file);
    const std::atomic<bool> stop{true};
    ImageRefusal refusal;
    QVERIFY(readImageFile(path, &refusal, kImageOpenBudget, &stop).isNull());
    QVERIFY(refusal.reason != ImageRefusal::None);
    const std::atomic<bool> going{false};
    QCOMPARE(readImageFile(path, &refusal, kImageOpenBudget, &going).size(), QSize(64, 48));
  }

  // What Qt's readers are handed of a PNG or JPEG decodes to the picture
  // the whole file decodes to: the skipped chunks and segments, fill
  // bytes, restart markers and the scans of a progressive JPEG change no
  // pixel.
  void thePictureHandedOverIsTheFilesPicture_data() {
    QTest::addColumn<QByteArray>("file");
    const QImage rgb8 = picture(64, 48, QImage::Format_RGB32);
    const QByteArray png = encoded(rgb8, "png"), jpeg = encoded(rgb8, "jpg");
    QTest::newRow("png text") << nelva::test::textChunksPng(png, 3, 1000, true);
    QTest::newRow("png profile") << encoded(withProfile(rgb8), "png");
    QTest::newRow("jpeg comment and exif")
        << withSegments(jpeg, {{'\xFE', "note"}, {'\xE1', QByteArray("Exif\0\0", 6)}});
    QTest::newRow("jpeg progressive") << encoded(rgb8, "jpg", true);
    QTest::newRow("jpeg restart markers") << jpegWithRestarts(rgb8);
    // Fill bytes before a marker, and stray bytes between segments.
    QByteArray filled = jpeg;
    filled.insert(2, QByteArray("\xFF\xFF\xFF", 3));
    filled.insert(filled.indexOf("\xFF\xDB"), QByteArray("junk", 4));
    QTest::newRow("jpeg fill and stray bytes") << filled;
  }
  void thePictureHandedOverIsTheFilesPicture() {
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    const QString path = written(folder, file);
    ImageRefusal refusal;
    const QImage image = readImageFile(path, &refusal);
    QCOMPARE(refusal.reason, ImageRefusal::None);
    const QImage whole = QImage::fromData(file);
    QVERIFY(!whole.isNull());
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
             whole.convertToFormat(QImage::Format_RGB32));
  }
};

NELVA_TEST_MAIN(TestImageFile)
#include "test_image_file.moc"
