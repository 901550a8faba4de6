// The control dock: its panels and their order, the first-start collapsed
// states and their keys, the layout restored after it was disturbed,
// enabling, the histogram feed's switch, the status texts and the OEM
// capture panel.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include "camera/vxcamera.h"
#include "nelva_test.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxnavbar.h"
#include "panels/vxpanel.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtecpanel.h"
#include "shell/maploader.h"
#include "view_test_support.h"

namespace {

// Both names are given explicitly, so these tests reach the same store even while one of them has
// changed the application's own organisation name. QSettings cannot be copied; returning it by
// value relies on the guaranteed copy elision of C++17.
QSettings applicationSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"),
                   QStringLiteral("NELVA"));
}

// Removing a group name from QSettings removes each key below it as well, so one call brings back
// the state of a first start. The change is written out at the latest when `settings` is
// destroyed.
void forgetPanelStatus() {
  QSettings settings = applicationSettings();
  settings.remove(QStringLiteral("PanelStatus"));
}

// A camera that records how the dock switches its histogram feed.
class HistogramCamera : public VxCamera {
 public:
  struct Install {
    HistogramCallback callback;
    void* context;
  };
  // Switching on and switching off both land here. The number of entries tells how often the dock
  // called, and a null callback marks a switch-off.
  void installHistCb(HistogramCallback callback, void* context) override {
    installs << Install{callback, context};
  }
  QString fpsInfo() const override { return QStringLiteral("fps text"); }
  QList<Install> installs;
};

// A capture panel in trigger mode.
class TriggerModePanel : public VxCapturePanel {
 public:
  // Virtual calls made while this constructor runs already reach the overrides of this class, so
  // whatever initPanel() builds through initNavBar() or initGroupBox() stays empty.
  explicit TriggerModePanel(QWidget* dock) : VxCapturePanel(dock) { initPanel(); }
  void initNavBar() override {}
  void initGroupBox() override {}
  bool isTriggerMode() const override { return true; }
};

class LiveView : public VxView {
 public:
  eViewType type() const override { return eLiveView; }
  // Nothing is drawn: the status text test needs a view only for the type it reports.
  void present(void*, int, int) override {}
};

// className() comes from the meta object, so a panel class without Q_OBJECT would appear under the
// name of its closest base that has one.
QStringList classNames(const QList<VxPanel*>& panels) {
  QStringList names;
  for (VxPanel* panel : panels) names << QString::fromLatin1(panel->metaObject()->className());
  return names;
}

// Lists the widgets from top to bottom. Layout items without a widget, such as stretches, are
// skipped, so the result can be compared directly with allPanels. The dock must contain a scroll
// area with a laid-out widget, as neither pointer is checked.
QList<QWidget*> layoutOrder(VxCtrlPanel& dock) {
  QLayout* layout = dock.findChild<QScrollArea*>()->widget()->layout();
  QList<QWidget*> widgets;
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* widget = layout->itemAt(i)->widget()) widgets << widget;
  return widgets;
}

// Sixteen keys, as many as there are shown panels in a dock without the OEM panel. Their order
// here has no meaning, since the test looks each one up by name.
const QStringList kStatusKeys = {
    "PanelCamList", "PanelCapture", "PanelExposure", "PanelWb",       "PanelColor",
    "PanelChroma",  "PanelFrameSpeed", "PanelFlip",  "PanelPower",    "PanelSample",
    "PanelBitdepth", "PanelHist",   "PanelDfc",      "PanelMisc",     "PanelTec",
    "PanelGain"};

}  // namespace

// Qt Test runs the private slots in their order of declaration, with init() and cleanup() around
// each test and each data row. Tests that depend on the state after construction build their own
// dock; the table tests reuse shared_.
class TestVxCtrlPanel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The texts are loaded and the stored states removed before the first dock is built, so that
    // its construction meets the same conditions as that of the later ones.
    texts_.init("en", nelva::test::programFolder());
    forgetPanelStatus();
    shared_ = new VxCtrlPanel(nullptr);
  }
  void cleanupTestCase() { delete shared_; }
  void init() { forgetPanelStatus(); }
  // Runs even when a check has ended the test early. Without it the organisation name of the OEM
  // test would stay set, and each dock built afterwards would get the OEM capture panel.
  void cleanup() { QCoreApplication::setOrganizationName(QString()); }

  void theDockOwnsEveryPanelInLayoutOrder() {
    VxCtrlPanel dock(nullptr);
    // Twenty-three panels, including the variants of one setting that take turns, such as the two
    // exposure and the five white-balance panels.
    QCOMPARE(classNames(dock.allPanels),
             (QStringList{"VxCamListPanel", "VxNCapturePanel", "VxTriggerPanel", "VxNExpPanel",
                          "VxLLExpPanel", "VxTWBPanel", "VxAWBPanel", "VxRGBWBPanel",
                          "VxRGBWBPanel", "VxROIWBPanel", "VxColorPanel", "VxPowerPanel",
                          "VxFramePanel", "VxChromaPanel", "VxChromaPanel", "VxFlipPanel",
                          "VxSamplePanel", "VxBitdepthPanel", "VxHistPanel", "VxDfcPanel",
                          "VxGainPanel", "VxTecPanel", "VxMiscPanel"}));
    // Sixteen of the twenty-three: one variant is shown for each setting. The other seven
    // (trigger, second exposure, four white balance, one chroma) stay in the layout but hidden.
    QCOMPARE(classNames(dock.shownPanels),
             (QStringList{"VxCamListPanel", "VxNCapturePanel", "VxNExpPanel", "VxTWBPanel",
                          "VxColorPanel", "VxPowerPanel", "VxFramePanel", "VxChromaPanel",
                          "VxFlipPanel", "VxSamplePanel", "VxBitdepthPanel", "VxHistPanel",
                          "VxDfcPanel", "VxGainPanel", "VxTecPanel", "VxMiscPanel"}));
    // A list of VxPanel pointers does not convert to a list of QWidget pointers, so a new one is
    // built from the iterators.
    QCOMPARE(layoutOrder(dock), QList<QWidget*>(dock.allPanels.begin(), dock.allPanels.end()));
    QVERIFY(!dock.oemCapturePanel);
    // QCOMPARE wants the same type on both sides, hence the cast to the base class.
    QCOMPARE(dock.capturePanel, static_cast<VxCapturePanel*>(dock.nCapturePanel));
    QVERIFY(!dock.camera);
    QCOMPARE(dock.expTimeStep, 1LL);
    QCOMPARE(dock.maximumWidth(), 640);
    // At least 320, and as wide as the widest shown panel with the
    // vertical scroll bar: no panel is cut at the right edge.
    auto* area = dock.findChild<QScrollArea*>();
    QVERIFY(area->minimumWidth() >= 320);
    QVERIFY(area->minimumWidth() >= area->widget()->minimumSizeHint().width() +
                                        area->verticalScrollBar()->sizeHint().width());
  }

  void aFirstStartShowsOnlyTheListAndTheCapturePanelExpanded() {
    VxCtrlPanel dock(nullptr);
    for (VxPanel* panel : dock.allPanels) {
      const bool hiddenAlternative = !dock.shownPanels.contains(panel);
      const bool expanded = panel == dock.camListPanel || panel == dock.capturePanel;
      // Three cases: a hidden alternative is not collapsed, the camera list and the current
      // capture panel are not collapsed either, and the remaining shown panels are. For the
      // histogram panel both flags are false, so isCollapse() must be true.
      QVERIFY2(panel->isCollapse() == (!expanded && !hiddenAlternative),
               panel->metaObject()->className());
      // isHidden() and not isVisible(): the dock itself was never shown, so isVisible() would be
      // false for each panel, while isHidden() reports only an explicit hide.
      QCOMPARE(panel->isHidden(), hiddenAlternative);
    }
    dock.loadPanelsStatus();  // the defaults of the empty settings file
    for (VxPanel* panel : dock.shownPanels)
      QCOMPARE(panel->isCollapse(), panel != dock.camListPanel && panel != dock.capturePanel);
  }

  void theCollapsedStatesAreStoredUnderTheirKeys() {
    VxCtrlPanel dock(nullptr);
    dock.savePanelsStatus();
    QSettings settings = applicationSettings();
    settings.beginGroup("PanelStatus");
    // The count guards against extra keys, and the loop checks the values: 1 means collapsed, 0
    // expanded. A missing key would read as 0, which only the two expanded panels expect.
    QCOMPARE(settings.childKeys().size(), kStatusKeys.size());
    for (const QString& key : kStatusKeys)
      QCOMPARE(settings.value(key).toLongLong(),
               (key == "PanelCamList" || key == "PanelCapture") ? 0LL : 1LL);
    settings.endGroup();

    // changePanelStatus() toggles, so the results noted here hold only because the histogram panel
    // starts collapsed and the camera list expanded.
    dock.histPanel->changePanelStatus();  // expanded
    dock.camListPanel->changePanelStatus();  // collapsed
    dock.savePanelsStatus();
    // This object was opened before the second save; sync() makes sure that it sees what was
    // stored since then.
    settings.sync();
    QCOMPARE(settings.value("PanelStatus/PanelHist").toLongLong(), 0LL);
    QCOMPARE(settings.value("PanelStatus/PanelCamList").toLongLong(), 1LL);
  }

  void storedStatesApplyAtTheNextLoad() {
    {
      // The inner scope ends before the dock is built, so the values are written out by the time
      // loadPanelsStatus() reads them.
      QSettings settings = applicationSettings();
      settings.setValue("PanelStatus/PanelHist", 0);
      settings.setValue("PanelStatus/PanelCapture", 1);
      settings.setValue("PanelStatus/PanelFlip", 7);  // clamped to 1
      settings.setValue("PanelStatus/PanelDfc", -3);  // clamped to 0
    }
    VxCtrlPanel dock(nullptr);
    QVERIFY(dock.histPanel->isCollapse());  // construction reads nothing
    dock.loadPanelsStatus();
    QVERIFY(!dock.histPanel->isCollapse());
    QVERIFY(dock.capturePanel->isCollapse());
    QVERIFY(dock.flipPanel->isCollapse());
    QVERIFY(!dock.dfcPanel->isCollapse());
    // Nothing was stored for the camera list, so it keeps its default, expanded.
    QVERIFY(!dock.camListPanel->isCollapse());
    // Loading ends with the panels enabled.
    QVERIFY(dock.colorPanel->groupBox()->isEnabledTo(dock.colorPanel));
    // isEnabledTo(panel) looks at the group box and the widgets between it and the panel, but not
    // at the panel itself or the dock. It therefore tells what was set on the group box, whatever
    // the state further up.
    QVERIFY(dock.histPanel->groupBox()->isEnabledTo(dock.histPanel));
  }

  void reLayoutPanelsRestoresTheOrderAndShowsTheShownPanels() {
    VxCtrlPanel dock(nullptr);
    QLayout* layout = dock.findChild<QScrollArea*>()->widget()->layout();
    // insertWidget() belongs to the box layout and not to QLayout, hence the cast, which is
    // checked before it is used.
    auto* column = qobject_cast<QVBoxLayout*>(layout);
    QVERIFY(column);
    // Disturbed as the side bar does: panels taken out, others moved.
    column->removeWidget(dock.histPanel);
    // removeWidget() takes a widget out of the layout only; it stays a child of its parent.
    // reLayoutPanels() therefore has to put the histogram panel back as well as move the others.
    column->removeWidget(dock.camListPanel);
    column->insertWidget(5, dock.camListPanel);
    column->insertWidget(column->count(), dock.miscPanel);
    dock.colorPanel->hide();
    dock.histPanel->hide();

    dock.reLayoutPanels();
    QCOMPARE(layoutOrder(dock), QList<QWidget*>(dock.allPanels.begin(), dock.allPanels.end()));
    // Visibility is restored along with the order: the colour and histogram panels, hidden above,
    // must be showing again, while the alternatives stay hidden.
    for (VxPanel* panel : dock.allPanels)
      QCOMPARE(panel->isHidden(), !dock.shownPanels.contains(panel));
  }

  // Without a camera the capture and dark-field panels read as disabled,
  // as every setting panel does; with one, the dark-field panel follows the
  // trigger mode and the snap button stays enabled on any tab.
  void disablingLeavesTheDarkFieldPanelToTheTriggerMode() {
    VxCtrlPanel dock(nullptr);
    QGroupBox* dark = dock.dfcPanel->groupBox();
    QGroupBox* capture = dock.capturePanel->groupBox();
    auto* snap = dock.capturePanel->findChild<QPushButton*>(QStringLiteral("snap"));
    QVERIFY(snap);
    QVERIFY(!dark->isEnabledTo(dock.dfcPanel));  // after construction's disabling
    QVERIFY(!capture->isEnabledTo(dock.capturePanel));
    QVERIFY(!dock.colorPanel->groupBox()->isEnabledTo(dock.colorPanel));
    QVERIFY(!dock.tecPanel->groupBox()->isEnabledTo(dock.tecPanel));
    QVERIFY(dock.camListPanel->groupBox()->isEnabledTo(dock.camListPanel));
    // Asking for enabled panels is not enough: with no camera, the dark-field and capture panels
    // remain disabled.
    dock.enablePanels(true);
    QVERIFY(!dark->isEnabledTo(dock.dfcPanel));
    QVERIFY(!capture->isEnabledTo(dock.capturePanel));

    HistogramCamera camera;
    dock.camera = &camera;
    // With a camera, `false` still disables the colour panel but neither the capture panel nor,
    // outside trigger mode, the dark-field panel.
    dock.enablePanels(false);  // a still tab current
    QVERIFY(dark->isEnabledTo(dock.dfcPanel));
    QVERIFY(capture->isEnabledTo(dock.capturePanel));
    QVERIFY(snap->isEnabledTo(dock.capturePanel));
    QVERIFY(!dock.colorPanel->groupBox()->isEnabledTo(dock.colorPanel));
    // A child of the dock that lives on the stack. Being declared after the dock it is destroyed
    // first and leaves the dock's list of children, so it is not deleted twice.
    TriggerModePanel trigger(&dock);
    VxCapturePanel* plain = dock.capturePanel;
    dock.capturePanel = &trigger;
    dock.enablePanels(true);
    QVERIFY(!dark->isEnabledTo(dock.dfcPanel));
    QVERIFY(dock.colorPanel->groupBox()->isEnabledTo(dock.colorPanel));
    dock.enablePanels(false);
    QVERIFY(!dark->isEnabledTo(dock.dfcPanel));
    // The plain panel goes back while `trigger` still exists, so the dock is not left pointing at
    // a dead object. With trigger mode gone, the next enablePanels(false) enables the dark-field
    // panel again.
    dock.capturePanel = plain;
    dock.enablePanels(false);
    QVERIFY(dark->isEnabledTo(dock.dfcPanel));
    // The camera was declared after the dock and dies before it, so the pointer is cleared first.
    dock.camera = nullptr;
  }

  // The snap list follows the open camera's still list.
  void theSnapListNeedsACameraWhoseStillsMatchItsPreview() {
    VxCtrlPanel dock(nullptr);
    // The snap list is the second combo box of the group. value(1) yields a null pointer if there
    // are fewer, which the next check reports, where at(1) would assert.
    auto* snapList = dock.nCapturePanel->groupBox()->findChildren<QComboBox*>().value(1);
    QVERIFY(snapList);
    dock.enablePanels(true);
    QVERIFY(!snapList->isEnabledTo(dock.nCapturePanel));
    HistogramCamera camera;
    dock.camera = &camera;
    dock.enablePanels(true);
    // An attached camera alone is not enough; the list stays disabled until stillMatchesPreview is
    // set and enablePanels() runs again.
    QVERIFY(!snapList->isEnabledTo(dock.nCapturePanel));
    camera.stillMatchesPreview = true;
    dock.enablePanels(true);
    QVERIFY(snapList->isEnabledTo(dock.nCapturePanel));
    dock.camera = nullptr;
  }

  // The eight rows cover each combination of the three flags. The feed is on when the panel is
  // expanded, hidden or not, and otherwise only when it is in bar mode and not hidden.
  void theHistogramFlowsOnlyWhileThePanelCanBeSeen_data() {
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<bool>("barMode");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("installed");
    QTest::newRow("expanded") << false << false << false << true;
    QTest::newRow("expanded, hidden") << false << false << true << true;
    QTest::newRow("expanded, bar mode") << false << true << false << true;
    QTest::newRow("expanded, bar mode, hidden") << false << true << true << true;
    QTest::newRow("collapsed") << true << false << false << false;
    QTest::newRow("collapsed, hidden") << true << false << true << false;
    QTest::newRow("collapsed, bar mode, shown") << true << true << false << true;
    QTest::newRow("collapsed, bar mode, hidden") << true << true << true << false;
  }
  void theHistogramFlowsOnlyWhileThePanelCanBeSeen() {
    QFETCH(bool, collapsed);
    QFETCH(bool, barMode);
    QFETCH(bool, hidden);
    QFETCH(bool, installed);
    VxCtrlPanel& dock = *shared_;  // the states are set for each row
    HistogramCamera camera;
    VxHistPanel* panel = dock.histPanel;
    // The shared dock keeps the state of the previous row, and changePanelStatus() toggles, so it
    // is called only when the state differs.
    if (panel->isCollapse() != collapsed) panel->changePanelStatus();
    panel->reset(barMode);
    // Set last, so the value of the row holds whatever the two calls before it did.
    panel->setHidden(hidden);

    // Called by name through the meta object. invokeMethod() returns false when no slot has this
    // name and these argument types, hence the check around it.
    QVERIFY(QMetaObject::invokeMethod(&dock, "onHistPanelHideStatusChanged", Q_ARG(int, 9)));
    QVERIFY(camera.installs.isEmpty());  // no camera open: nothing
    dock.camera = &camera;
    QVERIFY(QMetaObject::invokeMethod(&dock, "onHistPanelHideStatusChanged", Q_ARG(int, 1)));
    QVERIFY(camera.installs.isEmpty());  // another panel's code
    QVERIFY(QMetaObject::invokeMethod(&dock, "onHistPanelHideStatusChanged", Q_ARG(int, 9)));
    // Detached before the records are checked: a failing check leaves the test at once, and the
    // shared dock would keep a pointer to a camera that no longer exists.
    dock.camera = nullptr;
    QCOMPARE(camera.installs.size(), 1);
    if (installed) {
      // The dock passes itself as the context, which gives the callback the object it works for.
      QVERIFY(camera.installs.at(0).callback == &VxCtrlPanel::histogramCallback);
      QCOMPARE(camera.installs.at(0).context, static_cast<void*>(&dock));
    } else {
      QVERIFY(!camera.installs.at(0).callback);
      QVERIFY(!camera.installs.at(0).context);
    }
    // Bar mode and hiding are undone, since the shared dock also serves later tests.
    panel->reset(false);
    panel->show();
  }

  void theStatusTextsFollowTheLiveView() {
    nelva::test::FakeAppContext context;
    VxCtrlPanel dock(nullptr);
    HistogramCamera camera;
    // The five signals write into one list, so their sequence is checked and not just their
    // number. The first adds the text it carries, which shows that it came from the camera's
    // fpsInfo().
    QStringList order;
    connect(&dock, &VxCtrlPanel::notifyFpsInfo, this, [&](QString text) { order << text; });
    connect(&dock, &VxCtrlPanel::notifyTempInfo, this, [&] { order << "temp"; });
    connect(&dock, &VxCtrlPanel::notifyRecordInfo, this, [&] { order << "record"; });
    connect(&dock, &VxCtrlPanel::notifyAutoCapInfo, this, [&] { order << "autocap"; });
    connect(&dock, &VxCtrlPanel::notifyProfileInfo, this, [&] { order << "profile"; });
    // A failed QVERIFY inside the lambda returns from the lambda only; the failure is recorded all
    // the same.
    auto showInfo = [&] {
      QVERIFY(QMetaObject::invokeMethod(&dock, "onShowVideoInfo"));
    };

    LiveView live;
    nelva::test::TestView still;
    context.view = &live;
    showInfo();  // no camera
    QVERIFY(order.isEmpty());
    dock.camera = &camera;
    showInfo();
    QCOMPARE(order, (QStringList{"fps text", "temp", "record", "autocap", "profile"}));
    order.clear();
    context.view = &still;
    // Neither a still view nor the absence of a view lets a text through, although the camera is
    // attached.
    showInfo();
    context.view = nullptr;
    showInfo();
    QVERIFY(order.isEmpty());
    context.view = &live;
    showInfo();
    QCOMPARE(order.size(), 5);
    dock.camera = nullptr;
  }

  void closingTheLiveViewEmptiesTheResolutionLists() {
    VxCtrlPanel dock(nullptr);
    dock.capturePanel->appendPreviewRes("640 x 480");
    dock.capturePanel->appendSnapRes("640 x 480");
    // Closing a still view leaves the lists alone. The two counts are added up, so it does not
    // matter which box holds which entry: one each gives 2.
    dock.closeView(eStillView);
    const QList<QComboBox*> lists = dock.nCapturePanel->groupBox()->findChildren<QComboBox*>();
    QCOMPARE(lists.at(0)->count() + lists.at(1)->count(), 2);
    dock.closeView(eLiveView);
    QCOMPARE(lists.at(0)->count() + lists.at(1)->count(), 0);
  }

  // Only the exact name counts: a shorter one, a longer one and one in another case get no panel.
  void theOemCapturePanelBelongsToOneOrganisation_data() {
    QTest::addColumn<QByteArray>("org");
    QTest::addColumn<bool>("made");
    QTest::newRow("Morla") << QByteArray("Morla") << true;
    QTest::newRow("Halvorn") << QByteArray("Halvorn") << false;
    QTest::newRow("a prefix") << QByteArray("Morl") << false;
    QTest::newRow("longer") << QByteArray("Morla2") << false;
    QTest::newRow("other case") << QByteArray("morla") << false;
    QTest::newRow("empty") << QByteArray("") << false;
  }
  void theOemCapturePanelBelongsToOneOrganisation() {
    QFETCH(QByteArray, org);
    QFETCH(bool, made);
    VxCtrlPanel& dock = *shared_;
    VxCapturePanel* panel = dock.makeCaptureOem(org.constData());
    QCOMPARE(panel != nullptr, made);
    if (panel) {
      QCOMPARE(panel->metaObject()->className(), "VxOemCapturePanel_MORLA");
      // The panel made for the test is deleted here, so shared_ does not gather one for each
      // matching row.
      delete panel;
    }
    QVERIFY(!dock.makeCaptureOem(nullptr));
  }

  void theOrganisationMorlaGetsItsCapturePanel() {
    // The name has to be set before the dock is built, because the capture panel is chosen during
    // construction. cleanup() takes it back.
    QCoreApplication::setOrganizationName("Morla");
    VxCtrlPanel dock(nullptr);
    QVERIFY(dock.oemCapturePanel);
    QCOMPARE(dock.capturePanel, dock.oemCapturePanel);
    QVERIFY(dock.nCapturePanel->isHidden());
    // In the layout the OEM panel follows the camera list, the plain capture panel and the trigger
    // panel, which makes 24 panels in place of 23. Among the shown ones it takes the plain capture
    // panel's place at index 1.
    QCOMPARE(dock.allPanels.indexOf(dock.oemCapturePanel), 3);
    QCOMPARE(dock.allPanels.size(), 24);
    QCOMPARE(dock.shownPanels.at(1), static_cast<VxPanel*>(dock.oemCapturePanel));
    QVERIFY(!dock.oemCapturePanel->isCollapse());
  }

  void aPictureOfTheDock() {
    VxCtrlPanel dock(nullptr);
    dock.resize(340, 760);
    dock.show();
    // The picture is taken only once the window system has exposed the dock.
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QVERIFY(nelva::test::saveTestShot(dock, "dock"));
  }

 private:
  MapLoader texts_;
  VxCtrlPanel* shared_ = nullptr;  // for the tables, whose rows set what they read
};

NELVA_TEST_MAIN(TestVxCtrlPanel)
#include "test_vxctrlpanel.moc"
