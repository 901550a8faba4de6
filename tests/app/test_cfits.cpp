// The FITS writer read back with CFITSIO: axes and planes of colour, single
// and two-channel images, unsigned 16 bits, floats, padded rows, the row
// order and the card that states it, literal names, existing files left
// alone and no partial file after a failure.
#include <fitsio.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "fits_test_support.h"
#include "nelva_test.h"
#include "views/cfits.h"

using nelva::test::readFitsHeader;
using nelva::test::readFitsPlane;
using Header = nelva::test::FitsHeader;

// Each test writes small pixel arrays through CFits::io() into a temporary folder of its own and
// checks the result from outside the writer. The helpers readFitsHeader and readFitsPlane open the
// file afresh for its axes and single planes, so a wrong order or type shows as a wrong number.
// Input is interleaved by channel while a FITS cube holds one plane after another, and most cases
// test that rearrangement. The rest cover refused calls, which must return false and leave the
// folder as it was.
class TestCFits : public QObject {
  Q_OBJECT

 private slots:
  void colourPlanesInChannelOrder() {
    QTemporaryDir folder;
    const QString path = folder.filePath("c.fits");
    std::vector<unsigned char> rgb(640 * 480 * 3);
    // Neighbouring bytes differ by 7 modulo 251, so pixel 0 holds 0, 7, 14 and swapped channels
    // cannot pass. The pattern repeats every 251 bytes, which does not divide the 1920 bytes of a
    // row, so a shift by whole rows shows too.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)(i * 7 % 251);
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 640, 480, rgb.data(), 3, 8));
    const Header h = readFitsHeader(path);
    QCOMPARE(h.status, 0);
    QCOMPARE(h.bitpix, 8);
    QCOMPARE(h.naxis, 3);
    QCOMPARE(h.axes[0], 640L);
    QCOMPARE(h.axes[1], 480L);
    QCOMPARE(h.axes[2], 3L);
    for (int k = 0; k < 3; ++k) {
      const auto plane = readFitsPlane<unsigned char>(path, k + 1, 640 * 480, TBYTE);
      // Checked before the loop, which would pass without comparing anything if the plane came
      // back empty.
      QCOMPARE(plane.size(), size_t(640 * 480));
      // Planes count from 1 but channels from 0: pixel 997 of plane 3 (k = 2) must be byte 3 * 997
      // + 2 = 2993 of the input.
      for (size_t i = 0; i < plane.size(); i += 997) QCOMPARE(plane[i], rgb[3 * i + k]);
    }
  }

  void oneChannelIsAPlainImage() {
    QTemporaryDir folder;
    const QString path = folder.filePath("m.fits");
    std::vector<unsigned char> grey(7 * 5);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = (unsigned char)i;
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 7, 5, grey.data(), 1, 8));
    const Header h = readFitsHeader(path);
    // One channel must not add a third axis of length 1.
    QCOMPARE(h.naxis, 2);
    QCOMPARE(readFitsPlane<unsigned char>(path, 1, 35, TBYTE), grey);
  }

  void twoChannelsMakeACube() {
    QTemporaryDir folder;
    const QString path = folder.filePath("two.fits");
    // Channel 0 holds the positive numbers and channel 1 their negatives, so the sign alone tells
    // which plane a value landed in.
    std::vector<short> pairs = {1, -1, 2, -2, 3, -3, 4, -4};
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 2, 2, pairs.data(), 2, 16));
    const Header h = readFitsHeader(path);
    QCOMPARE(h.bitpix, 16);
    QCOMPARE(h.naxis, 3);
    QCOMPARE(h.axes[2], 2L);
    QCOMPARE(readFitsPlane<short>(path, 1, 4, TSHORT), (std::vector<short>{1, 2, 3, 4}));
    QCOMPARE(readFitsPlane<short>(path, 2, 4, TSHORT), (std::vector<short>{-1, -2, -3, -4}));
  }

  // Unsigned 16 bits, as a mono camera's deep images hold them: BITPIX 16
  // with BZERO 32768, every value kept.
  void unsignedSixteenBitsKeepEveryValue() {
    QTemporaryDir folder;
    const QString path = folder.filePath("u.fits");
    std::vector<unsigned short> grey = {0, 1, 32767, 32768, 40000, 65535};
    // FITS has no unsigned 16-bit type: 0 is stored as -32768 and 65535 as 32767, and reading as
    // TUSHORT adds BZERO back. The values around 32767 and 32768 catch a lost or doubled offset.
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 3, 2, grey.data(), 1, CFits::kUnsigned16));
    const Header h = readFitsHeader(path);
    QCOMPARE(h.bitpix, 16);
    QCOMPARE(h.naxis, 2);
    QCOMPARE(h.zero, 32768.0);
    QCOMPARE(readFitsPlane<unsigned short>(path, 1, 6, TUSHORT), grey);
  }

  void floatsAreTakenFourBytesAtATime() {
    QTemporaryDir folder;
    const QString path = folder.filePath("f.fits");
    std::vector<float> rgb = {0.5f, 1.5f, 2.5f, -1.0f, -2.0f, -3.0f};
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 2, 1, rgb.data(), 3, -32));
    QCOMPARE(readFitsHeader(path).bitpix, -32);
    // Plane 2 takes the middle float of each pixel, 1.5 from the first and -2.0 from the second.
    // These values are exact in binary, so comparing for equality is sound.
    QCOMPARE(readFitsPlane<float>(path, 2, 2, TFLOAT), (std::vector<float>{1.5f, -2.0f}));
  }

  void paddedRowsAreNotSheared() {
    QTemporaryDir folder;
    const QString path = folder.filePath("p.fits");
    // 3 pixels of 3 bytes in rows of 12.
    std::vector<unsigned char> rows(12 * 2, 0xEE);
    // Only channel 0 is set; the other channels and the three padding bytes of each row stay 0xEE.
    // If the row length were ignored, row 1 would start at byte 9 and read 238, 10, 11 instead of
    // 10, 11, 12.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) rows[size_t(12 * y + 3 * x)] = (unsigned char)(10 * y + x);
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 3, 2, rows.data(), 3, 8, 12));
    QCOMPARE(readFitsPlane<unsigned char>(path, 1, 6, TBYTE),
             (std::vector<unsigned char>{0, 1, 2, 10, 11, 12}));
    // A row needs 3 * 3 = 9 bytes, so a row length of 8 must be refused.
    QVERIFY(!CFits::io().write(folder.filePath("short.fits").toUtf8().constData(), 3, 2,
                               rows.data(), 3, 8, 8));
  }

  // The top row is FITS row 1, as files written before rely on, and the
  // header says so for viewers that draw row 1 at the bottom.
  void theTopRowComesFirstAndTheHeaderSaysSo_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("colour") << 3;
    QTest::newRow("grey") << 1;
  }
  void theTopRowComesFirstAndTheHeaderSaysSo() {
    QFETCH(int, channels);
    QTemporaryDir folder;
    const QString path = folder.filePath("rows.fits");
    // Two rows of three pixels: the top one dark, the bottom one bright.
    std::vector<unsigned char> pixels(size_t(3 * 2 * channels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i < pixels.size() / 2 ? 10 : 250;
    QVERIFY(CFits::io().write(path.toUtf8().constData(), 3, 2, pixels.data(), channels, 8));
    QCOMPARE(readFitsPlane<unsigned char>(path, 1, 6, TBYTE),
             (std::vector<unsigned char>{10, 10, 10, 250, 250, 250}));

    fitsfile* file = nullptr;
    int status = 0;
    // CFITSIO calls do nothing once status holds an error, so one check after the close covers the
    // open and both reads. The close has its own status, and it comes before the checks because a
    // failed QCOMPARE returns at once.
    fits_open_diskfile(&file, path.toUtf8().constData(), READONLY, &status);
    char value[FLEN_VALUE] = {};
    char comment[FLEN_COMMENT] = {};
    fits_read_key_str(file, "ROWORDER", value, comment, &status);
    char card[FLEN_CARD] = {};
    fits_read_card(file, "ROWORDER", card, &status);
    int closeStatus = 0;
    if (file) fits_close_file(file, &closeStatus);
    QCOMPARE(status, 0);
    QCOMPARE(QByteArray(value), QByteArray("TOP-DOWN"));
    QVERIFY(qstrlen(comment) > 0);
    // A string card: the quoted value padded to eight characters, then its
    // comment.
    QVERIFY2(QByteArray(card).startsWith("ROWORDER= 'TOP-DOWN'"), card);
    QVERIFY2(QByteArray(card).contains(" / "), card);
  }

  void namesAreLiteral() {
    QTemporaryDir folder;
    // CFITSIO's extended file names give brackets, parentheses, a trailing +1 and a leading ! a
    // meaning of their own; here they must stay part of the name.
    for (const char* name : {"a(1).fits", "b[1].fits", "c.fits+1", "!d.fits"}) {
      const QString path = folder.filePath(name);
      unsigned char pixel[3] = {1, 2, 3};
      QVERIFY2(CFits::io().write(path.toUtf8().constData(), 1, 1, pixel, 3, 8), name);
      QVERIFY2(QFile::exists(path), name);
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 4);
  }

  void anExistingFileIsLeftAlone() {
    QTemporaryDir folder;
    const QString path = folder.filePath("e.fits");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    // Closing flushes the text to disk before the writer meets the file.
    file.close();
    unsigned char pixel[3] = {1, 2, 3};
    QVERIFY(!CFits::io().write(path.toUtf8().constData(), 1, 1, pixel, 3, 8));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
  }

  void refusedShapesWriteNothing() {
    QTemporaryDir folder;
    // 80 bytes are enough even for 4 x 4 pixels of five channels, so the refusals below do not
    // hinge on a short buffer.
    std::vector<unsigned char> data(5 * 4 * 4);
    const QByteArray path = folder.filePath("r.fits").toUtf8();
    QVERIFY(!CFits::io().write(path.constData(), 4, 4, data.data(), 5, 8));
    QVERIFY(!CFits::io().write(path.constData(), 4, 4, nullptr, 3, 8));
    QVERIFY(!CFits::io().write(path.constData(), 0, 4, data.data(), 3, 8));
    // A folder that does not exist: no file, no leftovers.
    QVERIFY(!CFits::io().write(folder.filePath("no/r.fits").toUtf8().constData(), 4, 4, data.data(),
                               3, 8));
    // Hidden files are listed too, so a temporary file under a dotted name would also fail this.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }

  void typesOfBitDepths() {
    QCOMPARE(CFits::io().bitpix2type(8), TBYTE);
    QCOMPARE(CFits::io().bitpix2type(16), TSHORT);
    QCOMPARE(CFits::io().bitpix2type(CFits::kUnsigned16), TUSHORT);
    QCOMPARE(CFits::io().bitpix2type(32), TINT);
    QCOMPARE(CFits::io().bitpix2type(64), TLONGLONG);
    QCOMPARE(CFits::io().bitpix2type(-32), TFLOAT);
    QCOMPARE(CFits::io().bitpix2type(-64), TDOUBLE);
    // A depth that is not in the list falls back to bytes.
    QCOMPARE(CFits::io().bitpix2type(12), TBYTE);
  }
};

NELVA_TEST_MAIN(TestCFits)
#include "test_cfits.moc"
