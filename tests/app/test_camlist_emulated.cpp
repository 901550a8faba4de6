// The camera dock's list, opening and closing on the emulated USB bus:
// cameras of one model told apart, the placeholder, clicks while a camera
// is open, removals of another and of the open camera, the open camera's
// name and entry while others come and go, an open that fails, and the
// list from the keyboard alone.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <memory>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxnavbar.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

QStringList names(const MainWindow& window) {
  QStringList out;
  for (const VXCamList& entry : window.ctrlPanel->camListPanel->getCamList()) out << entry.name;
  return out;
}

void click(const MainWindow& window, int position) {
  VxLabel* label = entryLabel(window, position);
  QVERIFY(label);
  QTest::mouseClick(label, Qt::LeftButton);
}

// Closes the tab at `index` as its close button does, answering "no" to a
// question about unsaved work.
void closeTab(MainWindow& window, int index) {
  ModalAnswers answers;
  answers.pressButton(0x01);
  emit window.tabWidget->tabCloseRequested(index);
}

}  // namespace

class TestCamListEmulated : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
    qRegisterMetaType<eErrors>("eErrors");
  }
  void init() { applicationSettings().clear(); }
  void cleanup() {
    window_.reset();
    sim::RemoveAllDevices();
  }

  void twoCamerasOfOneModelAreEachOpenedInTurn() {
    plugQM01(7);
    plugQM01(8);
    window_.reset(new MainWindow);
    QCOMPARE(names(*window_), QStringList({"QH01", "QH01 (2)"}));
    const VxCtrlPanel& dock = *window_->ctrlPanel;
    QVERIFY(qstrcmp(dock.devTable[0].id, dock.devTable[1].id) != 0);

    for (int position : {1, 0}) {
      click(*window_, position);
      QVERIFY(dock.camera);
      QCOMPARE(QByteArray(dock.curUDev.id), QByteArray(dock.devTable[position].id));
      QCOMPARE(window_->tabWidget->count(), 1);
      QCOMPARE(window_->tabWidget->tabText(0),
               QStringLiteral("Video[%1]").arg(names(*window_).at(position)));
      QVERIFY(window_->autoCapAction->isEnabled());
      closeTab(*window_, 0);
      QVERIFY(!dock.camera);
      QCOMPARE(window_->tabWidget->count(), 0);
      QVERIFY(!window_->autoCapAction->isEnabled());
    }
  }

  void withoutADeviceThePlaceholderIgnoresClicks() {
    window_.reset(new MainWindow);
    const QList<VXCamList> list = window_->ctrlPanel->camListPanel->getCamList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].kind, 0);
    QCOMPARE(list[0].name, MapLoader::text("ids_nodevice"));
    QVERIFY(!list[0].name.isEmpty());
    click(*window_, 0);
    emit window_->ctrlPanel->camListPanel->camClicked(list[0]);
    QVERIFY(!window_->ctrlPanel->camera);
    QCOMPARE(window_->tabWidget->count(), 0);
  }

  void clicksWhileACameraIsOpenAreIgnored() {
    plugQM01(7);
    plugQM01(8);
    window_.reset(new MainWindow);
    click(*window_, 0);
    VxCamera* open = window_->ctrlPanel->camera;
    QVERIFY(open);
    click(*window_, 1);
    click(*window_, 0);
    QCOMPARE(window_->ctrlPanel->camera, open);
    QCOMPARE(QByteArray(window_->ctrlPanel->curUDev.id),
             QByteArray(window_->ctrlPanel->devTable[0].id));
    QCOMPARE(window_->tabWidget->count(), 1);
  }

  void onlyTheOpenCamerasOwnRemovalClosesIt() {
    const sim::DeviceId first = plugQM01(7);
    const sim::DeviceId second = plugQM01(8);
    window_.reset(new MainWindow);
    VxCtrlPanel& dock = *window_->ctrlPanel;
    QSignalSpy errors(&dock, &VxCtrlPanel::errorOccured);
    ModalAnswers answers;
    // The open camera is listed second: the list gets shorter before it.
    click(*window_, 1);
    QVERIFY(dock.camera);
    QVERIFY(sim::RemoveDevice(first));
    emit dock.eventHotPlug(QString());
    QCOMPARE(names(*window_), QStringList({"QH01 (2)"}));
    QVERIFY(dock.camera);
    QVERIFY(errors.isEmpty());

    QVERIFY(sim::RemoveDevice(second));
    emit dock.eventHotPlug(QString());
    QVERIFY(!dock.camera);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0][0].value<eErrors>(), eErrSurpriseRemoval);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text, MapLoader::text("ids_surpriseremoval"));
    QCOMPARE(names(*window_), QStringList({MapLoader::text("ids_nodevice")}));
  }

  // "QH01 (2)" open: the other QH01 unplugged, then a third plugged in.
  // The open camera keeps its name, its tab's title and the mark of its
  // entry, which shows its live view when clicked; the newcomer takes the
  // first name free, and a click on it is refused with the reason.
  void theOpenCameraKeepsItsNameAndEntryWhileOthersComeAndGo() {
    const sim::DeviceId first = plugQM01(7);
    plugQM01(8);
    window_.reset(new MainWindow);
    VxCtrlPanel& dock = *window_->ctrlPanel;
    QSignalSpy errors(&dock, &VxCtrlPanel::errorOccured);
    VxCamera* open = openEntry(*window_, 1);
    QVERIFY(open);
    const QByteArray openId(dock.curUDev.id);
    VxView* live = window_->currentView();
    QVERIFY(live);
    const QString title = QStringLiteral("Video[QH01 (2)]");
    QCOMPARE(window_->tabWidget->tabText(0), title);
    // The entry of the device with that id.
    const auto entryOf = [&](const QByteArray& id) -> int {
      const QList<VXCamList> list = dock.camListPanel->getCamList();
      for (int i = 0; i < list.size(); ++i)
        if (list[i].kind == 1 && QByteArray(dock.devTable[list[i].index].id) == id) return i;
      return -1;
    };
    const auto looks = [&] {
      QList<VxLabel::Look> out;
      for (int i = 0; i < dock.camListPanel->getCamList().size(); ++i)
        out << entryLabel(*window_, i)->look();
      return out;
    };

    QVERIFY(sim::RemoveDevice(first));
    emit dock.eventHotPlug(QString());
    QCOMPARE(names(*window_), QStringList({"QH01 (2)"}));
    QCOMPARE(looks(), QList<VxLabel::Look>({VxLabel::Look::Open}));
    QCOMPARE(window_->tabWidget->tabText(0), title);
    window_->resize(1280, 800);
    QVERIFY(saveTestShot(*window_, QStringLiteral("camlist_other_unplugged")));

    // With a still tab in front, the open camera's entry brings its live
    // view back, without a word.
    VxImageView* still = window_->createImageView(true);
    window_->addViewTab(still, QString(), 64, 48, 0.0, true);
    QCOMPARE(window_->currentView(), static_cast<VxView*>(still));
    window_->statusBar()->clearMessage();
    click(*window_, 0);
    QCOMPARE(dock.camera, open);
    QCOMPARE(window_->currentView(), live);
    QCOMPARE(window_->statusBar()->currentMessage(), QString());

    plugQM01(9);
    emit dock.eventHotPlug(QString());
    QCOMPARE(dock.camListPanel->getCamList().size(), 2);
    const int openAt = entryOf(openId);
    QVERIFY(openAt >= 0);
    const int otherAt = 1 - openAt;
    QCOMPARE(names(*window_).at(openAt), QStringLiteral("QH01 (2)"));
    QCOMPARE(names(*window_).at(otherAt), QStringLiteral("QH01"));
    QCOMPARE(entryLabel(*window_, openAt)->look(), VxLabel::Look::Open);
    QCOMPARE(entryLabel(*window_, otherAt)->look(), VxLabel::Look::Refused);
    QCOMPARE(window_->tabWidget->tabText(window_->tabWidget->indexOf(live)), title);
    click(*window_, otherAt);
    QCOMPARE(dock.camera, open);
    QCOMPARE(QByteArray(dock.curUDev.id), openId);
    QCOMPARE(window_->statusBar()->currentMessage(), MapLoader::text("ids_closecamerafirst"));
    QVERIFY(errors.isEmpty());

    // Closed, the newcomer opens under its own name.
    closeTab(*window_, window_->tabWidget->indexOf(live));
    QVERIFY(!dock.camera);
    QCOMPARE(looks(), QList<VxLabel::Look>({VxLabel::Look::Openable, VxLabel::Look::Openable}));
    QVERIFY(openEntry(*window_, otherAt));
    QCOMPARE(window_->tabWidget->tabText(window_->tabWidget->currentIndex()),
             QStringLiteral("Video[QH01]"));
    QCOMPARE(entryLabel(*window_, otherAt)->look(), VxLabel::Look::Open);
  }

  void aCameraThatDoesNotOpenLeavesNoTab() {
    const sim::Fault neverReady{sim::FaultKind::kNeverReady};
    plugQM01(7, &neverReady);
    window_.reset(new MainWindow);
    QSignalSpy errors(window_->ctrlPanel, &VxCtrlPanel::errorOccured);
    ModalAnswers answers;
    click(*window_, 0);
    QVERIFY(!window_->ctrlPanel->camera);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0][0].value<eErrors>(), eErrOpenFailed);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text, MapLoader::text("ids_previewfail"));
    QCOMPARE(window_->tabWidget->count(), 0);
    QVERIFY(!window_->ctrlPanel->infoTimer);
  }

  // Tab from the list's collapse button reaches the first camera, the
  // arrows (Home, End) move through the list, Tab leaves it for the next
  // panel and Shift+Tab comes back to the entry last used; a refilled list
  // keeps the focus on its entry; the key opens the camera with the focus.
  // Each entry is named by its text.
  void theKeyboardOpensACamera_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
  }
  void theKeyboardOpensACamera() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    plugQM01(7);
    plugQM01(8);
    window_.reset(new MainWindow);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    VxCtrlPanel& dock = *window_->ctrlPanel;
    const auto press = [](int code, int held = Qt::NoModifier) {
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused);
      QTest::keyClick(focused, Qt::Key(code), Qt::KeyboardModifiers(held));
    };
    const auto focused = [] { return QApplication::focusWidget(); };

    dock.camListPanel->navBar()->collapseButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    VxLabel* first = entryLabel(*window_, 0);
    VxLabel* second = entryLabel(*window_, 1);
    QCOMPARE(focused(), first);
    QCOMPARE(first->accessibleName(), QStringLiteral("QH01"));
    QCOMPARE(second->accessibleName(), QStringLiteral("QH01 (2)"));
    press(Qt::Key_Down);
    QCOMPARE(focused(), second);
    press(Qt::Key_Down);
    QCOMPARE(focused(), second);
    press(Qt::Key_Home);
    QCOMPARE(focused(), first);
    press(Qt::Key_End);
    QCOMPARE(focused(), second);
    press(Qt::Key_Up);
    press(Qt::Key_Right);
    QCOMPARE(focused(), second);

    // One stop in the Tab order: the next is the capture panel's own.
    press(Qt::Key_Tab);
    QCOMPARE(focused(), dock.capturePanel->navBar()->collapseButton());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), second);

    // Another camera comes: the list is filled anew, the focus stays.
    const sim::DeviceId third = plugQM01(9);
    emit dock.eventHotPlug(QString());
    QCOMPARE(names(*window_), QStringList({"QH01", "QH01 (2)", "QH01 (3)"}));
    QTRY_COMPARE(focused(), entryLabel(*window_, 1));
    QVERIFY(sim::RemoveDevice(third));
    emit dock.eventHotPlug(QString());
    QTRY_COMPARE(focused(), entryLabel(*window_, 1));

    press(key, modifiers);
    QVERIFY(dock.camera);
    QCOMPARE(QByteArray(dock.curUDev.id), QByteArray(dock.devTable[1].id));
    QCOMPARE(window_->tabWidget->count(), 1);
    QCOMPARE(window_->tabWidget->tabText(0), QStringLiteral("Video[QH01 (2)]"));
  }

 private:
  EmulatedLibraries libraries_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_TEST_MAIN(TestCamListEmulated)
#include "test_camlist_emulated.moc"
