// The panel base, its title bar and the capture-panel interface: collapsing
// by a click anywhere on the title bar, the bar mode, enabling, and the
// defaults and controls every capture panel shares.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QLayout>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "nelva_test.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxnavbar.h"
#include "panels/vxpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"

namespace {

// A panel built as every concrete panel is; it counts its collapse toggles.
class CountingPanel : public VxPanel {
 public:
  // initPanel() is called here and not by the base constructor, where the calls to initNavBar()
  // and initGroupBox() would not yet reach these overrides. By this point the two flags are set,
  // and so is the parent for the title bar.
  explicit CountingPanel(QWidget* titleBarParent, bool withBar = true, bool withBox = true)
      : VxPanel(nullptr), withBar_(withBar), withBox_(withBox) {
    titleBarParent_ = titleBarParent;
    initPanel();
  }
  void initNavBar() override {
    if (withBar_) makeNavBar(":/images/camera.png", "ids_cameralist");
  }
  void initGroupBox() override {
    if (withBox_) makeEmptyGroupBox();
  }
  // Gives the tests a count of the toggles, which shows a double toggle that isCollapse() alone
  // would hide.
  void hideStatusChanged() override { ++statusChanges; }

  int statusChanges = 0;

 private:
  bool withBar_;
  bool withBox_;
};

// Icons cannot be compared directly, so both are drawn at the same size and compared by pixels.
QImage iconImage(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
  return icon.pixmap(QSize(16, 16), mode).toImage();
}

// Presses and releases the left button over the middle of a widget.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// The plain capture panel with its controls in reach.
class OpenCapturePanel : public VxNCapturePanel {
 public:
  using VxNCapturePanel::VxNCapturePanel;
  using VxCapturePanel::previewList_;
  using VxCapturePanel::recordButton_;
  using VxCapturePanel::snapButton_;
  using VxCapturePanel::snapList_;
};

}  // namespace

// The panels here have no parent of their own. Each test declares its dock before the panel, so
// the panel is destroyed first.
class TestVxPanel : public QObject {
  Q_OBJECT

 private slots:
  // Override cursors form one stack for the whole application. Emptying it keeps a test that
  // failed halfway from spoiling the cursor checks of the next.
  void cleanup() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

  void aPanelIsBuiltExpandedInNormalMode() {
    QWidget dock;
    CountingPanel panel(&dock);
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/camera.png"));
    QCOMPARE(panel.title, g_ml->value("ids_cameralist"));
    QVERIFY(!panel.title.isEmpty());
    QVERIFY(!panel.isCollapse());
    QVERIFY(!panel.isBarMode());
    QVERIFY(panel.autoFillBackground());
    QCOMPARE(panel.navBar()->height(), 28);
    QCOMPARE(panel.navBar()->titleButton()->text(), panel.title);
    QVERIFY(!panel.navBar()->titleButton()->isEnabled());
    // Building the panel must not count as a toggle.
    QCOMPARE(panel.statusChanges, 0);
  }

  // Each part of the title bar takes a click: the disabled title button
  // (whose click only the bar's filter sees), the bar, the collapse button.
  void aTitleClickCollapsesOnce_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("title button") << "title";
    QTest::newRow("bar") << "bar";
    QTest::newRow("collapse button") << "collapse";
  }
  // One click can reach both the button and the bar's event filter. If both acted on it, the panel
  // would collapse and open again, so the number of toggles is checked along with the final state.
  void aTitleClickCollapsesOnce() {
    QFETCH(QString, part);
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    VxNavBar* bar = panel.navBar();
    QWidget* target = part == "title"  ? static_cast<QWidget*>(bar->titleButton())
                      : part == "bar" ? static_cast<QWidget*>(bar)
                                      : static_cast<QWidget*>(bar->collapseButton());
    QSignalSpy toggles(bar, &VxNavBar::switchHideStatus);

    click(target);
    QCOMPARE(toggles.count(), 1);
    QCOMPARE(panel.statusChanges, 1);
    QVERIFY(panel.isCollapse());
    QVERIFY(panel.groupBox()->isHidden());
    // The icon shows what the next click will do: a collapsed panel offers to expand.
    QCOMPARE(iconImage(bar->collapseButton()->icon()),
             iconImage(QIcon(":/images/expansion.png")));

    click(target);
    QCOMPARE(panel.statusChanges, 2);
    QVERIFY(!panel.isCollapse());
    QVERIFY(!panel.groupBox()->isHidden());
    QCOMPARE(iconImage(bar->collapseButton()->icon()),
             iconImage(QIcon(":/images/collapse.png")));
  }

  // A push button gives no click of its own for the right mouse button, so this toggle cannot come
  // from its clicked signal.
  void aRightClickOnTheCollapseButtonStillToggles() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    QTest::mouseClick(panel.navBar()->collapseButton(), Qt::RightButton);
    QCOMPARE(panel.statusChanges, 1);
  }

  // In bar mode the panel cannot be collapsed, neither through the title bar nor by calling
  // changePanelStatus() directly.
  void inBarModeClicksDoNothing() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    panel.reset(true);
    QVERIFY(panel.isBarMode());
    QVERIFY(panel.navBar()->collapseButton()->isHidden());
    QVERIFY(panel.navBar()->titleButton()->icon().isNull());
    // Bar mode halves the width limit; leaving it brings back 640, as the next test shows.
    QCOMPARE(panel.maximumWidth(), 320);
    click(panel.navBar()->titleButton());
    click(panel.navBar());
    panel.changePanelStatus();
    QCOMPARE(panel.statusChanges, 0);
    QVERIFY(!panel.isCollapse());
  }

  void barModeShowsTheBoxAndLeavingItRestoresTheCollapsedLook() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    // Collapses the panel before the mode changes, so there is a state to be remembered.
    panel.changePanelStatus();
    QVERIFY(panel.groupBox()->isHidden());

    panel.switchNavBar();  // into bar mode
    QVERIFY(panel.isBarMode());
    QVERIFY(!panel.groupBox()->isHidden());
    // The box is visible, yet the panel still counts as collapsed. Keeping that flag is what lets
    // the old look return after bar mode.
    QVERIFY(panel.isCollapse());

    panel.reset(false);
    QVERIFY(!panel.isBarMode());
    QVERIFY(panel.groupBox()->isHidden());
    QVERIFY(!panel.navBar()->collapseButton()->isHidden());
    QVERIFY(!panel.navBar()->titleButton()->icon().isNull());
    QCOMPARE(iconImage(panel.navBar()->collapseButton()->icon()),
             iconImage(QIcon(":/images/expansion.png")));
    QCOMPARE(panel.maximumWidth(), 640);

    // switchNavBar() flips the mode, while reset() sets the one it is given; both ways out must
    // hide the box again.
    panel.switchNavBar();
    panel.switchNavBar();  // a second switch goes back
    QVERIFY(!panel.isBarMode());
    QVERIFY(panel.groupBox()->isHidden());
  }

  // The panel is never shown here: collapsing depends on the stored state, not on what is visible.
  void changePanelStatusIsAToggle() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.changePanelStatus();
    panel.changePanelStatus();
    QVERIFY(!panel.isCollapse());
    QCOMPARE(panel.statusChanges, 2);
  }

  // setEnable() acts on the box and leaves the title bar alone. Otherwise a disabled panel could
  // no longer be opened or closed.
  void aDisabledPanelKeepsAWorkingTitleBar() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    panel.setEnable(false);
    QVERIFY(!panel.groupBox()->isEnabled());
    QVERIFY(panel.navBar()->isEnabled());
    click(panel.navBar()->titleButton());
    QVERIFY(panel.isCollapse());
    QCOMPARE(panel.statusChanges, 1);
    panel.setEnable(true);
    QVERIFY(panel.groupBox()->isEnabled());
  }

  void theIconLooksTheSameInADisabledPanel() {
    QWidget dock;
    CountingPanel panel(&dock);
    const QIcon icon = panel.initIcon(":/images/camera.png");
    // Two null images would compare equal, so the icon has to be shown to load before the modes
    // are compared.
    QVERIFY(!iconImage(icon).isNull());
    // QIcon normally makes a greyed picture for the disabled mode. Since the title button is
    // always disabled here, the icon has to bring its own copy for that mode.
    QCOMPARE(iconImage(icon, QIcon::Disabled), iconImage(icon));
  }

  void everyNamedIconLoads_data() {
    QTest::addColumn<QString>("path");
    for (const char* name :
         {"collapse.png", "expansion.png", "hide.png", "show.png", "evf.svg", "edf.svg",
          "camera.png", "res.png", "capture.png", "record_start.png", "record_stop.png",
          "exposure.png", "wb.png", "color.png", "mode.png", "histogram.png", "cooling.png",
          "cg.png", "flip.png", "speed.png", "light.png", "sample.png", "bitdepth.png",
          "dfc.png", "misc.png"})
      QTest::newRow(name) << QStringLiteral(":/images/") + QLatin1String(name);
  }
  void everyNamedIconLoads() {
    QFETCH(QString, path);
    // QImage really decodes the file, so a missing resource and a format that cannot be read both
    // end in a null image.
    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
  }

  // Navigation bar and box may both be null. The calls to changePanelStatus(), reset() and
  // setEnable() have to cope with that, and getting through them is part of the test.
  void aPanelWithoutBarOrBoxIsLaidOutWithoutThem() {
    QWidget dock;
    CountingPanel bare(&dock, false, false);
    QVERIFY(!bare.navBar());
    QVERIFY(!bare.groupBox());
    QCOMPARE(bare.layout()->count(), 0);
    bare.changePanelStatus();  // nothing to hide, still a toggle
    QVERIFY(bare.isCollapse());
    bare.reset(true);
    bare.setEnable(false);

    CountingPanel titleOnly(&dock, true, false);
    QCOMPARE(titleOnly.layout()->count(), 1);
  }

  // The pointing hand set over the bar goes back when the bar disappears
  // under the pointer, which gives no Leave.
  void theOverrideCursorGoesBackWhenTheBarIsHidden() {
    QWidget dock;
    CountingPanel panel(&dock);
    panel.show();
    QEvent enter(QEvent::Enter);
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QApplication::sendEvent(panel.navBar(), &enter);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QApplication::sendEvent(panel.navBar(), &enter);  // a second Enter stacks nothing
    panel.hide();
    // There were two Enter events but only one hide. If each Enter had pushed a cursor, one would
    // still be left here.
    QVERIFY(!QApplication::overrideCursor());
  }

  void theOverrideCursorGoesBackOnLeaveAndWithTheBar() {
    QWidget dock;
    {
      // The inner block destroys the panel while its cursor is set, after a normal Enter and Leave
      // have been checked.
      CountingPanel panel(&dock);
      panel.show();
      QEvent enter(QEvent::Enter);
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(panel.navBar(), &enter);
      QApplication::sendEvent(panel.navBar(), &leave);
      QVERIFY(!QApplication::overrideCursor());
      QApplication::sendEvent(panel.navBar(), &enter);
    }
    // The bar must take its cursor back when it is destroyed, because the application would
    // otherwise keep the hand with no bar left to remove it.
    QVERIFY(!QApplication::overrideCursor());
  }

};

// The capture-panel interface on the plain capture panel.
class TestVxCapturePanel : public QObject {
  Q_OBJECT

 private slots:
  // The dock is the parent of the panel and of its layout, so cleanup() deletes all three with one
  // delete. The window is shown and active before a test starts, because the presses are checked
  // on visible buttons.
  void init() {
    dock_ = new QWidget;
    dock_->resize(400, 300);
    panel_ = new OpenCapturePanel(dock_);
    auto* layout = new QVBoxLayout(dock_);
    layout->addWidget(panel_);
    dock_->show();
    QApplication::setActiveWindow(dock_);
    QVERIFY(QTest::qWaitForWindowActive(dock_));
  }
  void cleanup() { delete dock_; }

  void theButtonsStartDisabledAndTheListsEmpty() {
    QCOMPARE(panel_->iconPath, QStringLiteral(":/images/res.png"));
    QCOMPARE(panel_->title, g_ml->value("ids_capres"));
    QVERIFY(!snapButton()->isEnabled());
    QVERIFY(!recordButton()->isEnabled());
    QCOMPARE(snapButton()->text(), g_ml->value("ids_snap"));
    QCOMPARE(recordButton()->text(), g_ml->value("ids_reco"));
    QCOMPARE(snapButton()->height(), 48);
    QCOMPARE(previewList()->count(), 0);
    QCOMPARE(snapList()->count(), 0);
    QSignalSpy snaps(panel_, &VxCapturePanel::clickedBtnCapture);
    QSignalSpy records(panel_, &VxCapturePanel::clickedBtnRecord);
    // A disabled button is not even shown pressed: no click is on its way.
    panel_->pressSnap();
    panel_->pressRecord();
    QVERIFY(!snapButton()->isDown());
    QVERIFY(!recordButton()->isDown());
    QCOMPARE(snaps.count(), 0);
    QCOMPARE(records.count(), 0);
  }

  // The keys' presses click as a user would: the button shows itself
  // pressed for a moment first; a collapsed panel's buttons are pressed too.
  void aPressClicksTheEnabledButtons() {
    panel_->enableUI(0, true);
    panel_->enableUI(1, true);
    QSignalSpy snaps(panel_, &VxCapturePanel::clickedBtnCapture);
    QSignalSpy records(panel_, &VxCapturePanel::clickedBtnRecord);
    panel_->pressSnap();
    // The button is down at once but the click follows later through the event loop, which is why
    // the counts are waited for with QTRY_COMPARE.
    QVERIFY(snapButton()->isDown());
    QTRY_COMPARE(snaps.count(), 1);
    QCOMPARE(snaps.at(0).at(0).toBool(), false);
    // Changes the text to the stop label, but a press sends the same signal in both states; the
    // receiver has to know whether a recording runs.
    panel_->setRecordState(true);
    QCOMPARE(recordButton()->text(), g_ml->value("ids_stop"));
    panel_->pressRecord();
    QTRY_COMPARE(records.count(), 1);
    panel_->setRecordState(false);
    QCOMPARE(recordButton()->text(), g_ml->value("ids_reco"));
    panel_->changePanelStatus();
    QVERIFY(panel_->isCollapse());
    // The button is out of sight inside the collapsed box, but it is still enabled, and that alone
    // decides whether a press counts.
    QVERIFY(!snapButton()->isVisible());
    panel_->pressRecord();
    QTRY_COMPARE(records.count(), 2);
    panel_->pressSnap();
    QTRY_COMPARE(snaps.count(), 2);
  }

  void enableUIReachesOnlyItsGroup_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("changed");  // index into the four controls, -1: none
    QTest::newRow("0 snap button") << 0 << 0;
    QTest::newRow("1 record button") << 1 << 1;
    QTest::newRow("2 snap list") << 2 << 2;
    QTest::newRow("3 preview list") << 3 << 3;
    // Numbers without a control here must be accepted and ignored, including the negative one.
    for (int group : {4, 5, 6, 7, 8, 9, 11, 15, -1})
      QTest::newRow(qPrintable(QString::number(group))) << group << -1;
  }
  void enableUIReachesOnlyItsGroup() {
    QFETCH(int, group);
    QFETCH(int, changed);
    const QList<QWidget*> controls = {snapButton(), recordButton(), snapList(), previewList()};
    // Both buttons start disabled. Enabling all four first makes the one that enableUI() turns off
    // stand out.
    for (QWidget* control : controls) control->setEnabled(true);
    panel_->enableUI(group, false);
    // With -1 no index matches, so all four controls must still be enabled.
    for (int i = 0; i < controls.size(); ++i)
      QCOMPARE(controls.at(i)->isEnabled(), i != changed);
  }

  void listsReportTheirFirstEntryAndTheirClearing() {
    QSignalSpy previews(panel_, &VxCapturePanel::curPrevResIndexChanged);
    QSignalSpy snaps(panel_, &VxCapturePanel::curSnapResIndexChanged);
    // Two spies count separately and cannot tell which signal came first, so both signals also
    // write to one list.
    QList<QString> order;
    connect(panel_, &VxCapturePanel::curPrevResIndexChanged, this, [&] { order << "preview"; });
    connect(panel_, &VxCapturePanel::curSnapResIndexChanged, this, [&] { order << "snap"; });
    panel_->appendPreviewRes("2016 x 1342");
    panel_->appendPreviewRes("2016 x 1342");  // duplicates are kept
    panel_->appendSnapRes("6064 x 4040");
    QCOMPARE(previewList()->count(), 2);
    // An entry added by text alone carries -1 as its data, also when it repeats an earlier one.
    QCOMPARE(previewList()->itemData(1).toInt(), -1);
    // Only the first entry moves the current index, from -1 to 0. The second append changes
    // nothing that is selected and so sends nothing.
    QCOMPARE(previews.count(), 1);
    QCOMPARE(previews.at(0).at(0).toInt(), 0);
    QCOMPARE(snaps.at(0).at(0).toInt(), 0);

    panel_->setPreviewBoxIndex(1);
    QCOMPARE(previews.last().at(0).toInt(), 1);
    order.clear();
    panel_->clearComBox();
    // Clearing sets both indexes back to -1, the preview list first. Receivers must therefore
    // expect -1 as well as a valid index.
    QCOMPARE(order, (QList<QString>{"preview", "snap"}));
    QCOMPARE(previews.last().at(0).toInt(), -1);
    QCOMPARE(snaps.last().at(0).toInt(), -1);
  }

  // A capture panel without exposure, trigger or timed capture can be asked about them all the
  // same: the getters give false or 0, and the setters do nothing.
  void theInterfaceDefaultsAreNeutral() {
    QSignalSpy any(panel_, &VxCapturePanel::expPanelHideStatusChanged);
    QVERIFY(!panel_->isTriggerMode());
    QVERIFY(!panel_->isAutoExp());
    // The suffix matches the 64-bit result, since QCOMPARE does not convert between types.
    QCOMPARE(panel_->getTriggerTimeValue(), 0LL);
    QCOMPARE(panel_->getCapTime(), 0);
    QCOMPARE(panel_->getCapNum(), 0);
    QCOMPARE(panel_->getCapTotalTime(), 0);
    QCOMPARE(panel_->getLightCompTime(), 0);
    QCOMPARE(panel_->getExpTimeSliderPos(), 0);
    QCOMPARE(panel_->getExpGainSliderPos(), 0);
    panel_->setVideoModeOn(false);
    panel_->triggerDone();
    panel_->setFocusValue(1, 0, 10);
    panel_->setAutoExp(true);
    // Still false after setAutoExp(true): the plain panel does not keep the value.
    QVERIFY(!panel_->isAutoExp());
    panel_->changePanelStatus();  // collapsing the plain panel says nothing
    QCOMPARE(any.count(), 0);
  }

 private:
  // These read panel_ at each call, because init() puts a new panel there for every test.
  QPushButton* snapButton() const { return panel_->snapButton_; }
  QPushButton* recordButton() const { return panel_->recordButton_; }
  QComboBox* previewList() const { return panel_->previewList_; }
  QComboBox* snapList() const { return panel_->snapList_; }

  QWidget* dock_ = nullptr;
  OpenCapturePanel* panel_ = nullptr;
};

// The settings are isolated before the application exists, and the texts are loaded before any
// panel asks for a title. The results are joined with | and not ||, so the second class runs even
// when the first fails; 1 and 2 failures give 3, and only two zeros give 0.
int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  TestVxPanel panel;
  TestVxCapturePanel capture;
  return QTest::qExec(&panel, argc, argv) | QTest::qExec(&capture, argc, argv);
}
#include "test_vxpanel.moc"
