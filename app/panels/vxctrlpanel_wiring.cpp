// The control dock fitted to the open camera: the panel variants of its
// kind, the panels of its features, the resolution lists, the wiring
// between panels, camera, dock and main window, and the panels' values.
//
// The wiring is made of compile-checked connections, each handle kept, so
// that the dock removes exactly what it made, and a connection that cannot
// be made leaves nothing half wired.  Where one signal reaches both the
// camera and the dock, the order of the connections below is the order the
// slots run in: the dock first for the capture mode, the camera first for
// the others.
#include <QCoreApplication>
#include <algorithm>

#include "camera/vxcamera.h"
#include "camera/vxscamera.h"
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

namespace {

// Camera kinds of VxCamera::camType.
constexpr int kUsbCamera = 1;
// Together with kUsbCamera this splits reConfigPanels three ways: a kind that is neither 1 nor 2
// is handled as a video device.
constexpr int kNetworkCamera = 2;

// The longest exposure the trigger panel's slider offers, microseconds.
constexpr long kTriggerSliderMaximum = 5000000;

}  // namespace

// Fits the dock in a fixed order: hide the variants, choose one of each, show what the camera
// offers, fill the lists, wire, then set the values. Returns false without a camera, or when the
// wiring fails, in which case the camera is closed as well. The variant pointers chosen here are
// what connectSignals and reSetParamRange work on, so neither may run before a first fitting.
bool VxCtrlPanel::reConfigPanels() {
  if (!camera) return false;
  const int kind = camera->camType();
  const CameraParam& p = camera->currentParams;
  const auto offered = [&p](eCamParam slot) { return p[slot].supported; };

  // Every panel that capturePanel, expPanel, wbPanel or chromaPanel can point to is hidden first.
  // Otherwise the variant chosen for the previous camera would stay visible beside the new one. A
  // variant that was not built is a null pointer and is skipped.
  for (VxPanel* panel :
       {static_cast<VxPanel*>(nCapturePanel), static_cast<VxPanel*>(triggerPanel),
        static_cast<VxPanel*>(oemCapturePanel), static_cast<VxPanel*>(nExpPanel),
        static_cast<VxPanel*>(llExpPanel), static_cast<VxPanel*>(awbPanel),
        static_cast<VxPanel*>(twbPanel), static_cast<VxPanel*>(rgbWbPanel),
        static_cast<VxPanel*>(roiWbPanel), static_cast<VxPanel*>(chromaPlainPanel),
        static_cast<VxPanel*>(chromaNegPanel)})
    if (panel) panel->hide();

  // The variants of the camera's kind.
  bool chromaShown = offered(eParamChrome);
  bool cameraLibraryPanels = false;  // histogram and dark field
  chromaPanel = chromaPlainPanel;
  // The capture panel is chosen by precedence: an OEM panel, if there is one, wins even for a
  // camera with a trigger exposure time. The trigger panel comes next, the plain one last.
  if (kind == kUsbCamera) {
    if (oemCapturePanel)
      capturePanel = oemCapturePanel;
    else if (offered(eParamTriggerExpoTime))
      capturePanel = triggerPanel;
    else
      capturePanel = nCapturePanel;
    expPanel = nExpPanel;
    wbPanel = twbPanel;
    cameraLibraryPanels = true;
    triggerSupported = offered(eParamTriggerExpoTime);
  } else if (kind == kNetworkCamera) {
    // The flags come from the chosen network device, not from the parameter set, and they decide
    // both the exposure and the white-balance variant.
    const uint32_t flags = curNDev.flag;
    capturePanel = nCapturePanel;
    // The low-light panel needs the automatic-only flag with neither the ROI nor the RGB-gain flag
    // beside it. A device with automatic-only and RGB gain both set therefore gets nExpPanel here
    // and rgbWbPanel below.
    expPanel = (flags & VEXONAM_FLAG_WB_AUTO_ONLY) && !(flags & (VEXONAM_FLAG_WB_ROI | VEXONAM_FLAG_WB_RGBGAIN))
                   ? static_cast<VxExpPanel*>(llExpPanel)
                   : static_cast<VxExpPanel*>(nExpPanel);
    // The flags may be combined, so the order of these tests is the precedence: ROI, then RGB
    // gain, then automatic only. A device with none of the three gets twbPanel.
    if (flags & VEXONAM_FLAG_WB_ROI)
      wbPanel = roiWbPanel;
    else if (flags & VEXONAM_FLAG_WB_RGBGAIN)
      wbPanel = rgbWbPanel;
    else if (flags & VEXONAM_FLAG_WB_AUTO_ONLY)
      wbPanel = awbPanel;
    else
      wbPanel = twbPanel;
  } else {
    // A video device; one with extension-unit controls has the full panels.
    const auto* video = qobject_cast<VxSCamera*>(camera);
    // The cast gives null for a camera that is not a VxSCamera; it then counts as having no
    // extension unit and gets the low-light and automatic panels.
    const bool extensionUnit = video && video->xuCtrl();
    capturePanel = nCapturePanel;
    expPanel = extensionUnit ? static_cast<VxExpPanel*>(nExpPanel)
                             : static_cast<VxExpPanel*>(llExpPanel);
    wbPanel = extensionUnit ? static_cast<VxWBPanel*>(rgbWbPanel)
                            : static_cast<VxWBPanel*>(awbPanel);
    // This overrides the value taken from eParamChrome: a video device gets no colour-mode panel
    // even if it reports the parameter.
    chromaShown = false;
  }
  // VxNExpPanel multiplies the label's time by 1000 while msUnit is set. The times passed below
  // are microseconds, so with the flag clear 10000 reads as 10.00ms and not as ten seconds.
  expPanel->msUnit = false;

  camListPanel->setVisible(true);
  capturePanel->setVisible(true);
  // The trigger panel has exposure controls of its own.
  expPanel->setVisible(!offered(eParamTriggerExpoTime));
  colorPanel->setVisible(true);
  // White balance is asked of the camera as a whole, since it is spread over several parameters;
  // reSetParamRange then enables the single controls by their own slots.
  wbPanel->setVisible(camera->isWBSupp());
  samplePanel->setVisible(offered(eParamBinSkip));
  bitdepthPanel->setVisible(offered(eParamBitDepth));
  // Two features share this panel, so one of them is enough to show it. The control of the other
  // is switched off by its enable call in reSetParamRange. The flip and cooler panels below follow
  // the same pattern.
  miscPanel->setVisible(offered(eParamSharpness) || offered(eParamDenoise));
  flipPanel->setVisible(offered(eParamHFlip) || offered(eParamVFlip));
  powerPanel->setVisible(offered(eParamPowerFrequency));
  framePanel->setVisible(offered(eParamFrameSpeed));
  tecPanel->setVisible(offered(eParamTecTarget) || offered(eParamFanSpeed));
  gainPanel->setVisible(offered(eParamConversionGain));
  chromaPanel->setVisible(chromaShown);
  // Histogram and dark field depend on the camera's kind alone: the flag is set in the USB branch
  // and stays false in the other two.
  histPanel->setVisible(cameraLibraryPanels);
  dfcPanel->setVisible(cameraLibraryPanels);

  // Both lists offer the camera's resolutions.
  capturePanel->clearComBox();
  // Rows are appended in the order of resList, and reSetParamRange selects a row by its index.
  // Sorting or skipping entries here would make the index point at another resolution. A size of
  // 1920 by 1080 becomes the row "1920 x 1080"; an empty list leaves both boxes empty.
  for (const QSize& size : qAsConst(camera->resList)) {
    const QString text = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    capturePanel->appendSnapRes(text);
    capturePanel->appendPreviewRes(text);
  }

  // Rebuilt from scratch at each fitting, in the order of allPanels, after the last setVisible
  // call above. A panel shown or hidden later than this would not be reflected in the list.
  shownPanels.clear();
  // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
  // dock or the main window is not on screen yet, and the list would come out empty.
  for (VxPanel* panel : qAsConst(allPanels))
    if (!panel->isHidden()) shownPanels << panel;
  if (g_mw) g_mw->reLayoutActions();
  loadPanelsStatus();
  fitPanelWidth();
  // Wiring comes before the values, so signals emitted by the setters in reSetParamRange already
  // reach the camera and the dock. On failure no value is set at all.
  if (!connectSignals()) {
    // A camera the panels cannot reach is closed like one that failed.
    loseCamera(eErrOpenFailed);
    // connectSignals has already taken back the connections it managed to make, so there is no
    // wiring left to remove here.
    return false;
  }
  reSetParamRange();
  return true;
}

// Makes all connections or none. The first one that fails clears a flag shared with the helper,
// the remaining calls then do nothing, and the end of the method removes what was made. The result
// is false without a camera or a main window. Since the current variant pointers are used, the
// method has to run again whenever another variant is chosen.
bool VxCtrlPanel::connectSignals() {
  // Connections add up in Qt: wiring twice without this step would run each slot twice for one
  // signal.
  disConnectSignals();
  bool complete = camera && g_mw;
  // Signals and slots are passed as member pointers, so a mismatch of arguments stops the build.
  // With the default type Qt decides at each emission: a direct call when the receiver lives in
  // the emitting thread, a queued one otherwise.
  const auto wire = [this, &complete](auto* sender, auto signal, auto* receiver, auto slot,
                                      Qt::ConnectionType type = Qt::AutoConnection) {
    if (!complete) return;
    // A null sender or receiver yields an empty connection, which counts as a failure. Every panel
    // named below must therefore exist, even one that is hidden: a missing tecPanel would fail the
    // wiring of a camera without a cooler too.
    const QMetaObject::Connection connection =
        sender && receiver ? connect(sender, signal, receiver, slot, type)
                           : QMetaObject::Connection();
    // A Connection tests true only if Qt really made it; the kept handle is what disConnectSignals
    // needs later.
    if (connection)
      wiring_ << connection;
    else
      complete = false;
  };
  // Local copies typed as the base classes. The variants are reached through the signals their
  // base declares, so one list of connections serves whichever variant was chosen.
  VxCamera* cam = camera;
  VxCapturePanel* cap = capturePanel;
  VxExpPanel* exp = expPanel;
  VxWBPanel* wb = wbPanel;

  // The camera's answers.
  wire(cam, &VxCamera::imageCaptured, this, &VxCtrlPanel::onImageCaptured);
  wire(cam, &VxCamera::imageAutoCaptured, this, &VxCtrlPanel::onImageAutoCaptured);
  wire(cam, &VxCamera::sendEvent, this, &VxCtrlPanel::handleEvent);
  wire(cam, &VxCamera::startedRecVideo, this, &VxCtrlPanel::onStartedRecVideo);
  wire(cam, &VxCamera::stopedRecVideo, this, &VxCtrlPanel::onStopedRecVideo);
  wire(cam, &VxCamera::auxRectChanged, this, &VxCtrlPanel::onAuxRectChanged);
  // The receiver is the main window, but the handle is kept with the others, so this connection
  // goes when the dock's do. It is also the reason why g_mw is required at the start.
  wire(cam, &VxCamera::multiTriggerd, g_mw, &MainWindow::onMultiTrigger);
  wire(cam, &VxCamera::dfcCaptureCallback, this, &VxCtrlPanel::onDfcCaptureCallback);
  // The levels are the emitter's local arrays: they are read during the
  // emission.
  wire(cam, &VxCamera::histLevelChanged, this, &VxCtrlPanel::onLevelChanged,
       Qt::DirectConnection);

  // The capture panel.
  wire(cap, &VxCapturePanel::captureModeChanged, this, &VxCtrlPanel::onCaptureModeChanged);
  wire(cap, &VxCapturePanel::curPrevResIndexChanged, cam, &VxCamera::onCurPreviewResIndexChanged);
  wire(cap, &VxCapturePanel::curSnapResIndexChanged, cam, &VxCamera::onCurSnapResIndexChanged);
  wire(cap, &VxCapturePanel::clickedBtnRecord, cam, &VxCamera::onRecordVideoClicked);
  wire(cap, &VxCapturePanel::clickedBtnCapture, cam, &VxCamera::onCaptureImageClicked);
  wire(cap, &VxCapturePanel::sliderPressed, cam, &VxCamera::onSliderPressed);
  wire(cap, &VxCapturePanel::sliderReleased, cam, &VxCamera::onSliderReleased);
  wire(cap, &VxCapturePanel::aexpStateChanged, cam, &VxCamera::onAutoExpStateChanged);
  wire(cap, &VxCapturePanel::expPanelHideStatusChanged, cam, &VxCamera::onPanelHideStatusChanged);
  wire(cap, &VxCapturePanel::aexpStateChanged, this, &VxCtrlPanel::onAutoExpStateChanged);
  wire(cap, &VxCapturePanel::expTgtValueChanged, cam, &VxCamera::onExpTgtValueChanged);
  // The exposure slider reports a position on the scale set from getExpSliderRange, not a time. It
  // therefore goes to the dock, while the target and the gain go straight to the camera.
  wire(cap, &VxCapturePanel::expTimeValueChanged, this, &VxCtrlPanel::onSliderExpTimeChanged);
  wire(cap, &VxCapturePanel::expTimeSliderReleased, this, &VxCtrlPanel::onSliderExpTimeReleased);
  wire(cap, &VxCapturePanel::expGainValueChanged, cam, &VxCamera::onExpGainValueChanged);
  wire(cap, &VxCapturePanel::captureModeChanged, cam, &VxCamera::onCaptureModeChanged);
  wire(cap, &VxCapturePanel::triggerTimeChange, cam, &VxCamera::onTriggerTimeChanged);
  wire(cap, &VxCapturePanel::triggerSourceChange, cam, &VxCamera::onTriggerSourceChanged);
  wire(cap, &VxCapturePanel::triggerNumberChange, cam, &VxCamera::onTriggerNumberChanged);
  wire(cap, &VxCapturePanel::trigger, this, &VxCtrlPanel::onTrigger);
  wire(cap, &VxCapturePanel::btnOptionClicked, this, &VxCtrlPanel::openTriggerOptionDlg);
  wire(cap, &VxCapturePanel::valueExpTimeEdit, this, &VxCtrlPanel::onValueExpTimeEdit);
  wire(cap, &VxCapturePanel::focusValueChanged, cam, &VxCamera::onFocusValueChanged);
  wire(cap, &VxCapturePanel::lightValueChanged, cam, &VxCamera::onLightValueChanged);
  wire(cap, &VxCapturePanel::startCapture, this, &VxCtrlPanel::onStartCapture);
  wire(cap, &VxCapturePanel::showWatermark, this, &VxCtrlPanel::onShowWatermark);

  // The exposure panel.
  wire(exp, &VxExpPanel::sliderPressed, cam, &VxCamera::onSliderPressed);
  wire(exp, &VxExpPanel::sliderReleased, cam, &VxCamera::onSliderReleased);
  wire(exp, &VxExpPanel::stateAEChanged, cam, &VxCamera::onAutoExpStateChanged);
  // The automatic-exposure state has two receivers. The panel does not update its enabled controls
  // from its own check box signal, so the dock has to hear about it as well as the camera.
  wire(exp, &VxExpPanel::stateAEChanged, this, &VxCtrlPanel::onAutoExpStateChanged);
  wire(exp, &VxExpPanel::stateLLCChanged, cam, &VxCamera::onLowLightCompStateChanged);
  wire(exp, &VxExpPanel::clickedExpDft, cam, &VxCamera::onExpDftClicked);
  wire(exp, &VxExpPanel::clickedExpDft, this, &VxCtrlPanel::onExpDftClicked);
  wire(exp, &VxExpPanel::valueAETgtChanged, cam, &VxCamera::onExpTgtValueChanged);
  wire(exp, &VxExpPanel::valueExpTimeChanged, this, &VxCtrlPanel::onSliderExpTimeChanged);
  // The release of the exposure slider arrives twice: the panel emits sliderReleased, which is
  // wired to the camera above, and then this signal for the dock.
  wire(exp, &VxExpPanel::expTimeSliderReleased, this, &VxCtrlPanel::onSliderExpTimeReleased);
  wire(exp, &VxExpPanel::valueExpGainChanged, cam, &VxCamera::onExpGainValueChanged);
  wire(exp, &VxExpPanel::expPanelHideStatusChanged, cam, &VxCamera::onPanelHideStatusChanged);
  wire(exp, &VxExpPanel::valueExpTimeEdit, this, &VxCtrlPanel::onValueExpTimeEdit);

  // The white-balance panel.
  wire(wb, &VxWBPanel::stateAutoWBChanged, cam, &VxCamera::onAWBStateChanged);
  wire(wb, &VxWBPanel::clickedWB, cam, &VxCamera::onWBClicked);
  wire(wb, &VxWBPanel::clickedWBDft, cam, &VxCamera::onWBDftClicked);
  wire(wb, &VxWBPanel::valueWBTempChanged, cam, &VxCamera::onWBTempValueChanged);
  wire(wb, &VxWBPanel::valueWBTintChanged, cam, &VxCamera::onWBTintValueChanged);
  wire(wb, &VxWBPanel::valueWBRChanged, cam, &VxCamera::onWBRValueChanged);
  wire(wb, &VxWBPanel::valueWBGChanged, cam, &VxCamera::onWBGValueChanged);
  wire(wb, &VxWBPanel::valueWBBChanged, cam, &VxCamera::onWBBValueChanged);
  // The same camera slot also takes the hide status of the capture and exposure panels. VxExpPanel
  // sends the number 1 with it, so a new sender must choose its number with the others in mind.
  wire(wb, &VxWBPanel::wbPanelHideStatusChanged, cam, &VxCamera::onPanelHideStatusChanged);
  wire(wb, &VxWBPanel::wbMode, cam, &VxCamera::onWBMode);

  // The other panels.
  wire(colorPanel, &VxColorPanel::clickedColorDft, cam, &VxCamera::onColorDftClicked);
  wire(colorPanel, &VxColorPanel::valueHueChanged, cam, &VxCamera::onHueValueChanged);
  wire(colorPanel, &VxColorPanel::valueSatChanged, cam, &VxCamera::onSatValueChanged);
  wire(colorPanel, &VxColorPanel::valueBriChanged, cam, &VxCamera::onBriValueChanged);
  wire(colorPanel, &VxColorPanel::valueConChanged, cam, &VxCamera::onContrastValueChanged);
  wire(colorPanel, &VxColorPanel::valueGamChanged, cam, &VxCamera::onGammaValueChanged);
  wire(powerPanel, &VxPowerPanel::clickedLightFrequency, cam, &VxCamera::onLightFrequencyClicked);
  wire(powerPanel, &VxPowerPanel::expTimeStepChanged, this, &VxCtrlPanel::onExpTimeStepChanged);
  wire(framePanel, &VxFramePanel::valueFrameSpeedChanged, cam, &VxCamera::onFrameSpeedLevelChanged);
  // chromaPanel is a variant pointer like the three local copies above, so this connection too
  // belongs to the panel chosen by the last fitting.
  wire(chromaPanel, &VxChromaPanel::clickedColorMode, cam, &VxCamera::onColorModeClicked);
  wire(samplePanel, &VxSamplePanel::clickedSubSample, cam, &VxCamera::onSubsampleClicked);
  wire(bitdepthPanel, &VxBitdepthPanel::clickedBitdepth, cam, &VxCamera::onBitdepthClicked);
  wire(flipPanel, &VxFlipPanel::clickedHFlip, cam, &VxCamera::onHFlipClicked);
  wire(flipPanel, &VxFlipPanel::clickedVFlip, cam, &VxCamera::onVFlipClicked);
  wire(flipPanel, &VxFlipPanel::clickedHFlip, this, &VxCtrlPanel::onHFlipClicked);
  wire(flipPanel, &VxFlipPanel::clickedVFlip, this, &VxCtrlPanel::onVFlipClicked);
  wire(histPanel, &VxHistPanel::levelChanged, cam, &VxCamera::onLevelChanged);
  wire(histPanel, &VxHistPanel::currentIndexChanged, cam, &VxCamera::onCurHistChanneltIndexChanged);
  wire(histPanel, &VxHistPanel::clickedHisDft, cam, &VxCamera::onHistDftClicked);
  wire(histPanel, &VxHistPanel::clickedHisAuto, cam, &VxCamera::onHistAutoClicked);
  wire(miscPanel, &VxMiscPanel::valueSharpnessChanged, cam, &VxCamera::onSharpnessValueChanged);
  wire(miscPanel, &VxMiscPanel::valueDenoiseChanged, cam, &VxCamera::onDenoiseValueChanged);
  wire(miscPanel, &VxMiscPanel::clickedMiscDefault, cam, &VxCamera::onMiscDftClicked);
  wire(tecPanel, &VxTecPanel::tecStatusChanged, cam, &VxCamera::onTecStatusChanged);
  wire(tecPanel, &VxTecPanel::tecTempChanged, cam, &VxCamera::onTecTempChanged);
  wire(tecPanel, &VxTecPanel::fanSpeedLevelChanged, cam, &VxCamera::onFanSpeedLevelChanged);
  // Unlike the hide status of the exposure and white-balance panels, this one is handled by the
  // dock and not by the camera.
  wire(histPanel, &VxHistPanel::histPanelHideStatusChanged, this,
       &VxCtrlPanel::onHistPanelHideStatusChanged);
  // The dark-field panel talks to the dock alone. The status signal below also fires when the
  // check box is changed through setCheckBoxChecked, so onDfcEnabled hears program changes as well
  // as clicks.
  wire(dfcPanel, &VxDfcPanel::clickedDfcCapture, this, &VxCtrlPanel::onDfcCaptureClicked);
  wire(dfcPanel, &VxDfcPanel::dfcStatusChanged, this, &VxCtrlPanel::onDfcEnabled);
  wire(gainPanel, &VxGainPanel::clickedGain, cam, &VxCamera::onGainClicked);

  // The dock's own trigger command.
  wire(this, &VxCtrlPanel::eventTrigger, cam, &VxCamera::onEventTrigger);

  // Takes back the connections made before the failing one, so a caller that gets false has no
  // half-working panels.
  if (!complete) disConnectSignals();
  return complete;
}

// Works on the kept handles, not on sender and receiver, so connections made elsewhere, such as
// those inside the panels, stay. It does not touch the camera pointer and can be called with no
// camera or with nothing wired. A handle whose sender or receiver has been destroyed is already
// disconnected, and disconnecting it again does nothing.
void VxCtrlPanel::disConnectSignals() {
  for (const QMetaObject::Connection& connection : qAsConst(wiring_)) disconnect(connection);
  // Without this, old handles would pile up over successive cameras and be disconnected again each
  // time.
  wiring_.clear();
}

// Copies one snapshot of the camera's parameters into every panel, hidden ones included. It does
// nothing without a camera. Within a panel the order is mostly the same: permissions first, then
// values with their ranges. Slots the camera does not offer are passed on too; their controls are
// disabled by the enable calls where a panel has them.
void VxCtrlPanel::reSetParamRange() {
  if (!camera) return;
  // The setters may emit the panels' value signals, which reach the camera
  // and change its values: every value comes from the set as it was.
  const CameraParam p = camera->currentParams;
  // The casts bring the stored numbers to the types of the setters: these helpers serve the
  // setters that take int, the ones beginning with u those that take unsigned int.
  const auto value = [&p](eCamParam slot) { return static_cast<int>(p[slot].val); };
  const auto minimum = [&p](eCamParam slot) { return static_cast<int>(p[slot].min); };
  const auto maximum = [&p](eCamParam slot) { return static_cast<int>(p[slot].max); };
  const auto offered = [&p](eCamParam slot) { return p[slot].supported; };
  const auto uvalue = [&p](eCamParam slot) { return static_cast<unsigned int>(p[slot].val); };
  const auto umin = [&p](eCamParam slot) { return static_cast<unsigned int>(p[slot].min); };
  const auto umax = [&p](eCamParam slot) { return static_cast<unsigned int>(p[slot].max); };

  capturePanel->timeEdit = offered(eParamUnnamed6);
  // Must come before enableExpTime below. VxExpTimeGainPanel reads the field when it recomputes
  // its enabled states, and assigning it does not refresh the time button by itself.
  expPanel->timeEdit = offered(eParamUnnamed6);

  capturePanel->enableUI(0, true);
  capturePanel->enableUI(1, true);
  // An index into the rows that reConfigPanels appended from resList, so the lists must have been
  // filled for this camera before.
  capturePanel->setPreviewBoxIndex(value(eParamPreviewRes));
  capturePanel->setSnapBoxIndex(value(eParamSnapRes));
  capturePanel->setVideoModeOn(true);
  capturePanel->setRecordState(false);
  capturePanel->enableUI(4, true);
  capturePanel->enableUI(15, true);

  const bool autoExposure = p[eParamAutoExpo].val != 0;
  // The target matters while the exposure is automatic. With automatic exposure off, or on but
  // without a target parameter, the control is disabled in both panels.
  const bool targetShown = autoExposure && offered(eParamAutoExpoTarget);
  expPanel->enableTarget(targetShown);
  expPanel->enableExpTime(offered(eParamExpoTime));
  expPanel->enableGain(offered(eParamExpoGain));
  expPanel->enableLLC(offered(eParamExpoComp));
  expPanel->enableAE(offered(eParamAutoExpo));
  // Controls 6 to 9 of the capture panel get the same permissions as target, time, gain and
  // automatic exposure in the exposure panel. Both panels are kept in step because either may be
  // the one that shows them.
  capturePanel->enableUI(6, targetShown);
  capturePanel->enableUI(7, offered(eParamExpoTime));
  capturePanel->enableUI(8, offered(eParamExpoGain));
  capturePanel->enableUI(9, offered(eParamAutoExpo));
  expPanel->setTargetValue(value(eParamAutoExpoTarget), minimum(eParamAutoExpoTarget),
                           maximum(eParamAutoExpoTarget));

  // The trigger panel's slider reaches longer exposures, never beyond what
  // the camera takes.
  const long expoMaximum = static_cast<long>(p[eParamExpoTime].max);
  // A camera with a trigger exposure time and a maximum of 15000000 gets a slider up to 5000000;
  // with a maximum of 2000000 it gets 2000000. Without the trigger parameter the camera's full
  // maximum is used.
  const long sliderTop = offered(eParamTriggerExpoTime)
                             ? std::min(kTriggerSliderMaximum, expoMaximum)
                             : expoMaximum;
  // The zeros matter if the camera leaves them unwritten: VxExpTimeGainPanel takes 0 and 0 as
  // "keep the range".
  int sliderMinimum = 0, sliderMaximum = 0;
  // Turns the two times into slider units by the camera's own scale. The position below is
  // converted by the same camera, so the three numbers belong together and must not be mixed with
  // plain microseconds.
  camera->getExpSliderRange(static_cast<long>(p[eParamExpoTime].min), sliderTop, &sliderMinimum,
                            &sliderMaximum);
  const int position = camera->real2Slider(static_cast<long>(p[eParamExpoTime].val));

  // Moves the slider without sending a time back to the camera, because VxExpTimeGainPanel reports
  // a position only during a drag.
  expPanel->setExpTimeValue(position, sliderMinimum, sliderMaximum);
  // The time label does not follow the slider and has to be set separately. It gets the
  // unconverted time, so an exposure longer than the slider's end is still shown in full.
  expPanel->setExpTimeLabel(uvalue(eParamExpoTime));
  // The check box still has its earlier state here. If that is manual, a moved slider sends its
  // gain to the camera: from 0, a range of 100 to 300 first moves it to 100 and the value 150 then
  // to 150, which makes two signals.
  expPanel->setGainValue(value(eParamExpoGain), minimum(eParamExpoGain), maximum(eParamExpoGain));
  // A changed state emits stateAEChanged to the camera and the dock. The call also recomputes
  // which sliders are enabled, from the permissions given above.
  expPanel->setAutoExp(autoExposure);
  expPanel->setLLC(p[eParamExpoComp].val != 0);

  capturePanel->setExpTgtValue(value(eParamAutoExpoTarget), minimum(eParamAutoExpoTarget),
                               maximum(eParamAutoExpoTarget));
  capturePanel->setExpTimeValue(position, sliderMinimum, sliderMaximum);
  capturePanel->setExpTimeLabel(uvalue(eParamExpoTime));
  capturePanel->setExpGainValue(value(eParamExpoGain), minimum(eParamExpoGain),
                                maximum(eParamExpoGain));
  capturePanel->setAutoExp(autoExposure);
  // Takes the value and the maximum alone; there is no minimum to pass on.
  capturePanel->setTriggerTimeValue(static_cast<long>(p[eParamTriggerExpoTime].val),
                                    static_cast<long>(p[eParamTriggerExpoTime].max));
  // A camera that cannot count frames still runs counted sequences on its
  // timer: the box is there whenever the camera can be triggered.
  capturePanel->setTriggerNumberValue(value(eParamTriggerNumber), offered(eParamTriggerExpoTime));
  capturePanel->initTriggerSource(uvalue(eParamModelFlags), offered(eParamModelFlags));
  capturePanel->setTriggerSourceValue(value(eParamTriggerSource), offered(eParamTriggerSource));
  capturePanel->setFocusValue(value(eParamFocusPosition), minimum(eParamFocusPosition),
                              maximum(eParamFocusPosition));
  capturePanel->setLightSourceValue(value(eParamLightSource), minimum(eParamLightSource),
                                    maximum(eParamLightSource));

  wbPanel->enableAWB(offered(eParamAutoWb));
  wbPanel->enableTemp(offered(eParamWbTemp));
  wbPanel->enableTint(offered(eParamWbTint));
  wbPanel->enableWBR(offered(eParamWbRed));
  wbPanel->enableWBG(offered(eParamWbGreen));
  wbPanel->enableWBB(offered(eParamWbBlue));
  wbPanel->setTempValue(uvalue(eParamWbTemp), umin(eParamWbTemp), umax(eParamWbTemp));
  wbPanel->setTintValue(uvalue(eParamWbTint), umin(eParamWbTint), umax(eParamWbTint));
  wbPanel->setWBRValue(uvalue(eParamWbRed), umin(eParamWbRed), umax(eParamWbRed));
  wbPanel->setWBGValue(uvalue(eParamWbGreen), umin(eParamWbGreen), umax(eParamWbGreen));
  wbPanel->setWBBValue(uvalue(eParamWbBlue), umin(eParamWbBlue), umax(eParamWbBlue));
  // Passed as a number, not reduced to true or false as the exposure's automatic state is, so a
  // value above 1 reaches the panel unchanged.
  wbPanel->setAutoWB(value(eParamAutoWb));

  colorPanel->enableHue(offered(eParamHue));
  colorPanel->enableSat(offered(eParamSaturation));
  colorPanel->enableBri(offered(eParamBrightness));
  colorPanel->enableCont(offered(eParamContrast));
  colorPanel->enableGamma(offered(eParamGamma));
  colorPanel->setHueValue(uvalue(eParamHue), umin(eParamHue), umax(eParamHue));
  colorPanel->setSatValue(uvalue(eParamSaturation), umin(eParamSaturation), umax(eParamSaturation));
  colorPanel->setBriValue(uvalue(eParamBrightness), umin(eParamBrightness), umax(eParamBrightness));
  colorPanel->setContValue(uvalue(eParamContrast), umin(eParamContrast), umax(eParamContrast));
  colorPanel->setGammaValue(uvalue(eParamGamma), umin(eParamGamma), umax(eParamGamma));

  framePanel->setFrameSpeedValue(uvalue(eParamFrameSpeed), umin(eParamFrameSpeed),
                                 umax(eParamFrameSpeed));

  // The sense is inverted: 0 in the parameter checks the colour mode, any other value clears it.
  // The histogram below gets the same parameter as a plain number.
  chromaPanel->setColorModeChecked(p[eParamChrome].val == 0);
  histPanel->setHistMode(value(eParamChrome));

  samplePanel->setSubSampleMode(value(eParamBinSkip), true);
  // The maximum is passed along with the current value, as for the conversion gain at the end; the
  // other mode setters around here take the value alone.
  bitdepthPanel->setBitdepthMode(maximum(eParamBitDepth), value(eParamBitDepth), true);
  powerPanel->setChecked(value(eParamPowerFrequency), true);

  // Each direction has its own permission, since the panel is shown as soon as one of the two is
  // offered.
  flipPanel->enabledVFlip(offered(eParamVFlip));
  flipPanel->enabledHFlip(offered(eParamHFlip));
  flipPanel->setVFlipChecked(p[eParamVFlip].val != 0);
  flipPanel->setHFlipChecked(p[eParamHFlip].val != 0);

  // Showing the cooler's state sends nothing: the camera holds its target
  // in tenths, which the panel's whole degrees would round.
  tecPanel->enableTecOn(offered(eParamTecSwitch));
  tecPanel->enableFanSpeedSet(offered(eParamFanSpeed));
  // The target is handed over unscaled, in the camera's tenths: 105 stands for 10.5 degrees.
  tecPanel->setTemp(value(eParamTecTarget), 0, 0);
  tecPanel->setTecOn(p[eParamTecSwitch].val != 0);
  tecPanel->setFanSpeedValue(uvalue(eParamFanSpeed), umin(eParamFanSpeed), umax(eParamFanSpeed));

  miscPanel->enableSharpness(offered(eParamSharpness));
  miscPanel->enableDenoise(offered(eParamDenoise));
  // A changed position emits the value signal to the camera, even when the slider was just
  // disabled: disabling blocks the user's input, not the signals of a setter.
  miscPanel->setSharpnessValue(value(eParamSharpness), minimum(eParamSharpness),
                               maximum(eParamSharpness));
  miscPanel->setDenoiseValue(value(eParamDenoise), minimum(eParamDenoise), maximum(eParamDenoise));

  gainPanel->setGainMode(maximum(eParamConversionGain), value(eParamConversionGain), true);
}
