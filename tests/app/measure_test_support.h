// What the measurement tests share: a stand-in shape for the kinds whose
// classes come later, a manager that draws them, a log of the manager's
// messages and mouse events to hand it.
//
// StandInShape is a plain shape of any kind: its hit band runs along its
// points (for the box kinds rectangle, ellipse and text: along the box's
// four edges) and the box kinds have the eight handles of a box, in the
// order the resize rule numbers them: 0 (x0, y0), 1 (x0, mid y),
// 2 (x0, y1), 3 (mid x, y0), 4 (mid x, y1), 5 (x1, y0), 6 (x1, mid y),
// 7 (x1, y1).  It keeps a text for the text kind.
#ifndef NELVA_TESTS_APP_MEASURE_TEST_SUPPORT_H
#define NELVA_TESTS_APP_MEASURE_TEST_SUPPORT_H

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <memory>
#include <tuple>

#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "view_test_support.h"

namespace nelva::test {

class StandInShape : public VxShape {
 public:
  explicit StandInShape(eShapeType kind) : VxShape(kind) {}
  explicit StandInShape(const StandInShape* other) : VxShape(other), text_(other->text_) {}
  VxShape* clone() const override { return new StandInShape(this); }

  bool isBox() const { return kind() == eRect || kind() == eEllipse || kind() == eText; }

  QRegion getUpdateRegion(int tolerance) const override {
    QRegion region;
    const QList<QPointF> path = outline();
    for (int i = 1; i < path.size(); ++i)
      region += lineRegion(path.at(i - 1), path.at(i), tolerance);
    return region;
  }
  QList<QRectF> getResizeRects() override {
    if (!isBox() || pointCount() != 2) return VxShape::getResizeRects();
    const QPointF a = getPt(0), b = getPt(1), mid = (a + b) / 2;
    QList<QRectF> rects;
    for (const QPointF& p :
         {a, QPointF(a.x(), mid.y()), QPointF(a.x(), b.y()), QPointF(mid.x(), a.y()),
          QPointF(mid.x(), b.y()), QPointF(b.x(), a.y()), QPointF(b.x(), mid.y()), b})
      rects << handleRect(p);
    setResizeRects(rects);
    return rects;
  }
  QString getText() const override { return kind() == eText ? text_ : QString(); }
  void setText(const QString& text) override { text_ = text; }
  void paintShapePrivate(QPainter& painter) const override {
    const QList<QPointF> path = outline();
    for (int i = 1; i < path.size(); ++i)
      painter.drawLine(path.at(i - 1) + m_offset, path.at(i) + m_offset);
  }

 private:
  QList<QPointF> outline() const {
    if (!isBox() || pointCount() != 2) return points();
    const QPointF a = getPt(0), b = getPt(1);
    return {a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y()), a};
  }

  QString text_;
};

// Draws the factory's kinds, and stand-ins for the kinds it has no class
// for yet.
class TestManager : public VxMeasureManager {
 public:
  int created = 0;

 protected:
  VxShape* newShape(eShapeType kind) override {
    ++created;
    if (VxShape* shape = VxShapeFactory::createShape(kind)) return shape;
    return new StandInShape(kind);
  }
};

// The messages a manager posted, cursor messages apart.
class MessageLog : public QObject {
 public:
  using Message = std::tuple<int, int, int>;  // eMMsg, value1, value2

  explicit MessageLog(VxMeasureManager& manager) {
    connect(&manager, &VxMeasureManager::postMeasureMsg, this,
            [this](eMMsg msg, int value1, int value2) {
              if (msg == eMsgCursor) {
                cursors << qMakePair(value1, value2);
              } else {
                messages << Message(msg, value1, value2);
              }
            });
  }
  // The messages of one kind, by their first value.
  QList<int> valuesOf(eMMsg msg) const {
    QList<int> values;
    for (const Message& m : messages) {
      if (std::get<0>(m) == msg) values << std::get<1>(m);
    }
    return values;
  }
  int count(eMMsg msg) const { return valuesOf(msg).size(); }
  void clear() {
    messages.clear();
    cursors.clear();
  }

  QList<Message> messages;
  QList<QPair<int, int>> cursors;
};

// Mouse events as the paint widget hands them on (the position travels
// apart, in image pixels).
inline QMouseEvent mouseEvent(QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  return QMouseEvent(type, QPointF(), button, held, Qt::NoModifier);
}

// Drives a manager like a user's mouse.
struct Mouse {
  VxMeasureManager& manager;

  void press(QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event = mouseEvent(QEvent::MouseButtonPress, button);
    manager.mousePress(&event, p);
  }
  void move(QPointF p) { manager.mouseMove(p); }
  void release(QPointF p) {
    QMouseEvent event = mouseEvent(QEvent::MouseButtonRelease);
    manager.mouseRelease(&event, p);
  }
  bool doubleClick(QPointF p) {
    QMouseEvent event = mouseEvent(QEvent::MouseButtonDblClick);
    return manager.mouseDoubleClick(&event, p);
  }
  void click(QPointF p) {
    press(p);
    release(p);
  }
  void drag(QPointF from, QPointF to) {
    press(from);
    move(to);
    release(to);
  }
  // A two-point kind drawn the way a user draws it.
  void drawTwoPoints(QPointF a, QPointF b) {
    press(a);
    move(b);
    press(b);
  }
};

// The image the shapes lie on.
inline void useImage(double width, double height) {
  VxShape::m_fW = width;
  VxShape::m_fH = height;
  VxShape::m_offset = QPointF(0, 0);
}

// The image the shapes lie on, shown whole at scale 1 by a still view, the
// current view of the app context; the view goes before the context.
struct ImageInView {
  ImageInView(int width, int height) {
    useImage(width, height);
    view->canvasSize = QSize(width, height);
    view->widgetSize = QSize(width, height);
    context->view = view.get();
  }
  std::unique_ptr<FakeAppContext> context = std::make_unique<FakeAppContext>();
  std::unique_ptr<TestView> view = std::make_unique<TestView>();
};

// A shape of the factory's kind (as Shape) with its points set in order.
template <class Shape = VxShape>
std::unique_ptr<Shape> shapeOf(eShapeType kind, const QList<QPointF>& points) {
  std::unique_ptr<Shape> shape(dynamic_cast<Shape*>(VxShapeFactory::createShape(kind)));
  for (int i = 0; i < points.size(); ++i) shape->setPt(i, points.at(i));
  return shape;
}

// Paints a shape alone on white, unfocused, with the given labels shown.
inline QImage paintAlone(VxShape& shape, int labels, QSize size = QSize(200, 200)) {
  shape.setShownLabels(labels);
  shape.setFocused(false);
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  shape.paintShape(painter);
  painter.end();
  return image;
}

// The points of a shape, for QCOMPARE.
inline QList<QPointF> pointsOf(const VxShape* shape) { return shape->points(); }

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_MEASURE_TEST_SUPPORT_H
