// Burning shapes and the watermark into images; the layer in the file's
// metadata.
#include "measure/vxexiv2manager.h"

#include <QFile>
#include <QPainter>
#include <exception>
#include <exiv2/exiv2.hpp>

#include "measure/vxmeasurelayer.h"
#include "measure/vxshape.h"

namespace {

const char kLayerKey[] = "Exif.Photo.MakerNote";

// The layer value stored in a file; empty when there is none or the file
// cannot be read.  Exiv2 reports through exceptions; its log stays muted.
QByteArray readLayerValue(const QString& path) {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  try {
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    if (!image.get()) return QByteArray();
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto entry = exif.findKey(Exiv2::ExifKey(kLayerKey));
    if (entry == exif.end()) return QByteArray();
    const long size = entry->size();
    if (size <= 0) return QByteArray();
    QByteArray value(int(size), Qt::Uninitialized);
    entry->copy(reinterpret_cast<Exiv2::byte*>(value.data()), Exiv2::littleEndian);
    return value;
  } catch (const std::exception&) {
    return QByteArray();
  }
}

}  // namespace

VxExiv2Manager& VxExiv2Manager::sharedInstance() {
  static VxExiv2Manager* instance = new VxExiv2Manager;
  return *instance;
}

bool VxExiv2Manager::save(const QString& path, const double& resolution, QList<VxShape*> shapes) {
  // Nothing to keep: the file gets no layer.
  if (shapes.isEmpty() && !(resolution > 0)) return true;
  const QByteArray value = vxlayer::encode(shapes, resolution);
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  try {
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    if (!image.get()) return false;
    Exiv2::DataValue data(Exiv2::undefined);
    data.read(reinterpret_cast<const Exiv2::byte*>(value.constData()), long(value.size()),
              Exiv2::littleEndian);
    Exiv2::ExifData exif;
    exif.add(Exiv2::ExifKey(kLayerKey), &data);
    // The file was just written by Qt and has no metadata of its own.
    image->setExifData(exif);
    image->writeMetadata();
  } catch (const std::exception&) {
    return false;
  }
  // Some formats drop a block they cannot hold without an error.
  return readLayerValue(path) == value;
}

QList<VxShape*> VxExiv2Manager::load(const QString& path, double& resolution,
                                     vxlayer::Content* content) {
  if (content) *content = vxlayer::Content::kNoLayer;
  const QByteArray value = readLayerValue(path);
  if (value.isEmpty()) return {};
  double stored = 0.0;
  vxlayer::Content found = vxlayer::Content::kNoLayer;
  QList<VxShape*> shapes = vxlayer::decode(value, stored, &found);
  if (found != vxlayer::Content::kNoLayer) resolution = stored;
  if (content) *content = found;
  return shapes;
}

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
