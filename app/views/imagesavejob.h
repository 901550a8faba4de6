// A save as the GUI thread prepares it for the saver's thread
// (views/imagesaver.h): the pixels as they are shown, the measurement layer
// to encode, and what is to be drawn into a copy of the pixels first.
//
// saveJobFor() makes the save of what a view or a camera shows, by the
// rules every save follows: FITS gets the pixels alone; any other type gets
// the watermark drawn in and, with the layer, the shapes stored as its
// layer where the type keeps one, without it the shapes drawn into its
// pixels.  Both take copies of the shapes as they stood at the save's start
// and drawing paints them as their view showed them then (its zoom and
// calibration, the unit in force, the language), whatever the window shows
// by the time it runs: on the saver's thread, where the copies of a large
// layer are waited for.  GUI thread.
#ifndef NELVA_VIEWS_IMAGESAVEJOB_H
#define NELVA_VIEWS_IMAGESAVEJOB_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>

#include "measure/vxshape.h"

struct ImageSaveJob {
  QString path;
  // The pixels, shared with whoever shows them and never changed: a copy
  // is made when something is drawn.  A null image saves nothing.
  QImage image;
  // The measurement layer to store with them, encoded on the saver's
  // thread; none when empty or when it gives nothing.
  std::function<QByteArray()> layer;
  // Drawn on the saver's thread into the copy before it is written; empty:
  // nothing is drawn and the pixels are written as they are.
  std::function<void(QImage& pixels)> draw;
};

// What a save does with the measurements shown with the image.
enum class MeasurementsFate {
  kNone,     // there are none
  kKept,     // stored in the file as its layer
  kBurnt,    // drawn into the file's pixels
  kLeftOut,  // not in the file: FITS, or a type that keeps no layer
};

// What a save takes of what is shown.
struct ShownImage {
  QImage image;
  QString watermark;  // drawn into the pixels of any type but FITS
  // How many measurements there are, and copies of them as they stand,
  // asked for only when the save stores or draws them.
  int shapes = 0;
  std::function<ShapeCopies()> copies;
  double resolution = 0.0;  // pixels per metre of the shapes and the layer, 0: none
  double scale = 0.0;       // the zoom the shapes are shown at, 0: none
};

// The save of `shown` to `path` with the layer (withLayer) or the shapes
// burnt in, and what becomes of the shapes (fate, when given).
ImageSaveJob saveJobFor(const ShownImage& shown, const QString& path, bool withLayer,
                        MeasurementsFate* fate = nullptr);

// Whether a save to `path` would leave the shapes out of the file: FITS,
// or a type that keeps no layer when they are to be kept as one.
bool leavesMeasurementsOut(const QString& path, bool withLayer);

#endif  // NELVA_VIEWS_IMAGESAVEJOB_H
