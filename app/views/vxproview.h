// The base of the processing-result views (stitching, depth of field):
// neutral answers that its subclasses override, a saved flag, and leaving
// the processing state when the tab closes.
#ifndef NELVA_VIEWS_VXPROVIEW_H
#define NELVA_VIEWS_VXPROVIEW_H

#include "views/vxview.h"

class VxWidget;

class VxProView : public VxView {
  Q_OBJECT

 public:
  explicit VxProView(QWidget* parent = nullptr);

  void setInitSize(int, int) override {}
  void resetMManager() override {}
  VxMeasureManager* getMManager() override { return nullptr; }
  QPointF getCenter2Image() const override { return QPointF(0, 0); }
  QString getCanvResInfo() const override { return QString(); }
  bool saveEnabled() const override { return !saved_; }
  double getScale() const override { return 1.0; }
  void present(void*, int, int) override {}
  eViewType type() const override { return eResultView; }
  // Leaves the processing state; with save, starts saving (and stays open
  // until the save was written), unless the result is still being
  // finished: there is nothing to save yet.
  bool closeView(bool save) override;
  void setScale(const double&) override {}
  QSize getWidgetSize() const override { return QSize(-1, -1); }
  QSize getCanvasSize() const override { return QSize(-1, -1); }
  QSize getFrameSize() const override { return getCanvasSize(); }
  void setOffsetY(const int&) override {}
  void setOffsetX(const int&) override {}
  QPoint getOffsetPt() const override { return QPoint(0, 0); }

  bool isSaved() const { return saved_; }

 protected:
  // The paint widget that shows the result; null: none.
  virtual VxWidget* resultWidget() const { return nullptr; }
  ImageSaveJob saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) override;
  // A written save: saved unless the shapes were left out of the file.
  void takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) override;

 private:
  bool saved_ = false;
};

#endif  // NELVA_VIEWS_VXPROVIEW_H
