// The stitching result view: the tab in which a live stitch grows, and the
// still panorama it leaves.
//
// The view owns its paint widget (VxStitchWidget), whose signals keep the
// scroll bars in step: disabled while the view tracks the current frame,
// ranged anew whenever the canvas grows.  While processing, fitting uses a
// quarter of the canvas, the part a stitch usually covers.  When the run
// ends the view is finishing until its panorama is there (resultReady).
#ifndef NELVA_VIEWS_VXSTITCHVIEW_H
#define NELVA_VIEWS_VXSTITCHVIEW_H

#include <memory>

#include "views/vxproview.h"

class CVxProcessor;
class VxStitchWidget;

class VxStitchView : public VxProView {
  Q_OBJECT

 public:
  explicit VxStitchView(QWidget* parent = nullptr);
  ~VxStitchView() override;

  void setInitSize(int width, int height) override;
  void resetMManager() override;
  VxMeasureManager* getMManager() override;
  QPointF getCenter2Image() const override;
  QPoint getOffsetPt() const override;
  double getScale() const override;
  void setScale(const double& scale) override;
  void setOffsetX(const int& x) override;
  void setOffsetY(const int& y) override;
  QSize getWidgetSize() const override;
  QSize getCanvasSize() const override;
  QSize getFrameSize() const override;
  QString getCanvResInfo() const override;
  bool saveEnabled() const override;
  bool supportMeasure() const override { return true; }
  // Leaving the processing state ends the stitch (VxStitchWidget::endStitch).
  void setProcessing(const bool& processing) override;
  QImage getCurImage() override;

  bool isFinishing() const override;

  // The engine whose canvas the view reads (null: none).
  void installProcessor(CVxProcessor* processor);
  // Takes the engine of the run that ends and finishes its panorama off
  // the GUI thread (VxStitchWidget::finishPanorama).
  void finishPanorama(std::unique_ptr<CVxProcessor> engine);
  // A live frame.
  void present(void* data, int width, int height) override;
  // A stitching report (VxStitchWidget::present).
  void present(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
               int quality, float sharpness, int bupdate, int bsize);
  // The notice shown while the engine enlarges the canvas.
  void setExpanding(bool expanding);

  VxStitchWidget* paintWidget() const { return widget_; }

 public slots:
  void onTrackModeChanged(bool bTrack);
  void onCanvasSizeChanged(double scale);

 protected:
  VxWidget* resultWidget() const override;

 private:
  VxStitchWidget* widget_;
};

#endif  // NELVA_VIEWS_VXSTITCHVIEW_H
