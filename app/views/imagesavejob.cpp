// Preparing a save of what is shown: the layer, the watermark and the
// shapes drawn as the window showed them.
#include "views/imagesavejob.h"

#include "measure/vxexiv2manager.h"
#include "measure/vxlabellayouts.h"
#include "measure/vxshape.h"
#include "shell/vxappcontext.h"
#include "views/imagesave.h"

bool leavesMeasurementsOut(const QString& path, bool withLayer) {
  // Without the layer a BMP gives false, since its shapes are burnt into the pixels instead; FITS
  // gives true either way.
  return isFitsName(path) || (withLayer && saveKindOf(path) != SaveKind::kLayer);
}

ImageSaveJob saveJobFor(const ShownImage& shown, const QString& path, bool withLayer,
                        MeasurementsFate* fate) {
  ImageSaveJob job;
  job.path = path;
  job.image = shown.image;
  MeasurementsFate outcome = MeasurementsFate::kNone;
  // An empty copies function counts as no measurements, so the calls of it below never meet an
  // empty one.
  const bool measured = shown.shapes > 0 && shown.copies;
  if (measured && leavesMeasurementsOut(path, withLayer)) outcome = MeasurementsFate::kLeftOut;
  // FITS holds the pixels alone.
  if (isFitsName(path)) {
    if (fate) *fate = outcome;
    return job;
  }
  const double resolution = shown.resolution;
  ShapeCopies burnt;
  if (withLayer) {
    // A BMP saved with the layer skips this: the outcome stays kLeftOut from above, and only the
    // watermark can still be drawn.
    if (saveKindOf(path) == SaveKind::kLayer) {
      // A resolution alone is a layer too.
      const ShapeCopies kept = measured ? shown.copies() : ShapeCopies();
      // Captured by value, as this runs on the saver's thread after the function has returned.
      job.layer = [kept, resolution] {
        return VxExiv2Manager::layerValue(resolution,
                                          kept.valid() ? *kept.get() : QList<VxShape*>());
      };
      if (measured) outcome = MeasurementsFate::kKept;
    }
  } else if (measured) {
    burnt = shown.copies();
    outcome = MeasurementsFate::kBurnt;
  }
  // With neither, draw stays empty, which spares the saver a copy of the pixels.
  if (!shown.watermark.isEmpty() || burnt.valid()) {
    // The unit is read now, so a later change of it doesn't reach the drawing.
    const VxPaintValues values(shown.scale, resolution, VxAppContext::current().getUnit());
    const QString watermark = shown.watermark;
    job.draw = [watermark, burnt, values](QImage& pixels) {
      // Named objects, so that both last until the drawing below has ended.
      const VxPaintValues::Use use(values);
      const VxLabelLayouts::ThisThread layouts;
      VxExiv2Manager& drawing = VxExiv2Manager::sharedInstance();
      drawing.burnWatermark(watermark, pixels);
      if (burnt.valid()) drawing.burn(*burnt.get(), pixels);
    };
  }
  if (fate) *fate = outcome;
  return job;
}
