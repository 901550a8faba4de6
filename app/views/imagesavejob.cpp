// Preparing a save of what is shown: the layer, the watermark and the
// shapes drawn as the window showed them.
#include "views/imagesavejob.h"

#include <memory>

#include "measure/vxexiv2manager.h"
#include "measure/vxshape.h"
#include "shell/vxappcontext.h"
#include "views/imagesave.h"

namespace {

// The window as the save found it, while shapes are drawn into the saved
// pixels: the zoom, the calibration and the unit of the save's start; the
// rest is asked of the context it stands in for, which is in force again
// once it goes.
class FrozenContext final : public VxAppContext {
 public:
  FrozenContext(double scale, double resolution, eUnit unit)
      : previous_(VxAppContext::current()), scale_(scale), resolution_(resolution), unit_(unit) {
    install(this);
  }
  ~FrozenContext() override { install(&previous_); }

  double viewScale() const override { return scale_; }
  double getResolution() const override { return resolution_; }
  eUnit getUnit() const override { return unit_; }

  VxView* currentView() const override { return previous_.currentView(); }
  tagShapeProperty shapeProperty(eShapeType type) const override {
    return previous_.shapeProperty(type);
  }
  QString defaultWorkDir() const override { return previous_.defaultWorkDir(); }
  void setDefaultWorkDir(const QString& folder) override { previous_.setDefaultWorkDir(folder); }
  QString defaultImgFmt() const override { return previous_.defaultImgFmt(); }
  void setDefaultImgFmt(const QString& filter) override { previous_.setDefaultImgFmt(filter); }
  bool withLayer() const override { return previous_.withLayer(); }
  QString getSaveFileName(bool video) override { return previous_.getSaveFileName(video); }
  QWidget* dialogParent() const override { return previous_.dialogParent(); }

 private:
  VxAppContext& previous_;
  double scale_;
  double resolution_;
  eUnit unit_;
};

// Copies of the shapes, drawn with the save and deleted with it.
using OwnedShapes = std::shared_ptr<const QList<VxShape*>>;

OwnedShapes copiesOf(const QList<VxShape*>& shapes) {
  auto* copies = new QList<VxShape*>;
  for (const VxShape* shape : shapes) copies->append(shape->clone());
  return OwnedShapes(copies, [](const QList<VxShape*>* owned) {
    qDeleteAll(*owned);
    delete owned;
  });
}

}  // namespace

bool leavesMeasurementsOut(const QString& path, bool withLayer) {
  return isFitsName(path) || (withLayer && saveKindOf(path) != SaveKind::kLayer);
}

ImageSaveJob saveJobFor(const ShownImage& shown, const QString& path, bool withLayer,
                        MeasurementsFate* fate) {
  ImageSaveJob job;
  job.path = path;
  job.image = shown.image;
  MeasurementsFate outcome = MeasurementsFate::kNone;
  const bool measured = !shown.shapes.isEmpty();
  if (measured && leavesMeasurementsOut(path, withLayer)) outcome = MeasurementsFate::kLeftOut;
  // FITS holds the pixels alone.
  if (isFitsName(path)) {
    if (fate) *fate = outcome;
    return job;
  }
  OwnedShapes burnt;
  if (withLayer) {
    if (saveKindOf(path) == SaveKind::kLayer) {
      job.layer = VxExiv2Manager::layerValue(shown.resolution, shown.shapes);
      if (measured) outcome = MeasurementsFate::kKept;
    }
  } else if (measured) {
    burnt = copiesOf(shown.shapes);
    outcome = MeasurementsFate::kBurnt;
  }
  if (!shown.watermark.isEmpty() || burnt) {
    const double scale = shown.scale;
    const double resolution = shown.resolution;
    const eUnit unit = VxAppContext::current().getUnit();
    const QString watermark = shown.watermark;
    job.draw = [watermark, burnt, scale, resolution, unit](QImage& pixels) {
      const FrozenContext frozen(scale, resolution, unit);
      VxExiv2Manager& drawing = VxExiv2Manager::sharedInstance();
      drawing.burnWatermark(watermark, pixels);
      if (burnt) drawing.burn(*burnt, pixels);
    };
  }
  if (fate) *fate = outcome;
  return job;
}
