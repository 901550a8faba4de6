// The views that show their image through a VxPresentWidget: the live
// view and still-image views.
//
// VxPresentView forwards what both do alike to the widget;
// VxVideoView shows the camera's frames with the two region rectangles,
// VxImageView a captured or opened image and the file it belongs to.
#ifndef NELVA_VIEWS_VXPRESENTVIEW_H
#define NELVA_VIEWS_VXPRESENTVIEW_H

#include <QRect>

#include "camera/vxcameratypes.h"
#include "views/vxview.h"

class VxPresentWidget;

class VxPresentView : public VxView {
  Q_OBJECT

 public:
  ~VxPresentView() override;

  void setInitSize(int width, int height) override;
  void resetMManager() override;
  VxMeasureManager* getMManager() override;
  QPointF getCenter2Image() const override;
  double getScale() const override;
  void setWatermark(const QString& text) override;
  QString getWatermark() const override;
  void setScale(const double& scale) override;
  QSize getWidgetSize() const override;
  QSize getCanvasSize() const override;
  void setOffsetY(const int& y) override;
  void setOffsetX(const int& x) override;
  QPoint getOffsetPt() const override;

  // Shows a whole image (opened files, captures, adjusted images).
  void present(const QImage& image);
  // The same without a copy, for an image whose pixels are its own.
  void adopt(QImage&& image);
  using VxView::present;

  VxPresentWidget* paintWidget() const { return widget_; }

 protected:
  VxPresentView(bool live, QWidget* parent);
  ImageSaveJob saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) override;
  void takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) override;

  VxPresentWidget* widget_;
};

class VxVideoView : public VxPresentView {
  Q_OBJECT

 public:
  explicit VxVideoView(QWidget* parent = nullptr);

  bool quickSaveEnabled() const override { return true; }
  void present(void* data, int width, int height) override;
  using VxPresentView::present;
  eViewType type() const override { return eLiveView; }
  // Emits close(eLiveView): the camera closes with its view.
  bool closeView(bool save) override;

  void setAuxRect(eAuxRectType type, const QRect& rect);
  void hideAuxRect(eAuxRectType type, const bool& hide);

 signals:
  void auxRectChanged(QRect newRect, eAuxRectType type);
  void auxRectChangedFini(QRect newRect, eAuxRectType type);
};

class VxImageView : public VxPresentView {
  Q_OBJECT

 public:
  // unsaved: a capture never written (an opened file is not).
  explicit VxImageView(bool unsaved, QWidget* parent = nullptr);

  QString getCanvResInfo() const override;
  bool saveEnabled() const override;
  void present(void*, int, int) override {}
  using VxPresentView::present;
  eViewType type() const override { return eStillView; }
  QImage getCurImage() override;
  bool supportMeasure() const override;
  // With save: starts saving and answers false; the tab closes once the
  // save was written (VxTabWidget).
  bool closeView(bool save) override;
  QString getSavePath() override;

  QString filePath() const { return path_; }
  void setFilePath(const QString& path) { path_ = path; }
  bool isUnsaved() const { return unsaved_; }

 protected:
  // A written save: the file is the view's, and the view is saved unless
  // its shapes were left out of it.
  void takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) override;

 private:
  // A capture never written, or shapes that no file holds.
  bool unsaved_;
  QString path_;
};

#endif  // NELVA_VIEWS_VXPRESENTVIEW_H
