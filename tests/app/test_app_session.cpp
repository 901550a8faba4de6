// A session with the live cameras, through the window as the program
// builds it on the emulated bus, where the window system shows it:
// - without a window manager the window fills the screen's available area;
// - an unplugged camera ends its tab, empties the panels and greys the
//   values it left there, and a camera opened next keeps streaming
//   whatever other tab is closed;
// - a click on a second camera while one is open says why nothing opens
//   and leaves the open camera's entry the underlined one, and two cameras
//   of one model have tabs named as their list entries;
// - while the camera stops and starts at a new preview resolution (its
//   stop held by the emulator) the window answers, the screen shows no
//   piece of the drop-down, the view keeps the last frame and the status
//   bar claims none; the view then goes from the last frame of the old size
//   to the first of the new without an empty picture; unplugged meanwhile,
//   the camera closes with its tab and the user is told it was
//   disconnected;
// - a live stitching tab holds the automatic exposure off while it runs
//   and gives it back when it ends;
// - the processing demo's camera settles its automatic exposure inside its
//   range, and the readout shows where.
//
// Runs on a virtual X display (its ctest command starts xvfb-run); the
// checks of what the screen shows need it and are left out elsewhere.  With
// NELVA_TEST_SHOTS set it leaves unplugged.png there.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panel_test_support.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxexppanel.h"
#include "shell/vxtabwidget.h"
#include "shell/vxutils.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using namespace nelva::test;

namespace {

constexpr unsigned kOk = 0x80;
// The camera protocol's stop request, which the library's stop sends.
constexpr int kStopRequest = 139;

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

// Whether the camera has received control request `request`.
bool journalHas(sim::DeviceId id, int request) {
  for (const sim::JournalEntry& entry : sim::Journal(id))
    if (entry.kind == sim::JournalKind::kSetup && entry.request == request) return true;
  return false;
}

// Calls `painted` after each paint of a widget while it lives.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* widget, std::function<void()> painted)
      : widget_(widget), painted_(std::move(painted)) {
    widget_->installEventFilter(this);
  }
  ~PaintWatch() override {
    if (widget_) widget_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) painted_();
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  std::function<void()> painted_;
};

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

  void aNewResolutionKeepsTheWindowLiveAndThePicture() {
    const sim::DeviceId qh01 = plug("QM01", 7);
    window_ = showMainWindow();
    QVERIFY(window_);
    clickEntry(*window_, QStringLiteral("QH01"));
    VxCamera* camera = window_->ctrlPanel->camera;
    QVERIFY(camera);
    QVERIFY(streams(*camera));
    auto* live = qobject_cast<VxVideoView*>(window_->videoView());
    QVERIFY(live);
    VxPresentWidget* view = live->paintWidget();
    const QSize before = view->image().size();
    QCOMPARE(before, QSize(6064, 4040));

    // What the view paints from here on: never an empty picture, and the
    // last frame of the old size until the first of the new one.
    qint64 lastFrame = 0;
    int emptyPaints = 0, changedPaints = 0;
    PaintWatch watch(view, [&] {
      const QImage& image = view->image();
      emptyPaints += showsNoFrame(image);
      changedPaints += lastFrame != 0 && image.size() == before && image.cacheKey() != lastFrame;
    });

    sim::Fault hold;
    hold.kind = sim::FaultKind::kHold;
    hold.request = kStopRequest;
    sim::InjectFault(qh01, hold);
    QComboBox* previews = window_->ctrlPanel->capturePanel->findChildren<QComboBox*>().at(0);
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    QRect popup;
    if (onScreen) {
      // The list open on the screen, the new size chosen by keys that come
      // as the window system's do, through the event loop.
      QTest::mouseClick(previews, Qt::LeftButton);
      QAbstractItemView* list = previews->view();
      QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
      popup = list->window()->geometry();
      QTRY_VERIFY_WITH_TIMEOUT(staleShare(*window_, popup) > 0.5, 10000);
      for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
      }
    } else {
      previews->setCurrentIndex(2);
    }
    QTRY_VERIFY_WITH_TIMEOUT(journalHas(qh01, kStopRequest), 20000);

    // The library's stop is held: the window answers all the same.
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    if (onScreen) QTRY_VERIFY_WITH_TIMEOUT(staleShare(*window_, popup) < 0.01, 20000);
    QCOMPARE(view->image().size(), before);
    QVERIFY(!showsNoFrame(view->image()));
    lastFrame = view->image().cacheKey();
    // The status bar claims no frame and no rate.
    const QString frames = window_->fpsItem->text();
    QVERIFY2(!frames.contains(g_ml->value("ids_framerate")) && frames.endsWith(QStringLiteral(": 0")),
             qPrintable(frames));

    sim::ClearFaults(qh01);
    QTRY_COMPARE_WITH_TIMEOUT(view->image().size(), QSize(2016, 1342), 30000);
    QVERIFY(!showsNoFrame(view->image()));
    QCOMPARE(emptyPaints, 0);
    QCOMPARE(changedPaints, 0);
    QCOMPARE(int(camera->frameHeader.biWidth), 2016);
    QVERIFY(streams(*camera));
  }

  void unpluggedWhileTheCameraRestarts() {
    const sim::DeviceId qh01 = plug("QM01", 7);
    window_ = showMainWindow();
    QVERIFY(window_);
    VxCtrlPanel& dock = *window_->ctrlPanel;
    ModalAnswers answers;
    clickEntry(*window_, QStringLiteral("QH01"));
    QVERIFY(dock.camera);
    QVERIFY(streams(*dock.camera));
    sim::Fault hold;
    hold.kind = sim::FaultKind::kHold;
    hold.request = kStopRequest;
    sim::InjectFault(qh01, hold);
    dock.capturePanel->findChildren<QComboBox*>().at(0)->setCurrentIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(journalHas(qh01, kStopRequest), 20000);

    answers.pressButton(kOk);
    QVERIFY(sim::RemoveDevice(qh01));
    QTRY_VERIFY_WITH_TIMEOUT(!dock.camera, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tabWidget->count(), 0, 10000);
    // Told as the disconnection it is, whichever news came first: the
    // failed restart or the bus's.
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text, g_ml->value("ids_surpriseremoval"));
  }

  // The processing demo's cameras answer their exposure: automatic
  // exposure settles on the slide well inside the camera's range, and the
  // readout shows the time it settled at.
  void theDemoCameraSettlesItsAutomaticExposure() {
    std::string error;
    QVERIFY2(sim::LoadDevicesFile(USBSIM_PROCESSING_DEVICES, &error), error.c_str());
    // The smallest frames: the check is of the exposure, not of the picture.
    cfgWrite("QH01", "PreviewResolution", 2);
    window_ = showMainWindow();
    QVERIFY(window_);
    clickEntry(*window_, QStringLiteral("QH01"));
    auto* camera = qobject_cast<VxUCamera*>(window_->ctrlPanel->camera);
    QVERIFY(camera);
    VxCapturePanel& panel = *window_->ctrlPanel->capturePanel;
    QVERIFY(requireControl<QCheckBox>(panel, "autoExposure")->isChecked());
    auto* readout = requireControl<QPushButton>(panel, "exposureTimeButton");
    uint32_t shortest = 0, longest = 0, standard = 0;
    QCOMPARE(g_lib->Zecam_get_ExpTimeRange(camera->handle, &shortest, &longest, &standard), 0);
    const auto libraryTime = [camera] {
      uint32_t us = 0;
      g_lib->Zecam_get_ExpoTime(camera->handle, &us);
      return us;
    };
    // Six seconds of frames, time for the steps to settle (a scene blind
    // to the exposure has taken it to the shortest by then).
    const uint32_t first = camera->frameTotal;
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= first + 48, 60000);
    // The slide moves: the time may step on, and the readout with it.
    QTRY_VERIFY_WITH_TIMEOUT(libraryTime() > 10 * shortest && libraryTime() < longest / 10 &&
                                 readout->text() == VxExpTimeGainPanel::exposureText(libraryTime()),
                             30000);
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
