// The window as the program builds it, on the emulated bus, where the
// window system shows it:
// - without a window manager the window fills the screen's available area;
// - a new preview resolution chosen from the drop-down leaves no piece of
//   the list on the screen while the camera restarts;
//
// Runs on a virtual X display (its ctest command starts xvfb-run); the
// checks of what the screen shows need it and are skipped elsewhere.
#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <memory>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "panels/vxcapturepanel.h"

using namespace nelva::test;

namespace {

// The pixels the screen shows inside `area` (global coordinates): what the
// window system holds, not what the widgets would paint now.
QImage onScreen(const QRect& area) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The share of the pixels of `area` where the screen does not show what
// `window` paints there now.
double staleShare(QWidget& window, const QRect& area) {
  const QImage shown = onScreen(area);
  const QImage painted = window.grab(QRect(window.mapFromGlobal(area.topLeft()), area.size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
  if (shown.size() != painted.size()) return 1.0;
  int stale = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) != painted.pixel(x, y)) ++stale;
  return double(stale) / (double(shown.width()) * shown.height());
}

}  // namespace

class TestAppWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }
  void init() { applicationSettings().clear(); }
  void cleanup() {
    if (window_) qApp->removeEventFilter(window_.get());
    window_.reset();
    sim::RemoveAllDevices();
  }

  // Nothing maximises a window here: the program gives it the area.
  void theWindowFillsTheScreenWithoutAWindowManager() {
    window_ = showMainWindow();
    QVERIFY(window_);
    QTRY_COMPARE_WITH_TIMEOUT(window_->geometry(),
                              QGuiApplication::primaryScreen()->availableGeometry(), 10000);
  }

  void aNewResolutionLeavesNoPieceOfTheList() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("what the screen shows needs the X window system");
    plugQM01(7);
    window_ = showMainWindow();
    QVERIFY(window_);
    QTest::mouseClick(entryLabel(*window_, 0), Qt::LeftButton);
    VxCamera* camera = window_->ctrlPanel->camera;
    QVERIFY(camera);
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= 2, 30000);

    // The list open on the screen.
    QComboBox* previews = window_->ctrlPanel->capturePanel->findChildren<QComboBox*>().at(0);
    QTest::mouseClick(previews, Qt::LeftButton);
    QAbstractItemView* list = previews->view();
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    const QRect popup = list->window()->geometry();
    QTRY_VERIFY_WITH_TIMEOUT(staleShare(*window_, popup) > 0.5, 10000);

    // Where the list was, the screen shows the dock while the camera
    // restarts.  The keys come as the window system's do, through the
    // event loop.
    double stale = -1;
    connect(camera, &VxCamera::sendEvent, this, [&](eEvent event, int) {
      if (event == eEvtPreviewResolution) stale = staleShare(*window_, popup);
    });
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
      QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    QTRY_VERIFY_WITH_TIMEOUT(stale >= 0, 20000);
    QCOMPARE(int(camera->frameHeader.biWidth), 3024);
    QVERIFY2(stale < 0.01, qPrintable(QString::number(stale)));
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= 2, 30000);
  }

 private:
  EmulatedLibraries libraries_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppWindow)
#include "test_app_window.moc"
