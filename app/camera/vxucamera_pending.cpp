// Operations of the USB back-end that are not built yet: the controls, the
// resolution change and the regions, then the trigger and I/O lines.  Each
// has its final signature and does nothing until its part is built (the
// base's neutral answers stand meanwhile: a resolution ratio of 1.0).
#include "camera/vxucamera.h"

// --- Controls, resolution and regions --------------------------------------------------------
void VxUCamera::installHistCb(HistogramCallback, void*) {}
void VxUCamera::getRects(QRect&, QRect&) {}
double VxUCamera::getResolutionRatio(unsigned int) { return 1.0; }
void VxUCamera::setLightStatus(const bool&) {}
void VxUCamera::onAuxRectChanged(const QRect&, eAuxRectType) {}
void VxUCamera::onLevelChanged(ushort*, ushort*) {}
void VxUCamera::onCurHistChanneltIndexChanged(int) {}
void VxUCamera::onHistDftClicked(bool) {}
void VxUCamera::onHistAutoClicked(bool) {}
void VxUCamera::onExpTimeValueChanged(int) {}
void VxUCamera::onFocusValueChanged(int) {}
void VxUCamera::onLightValueChanged(int) {}
void VxUCamera::onCurPreviewResIndexChanged(int) {}
void VxUCamera::onCurSnapResIndexChanged(int) {}
void VxUCamera::onAutoExpStateChanged(int) {}
void VxUCamera::onExpDftClicked(bool) {}
void VxUCamera::onExpTgtValueChanged(int) {}
void VxUCamera::onExpGainValueChanged(int) {}
void VxUCamera::onPanelHideStatusChanged(int) {}
void VxUCamera::onWBClicked(bool) {}
void VxUCamera::onWBDftClicked(bool) {}
void VxUCamera::onWBTempValueChanged(int) {}
void VxUCamera::onWBTintValueChanged(int) {}
void VxUCamera::onWBRValueChanged(int) {}
void VxUCamera::onWBGValueChanged(int) {}
void VxUCamera::onWBBValueChanged(int) {}
void VxUCamera::onColorDftClicked(bool) {}
void VxUCamera::onHueValueChanged(int) {}
void VxUCamera::onSatValueChanged(int) {}
void VxUCamera::onBriValueChanged(int) {}
void VxUCamera::onContrastValueChanged(int) {}
void VxUCamera::onGammaValueChanged(int) {}
void VxUCamera::onLightFrequencyClicked(int, bool) {}
void VxUCamera::onFrameSpeedLevelChanged(int) {}
void VxUCamera::onColorModeClicked(int, bool) {}
void VxUCamera::onSubsampleClicked(int, bool) {}
void VxUCamera::onBitdepthClicked(int, bool) {}
void VxUCamera::onGainClicked(int, bool) {}
void VxUCamera::onVFlipClicked(bool) {}
void VxUCamera::onHFlipClicked(bool) {}
void VxUCamera::onSharpnessValueChanged(int) {}
void VxUCamera::onDenoiseValueChanged(int) {}
void VxUCamera::onMiscDftClicked() {}
void VxUCamera::onTecStatusChanged(bool, int) {}
void VxUCamera::onTecTempChanged(int) {}
void VxUCamera::onFanSpeedLevelChanged(int) {}
void VxUCamera::loadAuxRects() {}
void VxUCamera::reCalAuxRect() {}
void VxUCamera::saveAuxRects() {}

// --- Trigger and I/O lines ---------------------------------------------------------------------
void VxUCamera::setIOControl(const IOParam&) {}
void VxUCamera::resetCounter() {}
void VxUCamera::onCaptureModeChanged(bool) {}
void VxUCamera::onEventTrigger(eTriggerType) {}
void VxUCamera::onTriggerTimeChanged(qulonglong) {}
void VxUCamera::onTriggerSourceChanged(int) {}
void VxUCamera::onTriggerNumberChanged(int) {}
void VxUCamera::timerEvent(QTimerEvent*) {}
