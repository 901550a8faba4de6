// The saves of image files, run off the GUI thread so that the window never
// waits on a file.
//
// The process's one ImageSaver takes the saves the GUI thread prepared
// (views/imagesavejob.h) and runs them one after another, in the order they
// came, each in three steps:
//   1. its thread copies the pixels when something is to be drawn into them
//      and draws it (the watermark, burnt shapes, painted under the window's
//      values the job took) into the copy;
//   2. its thread encodes the layer and writes the file
//      (views/imagesave.h), through a new file beside the target
//      (shell/filereplacement.h);
//   3. the outcome is handed to whoever asked, on the GUI thread, unless
//      that object has gone meanwhile.
// A name being saved counts as taken (isPending) until its file is in
// place, so that a generated name never falls on it.  While more than
// kMaxWaiting saves wait behind the one being written, start() first waits
// for one to end, which bounds the memory waiting saves hold.  finishAll()
// ends every save before the program does.
//
// GUI thread, but for the job's pixels, layer and drawing, which only its
// thread uses from step 1 to step 2.
#ifndef NELVA_VIEWS_IMAGESAVER_H
#define NELVA_VIEWS_IMAGESAVER_H

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/filereplacement.h"
#include "views/imagesavejob.h"

// How a save ended.
struct ImageSaveOutcome {
  QString path;
  WriteResult result;
  // The pixels with what was drawn into them; null when nothing was drawn.
  QImage drawn;
};

class ImageSaver : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(const ImageSaveOutcome& outcome)>;

  // Saves waiting behind the one in progress before start() waits.
  static constexpr int kMaxWaiting = 3;

  // The process's saver, made on first use (GUI thread) and gone with the
  // application.
  static ImageSaver& shared();

  explicit ImageSaver(QObject* parent = nullptr);
  // Ends every save first (finishAll).
  ~ImageSaver() override;

  // Takes the save; `done` runs on the GUI thread once it has ended, as a
  // queued call in `receiver`'s context (never when receiver is gone; this
  // saver's when it is null).
  void start(ImageSaveJob job, QObject* receiver, Done done);
  // Whether a save of this name has not ended yet.
  bool isPending(const QString& path) const;
  // The file names in `folder` of the saves that have not ended: files
  // to come, not in the folder yet.
  QStringList pendingIn(const QString& folder) const;
  // A name a new file must not take: a file has it, or a save of it has
  // not ended.
  static bool isTaken(const QString& path);
  // No save is waiting or in progress.
  bool isIdle() const { return saves_.empty(); }
  // Runs every save to its end before it returns; their outcomes are
  // handed over as the event loop turns.
  void finishAll();

 signals:
  // The last save has ended, after the outcomes were handed over.
  void idle();

 private:
  struct Save;

  // Starts the first save on the thread.
  void advance();
  // The thread has done its part of the first save.
  void onThreadDone();
  // Waits until the thread is done with the first save, and goes on with it.
  void waitForThread();
  void runOnThread(std::function<void()> work);

  std::deque<std::unique_ptr<Save>> saves_;  // in order; the first is in progress
  QThreadPool thread_;
  std::mutex mutex_;
  std::condition_variable threadDone_;
  bool done_ = false;  // guarded by mutex_: the thread finished its part
};

#endif  // NELVA_VIEWS_IMAGESAVER_H
