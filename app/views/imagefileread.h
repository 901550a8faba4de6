// An image file read for a still tab as the main window opens it: on a
// worker thread, the file's measurement layer first (measure/openedlayer.h)
// and then its pixels within what the layer leaves of the open's budget
// beside the images open (imagefile.h), a file refused for its layer not
// decoded at all; then, on the GUI thread, why it does not open, if it
// does not.  The window and the script tool open files through it.
#ifndef NELVA_VIEWS_IMAGEFILEREAD_H
#define NELVA_VIEWS_IMAGEFILEREAD_H

#include <QImage>
#include <QString>
#include <atomic>

#include "measure/openedlayer.h"
#include "views/imagefile.h"

struct ImageFileRead {
  vxlayer::OpenedLayer layer;
  QImage image;
  ImageRefusal refusal;

  // Reads the file at path beside the images open, which hold `held` of
  // the `shared` bytes they may take together; the layer's shapes are
  // made with `pens`; once `stop` is set the file's reads fail
  // (stoppablefile.h).  Any thread; once.  A failed allocation refuses the
  // file as one of its readers' does.
  void read(const QString& path, qint64 held, qint64 shared, const VxShape::PenTable& pens,
            const std::atomic<bool>* stop = nullptr);

  // Why the file does not open, in the user's language, as "cannot be
  // opened: <reason>" ends; null when it opens.  GUI thread.
  QString refusalText() const;

 private:
  qint64 held_ = 0;
  qint64 shared_ = 0;
};

#endif  // NELVA_VIEWS_IMAGEFILEREAD_H
