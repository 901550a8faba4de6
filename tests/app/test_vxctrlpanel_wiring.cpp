// The control dock fitted to an open camera, in the main window over the
// in-process camera library, with a camera double that logs which of its
// slots run: the wiring (each signal runs exactly its slots, in order, and
// nothing after the wiring is removed), the panels chosen for each camera,
// the values loaded into the panels, and the dock's width.
#include <QComboBox>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtecpanel.h"
#include "panels/vxtriggerpanel.h"
#include "panels/vxwbpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxdockbar.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;

namespace {

// A camera of any kind that logs the name of each of its slots the dock
// wires, as it runs.
class WiredCamera : public VxCamera {
 public:
  // The dock picks its panels by this number: the rows of thePanelsOfEachCamera use 1 for a USB
  // camera, 2 for a network camera and 3 for a video device.
  int kind = 1;
  bool whiteBalance = true;
  // Names are appended in the order the slots run, so comparing the whole list checks the order
  // and the number of calls as well as the names.
  QStringList log;
  // Stays -1 until the preview slot runs, so a test can tell "never asked" from a request for
  // index 0.
  int previewIndexAsked = -1;

  int camType() const override { return kind; }
  bool isWBSupp() const override { return whiteBalance; }

// The dock connects to the slots of VxCamera, and virtual dispatch brings each call to these
// overrides. The macro turns the slot's name into the log entry, so the entry cannot drift from
// the function, and override makes the build fail if a signature in the base class changes. The
// overrides do nothing but log, so no base behaviour runs when they are called.
#define LOGGED(name, params) \
  void name params override { log << QStringLiteral(#name); }
  // Written out instead of using LOGGED because the index is kept too.
  // aLoadedValueReachesTheCamera reads it to see which resolution was asked for.
  void onCurPreviewResIndexChanged(int index) override {
    log << QStringLiteral("onCurPreviewResIndexChanged");
    previewIndexAsked = index;
  }
  LOGGED(onCurSnapResIndexChanged, (int))
  LOGGED(onRecordVideoClicked, (bool))
  LOGGED(onCaptureImageClicked, (bool))
  LOGGED(onSliderPressed, ())
  LOGGED(onSliderReleased, ())
  LOGGED(onAutoExpStateChanged, (int))
  LOGGED(onPanelHideStatusChanged, (int))
  LOGGED(onExpTgtValueChanged, (int))
  LOGGED(onExpGainValueChanged, (int))
  LOGGED(onCaptureModeChanged, (bool))
  LOGGED(onTriggerTimeChanged, (qulonglong))
  LOGGED(onTriggerSourceChanged, (int))
  LOGGED(onTriggerNumberChanged, (int))
  LOGGED(onFocusValueChanged, (int))
  LOGGED(onLightValueChanged, (int))
  LOGGED(onLowLightCompStateChanged, (int))
  LOGGED(onExpDftClicked, (bool))
  LOGGED(onAWBStateChanged, (int))
  LOGGED(onWBClicked, (bool))
  LOGGED(onWBDftClicked, (bool))
  LOGGED(onWBTempValueChanged, (int))
  LOGGED(onWBTintValueChanged, (int))
  LOGGED(onWBRValueChanged, (int))
  LOGGED(onWBGValueChanged, (int))
  LOGGED(onWBBValueChanged, (int))
  LOGGED(onWBMode, (int))
  LOGGED(onColorDftClicked, (bool))
  LOGGED(onHueValueChanged, (int))
  LOGGED(onSatValueChanged, (int))
  LOGGED(onBriValueChanged, (int))
  LOGGED(onContrastValueChanged, (int))
  LOGGED(onGammaValueChanged, (int))
  LOGGED(onLightFrequencyClicked, (int, bool))
  LOGGED(onFrameSpeedLevelChanged, (int))
  LOGGED(onColorModeClicked, (int, bool))
  LOGGED(onSubsampleClicked, (int, bool))
  LOGGED(onBitdepthClicked, (int, bool))
  LOGGED(onHFlipClicked, (bool))
  LOGGED(onVFlipClicked, (bool))
  LOGGED(onLevelChanged, (ushort*, ushort*))
  LOGGED(onCurHistChanneltIndexChanged, (int))
  LOGGED(onHistDftClicked, (bool))
  LOGGED(onHistAutoClicked, (bool))
  LOGGED(onSharpnessValueChanged, (int))
  LOGGED(onDenoiseValueChanged, (int))
  LOGGED(onMiscDftClicked, ())
  LOGGED(onTecStatusChanged, (bool, int))
  LOGGED(onTecTempChanged, (int))
  LOGGED(onFanSpeedLevelChanged, (int))
  LOGGED(onGainClicked, (int, bool))
  LOGGED(onEventTrigger, (eTriggerType))
#undef LOGGED
};

// The parameters of a colour camera-library camera without trigger,
// sampling, cooling or conversion gain, exposure 100 µs to 1 s.
CameraParam colourCamera() {
  CameraParam p;
  // Every slot starts as unsupported, so a slot that is not named below is off without having to
  // be listed. A data row can then offer or withdraw single slots from a known base.
  for (int slot = 0; slot < eParamCount; ++slot) p[slot].supported = false;
  for (eCamParam slot :
       {eParamPreviewRes, eParamAutoExpo, eParamAutoExpoTarget, eParamExpoTime, eParamUnnamed6,
        eParamExpoGain, eParamWbTemp, eParamWbTint, eParamSharpness, eParamDenoise,
        eParamSaturation, eParamGamma, eParamContrast, eParamHue, eParamBrightness,
        eParamPowerFrequency, eParamBitDepth, eParamFrameSpeed, eParamHFlip, eParamVFlip,
        eParamChrome, eParamTriggerNumber})
    p[slot].supported = true;
  // The entries are value, minimum, maximum and supported. Value 2 is an index into the resolution
  // list that init() sets, so the preview starts at 2016 x 1342. These assignments replace the
  // whole entry, including the supported flag set by the loop above.
  p[eParamPreviewRes] = {2, 0, 2, true};
  // Marked unsupported, yet its value still counts: whatThePanelsShow expects the snap list to
  // stand at index 1, 3024 x 2012.
  p[eParamSnapRes] = {1, 0, 2, false};
  p[eParamExpoTime] = {10000, 100, 1000000, true};
  p[eParamExpoGain] = {100, 100, 1600, true};
  p[eParamAutoExpoTarget] = {120, 16, 220, true};
  return p;
}

// One connection of the wiring: the signal it leaves (a key), how to emit
// it, the camera slot it reaches (empty: a slot of the dock or the main
// window) and how to remove it by its signal and slot.
struct Wire {
  // The key has the form Class::signal. Rows that share a key are one signal with several
  // receivers, while signals of the same name in different classes, such as sliderPressed of the
  // capture and the exposure panel, keep separate keys.
  QString signal;
  std::function<void()> emitSignal;
  QString cameraSlot;
  // Returns what QObject::disconnect returns: true if there was such a connection to remove, false
  // if there was none. The tests use it both to take a connection away and to ask whether it is
  // there.
  std::function<bool()> remove;
};

}  // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so every
// run has its own window, dock and camera. Changes a test makes to the camera's parameters
// therefore never reach the next row. The tests read and set members of the dock directly, and
// most of them must set dock->camera themselves, as init() leaves the dock without one.
class VxCtrlPanelWiringTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Cleared before the window is built, so that nothing an earlier run stored is there when the
    // window and its dock are constructed.
    applicationSettings().clear();
    // The library is made before the window and released after it in cleanup(), so it exists for
    // the window's whole life, destruction included.
    lib = std::make_unique<FakeCameraLibrary>();
    g_zoomcnt = 13;
    window = std::make_unique<MainWindow>(nullptr);
    // Loads the English texts. whatThePanelsShow looks for the button by its label "Record", so
    // the language has to be fixed here.
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
    // Borrowed from the window, which the pointer must not outlive: after window.reset() it
    // dangles until the next init().
    dock = window->ctrlPanel;
    camera = std::make_unique<WiredCamera>();
    camera->currentParams = colourCamera();
    // Defaults equal to the current values mean that returning to defaults asks for no new value,
    // as long as a test leaves both sets alone.
    camera->defaultParams = camera->currentParams;
    camera->resList = {{6064, 4040}, {3024, 2012}, {2016, 1342}};
  }
  // The order matters. The connections and the dock's pointer go first, while the camera still
  // exists; then the camera is freed, then the window with the dock, and the library last. Freeing
  // the camera earlier would leave the dock holding a pointer to a dead object while the window is
  // torn down.
  void cleanup() {
    dock->disConnectSignals();
    dock->camera = nullptr;
    camera.reset();
    window.reset();
    lib.reset();
  }

  // --- The wiring ---------------------------------------------------------------------------

  void eachSignalRunsExactlyItsSlots() {
    // reConfigPanels() is not called here, so the signals are tested on the panels the dock holds
    // from its construction. That also keeps values loaded into the panels out of the log.
    dock->camera = camera.get();
    QVERIFY(dock->connectSignals());
    // Twice: the first wiring is replaced, not doubled.
    QVERIFY(dock->connectSignals());
    // The table reads the dock's current panel pointers, so it has to be built while the dock
    // still holds the panels that it wired.
    const QList<Wire> table = wiring();
    QCOMPARE(table.size(), 88);
    QCOMPARE(dock->wiring_.size(), 88);
    // The spy has to be in place before the loop, since it counts only emissions that come after
    // its construction.
    QSignalSpy options(dock, &VxCtrlPanel::openTriggerOptionDlg);
    // The exposure-time buttons open the dock's dialog: closed unanswered.
    nelva::test::ModalAnswers answers;
    // The gain slider stands at the camera's default, as after a
    // configuration, so the dock's defaults move nothing of the camera.
    dock->expPanel->setGainValue(static_cast<int>(camera->defaultParams[eParamExpoGain].val),
                                 static_cast<int>(camera->defaultParams[eParamExpoGain].min),
                                 static_cast<int>(camera->defaultParams[eParamExpoGain].max));
    QStringList emitted;
    for (const Wire& wire : table) {
      // A signal with two receivers has two rows but must be emitted once. For
      // VxCapturePanel::aexpStateChanged the first row emits it and runs both receivers, and the
      // second row is skipped here.
      if (emitted.contains(wire.signal)) continue;
      emitted << wire.signal;
      QStringList expected;
      // Collects the camera slots of all rows with this key, in table order. Rows that end at the
      // dock or the main window add nothing, so for VxCapturePanel::captureModeChanged, wired to
      // both, the list is just onCaptureModeChanged. For a signal that goes to the dock alone the
      // list is empty, and the check then also proves that the dock's slot did not run one of the
      // logged camera slots.
      for (const Wire& other : table)
        if (other.signal == wire.signal && !other.cameraSlot.isEmpty())
          expected << other.cameraSlot;
      // Cleared just before the emission, so the log holds what this one signal caused and nothing
      // from the signals before it.
      camera->log.clear();
      wire.emitSignal();
      QVERIFY2(camera->log == expected,
               qPrintable(wire.signal + QStringLiteral(": ") + camera->log.join(' ')));
    }
    // Six of the 88 rows repeat a signal: captureModeChanged, aexpStateChanged, stateAEChanged,
    // clickedExpDft, clickedHFlip and clickedVFlip each reach both the camera and the dock. 88 - 6
    // = 82.
    QCOMPARE(emitted.size(), 82);
    QCOMPARE(options.size(), 1);  // the option button is passed on as the dock's own signal
  }

  // Every connection of the table exists exactly once, and the kept handles
  // are the table's rows in order: the order slots of one signal run in
  // (the dock before the camera for the capture mode, after it for the
  // others).
  void theHandlesAreTheTableInOrder() {
    dock->camera = camera.get();
    QVERIFY(dock->connectSignals());
    QList<Wire> table = wiring();
    for (const Wire& wire : table) {
      QVERIFY2(wire.remove(), qPrintable(wire.signal + QStringLiteral(" not wired")));
      QVERIFY2(!wire.remove(), qPrintable(wire.signal + QStringLiteral(" wired twice")));
    }
    // The loop above took the connections away, so the dock is wired afresh to get live handles
    // for the comparison by position.
    QVERIFY(dock->connectSignals());
    QCOMPARE(dock->wiring_.size(), 88);
    // Removing handle i must make row i's own connection disappear. If handle i belonged to
    // another row, row i would still be connected, its remove() would return true and the check
    // would fail. Qt runs the slots of a signal in the order they were connected, so a matching
    // order of handles means a matching order of calls.
    for (int i = 0; i < table.size(); ++i) {
      QVERIFY2(QObject::disconnect(dock->wiring_.at(i)), qPrintable(QString::number(i)));
      QVERIFY2(!table.at(i).remove(), qPrintable(QStringLiteral("row %1 (%2) is not handle %1")
                                                     .arg(i)
                                                     .arg(table.at(i).signal)));
    }
  }

  void nothingRunsOnceTheWiringIsRemoved() {
    dock->camera = camera.get();
    QVERIFY(dock->connectSignals());
    dock->disConnectSignals();
    QVERIFY(dock->wiring_.isEmpty());
    QSignalSpy options(dock, &VxCtrlPanel::openTriggerOptionDlg);
    // Emits for all 88 rows without skipping repeated signals. The log is compared once after the
    // loop, so a single slot still connected to any of them shows up there.
    for (const Wire& wire : wiring()) {
      wire.emitSignal();
      QVERIFY2(!wire.remove(), qPrintable(wire.signal));
    }
    QCOMPARE(camera->log, QStringList());
    QCOMPARE(options.size(), 0);
  }

  // A wiring that cannot be made is no silent gap: nothing is wired.
  void noCameraNoWiring() {
    // init() built a new window and no camera has been given to its dock, so connectSignals() has
    // to report failure and keep no handles.
    QVERIFY(!dock->connectSignals());
    QVERIFY(dock->wiring_.isEmpty());
  }

  // Closing the camera removes the wiring before the camera goes.
  void closingRemovesTheWiring() {
    // A camera of its own on the heap instead of the fixture's: closeDevice() gets rid of the
    // camera it closes, and the unique_ptr would free the fixture's a second time. The table from
    // wiring() is bound to the fixture's camera, so this test emits a panel signal directly.
    auto* owned = new WiredCamera;
    owned->currentParams = colourCamera();
    owned->setParent(dock);
    dock->camera = owned;
    QVERIFY(dock->reConfigPanels());
    QCOMPARE(dock->wiring_.size(), 88);
    // QPointer turns null when the object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<WiredCamera> watched(owned);
    dock->closeDevice();
    QVERIFY(dock->wiring_.isEmpty());
    QVERIFY(!dock->camera);
    // The camera must still exist here, right after closeDevice(), because the log is read after
    // the emission below. Its deletion is expected only once events are processed, which
    // QTRY_VERIFY does while it waits. The log is cleared because configuring and closing may have
    // filled it.
    owned->log.clear();
    emit dock->colorPanel->valueHueChanged(3);
    QCOMPARE(owned->log, QStringList());
    QTRY_VERIFY(watched.isNull());
  }

  // --- Panels per camera ---------------------------------------------------------------------

  void thePanelsOfEachCamera_data() {
    // Each row starts from colourCamera(): the offered slots are switched on, then the withdrawn
    // ones off. The remaining columns are the panels expected for that mix of camera kind, slots
    // and network flags.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("offered");  // slots offered beyond the colour camera's
    QTest::addColumn<QList<int>>("withdrawn");
    QTest::addColumn<bool>("whiteBalance");
    QTest::addColumn<uint>("netFlags");
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("exposure");  // empty: none shown
    QTest::addColumn<QString>("balance");   // empty: none shown
    QTest::addColumn<bool>("chroma");
    QTest::addColumn<bool>("histogram");
    QTest::addColumn<QStringList>("absent");  // also left out of the side bar

    const QList<int> none;
    QTest::newRow("colour USB") << 1 << none << none << true << 0u << "VxNCapturePanel"
                                << "VxNExpPanel" << "VxTWBPanel" << true << true
                                << QStringList({"VxSamplePanel", "VxTecPanel", "VxGainPanel"});
    // A supported trigger exposure time brings in the trigger panel as the capture panel, and the
    // separate exposure panel then disappears, hence the empty exposure column and VxNExpPanel
    // among the absent ones.
    QTest::newRow("USB with trigger")
        << 1 << QList<int>{eParamTriggerExpoTime, eParamBinSkip, eParamFanSpeed}
        << none << true << 0u << "VxTriggerPanel" << "" << "VxTWBPanel" << true << true
        << QStringList({"VxGainPanel", "VxNExpPanel"});
    QTest::newRow("monochrome USB")
        << 1 << QList<int>{eParamConversionGain, eParamTecTarget}
        << QList<int>{eParamChrome, eParamHue, eParamSaturation, eParamBrightness, eParamWbTemp,
                      eParamWbTint}
        << false << 0u << "VxNCapturePanel" << "VxNExpPanel" << "" << false << true
        << QStringList({"VxChromaPanel", "VxTWBPanel", "VxSamplePanel"});
    // The flip and the miscellaneous panel each depend on two slots here, so both slots are
    // withdrawn: the two flips for one, sharpness and denoise for the other.
    QTest::newRow("USB without flips, speed or frequency")
        << 1 << none
        << QList<int>{eParamHFlip, eParamVFlip, eParamFrameSpeed, eParamPowerFrequency,
                      eParamBitDepth, eParamSharpness, eParamDenoise}
        << true << 0u << "VxNCapturePanel" << "VxNExpPanel" << "VxTWBPanel" << true << true
        << QStringList({"VxFlipPanel", "VxFramePanel", "VxPowerPanel", "VxBitdepthPanel",
                        "VxMiscPanel"});
    // Both flags are set, and the region panel wins over the automatic one. The next row sets the
    // automatic flag alone and gets VxAWBPanel, and with it VxLLExpPanel in place of VxNExpPanel.
    QTest::newRow("network, region and automatic white balance")
        << 2 << none << none << true << uint(VEXONAM_FLAG_WB_AUTO_ONLY | VEXONAM_FLAG_WB_ROI)
        << "VxNCapturePanel" << "VxNExpPanel" << "VxROIWBPanel" << true << false
        << QStringList({"VxHistPanel", "VxDfcPanel", "VxTriggerPanel"});
    QTest::newRow("network, automatic white balance only")
        << 2 << none << none << true << uint(VEXONAM_FLAG_WB_AUTO_ONLY) << "VxNCapturePanel"
        << "VxLLExpPanel" << "VxAWBPanel" << true << false << QStringList({"VxHistPanel"});
    QTest::newRow("network, gains")
        << 2 << none << none << true << uint(VEXONAM_FLAG_WB_RGBGAIN) << "VxNCapturePanel"
        << "VxNExpPanel" << "VxRGBWBPanel" << true << false << QStringList({"VxDfcPanel"});
    QTest::newRow("network, temperature") << 2 << none << none << true << 0u << "VxNCapturePanel"
                                          << "VxNExpPanel" << "VxTWBPanel" << true << false
                                          << QStringList({"VxHistPanel"});
    // Chroma stays hidden although the slot eParamChrome is still supported, so the camera's kind
    // decides here and not the slot.
    QTest::newRow("video device") << 3 << none << none << true << 0u << "VxNCapturePanel"
                                  << "VxLLExpPanel" << "VxAWBPanel" << false << false
                                  << QStringList({"VxChromaPanel", "VxHistPanel", "VxDfcPanel"});
  }
  void thePanelsOfEachCamera() {
    QFETCH(int, kind);
    QFETCH(QList<int>, offered);
    QFETCH(QList<int>, withdrawn);
    QFETCH(bool, whiteBalance);
    QFETCH(uint, netFlags);
    QFETCH(QString, capture);
    QFETCH(QString, exposure);
    QFETCH(QString, balance);
    QFETCH(bool, chroma);
    QFETCH(bool, histogram);
    QFETCH(QStringList, absent);

    camera->kind = kind;
    camera->whiteBalance = whiteBalance;
    for (int slot : offered) camera->currentParams[slot].supported = true;
    for (int slot : withdrawn) camera->currentParams[slot].supported = false;
    // Set before reConfigPanels(), since the choice of white balance panel for a network camera
    // depends on it.
    dock->curNDev.flag = netFlags;
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());

    const auto shownNames = [this] {
      QStringList names;
      for (VxPanel* panel : qAsConst(dock->shownPanels)) names << panel->metaObject()->className();
      return names;
    };
    const QStringList shown = shownNames();
    // capturePanel, expPanel and wbPanel point at whichever variant was chosen, so the class name
    // of the object behind the pointer tells the variant. For a hidden exposure or balance panel
    // the class is not compared, only that it is hidden.
    QCOMPARE(QString(dock->capturePanel->metaObject()->className()), capture);
    QVERIFY(!dock->capturePanel->isHidden());
    QCOMPARE(shown.count(capture), 1);
    QVERIFY(dock->expPanel->isHidden() == exposure.isEmpty());
    if (!exposure.isEmpty()) QCOMPARE(QString(dock->expPanel->metaObject()->className()), exposure);
    QVERIFY(dock->wbPanel->isHidden() == balance.isEmpty());
    if (!balance.isEmpty()) QCOMPARE(QString(dock->wbPanel->metaObject()->className()), balance);
    QCOMPARE(!dock->chromaPanel->isHidden(), chroma);
    QCOMPARE(!dock->histPanel->isHidden(), histogram);
    QCOMPARE(!dock->dfcPanel->isHidden(), histogram);
    QVERIFY(dock->rgbWbModePanel->isHidden());
    for (const QString& name : absent) QVERIFY2(!shown.contains(name), qPrintable(name));
    QCOMPARE(shown.first(), QStringLiteral("VxCamListPanel"));
    // The shown panels keep the dock's order, and the side bar has one
    // entry for each.
    QList<int> positions;
    // Turns the shown panels into their positions in allPanels; ascending positions mean the same
    // relative order, with gaps where panels are left out.
    for (VxPanel* panel : qAsConst(dock->shownPanels)) positions << dock->allPanels.indexOf(panel);
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QStringList barTitles;
    // Actions without text are skipped, so the count compares titled entries with shown panels.
    for (QAction* action : window->dockBar->actions())
      if (!action->text().isEmpty()) barTitles << action->text();
    QCOMPARE(barTitles.size(), dock->shownPanels.size());
    // The trigger needs both a USB camera and the supported slot; the slot alone on another kind
    // of camera is not enough.
    QCOMPARE(dock->triggerSupported,
             kind == 1 && camera->currentParams[eParamTriggerExpoTime].supported);
    // The same count for each kind of camera: panels that are hidden or left out of the dock are
    // wired as well, so the number does not depend on what is shown.
    QCOMPARE(dock->wiring_.size(), 88);
  }

  // A second camera after the first rebuilds what is shown: the panels the
  // second does not need leave the dock and the side bar.
  void aSecondCameraRebuildsTheShownPanels() {
    // One slot for each of the three panels checked below: sampling, conversion gain and fan speed
    // bring in samplePanel, gainPanel and tecPanel. The second camera lacks all three slots, hence
    // the expected before - 3.
    camera->currentParams[eParamBinSkip].supported = true;
    camera->currentParams[eParamConversionGain].supported = true;
    camera->currentParams[eParamFanSpeed].supported = true;
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());
    for (VxPanel* panel : {static_cast<VxPanel*>(dock->samplePanel),
                           static_cast<VxPanel*>(dock->gainPanel),
                           static_cast<VxPanel*>(dock->tecPanel)})
      QVERIFY(dock->shownPanels.contains(panel));
    const int before = dock->shownPanels.size();
    // The first camera's connections are removed while the dock still points at it, before the
    // second camera takes its place.
    dock->disConnectSignals();

    WiredCamera second;
    second.currentParams = colourCamera();
    // One resolution, while the copied parameters keep preview index 2. The checks below are about
    // what the list contains, not about which entry is selected.
    second.resList = {{1280, 960}};
    dock->camera = &second;
    QVERIFY(dock->reConfigPanels());
    QCOMPARE(dock->shownPanels.size(), before - 3);
    for (VxPanel* panel : {static_cast<VxPanel*>(dock->samplePanel),
                           static_cast<VxPanel*>(dock->gainPanel),
                           static_cast<VxPanel*>(dock->tecPanel)}) {
      QVERIFY(!dock->shownPanels.contains(panel));
      QVERIFY(panel->isHidden());
    }
    QStringList barTitles;
    for (QAction* action : window->dockBar->actions())
      if (!action->text().isEmpty()) barTitles << action->text();
    QVERIFY(!barTitles.contains(dock->samplePanel->title));
    QCOMPARE(barTitles.size(), dock->shownPanels.size());
    // Its own resolutions only.
    auto* preview = dock->capturePanel->findChildren<QComboBox*>().value(0);
    QVERIFY(preview);
    QCOMPARE(preview->count(), 1);
    QCOMPARE(preview->itemText(0), QStringLiteral("1280 x 960"));
    // The second camera is a local object and is destroyed when this function returns, before
    // cleanup() runs, so the dock has to let go of it here.
    dock->disConnectSignals();
    dock->camera = nullptr;
  }

  // --- Values ---------------------------------------------------------------------------------

  // Camera value -> what the panels show.  Each panel adds its rows as its
  // controls come.
  void whatThePanelsShow_data() {
    // The control column holds one of three words, preview, snap or record, which the test maps to
    // a widget of the capture panel.
    QTest::addColumn<int>("slot");
    QTest::addColumn<long long>("value");
    QTest::addColumn<QString>("control");  // object class and a property
    QTest::addColumn<QString>("shown");
    QTest::newRow("preview resolution") << int(eParamPreviewRes) << 2LL << "preview" << "2016 x 1342";
    QTest::newRow("first preview resolution")
        << int(eParamPreviewRes) << 0LL << "preview" << "6064 x 4040";
    QTest::newRow("snap resolution") << int(eParamSnapRes) << 1LL << "snap" << "3024 x 2012";
    QTest::newRow("record button") << int(eParamSnapRes) << 0LL << "record" << "Record";
  }
  void whatThePanelsShow() {
    QFETCH(int, slot);
    QFETCH(long long, value);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    // Set before the configuration, which is when the panels take their values from the camera.
    camera->currentParams[slot].val = value;
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());
    const QList<QComboBox*> lists = dock->capturePanel->findChildren<QComboBox*>();
    QCOMPARE(lists.size(), 2);
    // Stays empty if no widget matches, so a missing or disabled record button fails the
    // comparison below with an empty text.
    QString text;
    if (control == QLatin1String("preview")) text = lists.at(0)->currentText();
    if (control == QLatin1String("snap")) text = lists.at(1)->currentText();
    if (control == QLatin1String("record")) {
      for (QPushButton* button : dock->capturePanel->findChildren<QPushButton*>())
        if (button->text() == shown && button->isEnabled()) text = button->text();
    }
    QCOMPARE(text, shown);
    // Both lists hold every resolution.
    for (QComboBox* list : lists) {
      QCOMPARE(list->count(), 3);
      QCOMPARE(list->itemText(2), QStringLiteral("2016 x 1342"));
    }
  }

  // A value the panels take reaches the camera as a user's move would.
  void aLoadedValueReachesTheCamera() {
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());
    // The test emits nothing itself, and the field starts at -1. The 2 from colourCamera() can be
    // here only because the slot ran during the configuration.
    QCOMPARE(camera->previewIndexAsked, 2);
  }

  // The slider's maximum is the exposure maximum in milliseconds. The minimums fit a cubic scale,
  // rounded up: sliderMaximum times the cube root of shortest time / longest time. With 100 µs and
  // 1 s that is 1000 x 0.0464 = 46.4, so 47; with 5 s it is 5000 x 0.0271 = 135.7, so 136; with 10
  // s it is 10000 x 0.0215 = 215.4, so 216.
  void theExposureSliderRange_data() {
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<long long>("maximum");
    QTest::addColumn<int>("sliderMinimum");
    QTest::addColumn<int>("sliderMaximum");
    QTest::newRow("video, 1 s") << false << 1000000LL << 47 << 1000;
    // The trigger panel's slider reaches 5 s, never past what the camera
    // takes.
    QTest::newRow("trigger, 1 s") << true << 1000000LL << 47 << 1000;
    QTest::newRow("trigger, 10 s") << true << 10000000LL << 136 << 5000;
    QTest::newRow("video, 10 s") << false << 10000000LL << 216 << 10000;
  }
  void theExposureSliderRange() {
    QFETCH(bool, trigger);
    QFETCH(long long, maximum);
    QFETCH(int, sliderMinimum);
    QFETCH(int, sliderMaximum);
    // Both exposure slots get the same maximum, so the rows differ only in whether the trigger
    // slot is supported and therefore in which panel sets the range.
    camera->currentParams[eParamTriggerExpoTime] = {10000, 100, maximum, trigger};
    camera->currentParams[eParamExpoTime].max = maximum;
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());
    QCOMPARE(camera->sliderMin, sliderMinimum);
    QCOMPARE(camera->sliderMax, sliderMaximum);
    // For 10 s with the trigger the limit is min(10000000, 5000000) = 5000000 µs; for 1 s it stays
    // 1000000. Without the trigger the camera's own maximum is kept.
    QCOMPARE(camera->expMax, std::min(maximum, trigger ? 5000000LL : maximum));
  }

  // --- Width -------------------------------------------------------------------------------------

  // Nothing of a shown panel is cut at the dock's right edge: the
  // resolution lists and the record button lie inside the visible column.
  void nothingIsCutAtTheRightEdge() {
    // Widgets count as visible, and get their final layout, only once their window is shown, so
    // both the isVisible() checks and the measured widths need this.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    dock->camera = camera.get();
    QVERIFY(dock->reConfigPanels());
    // changePanelStatus() toggles, so it is called for collapsed panels only; calling it on an
    // open one would close it and hide the controls to be measured.
    for (VxPanel* panel : {static_cast<VxPanel*>(dock->capturePanel),
                           static_cast<VxPanel*>(dock->colorPanel),
                           static_cast<VxPanel*>(dock->histPanel)})
      if (panel->isCollapse()) panel->changePanelStatus();
    // Lets the event loop run, so that layout changes from opening the panels have taken effect
    // before anything is measured.
    QTest::qWait(100);
    auto* area = dock->findChild<QScrollArea*>();
    QVERIFY(area);
    QWidget* viewport = area->viewport();
    // Maps the point just past the widget's last column into viewport coordinates, so an edge
    // equal to the viewport's width still fits: a panel at x = 0 that is as wide as the viewport
    // passes. mapTo() requires the viewport to be an ancestor of the widget.
    const auto rightEdge = [viewport](QWidget* w) {
      return w->mapTo(viewport, QPoint(w->width(), 0)).x();
    };
    for (VxPanel* panel : qAsConst(dock->shownPanels))
      QVERIFY2(rightEdge(panel) <= viewport->width(),
               qPrintable(QStringLiteral("%1 ends at %2 of %3")
                              .arg(panel->metaObject()->className())
                              .arg(rightEdge(panel))
                              .arg(viewport->width())));
    QList<QWidget*> controls;
    for (QComboBox* list : dock->capturePanel->findChildren<QComboBox*>()) controls << list;
    for (QPushButton* button : dock->capturePanel->findChildren<QPushButton*>())
      if (button->isVisible()) controls << button;
    // Guards against a check that passes because it found nothing: the two lists and at least two
    // visible buttons must be there.
    QVERIFY(controls.size() >= 4);
    for (QWidget* control : controls)
      QVERIFY2(control->isVisible() && rightEdge(control) <= viewport->width(),
               qPrintable(QStringLiteral("%1 ends at %2 of %3")
                              .arg(control->metaObject()->className())
                              .arg(rightEdge(control))
                              .arg(viewport->width())));
    QVERIFY(nelva::test::saveTestShot(*dock, QStringLiteral("dock-configured")));
  }

 private:
  // The wiring as the dock must make it, in order.
  QList<Wire> wiring() {
    // The lambdas in the table capture these pointers by value, so the rows stay usable after this
    // function returns, as long as the dock, its panels, the camera and the window live. The
    // position of a row is part of the test, so a new connection in the dock needs its row at the
    // same place here, and the counts of 88 and 82 adjusted.
    VxCtrlPanel* d = dock;
    WiredCamera* c = camera.get();
    MainWindow* w = window.get();
    VxCapturePanel* cap = d->capturePanel;
    VxExpPanel* exp = d->expPanel;
    VxWBPanel* wb = d->wbPanel;
    // Static because the level signals pass plain pointers and are emitted by the lambdas after
    // this function has returned.
    static ushort low[4] = {0, 0, 0, 0};
    static ushort high[4] = {255, 255, 255, 255};
    QList<Wire> t;
// The args parameter is a whole parenthesised list, pasted behind the signal's name to form the
// emission. The disconnect names the slot through VxCamera, as the connection must have been made
// with the same member pointer to be found.
#define TO_CAMERA(sender, Class, signal, args, slot)                                      \
  t << Wire{QStringLiteral(#Class "::" #signal), [=] { emit sender->signal args; },      \
            QStringLiteral(#slot),                                                       \
            [=] { return QObject::disconnect(sender, &Class::signal, c, &VxCamera::slot); }}
// Like TO_CAMERA, but with the dock as receiver and an empty cameraSlot, so the row adds nothing
// to the log that eachSignalRunsExactlyItsSlots expects.
#define TO_DOCK(sender, Class, signal, args, slot)                                         \
  t << Wire{QStringLiteral(#Class "::" #signal), [=] { emit sender->signal args; }, QString(), \
            [=] { return QObject::disconnect(sender, &Class::signal, d, &VxCtrlPanel::slot); }}
    TO_DOCK(c, VxCamera, imageCaptured, (QImage()), onImageCaptured);
    TO_DOCK(c, VxCamera, imageAutoCaptured, (QImage()), onImageAutoCaptured);
    // The hue the colour panel already shows: no change for the panel to pass on.
    TO_DOCK(c, VxCamera, sendEvent, (eEvtHue, 0), handleEvent);
    TO_DOCK(c, VxCamera, startedRecVideo, (0), onStartedRecVideo);
    TO_DOCK(c, VxCamera, stopedRecVideo, (0, QString()), onStopedRecVideo);
    TO_DOCK(c, VxCamera, auxRectChanged, (), onAuxRectChanged);
    // Spelled out because the receiver is the main window, which neither macro covers. Its handle
    // is kept in the dock's wiring_ like the others.
    t << Wire{QStringLiteral("VxCamera::multiTriggerd"), [=] { emit c->multiTriggerd(QImage()); },
              QString(),
              [=] { return QObject::disconnect(c, &VxCamera::multiTriggerd, w,
                                               &MainWindow::onMultiTrigger); }};
    TO_DOCK(c, VxCamera, dfcCaptureCallback, (1, 2), onDfcCaptureCallback);
    TO_DOCK(c, VxCamera, histLevelChanged, (low, high), onLevelChanged);

    // The dock's row for this signal comes well before the camera's, so the dock has handled the
    // new mode by the time the camera's slot runs.
    TO_DOCK(cap, VxCapturePanel, captureModeChanged, (true), onCaptureModeChanged);
    TO_CAMERA(cap, VxCapturePanel, curPrevResIndexChanged, (1), onCurPreviewResIndexChanged);
    TO_CAMERA(cap, VxCapturePanel, curSnapResIndexChanged, (1), onCurSnapResIndexChanged);
    TO_CAMERA(cap, VxCapturePanel, clickedBtnRecord, (false), onRecordVideoClicked);
    TO_CAMERA(cap, VxCapturePanel, clickedBtnCapture, (false), onCaptureImageClicked);
    TO_CAMERA(cap, VxCapturePanel, sliderPressed, (), onSliderPressed);
    TO_CAMERA(cap, VxCapturePanel, sliderReleased, (), onSliderReleased);
    // Here the camera comes first and the dock's row for the same signal follows two rows later.
    // Swapping the two would change the order of the calls and fail the test of the handles.
    TO_CAMERA(cap, VxCapturePanel, aexpStateChanged, (2), onAutoExpStateChanged);
    TO_CAMERA(cap, VxCapturePanel, expPanelHideStatusChanged, (1), onPanelHideStatusChanged);
    TO_DOCK(cap, VxCapturePanel, aexpStateChanged, (2), onAutoExpStateChanged);
    TO_CAMERA(cap, VxCapturePanel, expTgtValueChanged, (120), onExpTgtValueChanged);
    TO_DOCK(cap, VxCapturePanel, expTimeValueChanged, (5), onSliderExpTimeChanged);
    TO_DOCK(cap, VxCapturePanel, expTimeSliderReleased, (), onSliderExpTimeReleased);
    TO_CAMERA(cap, VxCapturePanel, expGainValueChanged, (100), onExpGainValueChanged);
    TO_CAMERA(cap, VxCapturePanel, captureModeChanged, (true), onCaptureModeChanged);
    TO_CAMERA(cap, VxCapturePanel, triggerTimeChange, (1000), onTriggerTimeChanged);
    TO_CAMERA(cap, VxCapturePanel, triggerSourceChange, (1), onTriggerSourceChanged);
    TO_CAMERA(cap, VxCapturePanel, triggerNumberChange, (3), onTriggerNumberChanged);
    TO_DOCK(cap, VxCapturePanel, trigger, (eTriggerSingle), onTrigger);
    // The receiver here is itself a signal of the dock, so the panel's click is re-emitted as
    // openTriggerOptionDlg, which the spies count.
    TO_DOCK(cap, VxCapturePanel, btnOptionClicked, (), openTriggerOptionDlg);
    TO_DOCK(cap, VxCapturePanel, valueExpTimeEdit, (), onValueExpTimeEdit);
    TO_CAMERA(cap, VxCapturePanel, focusValueChanged, (5), onFocusValueChanged);
    TO_CAMERA(cap, VxCapturePanel, lightValueChanged, (5), onLightValueChanged);
    TO_DOCK(cap, VxCapturePanel, startCapture, (true), onStartCapture);
    TO_DOCK(cap, VxCapturePanel, showWatermark, (QStringLiteral("w")), onShowWatermark);

    TO_CAMERA(exp, VxExpPanel, sliderPressed, (), onSliderPressed);
    TO_CAMERA(exp, VxExpPanel, sliderReleased, (), onSliderReleased);
    TO_CAMERA(exp, VxExpPanel, stateAEChanged, (2), onAutoExpStateChanged);
    TO_DOCK(exp, VxExpPanel, stateAEChanged, (2), onAutoExpStateChanged);
    TO_CAMERA(exp, VxExpPanel, stateLLCChanged, (2), onLowLightCompStateChanged);
    TO_CAMERA(exp, VxExpPanel, clickedExpDft, (false), onExpDftClicked);
    TO_DOCK(exp, VxExpPanel, clickedExpDft, (false), onExpDftClicked);
    TO_CAMERA(exp, VxExpPanel, valueAETgtChanged, (120), onExpTgtValueChanged);
    TO_DOCK(exp, VxExpPanel, valueExpTimeChanged, (5), onSliderExpTimeChanged);
    TO_DOCK(exp, VxExpPanel, expTimeSliderReleased, (), onSliderExpTimeReleased);
    TO_CAMERA(exp, VxExpPanel, valueExpGainChanged, (100), onExpGainValueChanged);
    TO_CAMERA(exp, VxExpPanel, expPanelHideStatusChanged, (1), onPanelHideStatusChanged);
    TO_DOCK(exp, VxExpPanel, valueExpTimeEdit, (), onValueExpTimeEdit);

    TO_CAMERA(wb, VxWBPanel, stateAutoWBChanged, (1), onAWBStateChanged);
    TO_CAMERA(wb, VxWBPanel, clickedWB, (false), onWBClicked);
    TO_CAMERA(wb, VxWBPanel, clickedWBDft, (false), onWBDftClicked);
    TO_CAMERA(wb, VxWBPanel, valueWBTempChanged, (5000), onWBTempValueChanged);
    TO_CAMERA(wb, VxWBPanel, valueWBTintChanged, (900), onWBTintValueChanged);
    TO_CAMERA(wb, VxWBPanel, valueWBRChanged, (1), onWBRValueChanged);
    TO_CAMERA(wb, VxWBPanel, valueWBGChanged, (1), onWBGValueChanged);
    TO_CAMERA(wb, VxWBPanel, valueWBBChanged, (1), onWBBValueChanged);
    TO_CAMERA(wb, VxWBPanel, wbPanelHideStatusChanged, (2), onPanelHideStatusChanged);
    TO_CAMERA(wb, VxWBPanel, wbMode, (1), onWBMode);

    VxColorPanel* colour = d->colorPanel;
    TO_CAMERA(colour, VxColorPanel, clickedColorDft, (false), onColorDftClicked);
    TO_CAMERA(colour, VxColorPanel, valueHueChanged, (1), onHueValueChanged);
    TO_CAMERA(colour, VxColorPanel, valueSatChanged, (1), onSatValueChanged);
    TO_CAMERA(colour, VxColorPanel, valueBriChanged, (1), onBriValueChanged);
    TO_CAMERA(colour, VxColorPanel, valueConChanged, (1), onContrastValueChanged);
    TO_CAMERA(colour, VxColorPanel, valueGamChanged, (1), onGammaValueChanged);
    VxPowerPanel* power = d->powerPanel;
    TO_CAMERA(power, VxPowerPanel, clickedLightFrequency, (1, true), onLightFrequencyClicked);
    TO_DOCK(power, VxPowerPanel, expTimeStepChanged, (10.0f), onExpTimeStepChanged);
    VxFramePanel* frame = d->framePanel;
    TO_CAMERA(frame, VxFramePanel, valueFrameSpeedChanged, (1), onFrameSpeedLevelChanged);
    VxChromaPanel* chroma = d->chromaPanel;
    TO_CAMERA(chroma, VxChromaPanel, clickedColorMode, (1, true), onColorModeClicked);
    VxSamplePanel* sample = d->samplePanel;
    TO_CAMERA(sample, VxSamplePanel, clickedSubSample, (1, true), onSubsampleClicked);
    VxBitdepthPanel* depth = d->bitdepthPanel;
    TO_CAMERA(depth, VxBitdepthPanel, clickedBitdepth, (1, true), onBitdepthClicked);
    VxFlipPanel* flip = d->flipPanel;
    TO_CAMERA(flip, VxFlipPanel, clickedHFlip, (true), onHFlipClicked);
    TO_CAMERA(flip, VxFlipPanel, clickedVFlip, (true), onVFlipClicked);
    // The dock's flip slots follow both camera rows, so the camera has been told of the flip
    // before the dock reacts.
    TO_DOCK(flip, VxFlipPanel, clickedHFlip, (true), onHFlipClicked);
    TO_DOCK(flip, VxFlipPanel, clickedVFlip, (true), onVFlipClicked);
    VxHistPanel* hist = d->histPanel;
    TO_CAMERA(hist, VxHistPanel, levelChanged, (low, high), onLevelChanged);
    TO_CAMERA(hist, VxHistPanel, currentIndexChanged, (1), onCurHistChanneltIndexChanged);
    TO_CAMERA(hist, VxHistPanel, clickedHisDft, (false), onHistDftClicked);
    TO_CAMERA(hist, VxHistPanel, clickedHisAuto, (false), onHistAutoClicked);
    VxMiscPanel* misc = d->miscPanel;
    TO_CAMERA(misc, VxMiscPanel, valueSharpnessChanged, (1), onSharpnessValueChanged);
    TO_CAMERA(misc, VxMiscPanel, valueDenoiseChanged, (1), onDenoiseValueChanged);
    TO_CAMERA(misc, VxMiscPanel, clickedMiscDefault, (), onMiscDftClicked);
    VxTecPanel* tec = d->tecPanel;
    TO_CAMERA(tec, VxTecPanel, tecStatusChanged, (true, 5), onTecStatusChanged);
    TO_CAMERA(tec, VxTecPanel, tecTempChanged, (5), onTecTempChanged);
    TO_CAMERA(tec, VxTecPanel, fanSpeedLevelChanged, (1), onFanSpeedLevelChanged);
    // Stands apart from the other histogram rows because the table follows the order of
    // connection: counted from 0 this is row 83, while those are rows 73 to 76.
    TO_DOCK(hist, VxHistPanel, histPanelHideStatusChanged, (9), onHistPanelHideStatusChanged);
    VxDfcPanel* dfc = d->dfcPanel;
    TO_DOCK(dfc, VxDfcPanel, clickedDfcCapture, (), onDfcCaptureClicked);
    TO_DOCK(dfc, VxDfcPanel, dfcStatusChanged, (true), onDfcEnabled);
    VxGainPanel* gain = d->gainPanel;
    TO_CAMERA(gain, VxGainPanel, clickedGain, (1, true), onGainClicked);

    // The only row in which the dock itself is the sender: it passes a trigger on to the camera
    // through its own signal.
    TO_CAMERA(d, VxCtrlPanel, eventTrigger, (eTriggerSingle), onEventTrigger);
#undef TO_CAMERA
#undef TO_DOCK
    return t;
  }

  // Declared in the order of creation, so that even without cleanup() the members would be
  // destroyed in reverse: the camera, then the window, then the library.
  std::unique_ptr<FakeCameraLibrary> lib;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WiredCamera> camera;
  MapLoader texts;
  VxCtrlPanel* dock = nullptr;
};

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file; without it the class's meta-object code would be missing at link time.
NELVA_TEST_MAIN(VxCtrlPanelWiringTest)
#include "test_vxctrlpanel_wiring.moc"
