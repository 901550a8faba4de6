// Burning shapes and the watermark into images; the layer in the file's
// metadata.
#include "measure/vxexiv2manager.h"

#include <QPainter>

#include "measure/vxshape.h"

VxExiv2Manager& VxExiv2Manager::sharedInstance() {
  static VxExiv2Manager* instance = new VxExiv2Manager;
  return *instance;
}

bool VxExiv2Manager::save(const QString&, const double&, QList<VxShape*>) { return false; }

QList<VxShape*> VxExiv2Manager::load(const QString&, double&) { return {}; }

void VxExiv2Manager::burn(QList<VxShape*> shapes, QImage& image) {
  if (shapes.isEmpty() || image.isNull()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  VxShape::m_offset = QPointF(0, 0);
  for (VxShape* shape : shapes) {
    shape->setFocused(false);
    if (shape->kind() != eCalibrationLine) shape->paintShape(painter);
  }
}

void VxExiv2Manager::burnWatermark(const QString& text, QImage& image) {
  if (text.isEmpty() || image.isNull()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(Qt::darkGreen));
  QFont font = painter.font();
  font.setWeight(75);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(QPoint(0, 0), QPoint(image.width() - 20, image.height() - 20)),
                   Qt::AlignRight | Qt::AlignBottom, text);
}
