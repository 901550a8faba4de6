// Fuzz target: the value of a file's measurement layer decoded into shapes
// (as an opened image's layer is), then each shape measured, its labels
// written, painted through a view that shows part of it (what shows must be
// what painting it whole shows), and encoded again.

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>

#include "measure/vxannotationshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxpathshapes.h"
#include "measure/vxshape.h"

namespace {

// Shapes carry fonts, which need a GUI application.
void startApplication() {
  static int argc = 1;
  static char name[] = "layer_reader";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication application(argc, argv);
}

// The shape painted at half size through a view of 64 x 48 device pixels
// onto the picture's part from (20, 10); with `area`, only what that view
// reaches, as the measurement manager paints.
QImage painted(VxShape& shape, bool area) {
  QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(0.5, 0.5);
  painter.translate(-20, -10);
  if (area)
    VxShape::setPaintArea(painter.worldTransform().inverted().mapRect(QRectF(image.rect())));
  shape.paintShape(painter);
  VxShape::setPaintArea(QRectF());
  painter.end();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (startApplication(), true);
  (void)started;
  // The layer identifier comes first in every value the reader accepts.
  const QByteArray value = vxlayer::layerIdentifier() +
                           QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  double resolution = 0.0;
  vxlayer::Content content = vxlayer::Content::kNoLayer;
  const QList<VxShape*> shapes = vxlayer::decode(value, resolution, &content);
  if ((size > 0 && content == vxlayer::Content::kNoLayer) || resolution < 0 ||
      resolution != resolution)
    __builtin_trap();
  if (shapes.size() > vxlayer::kMaxShapes) __builtin_trap();
  // The survey before decoding tells what decoding finds; a refused layer
  // brings no shape.
  if (vxlayer::survey(value).content != content) __builtin_trap();
  if (content != vxlayer::Content::kLayer && !shapes.isEmpty()) __builtin_trap();
  for (VxShape* shape : shapes) {
    if (shape->pointCount() > VxPathShape::kMostPoints ||
        shape->getText().size() > VxText::kMostUnits)
      __builtin_trap();
    if (painted(*shape, true) != painted(*shape, false)) __builtin_trap();
    // Every value a list row shows is a number, whatever points were read.
    tagShapeItem item;
    shape->getInfo(0, &item);
    for (double v : {item.length, item.angle, item.diameter, item.perimeter, item.area,
                     item.distance, item.width, item.center.x(), item.center.y()}) {
      if (v != v) __builtin_trap();
    }
    for (const LabelRow& row : shape->labelRows()) shape->getLabelText(row.label, row.index);
    if (shape->penWidth() < 0 || shape->penWidth() > 8) __builtin_trap();
  }
  vxlayer::encode(shapes, resolution);
  qDeleteAll(shapes);
  return 0;
}
