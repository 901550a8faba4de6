// The measurement layer of saved images, and drawing shapes and the
// watermark into images.
//
// With the layer, the shapes and the image's resolution are stored in the
// written file's EXIF metadata and come back as editable shapes when the
// file is opened; without it, the shapes are drawn into the pixels.  One
// stateless instance per process.  GUI thread, but for storing an encoded
// layer.
#ifndef NELVA_MEASURE_VXEXIV2MANAGER_H
#define NELVA_MEASURE_VXEXIV2MANAGER_H

#include <QImage>
#include <QList>
#include <QString>

#include "measure/openedlayer.h"
#include "shell/filereplacement.h"

class VxShape;

class VxExiv2Manager {
 public:
  static VxExiv2Manager& sharedInstance();

  // Stores the shapes and the resolution (pixels per metre, 0: none) into
  // the image file just written at path, rewriting it; nothing when there
  // is neither.  Written when the file holds them, else why not: the
  // system's error of the rewrite (the file is then cut: write it beside
  // its target, shell/filereplacement.h) or a file type that cannot hold
  // the layer.
  WriteResult save(const QString& path, const double& resolution, QList<VxShape*> shapes);
  // The same with the layer encoded beforehand (layerValue); an empty one
  // writes nothing.  Any thread: it reads no shape.
  WriteResult save(const QString& path, const QByteArray& value);
  // The stored form of the shapes and the resolution; empty when there is
  // neither.
  static QByteArray layerValue(double resolution, const QList<VxShape*>& shapes);
  // The shapes stored in the file as an open reads them (openedlayer.h:
  // the same limits, within an open's budget), new objects the caller
  // owns; resolution receives the stored one when the shapes were read and
  // is left alone otherwise; state, when given, tells what the file held:
  // none of its shapes come with a layer the open refuses.
  QList<VxShape*> load(const QString& path, double& resolution,
                       vxlayer::OpenedLayer::State* state = nullptr);
  // Draws the shapes at their image coordinates, without handles.
  void burn(QList<VxShape*> shapes, QImage& image);
  // Draws the text 20 pixels from the image's lower right corner.
  void burnWatermark(const QString& text, QImage& image);

 private:
  VxExiv2Manager() = default;
};

#endif  // NELVA_MEASURE_VXEXIV2MANAGER_H
