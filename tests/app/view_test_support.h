// Stand-ins for what views and measurement read of the main window, and a
// view whose sizes, scale and offsets a test sets.
//
//   FakeAppContext context;        // installed while it lives
//   TestView view;
//   context.view = &view;          // the current view
//   view.widgetSize = {1000, 800};
#ifndef NELVA_TESTS_APP_VIEW_TEST_SUPPORT_H
#define NELVA_TESTS_APP_VIEW_TEST_SUPPORT_H

#include <QBoxLayout>
#include <QImage>
#include <QList>
#include <QQueue>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "shell/main.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"
#include "views/vxview.h"

namespace nelva::test {

// The main window as views and shapes see it; every answer is a field.
class FakeAppContext : public VxAppContext {
 public:
  FakeAppContext() {
    for (int kind = 0; kind <= eCalibrationLine; ++kind) {
      tagShapeProperty property;
      property.type = kind;
      property.color = getDefColor(eShapeType(kind));
      properties << property;
    }
    install(this);
  }

  VxView* currentView() const override { return view; }
  double getResolution() const override { return resolution; }
  eUnit getUnit() const override { return unit; }
  tagShapeProperty shapeProperty(eShapeType type) const override {
    ++propertyRequests;
    return type >= 0 && type < properties.size() ? properties.at(type) : tagShapeProperty();
  }
  QString defaultWorkDir() const override { return workDir; }
  void setDefaultWorkDir(const QString& folder) override { workDir = folder; }
  QString defaultImgFmt() const override { return imageFilter; }
  void setDefaultImgFmt(const QString& filter) override { imageFilter = filter; }
  bool withLayer() const override { return layer; }
  QString getSaveFileName(bool video) override {
    nameRequests << video;
    return generatedNames.isEmpty() ? QString() : generatedNames.dequeue();
  }
  QWidget* dialogParent() const override { return parent; }
  void showMessage(const QString& text) override { messages << text; }

  VxView* view = nullptr;
  double resolution = 0.0;
  eUnit unit = eUnitPixel;
  QList<tagShapeProperty> properties;  // kinds 0 to 24
  mutable int propertyRequests = 0;
  QString workDir = QStringLiteral("/work/dir");
  QString imageFilter = QStringLiteral("*.jpg");
  bool layer = true;
  QQueue<QString> generatedNames;  // answers of getSaveFileName, then ""
  QList<bool> nameRequests;        // the video flag of each request
  QWidget* parent = nullptr;
  QStringList messages;  // the passing messages, in order
};

// A still view whose sizes, scale and offsets are fields.  Its saves write
// its image as it stands, and it records every one.
class TestView : public VxView {
 public:
  explicit TestView(QWidget* parent = nullptr) : VxView(parent) {
    paintWidget = new QWidget;
    contentLayout()->insertWidget(0, paintWidget);
  }

  eViewType type() const override { return eStillView; }
  void present(void*, int, int) override {}
  double getScale() const override { return scale; }
  void setScale(const double& value) override {
    scale = value;
    appliedScales << value;
  }
  QSize getWidgetSize() const override { return widgetSize; }
  QSize getCanvasSize() const override { return canvasSize; }
  QSize getFrameSize() const override { return frameSize.isValid() ? frameSize : canvasSize; }
  QPoint getOffsetPt() const override { return offset; }
  void setOffsetX(const int& x) override { offset.setX(x); }
  void setOffsetY(const int& y) override { offset.setY(y); }
  // The image centre shifted by the offset.
  QPointF getCenter2Image() const override {
    return QPointF(canvasSize.width() / 2.0 + offset.x(), canvasSize.height() / 2.0 + offset.y());
  }
  QImage getCurImage() override { return image; }
  ImageSaveJob saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) override {
    writes << qMakePair(path, withLayer);
    if (fate) *fate = MeasurementsFate::kNone;
    ImageSaveJob job;
    job.path = path;
    job.image = image;
    return job;
  }

  QScrollBar* vBar() const { return verticalBar(); }
  QScrollBar* hBar() const { return horizontalBar(); }

  QWidget* paintWidget = nullptr;
  double scale = 1.0;
  QList<double> appliedScales;
  QSize widgetSize{-1, -1};
  QSize canvasSize{-1, -1};
  QSize frameSize{-1, -1};  // invalid: the canvas
  QPoint offset;
  QImage image;
  QList<QPair<QString, bool>> writes;
};

// The zoom table as start-up leaves it.
inline void useZoomTable() { g_zoomcnt = 13; }

// A frame the way the camera delivers it: 24-bit pixels, rows padded to 4
// bytes, nothing after the last row (ASan sees any read past it).
inline std::vector<uchar> cameraFrame(int w, int h, uchar seed) {
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uchar> frame(size_t(stride) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) frame[size_t(y) * stride + x] = uchar(seed + x + 7 * y);
  return frame;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_VIEW_TEST_SUPPORT_H
