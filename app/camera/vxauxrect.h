// A region rectangle over the live image: the white-balance region and the
// automatic-exposure region, moved and resized with the mouse.
//
// The live paint widget owns one per region, hands it mouse positions
// already converted to image pixels, paints it and relays its signals to
// the camera.  The region is in image pixels with x2 and y2 inclusive; a
// drag that would make it smaller than 25 pixels a side, leave no room for
// the label or reach the image's last 4 pixels is refused.  Two regions
// painted together never cover each other's title: the second one's moves
// clear of the first's.  The class-wide scale and image bounds describe
// the live widget that set them last.  GUI thread.
#ifndef NELVA_CAMERA_VXAUXRECT_H
#define NELVA_CAMERA_VXAUXRECT_H

#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include "camera/vxcameratypes.h"

class QFontMetricsF;
class QPainter;
class QWidget;

class VxAuxRect : public QObject {
  Q_OBJECT

 public:
  // widget: the paint widget the region lies on (not owned); its pixels
  // colour the handles when it is a present widget.
  VxAuxRect(const QString& title, const QColor& colour, eAuxRectType type, QWidget* widget);

  // Draws the region shifted by -offset: nothing while hidden or narrower
  // than 10 pixels.  Its title stands above it unless that would cover
  // `taken`, the box of a title already drawn (see titlePlace).  Returns
  // the box of its own title in the painter's coordinates, empty when
  // nothing was drawn.
  QRectF paint(QPainter& painter, const QPoint& offset, const QRectF& taken = QRectF());
  // The handle code (ePOS) of an image point for the rectangle r: 0
  // strictly inside, 1 to 8 within 4 pixels of a corner or a side's
  // middle, -1 elsewhere.
  int getPosType(QPointF point, const QRect& r) const;
  QRect getAuxRect() const { return rect_; }
  // Takes the handle under the point as the one a drag moves; true when
  // there is one and the region is shown.
  bool hasFocus(const QPointF& point);
  // The handle under the point, -1 while hidden.
  int mouseHover(const QPointF& point) const;
  void mousePress(const QPointF& point);
  void mouseMove(const QPointF& point);
  void mouseRelease();

  // The opaque grey that contrasts with a pixel's lightness.
  static QColor reverseColor(unsigned int rgb);

  eAuxRectType type() const { return type_; }
  int grip() const { return grip_; }

  // Fields the views and the camera set directly.
  QRect rect_;  // (0, 0, -1, -1) until placed
  bool hidden_ = true;

  // The live view's zoom and image size, set by the live paint widget.
  static double m_fScale;
  static int m_iMaxW;
  static int m_iMaxH;

 signals:
  void sizeChanged(QRect newRect, eAuxRectType type);
  void sizeChangedFini(QRect newRect, eAuxRectType type);

 private:
  void updateRect(const QPointF& point);
  // The baseline start of the title for the shifted rectangle: above its
  // top-left corner, or where it keeps clear of `taken` (image: the image's
  // area, which a title below the rectangle must not leave).
  QPointF titlePlace(const QRect& rect, const QFontMetricsF& metrics, const QRectF& taken,
                     const QRectF& image) const;
  QRectF titleBox(const QPointF& baseline, const QFontMetricsF& metrics) const;
  // Handles of at most five screen pixels each way, and at most a tenth of
  // the region's shorter side.
  void drawCornerRect(QPainter& painter, const QRect& rect);

  eAuxRectType type_;
  QString title_;
  int grip_ = -1;
  QPointF last_;
  QPen pen_;
  QWidget* widget_;
};

#endif  // NELVA_CAMERA_VXAUXRECT_H
