// The walker of TIFF, PNG and JPEG structure on generated files: TIFF
// directories in both byte orders and BigTIFF, their values inline and
// pointed at, directories and values outside the file; PNG chunks in
// order and where a walk ends; JPEG markers past fill and stray bytes, a
// scan's entropy-coded data with its stuffed bytes and restart markers,
// scans counted; a file of many chunks read once in blocks; unpacking
// stored and zlib data up to a limit.
#include <QBuffer>
#include <array>
#include <vector>

#include "nelva_test.h"
#include "png_chunks.h"
#include "tiff_builder.h"
#include "views/filestructure.h"

namespace {

using filestructure::Bytes;
using filestructure::Tiff;
using nelva::test::TiffBuilder;

// A buffer that counts what is read from it.
class CountingBuffer : public QBuffer {
 public:
  explicit CountingBuffer(const QByteArray& bytes) {
    setData(bytes);
    open(QIODevice::ReadOnly);
  }
  qint64 reads = 0;
  qint64 bytesRead = 0;

 protected:
  qint64 readData(char* data, qint64 size) override {
    ++reads;
    const qint64 n = QBuffer::readData(data, size);
    bytesRead += std::max<qint64>(n, 0);
    return n;
  }
};

struct Walked {
  explicit Walked(const QByteArray& bytes) : file(bytes), bytes(file) {}
  CountingBuffer file;
  Bytes bytes;
};

// The entries of the directory at `offset` as "tag:type:count", and
// whether it was there.
QStringList entriesOf(const Tiff& tiff, quint64 offset, bool* whole = nullptr) {
  QStringList entries;
  const bool there = tiff.directory(offset, [&](const Tiff::Entry& entry) {
    entries << QStringLiteral("%1:%2:%3").arg(entry.tag).arg(entry.type).arg(entry.count);
    return true;
  });
  if (whole) *whole = there;
  return entries;
}

// A BigTIFF: one directory of `entries` (tag, type, count, value field),
// then `tail`.
QByteArray bigTiff(const std::vector<std::array<quint64, 4>>& entries, const QByteArray& tail) {
  QByteArray out("II");
  const auto put = [&out](quint64 v, int width) {
    for (int i = 0; i < width; ++i) out += char(v >> (8 * i));
  };
  put(43, 2);
  put(8, 2);
  put(0, 2);
  put(16, 8);
  put(entries.size(), 8);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 8);
    put(e[3], 8);
  }
  put(0, 8);
  return out + tail;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The chunk types a walk visits.
QStringList chunksOf(const Bytes& bytes) {
  QStringList types;
  filestructure::walkPng(bytes, [&](const filestructure::PngChunk& chunk) {
    types << QString::fromLatin1(chunk.type, 4);
    return true;
  });
  return types;
}

// The markers a walk visits, as "code@at-end" ("+" for a segment cut off),
// with the scans counted.
QString markersOf(const QByteArray& jpeg) {
  QBuffer file;
  file.setData(jpeg);
  file.open(QIODevice::ReadOnly);
  QStringList markers;
  const int scans =
      filestructure::walkJpeg(Bytes(file), [&](const filestructure::JpegMarker& marker) {
        markers << QStringLiteral("%1@%2-%3%4")
                       .arg(int(marker.code), 2, 16, QLatin1Char('0'))
                       .arg(marker.at)
                       .arg(marker.end)
                       .arg(marker.whole ? "" : "+");
        return true;
      });
  return markers.join(' ') + QStringLiteral(" scans=%1").arg(scans);
}

}  // namespace

class TestFileStructure : public QObject {
  Q_OBJECT

 private slots:
  void tiffDirectoriesInEitherByteOrder() {
    for (const bool big : {false, true}) {
      TiffBuilder tiff(big);
      const uint32_t text = tiff.data("a description");
      tiff.shortValue(256, 64);
      tiff.shortArray(258, {8, 8});  // inline: two shorts fill the field
      tiff.shortArray(259, {1, 2, 3});
      tiff.entry(270, 2, 13, tiff.field32(text));
      const uint32_t first = tiff.endIfd();
      tiff.longValue(256, 7);
      const uint32_t second = tiff.endIfd();
      tiff.setNext(first, second);
      Walked walked(tiff.bytes);
      const Tiff structure(walked.bytes);
      QVERIFY(structure.isTiff());
      QVERIFY(!structure.isBig());
      QCOMPARE(structure.firstDirectory(), quint64(first));
      QCOMPARE(entriesOf(structure, first),
               QStringList({"256:3:1", "258:3:2", "259:3:3", "270:2:13"}));
      QCOMPARE(structure.nextDirectory(first), quint64(second));
      QCOMPARE(structure.nextDirectory(second), quint64(0));
      std::vector<std::vector<quint64>> values;
      structure.directory(first, [&](const Tiff::Entry& entry) {
        values.emplace_back();
        return structure.numbers(entry, 100, &values.back());
      });
      QCOMPARE(values, (std::vector<std::vector<quint64>>{
                           {64},
                           {8, 8},
                           {1, 2, 3},
                           {'a', ' ', 'd', 'e', 's', 'c', 'r', 'i', 'p', 't', 'i', 'o', 'n'}}));
    }
  }

  void bigTiffDirectories() {
    QByteArray tail;
    for (quint64 v : {quint64(1000), quint64(1) << 40})
      tail += QByteArray(reinterpret_cast<const char*>(&v), 8);
    // Header 16, count 8, three entries of 20, next 8: the tail at 92.
    const QByteArray file = bigTiff({{256, 3, 1, 640}, {273, 16, 2, 92}, {279, 16, 1, 77}}, tail);
    Walked walked(file);
    const Tiff tiff(walked.bytes);
    QVERIFY(tiff.isTiff() && tiff.isBig());
    QCOMPARE(entriesOf(tiff, tiff.firstDirectory()),
             QStringList({"256:3:1", "273:16:2", "279:16:1"}));
    std::vector<std::vector<quint64>> values;
    tiff.directory(tiff.firstDirectory(), [&](const Tiff::Entry& entry) {
      values.emplace_back();
      tiff.numbers(entry, 100, &values.back());
      return true;
    });
    QCOMPARE(values, (std::vector<std::vector<quint64>>{{640}, {1000, quint64(1) << 40}, {77}}));
  }

  // Nothing outside the file is visited or read, and a count no directory
  // may have is refused before its table is looked for.
  void tiffStructureOutsideTheFile() {
    {
      TiffBuilder tiff(false);
      tiff.longValue(256, 7);
      const uint32_t ifd = tiff.endIfd();
      tiff.bytes.replace(int(ifd), 2, tiff.field16(0xFFFF));  // entries past the end
      Walked walked(tiff.bytes);
      bool whole = true;
      QCOMPARE(entriesOf(Tiff(walked.bytes), ifd, &whole), QStringList());
      QVERIFY(!whole);
      QCOMPARE(entriesOf(Tiff(walked.bytes), 1u << 30, &whole), QStringList());
      QVERIFY(!whole);
    }
    {
      Walked walked(bigTiff({}, QByteArray(64, '\0')));
      walked.file.buffer().replace(16, 8, QByteArray("\0\0\0\0\0\1\0\0", 8));  // 2^40 entries
      bool whole = true;
      const Tiff tiff(walked.bytes);
      QCOMPARE(entriesOf(tiff, tiff.firstDirectory(), &whole), QStringList());
      QVERIFY(!whole);
    }
    {
      // A billion values, values past the end, an offset that wraps in 32
      // bits, a type TIFF does not define.
      TiffBuilder tiff(false);
      tiff.entry(273, 4, 0x40000000u, tiff.field32(8));
      tiff.entry(279, 4, 4, tiff.field32(100000));
      tiff.entry(280, 4, 4, tiff.field32(0xFFFFFFF8u));
      tiff.entry(281, 99, 1, tiff.field32(5));
      tiff.endIfd();
      Walked walked(tiff.bytes);
      const Tiff structure(walked.bytes);
      int refused = 0;
      structure.directory(structure.firstDirectory(), [&](const Tiff::Entry& entry) {
        std::vector<quint64> values;
        refused += !structure.numbers(entry, quint64(1) << 40, &values) && values.empty();
        return true;
      });
      QCOMPARE(refused, 4);
      QVERIFY(walked.file.bytesRead < tiff.bytes.size() + 1);
    }
  }

  // Chunks in order up to the end; a chunk header the file does not hold,
  // or a length libpng refuses, ends the walk, and a chunk cut by the
  // file's end is the last.
  void pngChunksInOrder_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("chunks");
    using nelva::test::pngChunk;
    const QByteArray head = kPngSignature + pngChunk("IHDR", QByteArray(13, '\0'));
    const QByteArray end = pngChunk("IEND", QByteArray());
    QTest::newRow("to the end") << head + pngChunk("prIv", "x") + pngChunk("IDAT", "data") + end +
                                       pngChunk("tEXt", "after")
                                << QStringList({"IHDR", "prIv", "IDAT", "IEND"});
    QTest::newRow("a header cut") << head + QByteArray("\0\0\0", 3) << QStringList({"IHDR"});
    QTest::newRow("a length past 2^31")
        << head + QByteArray("\x80\0\0\0prIv", 8) + end << QStringList({"IHDR"});
    QTest::newRow("data cut") << head + QByteArray("\0\0\1\0zTXt", 8) + "abc"
                              << QStringList({"IHDR", "zTXt"});
  }
  void pngChunksInOrder() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, chunks);
    Walked walked(file);
    QCOMPARE(chunksOf(walked.bytes), chunks);
  }

  // Chunk headers are read from blocks of the file read ahead: a file of
  // 200,000 chunks is one pass over it, not a read of each header.
  void manyChunksAreOnePassOverTheFile() {
    const QByteArray chunk = nelva::test::pngChunk("prIv", "x");
    QByteArray file = kPngSignature;
    for (int i = 0; i < 200000; ++i) file += chunk;
    file += nelva::test::pngChunk("IEND", QByteArray());
    Walked walked(file);
    QCOMPARE(chunksOf(walked.bytes).size(), 200001);
    QVERIFY2(walked.file.bytesRead <= file.size() + (1 << 16),
             qPrintable(QString::number(walked.file.bytesRead)));
    QVERIFY2(walked.file.reads <= 2 * (file.size() / (1 << 16) + 2),
             qPrintable(QString::number(walked.file.reads)));
  }

  // Markers from the start of image on: fill bytes and stray bytes between
  // segments are passed over, a scan ends at the first marker past its
  // data (stuffed zeros and restart markers are data), and scans are
  // numbered; a segment that runs past the end is the last, cut, and one
  // whose length is below 2 is not visited.
  void jpegMarkersAndScans_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("markers");
    const QByteArray soi("\xFF\xD8", 2), eoi("\xFF\xD9", 2);
    const QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    const QByteArray data("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
    QTest::newRow("segments and scans") << soi + QByteArray("\xFF\xFF\xFF\xFE\x00\x04no", 8) +
                                               "junk" + scan + data + scan + eoi + "after"
                                        << "d8@0-2 fe@4-10 da@14-31 da@31-41 d9@41-43 scans=2";
    QTest::newRow("a scan to the end") << soi + scan + data << "d8@0-2 da@2-19 scans=1";
    QTest::newRow("a segment past the end")
        << soi + QByteArray("\xFF\xE1\x40\x00" "Exif", 8) << "d8@0-2 e1@2-10+ scans=0";
    QTest::newRow("a length below 2")
        << soi + QByteArray("\xFF\xE1\x00\x01", 4) + eoi << "d8@0-2 scans=0";
    QTest::newRow("no start of image") << QByteArray("\xFF\xE1\x00\x04" "ab", 6) << " scans=0";
  }
  void jpegMarkersAndScans() {
    QFETCH(QByteArray, file);
    QFETCH(QString, markers);
    QCOMPARE(markersOf(file), markers);
  }

  // What comes out is handed over piece by piece, never more than the
  // limit: a stream that would give more is cut off there.
  void unpackingStopsAtItsLimit_data() {
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<int>("packing");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("taker");  // the taker wants all of it
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("unpacked");
    using filestructure::Packing;
    using filestructure::Unpacked;
    const QByteArray packed = nelva::test::zlibOf(16 << 20);
    const QByteArray stored(300000, 's');
    QTest::newRow("stored") << stored << int(Packing::kStored) << qint64(300000) << true
                            << int(Unpacked::kWhole) << qint64(300000);
    QTest::newRow("stored over the limit") << stored << int(Packing::kStored) << qint64(299999)
                                           << true << int(Unpacked::kTooLarge) << qint64(262144);
    QTest::newRow("zlib") << packed << int(Packing::kZlib) << qint64(16 << 20) << true
                          << int(Unpacked::kWhole) << qint64(16 << 20);
    QTest::newRow("zlib over the limit") << packed << int(Packing::kZlib) << qint64(1 << 20) << true
                                         << int(Unpacked::kTooLarge) << qint64(1 << 20);
    QTest::newRow("zlib cut") << packed.left(packed.size() / 2) << int(Packing::kZlib)
                              << qint64(16 << 20) << true << int(Unpacked::kDamaged) << qint64(-1);
    QByteArray damaged = packed;
    for (int i = 2; i < 40; ++i) damaged[i] = char(~damaged[i]);
    QTest::newRow("zlib damaged") << damaged << int(Packing::kZlib) << qint64(16 << 20) << true
                                  << int(Unpacked::kDamaged) << qint64(-1);
    QTest::newRow("zlib taken") << packed << int(Packing::kZlib) << qint64(16 << 20) << false
                                << int(Unpacked::kTaken) << qint64(1 << 16);
  }
  void unpackingStopsAtItsLimit() {
    QFETCH(QByteArray, part);
    QFETCH(int, packing);
    QFETCH(qint64, limit);
    QFETCH(bool, taker);
    QFETCH(int, result);
    QFETCH(qint64, unpacked);
    // The part lies behind a few other bytes of the file.
    Walked walked(QByteArray("head") + part);
    qint64 handed = 0, counted = 0;
    const auto got = filestructure::unpack(
        walked.bytes, 4, part.size(), filestructure::Packing(packing), limit,
        [&](const char*, qint64 size) {
          handed += size;
          return taker;
        },
        &counted);
    QCOMPARE(int(got), result);
    QCOMPARE(handed, counted);
    QVERIFY(counted <= limit);
    if (unpacked >= 0) QCOMPARE(counted, unpacked);
    // A part that is not all in the file gives nothing.
    QCOMPARE(int(filestructure::unpack(walked.bytes, 4, part.size() + 1,
                                       filestructure::Packing(packing), limit, nullptr)),
             int(filestructure::Unpacked::kDamaged));
  }
};

NELVA_TEST_MAIN(TestFileStructure)
#include "test_file_structure.moc"
