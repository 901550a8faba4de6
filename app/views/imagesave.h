// Saving an image file, whole or not at all (shell/filereplacement.h).
//
// A name whose extension is exactly "fits" gets the pixels as 8-bit RGB
// FITS planes (views/cfits.h); any other goes through Qt's writer of its
// extension at quality 100 and, when a layer is given, gets the measurement
// layer stored into the new file before it takes the target's place
// (VxExiv2Manager).  What is drawn into the pixels (the watermark, burnt
// shapes) is the caller's.  GUI thread.
#ifndef NELVA_VIEWS_IMAGESAVE_H
#define NELVA_VIEWS_IMAGESAVE_H

#include <QImage>
#include <QList>
#include <QString>

#include "shell/filereplacement.h"

class VxShape;

// The measurement layer a saved image keeps: its shapes and the
// resolution in pixels per metre (0: none).
struct MeasureLayer {
  double resolution = 0.0;
  QList<VxShape*> shapes;
};

// Whether the name is saved as FITS: the text after its last "." is
// exactly "fits" (a FITS file holds the pixels alone).
bool isFitsName(const QString& path);

// Writes the image to `path` in place of any file of that name; a layer
// is ignored for FITS.
WriteResult saveImageFile(const QImage& image, const QString& path,
                          const MeasureLayer* layer = nullptr);

#endif  // NELVA_VIEWS_IMAGESAVE_H
