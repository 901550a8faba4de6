// The paint widgets and the region rectangles: mapping mouse points to the
// image, live frames and still images, the pixel the handles read, the two
// regions' titles clear of each other and their handles at any zoom, cursor
// messages, routing a drag to a region, and writing the image with the
// shapes burnt in or kept, the watermark and FITS.
//
// With NELVA_TEST_SHOTS set it leaves regions-<case>.png (both regions of
// each case) and handles-<case>.png (a region at each zoom) there.
#include <fitsio.h>

#include <QImageReader>
#include <QSignalSpy>
#include <QUndoStack>

#include "camera/vxauxrect.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/maploader.h"
#include "view_test_support.h"
#include "views/vxwidget.h"

Q_DECLARE_METATYPE(eAuxRectType)

namespace {

using nelva::test::cameraFrame;
using nelva::test::FakeAppContext;
using nelva::test::saveWidget;

VxShape* line(QPointF a, QPointF b) {
  VxShape* shape = VxShapeFactory::createShape(eArbLine);
  shape->setPt(0, a);
  shape->setPt(1, b);
  return shape;
}

void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held = Qt::NoButton) {
  if (type == QEvent::MouseButtonPress) held = button;
  QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// The live paint widget as the live view shows a black frame at a zoom
// that fills the widget exactly.
class LiveFrame {
 public:
  LiveFrame(QSize image, double scale) : widget_(true) {
    widget_.resize((QSizeF(image) * scale).toSize());
    widget_.setInitSize(image.width(), image.height());
    QImage black(image, QImage::Format_RGB888);
    black.fill(Qt::black);
    widget_.present(black);
    widget_.setScale(scale);
  }
  VxPresentWidget& widget() { return widget_; }
  void show(eAuxRectType type, const QRect& region) {
    widget_.setAuxRect(type, region);
    widget_.hideAuxRect(type, false);
  }
  // An image rectangle on the widget, as the paint widget maps it.
  QRectF onScreen(const QRect& r) const {
    const QPointF middle((widget_.width() - 1) / 2, (widget_.height() - 1) / 2);
    const double scale = widget_.getScale();
    return QRectF(middle + scale * (QPointF(r.topLeft()) - QPointF(widget_.centre())),
                  QSizeF(r.size()) * scale);
  }
  QImage shot() { return widget_.grab().toImage(); }

 private:
  VxPresentWidget widget_;
};

bool nearOutline(const QPoint& p, const QRectF& r) {
  constexpr double kReach = 2.5;
  const bool acrossX = p.x() >= r.left() - kReach && p.x() <= r.right() + kReach;
  const bool acrossY = p.y() >= r.top() - kReach && p.y() <= r.bottom() + kReach;
  return (acrossY && (qAbs(p.x() - r.left()) <= kReach || qAbs(p.x() - r.right()) <= kReach)) ||
         (acrossX && (qAbs(p.y() - r.top()) <= kReach || qAbs(p.y() - r.bottom()) <= kReach));
}

// The box around the pixels `picked` takes (within `area`, when given),
// those on the outlines left out.
QRect boxOf(const QImage& shot, const std::function<bool(QColor)>& picked,
            const QList<QRectF>& outlines = {}, QRect area = QRect()) {
  QRect box;
  area = area.isNull() ? shot.rect() : area & shot.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QPoint p(x, y);
      if (!picked(shot.pixelColor(p))) continue;
      if (std::any_of(outlines.begin(), outlines.end(),
                      [&](const QRectF& r) { return nearOutline(p, r); }))
        continue;
      box |= QRect(p, QSize(1, 1));
    }
  return box;
}

// The current case's tag as part of a file name.
QString shotName() {
  return QString::fromUtf8(QTest::currentDataTag())
      .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
}

bool reddish(QColor c) { return c.red() > 60 && c.green() < 40 && c.blue() < 40; }
bool greenish(QColor c) { return c.green() > 60 && c.red() < 40 && c.blue() < 40; }
// The handles' outlines contrast with the black frame.
bool light(QColor c) { return qMin(c.red(), qMin(c.green(), c.blue())) > 60; }

int changedPixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

}  // namespace

class TestVxPresentWidget : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init(QStringLiteral("en"), nelva::test::programFolder()); }

  void init() {
    VxAuxRect::m_fScale = 1.0;
    VxAuxRect::m_iMaxW = 1000;
    VxAuxRect::m_iMaxH = 800;
  }

  // Region rectangles.
  void theHandleUnderAPoint_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("handle");
    // The region (100, 100)-(199, 159): middles at x 150, y 130.
    QTest::newRow("3 outside the top-left corner") << QPointF(97, 97) << 1;
    QTest::newRow("5 outside it") << QPointF(95, 95) << -1;
    QTest::newRow("inside") << QPointF(120, 120) << 0;
    QTest::newRow("top middle") << QPointF(150, 102) << 2;
    QTest::newRow("top right") << QPointF(201, 99) << 3;
    QTest::newRow("left middle") << QPointF(99, 131) << 4;
    QTest::newRow("right middle") << QPointF(203, 126) << 5;
    QTest::newRow("bottom left") << QPointF(100, 160) << 6;
    QTest::newRow("bottom middle") << QPointF(152, 163) << 7;
    QTest::newRow("bottom right") << QPointF(199.9, 159.9) << 8;
    QTest::newRow("far away") << QPointF(500, 500) << -1;
  }
  void theHandleUnderAPoint() {
    QFETCH(QPointF, point);
    QFETCH(int, handle);
    VxAuxRect rect("r", Qt::red, eAuxRectWhiteBalance, nullptr);
    rect.rect_ = QRect(QPoint(100, 100), QPoint(199, 159));
    QCOMPARE(rect.getPosType(point, rect.rect_), handle);
    QCOMPARE(rect.mouseHover(point), -1);  // hidden
    QVERIFY(!rect.hasFocus(point));
    rect.hidden_ = false;
    QCOMPARE(rect.mouseHover(point), handle);
    QCOMPARE(rect.hasFocus(point), handle != -1);
  }

  void aDragKeepsTheRegionUsable() {
    qRegisterMetaType<eAuxRectType>();
    VxAuxRect rect("r", Qt::red, eAuxRectExposure, nullptr);
    rect.hidden_ = false;
    rect.rect_ = QRect(QPoint(100, 100), QPoint(130, 160));
    QSignalSpy changed(&rect, &VxAuxRect::sizeChanged);
    QSignalSpy finished(&rect, &VxAuxRect::sizeChangedFini);
    // The right edge 10 to the left: 20 wide, refused.
    QVERIFY(rect.hasFocus(QPointF(130, 130)));
    rect.mousePress(QPointF(130, 130));
    rect.mouseMove(QPointF(120, 130));
    QCOMPARE(rect.getAuxRect(), QRect(QPoint(100, 100), QPoint(130, 160)));
    QCOMPARE(changed.count(), 0);
    // 10 to the right of the press: 40 wide.
    rect.mouseMove(QPointF(140, 130));
    QCOMPARE(rect.getAuxRect(), QRect(QPoint(100, 100), QPoint(140, 160)));
    QCOMPARE(changed.count(), 1);
    rect.mouseRelease();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toRect(), QRect(QPoint(100, 100), QPoint(140, 160)));
    QCOMPARE(rect.grip(), -1);
    // Moved as a whole by rounded steps, never into the image's last pixels.
    QVERIFY(rect.hasFocus(QPointF(120, 120)));
    rect.mousePress(QPointF(120, 120));
    rect.mouseMove(QPointF(130.5, 119.6));
    QCOMPARE(rect.getAuxRect(), QRect(QPoint(111, 100), QPoint(151, 160)));
    rect.mouseMove(QPointF(130.5 + 1000, 119.6));
    QCOMPARE(rect.getAuxRect(), QRect(QPoint(111, 100), QPoint(151, 160)));
    // No room for the label above at a zoom of 50 %: y1 below 25.
    VxAuxRect::m_fScale = 0.5;
    rect.mouseMove(QPointF(1130.5, 39.6));
    QCOMPARE(rect.getAuxRect(), QRect(QPoint(111, 100), QPoint(151, 160)));
  }

  void theHandleColourContrastsWithThePixel() {
    QCOMPARE(VxAuxRect::reverseColor(qRgb(255, 255, 255)), QColor(0, 0, 0));
    QCOMPARE(VxAuxRect::reverseColor(qRgb(0, 0, 0)), QColor(255, 255, 255));
    QCOMPARE(VxAuxRect::reverseColor(qRgb(200, 100, 0)).alpha(), 255);
  }

  // Both regions shown at once, wherever they lie: each title is drawn
  // whole and neither covers the other.
  void twoRegionsNeverCoverEachOthersTitle_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("whiteBalance");
    QTest::addColumn<QRect>("exposure");
    const QSize small(400, 300), large(4000, 3000);
    const QRect middle(QPoint(150, 120), QPoint(250, 200));
    QTest::newRow("on each other") << small << 1.0 << middle << middle;
    QTest::newRow("on each other at 10 %")
        << large << 0.1 << QRect(QPoint(1500, 1200), QPoint(2500, 2000))
        << QRect(QPoint(1500, 1200), QPoint(2500, 2000));
    QTest::newRow("side by side, the titles in one line")
        << small << 1.0 << QRect(QPoint(40, 100), QPoint(140, 200))
        << QRect(QPoint(120, 100), QPoint(260, 200));
    QTest::newRow("the second a little lower")
        << small << 1.0 << middle << middle.translated(0, 12);
    QTest::newRow("on each other at the image's foot")
        << small << 1.0 << QRect(QPoint(150, 220), QPoint(250, 290))
        << QRect(QPoint(150, 220), QPoint(250, 290));
    // A region 5 pixels high on the screen, 10 above the other: the first
    // title is in the way above, below and inside it.
    QTest::newRow("a thin one just above the other at 10 %")
        << large << 0.1 << QRect(QPoint(1000, 1400), QPoint(3000, 2200))
        << QRect(QPoint(1000, 1300), QPoint(3000, 1350));
    QTest::newRow("the same at the image's right")
        << large << 0.1 << QRect(QPoint(2000, 1400), QPoint(3900, 2200))
        << QRect(QPoint(2000, 1300), QPoint(3900, 1350));
  }
  void twoRegionsNeverCoverEachOthersTitle() {
    QFETCH(QSize, image);
    QFETCH(double, scale);
    QFETCH(QRect, whiteBalance);
    QFETCH(QRect, exposure);
    FakeAppContext context;
    LiveFrame live(image, scale);
    live.show(eAuxRectWhiteBalance, whiteBalance);
    live.show(eAuxRectExposure, exposure);
    const QImage shot = live.shot();
    QVERIFY(nelva::test::saveTestShot(
        live.widget(), QStringLiteral("regions-") + shotName()));
    const QList<QRectF> outlines = {live.onScreen(whiteBalance), live.onScreen(exposure)};
    const QRect red = boxOf(shot, reddish, outlines);
    const QRect green = boxOf(shot, greenish, outlines);
    QFont font = live.widget().font();
    font.setPointSizeF(15);
    const QFontMetricsF metrics(font, &live.widget());
    const auto whole = [&](const QRect& box, const char* key) {
      return box.width() >= 0.8 * metrics.horizontalAdvance(MapLoader::text(key));
    };
    const QString where = QStringLiteral("white balance's title at (%1, %2) %3 x %4, exposure's "
                                         "at (%5, %6) %7 x %8")
                              .arg(red.x())
                              .arg(red.y())
                              .arg(red.width())
                              .arg(red.height())
                              .arg(green.x())
                              .arg(green.y())
                              .arg(green.width())
                              .arg(green.height());
    QVERIFY2(whole(red, "ids_whitebalance") && whole(green, "ids_autoe"), qPrintable(where));
    QVERIFY2(!red.intersects(green), qPrintable(where));
  }

  // A region's handles stay in sight at every zoom but never swamp it: a
  // handle is at most a fifth of the region's shorter side on the screen,
  // and ten pixels where the region has room for that.
  void theHandlesKeepToTheRegionsSizeOnTheScreen_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("region");
    const QSize small(400, 300), large(4000, 3000);
    QTest::newRow("a small region at 10 %") << large << 0.1 << QRect(1000, 1000, 200, 150);
    QTest::newRow("a large region at 10 %") << large << 0.1 << QRect(1000, 1000, 2000, 1500);
    QTest::newRow("a small region at 100 %") << small << 1.0 << QRect(100, 100, 30, 30);
    QTest::newRow("a large region at 100 %") << small << 1.0 << QRect(100, 100, 200, 150);
  }
  void theHandlesKeepToTheRegionsSizeOnTheScreen() {
    QFETCH(QSize, image);
    QFETCH(double, scale);
    QFETCH(QRect, region);
    FakeAppContext context;
    LiveFrame live(image, scale);
    live.show(eAuxRectExposure, region);
    const QRectF screen = live.onScreen(region);
    // Around the region: the widget's own background beyond the frame is
    // light too.
    const QRect around = screen.toAlignedRect().adjusted(-20, -20, 20, 20);
    const QRect handles = boxOf(live.shot(), light, {}, around);
    QVERIFY(nelva::test::saveTestShot(
        live.widget(), QStringLiteral("handles-") + shotName()));
    QVERIFY(!handles.isEmpty());
    // The handles sit on the corners: how far they reach beyond the region
    // is half their size.
    const double reach = qMax(qMax(screen.left() - handles.left(), handles.right() - screen.right()),
                              qMax(screen.top() - handles.top(), handles.bottom() - screen.bottom()));
    const double shorter = qMin(screen.width(), screen.height());
    const double wanted = qMin(10.0, shorter / 5);
    const QString what = QStringLiteral("handles of %1 px on a region of %2 x %3 px")
                             .arg(2 * reach)
                             .arg(screen.width())
                             .arg(screen.height());
    // Three pixels for the outline's antialiased edge.
    QVERIFY2(qAbs(2 * reach - wanted) <= 3, qPrintable(what));
  }

  // Mapping.
  void mouseConversion() {
    FakeAppContext context;
    VxPresentWidget widget(false);
    widget.resize(801, 601);
    widget.setInitSize(1000, 800);
    widget.setScale(0.5);
    QCOMPARE(widget.centerToImageCrood(), QPointF(499, 399));
    QCOMPARE(widget.mapToImageCoord(QPointF(400, 300)), QPointF(499, 399));
    QCOMPARE(widget.mapToImageCoord(QPointF(0, 0)), QPointF(0, 0));
    // Right of and below the image: one past the last pixel.
    QCOMPARE(widget.mapToImageCoord(QPointF(800, 600)), QPointF(1000, 800));
    widget.setXOffset(10);
    widget.setYOffset(-4);
    QCOMPARE(widget.mapToImageCoord(QPointF(401, 300)), QPointF(511, 395));
  }

  // Frames and images.  The live widget takes a frame of another size as
  // its new image, centred, with the shapes' and regions' bounds of that
  // size; a still widget takes no frame.
  void framesOfAnotherSize() {
    FakeAppContext context;
    VxPresentWidget widget(true);
    widget.setInitSize(1922, 1080);  // rows of 5766 bytes padded to 5768
    widget.setXOffset(12);
    QCOMPARE(widget.image().pixel(0, 0), qRgb(171, 171, 171));
    const std::vector<uchar> small = cameraFrame(1280, 960, 1);
    widget.present((void*)small.data(), 1280, 960);
    QCOMPARE(widget.imageSize(), QSize(1280, 960));
    QCOMPARE(widget.image().format(), QImage::Format_RGB888);
    QCOMPARE(widget.getImageValue(1, 2),
             qRgb(uchar(1 + 3 + 14), uchar(1 + 4 + 14), uchar(1 + 5 + 14)));
    QCOMPARE(widget.centre(), QPoint(639, 479));
    QCOMPARE(widget.getOffsetPt(), QPoint(0, 0));
    QCOMPARE(VxShape::m_fW, 1280.0);
    QCOMPARE(VxAuxRect::m_iMaxH, 960);

    VxPresentWidget still(false);
    still.setInitSize(1922, 1080);
    const QImage grey = still.image().copy();
    still.present((void*)small.data(), 1280, 960);
    QCOMPARE(still.image(), grey);
  }

  void aFrameAfterA32BitImageOfTheSameSizeReadsOnlyTheFrame() {
    FakeAppContext context;
    VxPresentWidget widget(true);
    QImage still(641, 3, QImage::Format_RGB32);  // 2564-byte rows, a frame's are 1924
    still.fill(Qt::blue);
    widget.present(still);
    QCOMPARE(widget.image().format(), QImage::Format_RGB32);
    const std::vector<uchar> frame = cameraFrame(641, 3, 9);
    widget.present((void*)frame.data(), 641, 3);
    QCOMPARE(widget.image().format(), QImage::Format_RGB888);
    QCOMPARE(widget.getImageValue(640, 2),
             qRgb(uchar(9 + 1920 + 14), uchar(9 + 1921 + 14), uchar(9 + 1922 + 14)));
  }

  void aStillImageOfAnotherSizeRecentres() {
    FakeAppContext context;
    VxPresentWidget widget(false);
    widget.setInitSize(100, 80);
    widget.setXOffset(7);
    QImage same(100, 80, QImage::Format_ARGB32);
    same.fill(Qt::red);
    widget.present(same);
    QCOMPARE(widget.getOffsetPt(), QPoint(7, 0));
    QCOMPARE(widget.image().format(), QImage::Format_ARGB32);
    same.fill(Qt::green);  // a deep copy was taken
    QCOMPARE(widget.getImageValue(0, 0), qRgb(255, 0, 0));
    QImage other(51, 20, QImage::Format_Grayscale8);
    other.fill(0);
    widget.present(other);
    QCOMPARE(widget.getOffsetPt(), QPoint(0, 0));
    QCOMPARE(widget.centre(), QPoint(25, 9));
    QCOMPARE(VxShape::m_fW, 51.0);
    QCOMPARE(VxShape::m_fH, 20.0);
  }

  void thePixelTheHandlesRead() {
    FakeAppContext context;
    VxPresentWidget widget(true);
    QCOMPARE(widget.getImageValue(0, 0), qRgba(0, 0, 0, 255));
    widget.setInitSize(10, 5);
    QCOMPARE(widget.getImageValue(9, 4), qRgb(171, 171, 171));
    for (QPoint outside : {QPoint(10, 0), QPoint(0, 5), QPoint(-1, 0)})
      QCOMPARE(widget.getImageValue(outside.x(), outside.y()), qRgba(0, 0, 0, 255));
  }

  // Messages.
  void measurementMessages() {
    FakeAppContext context;
    VxPresentWidget widget(false);
    QSignalSpy relayed(&widget, &VxWidget::postCustomMsg);
    widget.onRecvMeasureMsg(eMMsg(2), 2, 13);
    QCOMPARE(widget.cursor().shape(), Qt::PointingHandCursor);
    widget.onRecvMeasureMsg(eMMsg(2), 1, 4);
    QCOMPARE(widget.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(widget.cursor().hotSpot(), QPoint(12, 10));
    QVERIFY(!widget.cursor().pixmap().isNull());
    widget.onRecvMeasureMsg(eMMsg(2), 1, 5);
    QVERIFY(!widget.cursor().pixmap().isNull());
    widget.onRecvMeasureMsg(eMMsg(0), 1, 1);
    QCOMPARE(relayed.count(), 0);
    widget.onRecvMeasureMsg(eMMsg(1), 5, 0);
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.at(0).at(1).toInt(), 5);
  }

  // A left drag on the live view's region moves the region, not the shapes.
  void aDragOnARegionMovesTheRegion() {
    FakeAppContext context;
    qRegisterMetaType<eAuxRectType>();
    VxPresentWidget widget(true);
    widget.resize(400, 300);
    widget.setInitSize(400, 300);  // widget point = image point + (0, 0)
    widget.setAuxRect(eAuxRectExposure, QRect(QPoint(100, 100), QPoint(200, 200)));
    widget.hideAuxRect(eAuxRectExposure, false);
    QSignalSpy finished(&widget, &VxPresentWidget::auxRectChangedFini);
    widget.getMManager()->setMeasureMode(eModeLine);
    send(widget, QEvent::MouseMove, QPoint(201, 150), Qt::NoButton);
    QCOMPARE(widget.cursor().shape(), Qt::SizeHorCursor);
    send(widget, QEvent::MouseButtonPress, QPoint(201, 150), Qt::LeftButton);
    send(widget, QEvent::MouseMove, QPoint(240, 150), Qt::NoButton, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, QPoint(240, 150), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(widget.auxRect(eAuxRectExposure)->getAuxRect(),
             QRect(QPoint(100, 100), QPoint(240, 200)));
    QVERIFY(widget.getMManager()->getShapeListRef().isEmpty());
    QCOMPARE(widget.getMManager()->measureMode(), eModeSelect);
  }

  // Saving.
  void burntShapesLeaveTheListOnlyOnceWritten() {
    FakeAppContext context;
    QTemporaryDir folder;
    VxPresentWidget widget(false);
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::white);
    widget.present(image);
    widget.getMManager()->addShape(line(QPointF(5, 5), QPointF(60, 40)));
    widget.setWatermark("w");
    // Nowhere to write: the shapes and the shown image stay.
    QVERIFY(!saveWidget(widget, folder.filePath("missing/x.png"), false));
    QCOMPARE(widget.getMManager()->getShapeListRef().size(), 1);
    QCOMPARE(widget.image(), image);
    QVERIFY(widget.getMManager()->undoStack()->canUndo());
    // Written: the shapes and the watermark are pixels of the file and of
    // the shown image, and the list and its history are empty.
    const QString path = folder.filePath("x.png");
    QVERIFY(saveWidget(widget, path, false));
    QVERIFY(widget.getMManager()->getShapeListRef().isEmpty());
    QVERIFY(!widget.getMManager()->undoStack()->canUndo());
    const QImage written(path);
    QVERIFY(changedPixels(written, image.convertToFormat(written.format())) > 40);
    QCOMPARE(widget.image().convertToFormat(written.format()), written);
  }

  // The view has asked before: the file gets the pixels alone, and the
  // shapes stay the view's, unsaved.
  void aTypeWithoutALayerGetsThePixelsAndTheShapesStayUnsaved() {
    FakeAppContext context;
    QTemporaryDir folder;
    VxPresentWidget widget(false);
    widget.setInitSize(32, 32);
    widget.getMManager()->addShape(line(QPointF(1, 1), QPointF(20, 20)));
    MeasurementsFate fate = MeasurementsFate::kNone;
    const ImageSaveJob job = widget.saveJob(folder.filePath("x.bmp"), true, &fate);
    QCOMPARE(fate, MeasurementsFate::kLeftOut);
    QVERIFY(!job.layer);
    QVERIFY(saveWidget(widget, folder.filePath("x.bmp"), true));
    QCOMPARE(QImageReader(folder.filePath("x.bmp")).format(), QByteArray("bmp"));
    QCOMPARE(widget.getMManager()->getShapeListRef().size(), 1);
    QVERIFY(widget.getMManager()->undoStack()->canUndo());
  }

  void fitsHoldsThePixelsAlone() {
    FakeAppContext context;
    QTemporaryDir folder;
    VxPresentWidget widget(false);
    QImage image(5, 3, QImage::Format_RGB32);  // converted to packed bytes
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(10 * x, 100 + y, 200));
    widget.present(image);
    widget.setWatermark("not in a FITS file");
    widget.getMManager()->addShape(line(QPointF(0, 0), QPointF(4, 2)));
    const QString path = folder.filePath("a(1).fits");
    QVERIFY(saveWidget(widget, path, false));
    QCOMPARE(widget.getMManager()->getShapeListRef().size(), 1);
    QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList{"a(1).fits"});
    auto readRed = [&] {
      fitsfile* file = nullptr;
      int status = 0;
      fits_open_diskfile(&file, path.toUtf8().constData(), READONLY, &status);
      long first[3] = {1, 1, 1};
      unsigned char red[15] = {};
      fits_read_pix(file, TBYTE, first, 15, nullptr, red, nullptr, &status);
      fits_close_file(file, &status);
      return status == 0 ? QByteArray(reinterpret_cast<char*>(red), 15) : QByteArray();
    };
    QCOMPARE(readRed(), QByteArray("\0\12\24\36\50\0\12\24\36\50\0\12\24\36\50", 15));
    // A confirmed overwrite replaces the file through a complete copy.
    image.fill(qRgb(1, 2, 3));
    widget.present(image);
    QVERIFY(saveWidget(widget, path, true));
    QCOMPARE(readRed(), QByteArray(15, '\1'));
    files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList{"a(1).fits"});
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxPresentWidget)
#include "test_vxpresentwidget.moc"
