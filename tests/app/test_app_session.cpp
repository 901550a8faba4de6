// A session with the live cameras, through the window as the program
// builds it on the emulated bus, where the window system shows it:
// - without a window manager the window fills the screen's available area;
// - an unplugged camera ends its tab, empties the panels and greys the
//   values it left there, and a camera opened next keeps streaming
//   whatever other tab is closed;
// - a click on a second camera while one is open says why nothing opens
//   and leaves the open camera's entry the underlined one, and two cameras
//   of one model have tabs named as their list entries;
// - a new preview resolution chosen from the drop-down leaves no piece of
//   the list on the screen while the camera restarts;
// - a live stitching tab holds the automatic exposure off while it runs
//   and gives it back when it ends.
//
// Runs on a virtual X display (its ctest command starts xvfb-run); the
// checks of what the screen shows need it and are skipped elsewhere.  With
// NELVA_TEST_SHOTS set it leaves unplugged.png there.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>

#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panel_test_support.h"
#include "panels/vxcapturepanel.h"
#include "shell/vxtabwidget.h"
#include "shell/vxutils.h"

using namespace nelva::test;

namespace {

constexpr unsigned kOk = 0x80;

// A camera of `model` at `address` sending 10 frames a second.
sim::DeviceId plug(const char* model, int address) {
  sim::DeviceConfig config;
  config.model = model;
  config.bus = 3;
  config.address = uint8_t(address);
  config.fps = 10;
  return sim::AddDevice(config);
}

// The list position of the entry called `name`, or -1.
int entryNamed(const MainWindow& window, const QString& name) {
  const QList<VXCamList> list = window.ctrlPanel->camListPanel->getCamList();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].name == name) return i;
  return -1;
}

void clickEntry(const MainWindow& window, const QString& name) {
  VxLabel* label = entryLabel(window, entryNamed(window, name));
  QVERIFY2(label, qPrintable(name));
  QTest::mouseClick(label, Qt::LeftButton);
}

QStringList tabTitles(const MainWindow& window) {
  QStringList titles;
  for (int i = 0; i < window.tabWidget->count(); ++i) titles << window.tabWidget->tabText(i);
  return titles;
}

// Frames keep arriving: three more within the bound.
bool streams(const VxCamera& camera, int ms = 30000) {
  const uint32_t before = camera.frameTotal;
  QElapsedTimer clock;
  clock.start();
  while (camera.frameTotal <= before + 2 && clock.elapsed() < ms) QTest::qWait(20);
  return camera.frameTotal > before + 2;
}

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

// The darkest grey the shown, non-empty labels of a panel's controls paint
// (not its title bar): live values are near-black, greyed ones light.
int darkestLabel(VxPanel& panel) {
  int darkest = 255;
  auto* controls = panel.findChild<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (!controls) return -1;
  for (QLabel* label : controls->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    const QImage picture = label->grab().toImage();
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) darkest = qMin(darkest, qGray(picture.pixel(x, y)));
  }
  return darkest;
}

}  // namespace

class TestAppSession : public QObject {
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
    QTRY_COMPARE_WITH_TIMEOUT(window_->frameGeometry(),
                              QGuiApplication::primaryScreen()->availableGeometry(), 10000);
  }

  void anUnpluggedCameraTakesItsTabAndTheNextCameraStaysOpen() {
    const sim::DeviceId qh01 = plug("QM01", 7);
    plug("QM05", 8);
    window_ = showMainWindow();
    QVERIFY(window_);
    VxCtrlPanel& dock = *window_->ctrlPanel;
    ModalAnswers answers;

    // A still tab beside the live one.
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("still.png"));
    QImage still(64, 48, QImage::Format_RGB888);
    still.fill(Qt::darkCyan);
    QVERIFY(still.save(picture));
    clickEntry(*window_, QStringLiteral("QH01"));
    QVERIFY(dock.camera);
    QVERIFY(streams(*dock.camera));
    window_->onShowImage(QFileInfo(picture));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isReadingImages(), 30000);
    QCOMPARE(tabTitles(*window_), (QStringList{"Video[QH01]", "still.png"}));
    window_->tabWidget->setCurrentIndex(0);
    VxPanel& capture = *dock.capturePanel;
    QVERIFY(darkestLabel(capture) < 80);

    // Unplugged: the user is told, the live tab goes, the panels empty and
    // the values the camera left grey out.
    answers.pressButton(kOk);
    QVERIFY(sim::RemoveDevice(qh01));
    QTRY_VERIFY_WITH_TIMEOUT(!dock.camera, 20000);
    QCOMPARE(answers.boxes().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(tabTitles(*window_), QStringList{"still.png"}, 10000);
    // The panel's first two lists: the preview and the still resolutions.
    const QList<QComboBox*> lists = dock.capturePanel->findChildren<QComboBox*>();
    QVERIFY(lists.size() >= 2);
    QCOMPARE(lists[0]->count() + lists[1]->count(), 0);
    QVERIFY(window_->fpsItem->text().isEmpty());
    QCOMPARE(dock.capturePanel, &capture);
    QVERIFY2(darkestLabel(capture) > 120, qPrintable(QString::number(darkestLabel(capture))));
    QVERIFY(saveTestShot(*window_, QStringLiteral("unplugged")));

    // The next camera opens, and closing the other tab leaves it streaming.
    clickEntry(*window_, QStringLiteral("QH03"));
    VxCamera* qh03 = dock.camera;
    QVERIFY(qh03);
    QCOMPARE(tabTitles(*window_), (QStringList{"still.png", "Video[QH03]"}));
    emit window_->tabWidget->tabCloseRequested(0);
    QCOMPARE(tabTitles(*window_), QStringList{"Video[QH03]"});
    QCOMPARE(dock.camera, qh03);
    QVERIFY(streams(*qh03));
    QCOMPARE(answers.boxes().size(), 1);
  }

  void aSecondCameraIsRefusedWithAReasonAndTabsAreNamedAsTheList() {
    plug("QM01", 7);
    plug("QM01", 8);
    window_ = showMainWindow();
    QVERIFY(window_);
    VxCtrlPanel& dock = *window_->ctrlPanel;
    clickEntry(*window_, QStringLiteral("QH01 (2)"));
    VxCamera* second = dock.camera;
    QVERIFY(second);
    QCOMPARE(tabTitles(*window_), QStringList{"Video[QH01 (2)]"});

    // The list underlines the open camera's entry, not the one the mouse
    // is on, whose click is refused.
    VxLabel* refused = entryLabel(*window_, entryNamed(*window_, QStringLiteral("QH01")));
    VxLabel* open = entryLabel(*window_, entryNamed(*window_, QStringLiteral("QH01 (2)")));
    QVERIFY(refused && open);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(refused, &enter);
    clickEntry(*window_, QStringLiteral("QH01"));
    QCOMPARE(dock.camera, second);
    QCOMPARE(window_->tabWidget->count(), 1);
    QCOMPARE(window_->statusBar()->currentMessage(), g_ml->value("ids_closecamerafirst"));
    refused->ensurePolished();
    open->ensurePolished();
    QVERIFY(!refused->font().underline());
    QCOMPARE(refused->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(open->font().underline());

    emit window_->tabWidget->tabCloseRequested(0);
    QVERIFY(!dock.camera);
    // No camera open: the entry under the mouse offers itself, no other.
    QVERIFY(refused->font().underline());
    QCOMPARE(refused->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!open->font().underline());
    clickEntry(*window_, QStringLiteral("QH01"));
    QVERIFY(dock.camera);
    QCOMPARE(tabTitles(*window_), QStringList{"Video[QH01]"});
  }

  void aNewResolutionLeavesNoPieceOfTheList() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("what the screen shows needs the X window system");
    plug("QM01", 7);
    window_ = showMainWindow();
    QVERIFY(window_);
    clickEntry(*window_, QStringLiteral("QH01"));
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

  void liveStitchingGivesTheAutomaticExposureBack() {
    // The smallest frames make the smallest canvas.
    cfgWrite("QH01", "PreviewResolution", 2);
    plug("QM01", 7);
    window_ = showMainWindow();
    QVERIFY(window_);
    // The key goes to the active window.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    clickEntry(*window_, QStringLiteral("QH01"));
    auto* camera = qobject_cast<VxUCamera*>(window_->ctrlPanel->camera);
    QVERIFY(camera);
    QVERIFY(streams(*camera));
    auto* box = requireControl<QCheckBox>(*window_->ctrlPanel->capturePanel, "autoExposure");
    const auto libraryAutoExposure = [camera] {
      int32_t on = -1;
      g_lib->Zecam_get_AutoExpoEnable(camera->handle, &on);
      return on;
    };
    QCOMPARE(libraryAutoExposure(), 1);

    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(camera->isProcessing());
    QCOMPARE(libraryAutoExposure(), 0);
    QVERIFY(!box->isChecked());
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!camera->isProcessing());
    QCOMPARE(libraryAutoExposure(), 1);
    QVERIFY(box->isChecked());
    window_->ctrlPanel->closeDevice();
    QCOMPARE(applicationSettings().value(QStringLiteral("QH01/AutoExposureEnable")).toInt(), 1);
  }

 private:
  EmulatedLibraries libraries_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppSession)
#include "test_app_session.moc"
