// The depth-of-field result view's paint widget and its live inset.
//
// VxEdfWidget shows the latest fusion result as a still image (measured on
// and saved like one) with a small inset, VxAdditionWidget, in one of its
// corners showing the live camera frame, so that the user sees where the
// focus is while sweeping it.  The inset can be dragged to another corner:
// while the pointer is over a corner region the widget paints a grey
// preview there, and a release moves the inset into it.  GUI thread.
#ifndef NELVA_VIEWS_VXEDFWIDGET_H
#define NELVA_VIEWS_VXEDFWIDGET_H

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "camera/vxcameratypes.h"
#include "views/vxwidget.h"

class QHBoxLayout;

class VxAdditionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VxAdditionWidget(QWidget* parent = nullptr, ePOS pos = ePosBottomLeft);

  // A grey 24-bit image of that size.
  void initSize(int width, int height);
  // A live frame: 24-bit pixels, rows padded to 4 bytes.
  void present(void* data, int width, int height);

  ePOS target() const { return target_; }
  const QImage& image() const { return image_; }

 signals:
  // The corner region the pointer is over while dragging, in the parent's
  // coordinates.
  void regionWillChange(QRect rect);
  // The drag ended over corner `position`.
  void regionDidChange(ePOS position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ePOS target_;
  QImage image_;
  QSize size_{-1, -1};
};

class VxEdfWidget : public VxPresentWidget {
  Q_OBJECT

 public:
  explicit VxEdfWidget(QWidget* parent = nullptr, ePOS pos = ePosBottomLeft);
  ~VxEdfWidget() override;

  // Puts the inset into corner `pos` (1, 3, 8; anything else bottom left).
  void setAdditionPos(const ePOS& pos);
  // A live frame for the inset, whose height follows the frame's shape.
  void presentAddtionWidget(void* data, int width, int height);
  // Shows the inset while processing, hides it after; clears the undo
  // stack either way.
  void setProcessing(const bool& processing);

  VxAdditionWidget* inset() const { return inset_; }
  QRect previewRect() const { return preview_; }

 public slots:
  void onAdditionRegionWillChange(QRect rect);
  void onAdditionRegionDidChange(ePOS position);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* layout_;
  QRect preview_;
  VxAdditionWidget* inset_;
  bool processing_ = false;
};

#endif  // NELVA_VIEWS_VXEDFWIDGET_H
