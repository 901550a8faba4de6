// Saves in order on a thread of their own.
#include "views/imagesaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exiv2/exiv2.hpp>

#include "views/imagesave.h"

namespace {

// The one spelling of a name, to compare names being saved with.
QString samePath(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

struct ImageSaver::Save {
  ImageSaveJob job;
  QString name;  // samePath(job.path)
  QPointer<QObject> receiver;
  bool toSaver = false;  // no receiver was given: the outcome goes to the saver
  Done done;
  // The thread's results, read here once it is done.
  QImage pixels;
  WriteResult result;
};

ImageSaver& ImageSaver::shared() {
  static QPointer<ImageSaver> saver;
  if (!saver) saver = new ImageSaver(QCoreApplication::instance());
  return *saver;
}

ImageSaver::ImageSaver(QObject* parent) : QObject(parent) {
  thread_.setMaxThreadCount(1);
  // The thread goes soon after the last save: a window closing its camera
  // leaves no thread but its own.
  thread_.setExpiryTimeout(1000);
  thread_.setObjectName(QStringLiteral("image saver"));
  // Exiv2's XMP support is set up once, here, before its first use on the
  // thread (it is not ready to be set up on two threads at once).
  Exiv2::XmpParser::initialize();
}

ImageSaver::~ImageSaver() {
  finishAll();
  thread_.waitForDone();
}

void ImageSaver::start(ImageSaveJob job, QObject* receiver, Done done) {
  // Too many waiting: the oldest end first.
  while (int(saves_.size()) > kMaxWaiting) waitForThread();
  auto save = std::make_unique<Save>();
  save->name = samePath(job.path);
  save->job = std::move(job);
  save->receiver = receiver;
  save->toSaver = receiver == nullptr;
  save->done = std::move(done);
  saves_.push_back(std::move(save));
  if (saves_.size() == 1) advance();
}

bool ImageSaver::isPending(const QString& path) const {
  const QString name = samePath(path);
  for (const std::unique_ptr<Save>& save : saves_)
    if (save->name == name) return true;
  return false;
}

QStringList ImageSaver::pendingIn(const QString& folder) const {
  const QString dir = samePath(folder);
  QStringList names;
  for (const std::unique_ptr<Save>& save : saves_) {
    const QFileInfo file(save->name);
    if (file.path() == dir) names << file.fileName();
  }
  return names;
}

bool ImageSaver::isTaken(const QString& path) {
  return QFile::exists(path) || shared().isPending(path);
}

void ImageSaver::finishAll() {
  while (!saves_.empty()) waitForThread();
}

void ImageSaver::advance() {
  if (saves_.empty()) return;
  Save* save = saves_.front().get();
  runOnThread([save] {
    if (save->job.draw && !save->job.image.isNull()) {
      // A copy that could not be made is written as it stands: the writer
      // reports that there is nothing.
      save->pixels = save->job.image.copy();
      save->job.image = QImage();
      if (!save->pixels.isNull()) save->job.draw(save->pixels);
    } else {
      save->pixels = save->job.image;
    }
    const QByteArray layer = save->job.layer ? save->job.layer() : QByteArray();
    save->result = saveImageFile(save->pixels, save->job.path, layer);
  });
}

void ImageSaver::runOnThread(std::function<void()> work) {
  thread_.start([this, work = std::move(work)] {
    work();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    threadDone_.notify_all();
    QMetaObject::invokeMethod(this, &ImageSaver::onThreadDone, Qt::QueuedConnection);
  });
}

void ImageSaver::waitForThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    threadDone_.wait(lock, [this] { return done_; });
  }
  onThreadDone();
}

void ImageSaver::onThreadDone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Already gone on with by a wait.
    if (!done_) return;
    done_ = false;
  }
  std::unique_ptr<Save> ended = std::move(saves_.front());
  saves_.pop_front();
  ImageSaveOutcome outcome;
  outcome.path = ended->job.path;
  outcome.result = ended->result;
  if (ended->job.draw) outcome.drawn = ended->pixels;
  ended->pixels = QImage();
  QObject* context = ended->toSaver ? this : ended->receiver.data();
  if (context && ended->done)
    QMetaObject::invokeMethod(
        context, [done = std::move(ended->done), outcome] { done(outcome); }, Qt::QueuedConnection);
  if (!saves_.empty()) {
    advance();
    return;
  }
  // After the outcomes just handed over.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (saves_.empty()) emit idle();
      },
      Qt::QueuedConnection);
}
