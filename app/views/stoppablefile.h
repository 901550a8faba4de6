// A file whose reads fail once a flag is set.  The window reads an opened
// file through it on its reader's thread, so that a window that goes while
// a file is read stops the read at its next block: every reader of the
// file then meets its end, and ends, instead of being waited for to the
// last byte.
#ifndef NELVA_VIEWS_STOPPABLEFILE_H
#define NELVA_VIEWS_STOPPABLEFILE_H

#include <QFile>
#include <atomic>

class StoppableFile : public QFile {
 public:
  // A null flag never stops the reads.
  StoppableFile(const QString& path, const std::atomic<bool>* stop) : QFile(path), stop_(stop) {}

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (stop_ && stop_->load(std::memory_order_relaxed)) return -1;
    return QFile::readData(data, maxSize);
  }

 private:
  const std::atomic<bool>* stop_;
};

#endif  // NELVA_VIEWS_STOPPABLEFILE_H
