// Test support for saves: waiting for the saver's thread, writes that fail
// past a size, as on a full disk, the size an image is written in,
// pictures that stay large when written, and what a file and a folder
// hold.
//
// Saves run on the saver's thread (views/imagesaver.h): a test waits for
// their end, with a generous bound, before it looks at the files:
//   QVERIFY(view.saveImage(false, true));
//   QVERIFY(nelva::test::savesEnd());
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
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <memory>
#include <optional>

#include "views/imagesaver.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

namespace nelva::test {

// Waits until every save has ended and its outcome has been handed over
// (the views took it, the messages were given); false when that took more
// than two minutes.
inline bool savesEnd() {
  ImageSaver& saver = ImageSaver::shared();
  QSignalSpy idle(&saver, &ImageSaver::idle);
  if (!saver.isIdle() && !QTest::qWaitFor([&idle] { return !idle.isEmpty(); }, 120000))
    return false;
  QCoreApplication::sendPostedEvents();
  return true;
}

// Saves the view's image to `path` as a quick save does, without a
// question, and waits for the end: whether the file was written.
inline bool saveAndWait(VxView& view, const QString& path, bool withLayer) {
  QSignalSpy ended(&view, &VxView::saveEnded);
  view.startSave(path, withLayer, true);
  return QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 120000) &&
         ended.last().at(1).toBool();
}

// A paint widget's save, run as its view runs it: written or why not; a
// written save is taken by the widget.
inline WriteResult saveWidget(VxWidget& widget, const QString& path, bool withLayer) {
  MeasurementsFate fate = MeasurementsFate::kNone;
  auto ended = std::make_shared<std::optional<ImageSaveOutcome>>();
  ImageSaver::shared().start(widget.saveJob(path, withLayer, &fate), &widget,
                             [ended](const ImageSaveOutcome& outcome) { *ended = outcome; });
  if (!QTest::qWaitFor([ended] { return ended->has_value(); }, 120000))
    return WriteResult::failure(QStringLiteral("the save did not end"));
  const ImageSaveOutcome& outcome = **ended;
  if (outcome.result) widget.takeSaved(outcome, fate);
  return outcome.result;
}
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
