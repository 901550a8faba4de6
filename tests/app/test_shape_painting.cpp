// Shapes of many points and texts of long lines paint only what shows:
// painted through the measurement manager, which gives each paint the part
// of the view its painter reaches, every pixel is that of painting the shape
// whole (no area given), zoomed out and in, through views across the
// shape's edges and through a partial repaint's clip, with thin, wide and
// dashed pens, selected (every point's handle) or not.
#include <QPainter>
#include <QRandomGenerator>
#include <functional>
#include <memory>

#include "measure/vxannotationshapes.h"
#include "measure/vxpathshapes.h"
#include "measure_test_support.h"
#include "nelva_test.h"

using nelva::test::FakeAppContext;
using nelva::test::shapeOf;
using nelva::test::TestManager;
using nelva::test::useImage;

namespace {

// The views' zoom, which sets the shapes' thin pens, handles and fonts.
class ZoomContext : public FakeAppContext {
 public:
  double viewScale() const override { return scale; }
  double scale = 1;
};

constexpr QSize kDevice(320, 240);

// A walk of `count` points from `start`, mostly short steps with a long
// jump now and then, over about `spread` pixels.
QList<QPointF> walk(int count, QPointF start, double spread, quint32 seed) {
  QRandomGenerator random(seed);
  QList<QPointF> points;
  QPointF at = start;
  for (int i = 0; i < count; ++i) {
    const bool jump = random.bounded(200) == 0;
    const double reach = jump ? spread : 12;
    at += QPointF(random.bounded(2 * reach) - reach, random.bounded(2 * reach) - reach);
    at = QPointF(qBound(-spread, at.x(), spread), qBound(-spread, at.y(), spread));
    points << QPointF(std::round(at.x()), std::round(at.y()));
  }
  return points;
}

// The corners of the square of the farthest points a layer holds, in no
// order: its segments cross every view of the picture.
QList<QPointF> farCorners(int count) {
  QRandomGenerator random(7);
  QList<QPointF> points;
  for (int i = 0; i < count; ++i)
    points << QPointF(random.bounded(2) ? 1e6 : -1e6, random.bounded(2) ? 1e6 : -1e6);
  return points;
}

// Lines of thousands of characters, then short ones: as much as a text
// holds.
QString longLines() {
  QString text;
  for (int line = 0; line < 3; ++line) {
    for (int word = 0; text.size() < (line + 1) * 2500; ++word)
      text += QStringLiteral("word%1 & so on ").arg(word * (line + 3) % 977);
    text += QLatin1Char('\n');
  }
  while (text.size() < VxText::kMostUnits - 40) text += QStringLiteral("a short line &&\n");
  return text;
}

using Make = std::function<std::unique_ptr<VxShape>()>;

struct View {
  double zoom;
  QPointF origin;  // the image point at the device's top left
  QRect clip;      // in device pixels; null: none
};

// The image point at the device's top left that puts `point` in the
// device's middle.
QPointF centring(const QPointF& point, double zoom) {
  return point - QPointF(kDevice.width(), kDevice.height()) / (2 * zoom);
}

QImage paint(VxShape& shape, const View& view, const std::function<void(QPainter&)>& draw) {
  QImage image(kDevice, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(200, 210, 220));
  QPainter painter(&image);
  if (!view.clip.isNull()) painter.setClipRect(view.clip);
  painter.scale(view.zoom, view.zoom);
  painter.translate(-view.origin);
  draw(painter);
  painter.end();
  return image;
}

}  // namespace

Q_DECLARE_METATYPE(Make)

class TestShapePainting : public QObject {
  Q_OBJECT

 private slots:
  void init() { useImage(640, 480); }

  void whatShowsIsPaintedAsTheWholeShape_data() {
    QTest::addColumn<Make>("make");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<int>("near");  // a point to centre the view on; -1: at origin
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<int>("penStyle");
    QTest::addColumn<bool>("selected");

    const Make longPolygon = [] { return shapeOf(ePolygon, walk(20000, {}, 3000, 1)); };
    const Make shortPolygon = [] {
      return shapeOf(ePolygon, {{-30, 40}, {400, -20}, {120, 300}, {60, -90}, {500, 260}});
    };
    const Make longCurve = [] { return shapeOf(eCurve, walk(20000, {100, 100}, 2500, 2)); };
    const Make farPolygon = [] { return shapeOf(ePolygon, farCorners(9000)); };
    // Around the far square's border, passing through the picture once.
    const Make aroundAndThrough = [] {
      QList<QPointF> points;
      for (int i = 0; i < 10000; ++i) {
        const double along = -1e6 + 800.0 * (i % 2500);
        const int side = i / 2500;
        points << (side == 0   ? QPointF(along, -1e6)
                   : side == 1 ? QPointF(1e6, along)
                   : side == 2 ? QPointF(-along, 1e6)
                               : QPointF(-1e6, -along));
      }
      points << QPointF(100, 80) << QPointF(300, 200);
      return shapeOf(ePolygon, points);
    };
    const Make text = [] {
      auto box = shapeOf(eText, {{-40, -30}, {560, 2000}});
      box->setText(longLines());
      return box;
    };
    const QRect part(50, 40, 120, 90);
    QTest::newRow("polygon, zoomed out, all of it in view")
        << longPolygon << 0.05 << QPointF(-3200, -2400) << -1 << QRect() << 0 << int(ePenSolid)
        << false;
    QTest::newRow("polygon, part of it, selected")
        << longPolygon << 1.0 << QPointF() << 9000 << QRect() << 0 << int(ePenSolid) << true;
    QTest::newRow("polygon, zoomed in, wide pen, a repaint's clip")
        << longPolygon << 3.0 << QPointF() << 5000 << part << 3 << int(ePenSolid) << true;
    QTest::newRow("polygon, dashed")
        << longPolygon << 1.0 << QPointF(-150, 400) << -1 << QRect() << 2 << int(ePenDash) << false;
    QTest::newRow("polygon, thin dashes, zoomed in, clipped")
        << longPolygon << 3.0 << QPointF() << 12000 << part << 0 << int(ePenDashDot) << true;
    QTest::newRow("polygon of one piece")
        << shortPolygon << 1.0 << QPointF(-50, -50) << -1 << QRect() << 0 << int(ePenSolid) << true;
    QTest::newRow("polygon of one piece, dashed, clipped")
        << shortPolygon << 3.0 << QPointF(20, 10) << -1 << part << 3 << int(ePenDash) << false;
    QTest::newRow("curve, zoomed out, selected") << longCurve << 0.1 << QPointF(-2500, -2400) << -1
                                                 << QRect() << 0 << int(ePenSolid) << true;
    QTest::newRow("curve, wide pen, clipped")
        << longCurve << 1.0 << QPointF() << 3000 << part << 3 << int(ePenSolid) << false;
    QTest::newRow("curve, dashed, zoomed in")
        << longCurve << 3.0 << QPointF() << 7000 << QRect() << 0 << int(ePenDash) << true;
    QTest::newRow("segments across the view")
        << farPolygon << 1.0 << QPointF(0, 0) << -1 << QRect() << 0 << int(ePenSolid) << true;
    QTest::newRow("far around, once through, wide, clipped")
        << aroundAndThrough << 0.5 << QPointF(0, 0) << -1 << part << 3 << int(ePenSolid) << false;
    QTest::newRow("text of long lines")
        << text << 1.0 << QPointF(0, 0) << -1 << QRect() << 0 << int(ePenSolid) << false;
    QTest::newRow("text of long lines, zoomed in, clipped, selected")
        << text << 3.0 << QPointF(200, 40) << -1 << part << 0 << int(ePenSolid) << true;
    QTest::newRow("text of long lines, zoomed out")
        << text << 0.5 << QPointF(-50, -50) << -1 << QRect() << 0 << int(ePenSolid) << false;
  }

  void whatShowsIsPaintedAsTheWholeShape() {
    QFETCH(Make, make);
    QFETCH(double, zoom);
    QFETCH(QPointF, origin);
    QFETCH(int, near);
    QFETCH(QRect, clip);
    QFETCH(int, penWidth);
    QFETCH(int, penStyle);
    QFETCH(bool, selected);
    ZoomContext context;
    context.scale = zoom;
    TestManager manager;
    manager.addExifShapes({make().release()});
    VxShape& shape = *manager.getShapeListRef().constFirst();
    shape.setPenWidth(penWidth);
    shape.setPenStyle(penStyle);
    shape.setFocused(selected);
    const View view{zoom, near < 0 ? origin : centring(shape.getPt(near), zoom), clip};

    const QImage shown = paint(shape, view, [&](QPainter& p) { manager.paint(p); });
    const QImage whole = paint(shape, view, [&](QPainter& p) { shape.paintShape(p); });
    QCOMPARE(shown, whole);
    // The view shows some of it.
    QImage empty(kDevice, QImage::Format_ARGB32_Premultiplied);
    empty.fill(QColor(200, 210, 220));
    QVERIFY(shown != empty);
  }
};

NELVA_TEST_MAIN(TestShapePainting)
#include "test_shape_painting.moc"
