// The paint of a large layer in runs: their images, their threads and the
// composition.
#include "measure/vxshaperuns.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QThreadPool>
#include <QVector>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>

#include "measure/vxlabellayouts.h"
#include "measure/vxshape.h"

// Splits a large layer into consecutive runs of shapes, paints each run on a pool thread into its
// own transparent image, and draws the images onto the painter in list order, so later shapes
// still cover earlier ones. A false result means nothing was drawn and no shape was prepared. All
// shapes are prepared on the calling thread before the parallel part, which then calls
// paintPrepared on them.
bool paintShapesInRuns(QPainter& painter, const QRectF& area, const QList<VxShape*>& shapes) {
  const int threads = QThreadPool::globalInstance()->maxThreadCount();
  const QPaintDevice* device = painter.device();
  if (shapes.size() < kRunsFrom || threads < 2 || device == nullptr) return false;
  const qreal ratio = device->devicePixelRatioF();
  const QSize pixels(int(std::ceil(device->width() * ratio)),
                     int(std::ceil(device->height() * ratio)));
  if (pixels.isEmpty()) return false;

  struct Run {
    int first = 0;
    int end = 0;
    QImage image;
  };
  const int count = std::min({threads, kMostRuns, int(shapes.size() / (kRunsFrom / 2))});
  QVector<Run> runs(count);
  for (int i = 0; i < count; ++i) {
    Run& run = runs[i];
    // Ten shapes in three runs split as 0 to 3, 3 to 6 and 6 to 10, each end exclusive.
    run.first = int(qint64(shapes.size()) * i / count);
    run.end = int(qint64(shapes.size()) * (i + 1) / count);
    run.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (run.image.isNull()) return false;
    run.image.setDevicePixelRatio(ratio);
    run.image.fill(Qt::transparent);
  }
  for (VxShape* shape : shapes) shape->preparePaint();

  const QTransform world = painter.worldTransform();
  const bool clipped = painter.hasClipping();
  const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
  const QPainter::RenderHints hints = painter.renderHints();
  QtConcurrent::blockingMap(runs, [&](Run& run) {
    const VxLabelLayouts::ThisThread layouts;
    QPainter runPainter(&run.image);
    runPainter.setRenderHints(hints);
    runPainter.setTransform(world);
    // The clip box is in logical coordinates, so the transform must be set first.
    if (clipped) runPainter.setClipRect(clip);
    VxShape::setPaintArea(area);
    for (int i = run.first; i < run.end; ++i) shapes.at(i)->paintPrepared(runPainter);
    VxShape::setPaintArea(QRectF());
  });

  painter.save();
  // The images already hold transformed pixels; keeping the transform would apply it twice.
  painter.resetTransform();
  for (const Run& run : runs) painter.drawImage(QPointF(0, 0), run.image);
  painter.restore();
  return true;
}
