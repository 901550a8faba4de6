// Test support for saves: writes that fail past a size, as on a full disk,
// the size an image is written in, pictures that stay large when written,
// and what a file and a folder hold.
//
// Filling a small file system needs root to make one; a file-size limit
// does the same to a save from any process: with RLIMIT_FSIZE set and
// SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too
// large") instead of ending the process.  The limit holds for every file
// the process writes, so a test keeps only the save inside it and checks
// after it (a test log written to a file then never meets it).  The earlier
// limit and signal handling come back when it goes.
//
//   {
//     nelva::test::FileSizeLimit full(4096);
//     window.onSaveImage();
//   }
//   QCOMPARE(readAll(path), before);
#ifndef NELVA_TESTS_APP_SAVE_TEST_SUPPORT_H
#define NELVA_TESTS_APP_SAVE_TEST_SUPPORT_H

#include <signal.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace nelva::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    QVERIFY(::sigaction(SIGXFSZ, &ignore, &previousAction_) == 0);
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous_) == 0);
    struct rlimit limited = previous_;
    limited.rlim_cur =
        previous_.rlim_max == RLIM_INFINITY ? bytes : qMin(bytes, previous_.rlim_max);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous_ = {};
  struct sigaction previousAction_ = {};
};

// The size of the image as Qt's writer of `format` stores it at quality
// 100: a limit just above it lets the image be written and fails what
// comes after it (the measurement layer).
inline qint64 encodedSize(const QImage& image, const QByteArray& format) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(100);
  return writer.write(image) ? buffer.size() : -1;
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of noise, which no writer packs small.
inline QImage noisePicture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB888);
  quint32 state = 12345;
  for (int y = 0; y < height; ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < 3 * width; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = uchar(state >> 24);
    }
  }
  return picture;
}

// Every entry of a folder, hidden ones included: a save leaves no
// temporary file beside its target.
inline QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_SAVE_TEST_SUPPORT_H
