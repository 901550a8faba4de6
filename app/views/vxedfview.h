// The depth-of-field result view: the tab in which a running fusion shows
// its latest result, with the live frame in a corner inset while the user
// sweeps the focus, and the still result it leaves.
#ifndef NELVA_VIEWS_VXEDFVIEW_H
#define NELVA_VIEWS_VXEDFVIEW_H

#include "camera/vxcameratypes.h"
#include "views/vxproview.h"

class VxEdfWidget;

class VxEdfView : public VxProView {
  Q_OBJECT

 public:
  explicit VxEdfView(QWidget* parent = nullptr, ePOS pos = ePosBottomLeft);
  ~VxEdfView() override;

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
  QString getCanvResInfo() const override;
  bool saveEnabled() const override;
  void setProcessing(const bool& processing) override;
  QImage getCurImage() override;

  // A live frame, for the inset.
  void present(void* data, int width, int height) override;
  // A fusion result: 24-bit pixels in rows padded to 4 bytes, shown when
  // it has the size set by setInitSize.
  void presentResult(void* data, int width, int height);

  VxEdfWidget* paintWidget() const { return widget_; }

 protected:
  VxWidget* resultWidget() const override;

 private:
  VxEdfWidget* widget_;
};

#endif  // NELVA_VIEWS_VXEDFVIEW_H
