// The paint widgets of the views: the image at a zoom and a pan offset,
// mouse positions mapped to image pixels, the measurement layer, and
// writing the image to a file.
//
// VxWidget is the common base (also of the stitching canvas widget);
// VxPresentWidget paints the live view, still images and the depth-of-field
// result: the image, the live view's two region rectangles, the shapes and
// the watermark, and routes the mouse to the rectangles or the shapes.
//
// Coordinates: the widget keeps a centre c and an offset o in image pixels
// and a scale s.  Image point p is drawn at W + s (p - c - o), W being the
// widget's centre ((width - 1) / 2, (height - 1) / 2); c + o is always at
// the widget's centre.  GUI thread.
#ifndef NELVA_VIEWS_VXWIDGET_H
#define NELVA_VIEWS_VXWIDGET_H

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include "camera/vxcameratypes.h"
#include "measure/vxshapetypes.h"
#include "views/imagesavejob.h"

class VxAuxRect;
class VxMeasureManager;
struct ImageSaveOutcome;

class VxWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VxWidget(QWidget* parent = nullptr);
  ~VxWidget() override;

  double getScale() const { return scale_; }
  QPoint getOffsetPt() const { return offset_; }
  VxMeasureManager* getMManager() { return manager_; }
  // The image point at the widget's centre (c + o).
  QPointF centerToImageCrood() const;
  // A widget point as an image point: clamped to 0 .. the image's width and
  // height (one past the last pixel) and rounded to whole pixels.
  QPointF mapToImageCoord(const QPointF& point) const;
  // Publishes this widget's image size to the shapes when it differs.
  void resetMManager();
  // The save of the image to `path` with its watermark and its shapes,
  // kept as a layer (withLayer) or burnt into the pixels
  // (views/imagesavejob.h), and what becomes of the shapes.
  ImageSaveJob saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) const;
  // After a written save: the image takes what was drawn into the file
  // (not the live image, which the next frame replaces), and the shapes'
  // history is cleared when the file holds them, or the shapes go when
  // they were burnt into it.  A failed save changes nothing, here or on
  // the disk.
  void takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate);

  const QImage& image() const { return image_; }
  QSize imageSize() const { return QSize(imageW_, imageH_); }
  QPoint centre() const { return centre_; }
  QString watermark() const { return watermark_; }

 signals:
  void postCustomMsg(eMMsg msg, int value);
  void postProMsg(int* data, int row, bool gray = false);

 public slots:
  void onRecvMeasureMsg(eMMsg msg, int first, int second);
  void onRecvProfileMsg(QPointF startPt, QPointF endPt);

 protected:
  // The resolution stored with the layer.
  virtual double layerResolution() const;
  // Whether a save's drawn pixels replace the shown image.
  virtual bool keepsSavedPixels() const { return true; }

  double scale_ = 1.0;
  VxMeasureManager* manager_;
  QImage image_;
  int imageW_ = -1;
  int imageH_ = -1;
  QPoint offset_;
  QPoint centre_;
  QString watermark_;
};

class VxPresentWidget : public VxWidget {
  Q_OBJECT

 public:
  explicit VxPresentWidget(bool live, QWidget* parent = nullptr);
  ~VxPresentWidget() override;

  // A new grey 24-bit image of w x h, centred, offset (0, 0); a still
  // widget that holds an image of that size keeps it.
  void setInitSize(int w, int h);
  // A live frame: 24-bit pixels, rows padded to 4 bytes.  On the live
  // widget a frame of another size becomes an image of that size, centred,
  // offset (0, 0); elsewhere it is ignored.
  void present(void* data, int w, int h);
  // A still image, kept as a deep copy in its own format.
  void present(const QImage& image);
  // A still image whose pixels are its own (a decoded file), taken over
  // without a copy.
  void adopt(QImage&& image);
  void setScale(const double& scale);
  void setXOffset(int x);
  void setYOffset(int y);
  void setAuxRect(eAuxRectType type, const QRect& rect);
  void hideAuxRect(eAuxRectType type, const bool& hide);
  // The pixel at (x, y); opaque black outside the image or without one.
  QRgb getImageValue(int x, int y) const;
  void setWatermark(const QString& text);
  // The live widget's region rectangle at the image point, or null.
  VxAuxRect* getFocusedAuxRect(const QPointF& p) const;
  // The cursor for a region rectangle's hover position.
  void updateCursor(int pos);

  bool isLive() const { return live_; }
  VxAuxRect* auxRect(eAuxRectType type) const;

 signals:
  void auxRectChanged(QRect newRect, eAuxRectType type);
  void auxRectChangedFini(QRect newRect, eAuxRectType type);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  double layerResolution() const override;
  bool keepsSavedPixels() const override { return !live_; }

 private:
  QPointF eventPoint(QMouseEvent* event) const;
  // The image's size, centre and offset, and the shapes' bounds.
  void setImageGeometry(int w, int h);

  bool live_;
  bool dragging_ = false;
  VxAuxRect* whiteBalance_ = nullptr;
  VxAuxRect* exposure_ = nullptr;
  VxAuxRect* focused_ = nullptr;
};

#endif  // NELVA_VIEWS_VXWIDGET_H
