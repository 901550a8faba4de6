// Trigger operation of the USB back-end: video mode or trigger mode, the
// single, counted and endless trigger requests, with a re-arming timer on
// cameras that cannot count frames themselves, the trigger source, time
// and frame count, and the settings of the I/O lines.
#include <QTimerEvent>

#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "shell/main.h"
#include "shell/vxappcontext.h"

namespace {

constexpr uint32_t kOptionTriggerMode = 11;  // 0 video, 1 software, 2 external
// The resolution restart writes this same option with its own copy of the number; the two must
// stay equal.
constexpr uint32_t kOptionFrameRateLimit = 17;
constexpr uint64_t kFlagTriggerExternal = 0x100000;
constexpr uint16_t kTriggerEndless = 0xFFFF;

// I/O-line control types.
enum : uint32_t {
  kIoGpioDirection = 4,
  kIoOutputInverter = 8,
  kIoInputActivation = 10,
  kIoDebouncerTime = 12,
  kIoTriggerSource = 14,
  kIoTriggerDelay = 16,
  kIoFrameCount = 18,
  kIoCounterSource = 20,
  kIoCounterValue = 22,
  kIoCounterReset = 24,
  kIoPwmSource = 30,
  kIoOutputMode = 32,
  kIoStrobeDelayType = 34,
  kIoStrobeDelayTime = 36,
  kIoStrobeDuration = 38,
  kIoUserValue = 40,
};

}  // namespace

void VxUCamera::setIOControl(const IOParam& p) {
  // During a stream restart the call is kept and made again once the restart is done. The lambda
  // copies p, because the caller's reference may be gone by then; the other handlers keep their
  // arguments by value in the same way.
  if (keptForRestart([this, p] { setIOControl(p); })) return;
  if (!handle || model().ioctrol == 0) return;
  const auto line = static_cast<uint32_t>(p.lineSelect);
  // Line 2 is GPIO0, whose debouncer is its own.
  const int debouncer = p.lineSelect == 2 ? p.debouncerTimeG0 : p.debouncerTimeIso;
  // One row per setting, sent from top to bottom. Rows that carry `line` apply to the selected
  // line; the others pass 0 whatever line is selected.
  const struct {
    uint32_t type;
    uint32_t line;
    int value;
  } calls[] = {
      {kIoGpioDirection, line, p.gpioMode != 0 ? 1 : 0},
      {kIoOutputInverter, line, p.outputInverter},
      {kIoInputActivation, line, p.inputActivation},
      {kIoStrobeDuration, 0, p.strobeDuration},
      {kIoDebouncerTime, line, debouncer},
      {kIoCounterSource, line, p.counterSource},
      {kIoCounterValue, 0, p.counterValue},
      {kIoOutputMode, line, p.outputMode},
      {kIoUserValue, 0, p.userValue},
      {kIoStrobeDelayType, 0, p.strobeDelayMode},
      {kIoStrobeDelayTime, 0, p.strobeDelayTime},
      {kIoTriggerDelay, 0, p.triggerDelay},
      {kIoPwmSource, line, p.pulseSource},
  };
  // Results are not looked at, so a setting the camera refuses does not hold back those after it.
  for (const auto& call : calls)
    g_lib->Zecam_IoControl(handle, call.line, call.type, call.value, nullptr);
}

void VxUCamera::resetCounter() {
  if (!handle || keptForRestart([this] { resetCounter(); })) return;
  g_lib->Zecam_IoControl(handle, 0, kIoCounterReset, 0, nullptr);
}

void VxUCamera::onCaptureModeChanged(bool videoMode) {
  // A restart works from a copy of captureMode taken at its start and sets the frame rate limit by
  // it, so the mode must not change until it ends.
  if (keptForRestart([this, videoMode] { onCaptureModeChanged(videoMode); })) return;
  if (!handle || !currentParams[eParamTriggerExpoTime].supported) return;
  const CameraParam& p = currentParams;
  if (videoMode) {
    captureMode = 0;
    stopTimer();
    g_lib->Zecam_put_Option(
        handle, kOptionFrameRateLimit,
        frameRateLimit(static_cast<long long>(frameHeader.biWidth) * frameHeader.biHeight));
    g_lib->Zecam_put_Option(handle, kOptionTriggerMode, 0);
    // Trigger mode switches auto exposure off and may have put its own exposure time, so both are
    // restored from the stored video values.
    g_lib->Zecam_put_ExpoTime(handle, static_cast<uint32_t>(p[eParamExpoTime].val));
    g_lib->Zecam_put_AutoExpoEnable(handle, static_cast<int32_t>(p[eParamAutoExpo].val));
    return;
  }
  captureMode = 1;
  // The same 0 that a restart writes when it runs in trigger mode.
  g_lib->Zecam_put_Option(handle, kOptionFrameRateLimit, 0);
  g_lib->Zecam_put_AutoExpoEnable(handle, 0);
  const bool ioLines = model().ioctrol != 0;
  // With I/O lines the model flag alone decides; without them the chosen source does: source 0
  // gives mode 1, any other source gives mode 2.
  const bool external =
      ioLines ? (model().flag & kFlagTriggerExternal) != 0 : p[eParamTriggerSource].val != 0;
  const IOParam io = VxAppContext::current().triggerIoParam();
  if (!external) {
    g_lib->Zecam_put_Option(handle, kOptionTriggerMode, 1);
    // Needs no check for I/O lines here: setIOControl returns at once on a model without them.
    setIOControl(io);
    return;
  }
  g_lib->Zecam_put_Option(handle, kOptionTriggerMode, 2);
  setIOControl(io);
  if (!ioLines) return;
  triggerKind = eTriggerSequence;
  // Source, count and time are sent here because their change handlers do nothing outside trigger
  // mode.
  g_lib->Zecam_IoControl(handle, 0, kIoTriggerSource, static_cast<int>(p[eParamTriggerSource].val),
                         nullptr);
  g_lib->Zecam_IoControl(handle, 0, kIoFrameCount, static_cast<int>(p[eParamTriggerNumber].val),
                         nullptr);
  g_lib->Zecam_put_ExpoTime(handle, static_cast<uint32_t>(p[eParamTriggerExpoTime].val));
}

void VxUCamera::onEventTrigger(eTriggerType type) {
  if (keptForRestart([this, type] { onEventTrigger(type); })) return;
  const CameraParamSlot& time = currentParams[eParamTriggerExpoTime];
  if (!handle || !time.supported || time.val == 0 || captureMode != 1) return;
  triggerKind = type;
  // Ends a re-arming timer left from an earlier request, so two requests never tick side by side;
  // for a stop on a camera that cannot count, this is what ends the series.
  stopTimer();
  const auto exposure = static_cast<uint32_t>(time.val);
  // Support for the frame count parameter is taken to mean that the camera counts by itself, and
  // one call then covers the whole request.
  const bool counts = currentParams[eParamTriggerNumber].supported;
  switch (type) {
    case eTriggerStop:
      g_lib->Zecam_Trigger(handle, 0);
      return;
    case eTriggerSingle:
      g_lib->Zecam_put_ExpoTime(handle, exposure);
      g_lib->Zecam_Trigger(handle, 1);
      return;
    case eTriggerSequence:
      g_lib->Zecam_put_ExpoTime(handle, exposure);
      triggerCount = 0;
      if (counts) {
        g_lib->Zecam_Trigger(handle, static_cast<uint16_t>(currentParams[eParamTriggerNumber].val));
        return;
      }
      break;
    case eTriggerLoop:
      g_lib->Zecam_put_ExpoTime(handle, exposure);
      if (counts) {
        g_lib->Zecam_Trigger(handle, kTriggerEndless);
        return;
      }
      break;
    default:
      return;
  }
  // The camera cannot count: one frame per tick, each tick half a second
  // longer than the exposure.
  triggerTimer = startTimer(static_cast<int>(time.val / 1000 + 500), Qt::CoarseTimer);
  // The first frame is requested at once and the timer asks for the later ones. An exposure of
  // 200000 microseconds gives ticks of 200 + 500 = 700 ms.
  g_lib->Zecam_Trigger(handle, 1);
}

void VxUCamera::timerEvent(QTimerEvent* event) {
  // Ticks of other timers go to the base class. The test for 0 keeps an unset triggerTimer from
  // matching.
  if (event->timerId() != triggerTimer || triggerTimer == 0) {
    VxCamera::timerEvent(event);
    return;
  }
  if (triggerKind != eTriggerSequence && triggerKind != eTriggerLoop) return;
  // A tick while the stream restarts is left out; the next one triggers.
  if (restarting()) return;
  // A closed camera or a refused trigger ends the series and reports it as done. The frame count
  // is not checked here.
  if (!handle || g_lib->Zecam_Trigger(handle, 1) != 0) {
    stopTimer();
    emit sendEvent(eEvtTriggerDone, 0);
  }
}

void VxUCamera::onTriggerTimeChanged(qulonglong microseconds) {
  if (keptForRestart([this, microseconds] { onTriggerTimeChanged(microseconds); })) return;
  CameraParamSlot& time = currentParams[eParamTriggerExpoTime];
  if (!handle || !time.supported || captureMode != 1) return;
  const bool ioLines = model().ioctrol != 0;
  int mode = 0;
  // With I/O lines the camera is asked for its mode; a failed read counts as not external.
  const bool external =
      ioLines ? g_lib->Zecam_get_Option(handle, kOptionTriggerMode, &mode) == 0 && mode == 2
              : currentParams[eParamTriggerSource].val != 0;
  // Negative limits are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned values.
  const bool outside = microseconds < static_cast<qulonglong>(qMax(0LL, time.min)) ||
                       microseconds > static_cast<qulonglong>(qMax(0LL, time.max));
  // Only an external trigger turns the value away, leaving the stored time as it was.
  if (outside && external) {
    emit sendEvent(eEvtWarning, 0);
    return;
  }
  time.val = static_cast<long long>(microseconds);
  // A software trigger applies the time with each request.
  if (!isTriggerSoftware()) g_lib->Zecam_put_ExpoTime(handle, static_cast<uint32_t>(microseconds));
}

void VxUCamera::onTriggerSourceChanged(int source) {
  if (keptForRestart([this, source] { onTriggerSourceChanged(source); })) return;
  if (!handle || !currentParams[eParamTriggerSource].supported || captureMode != 1) return;
  // A new source ends any timed series still running.
  stopTimer();
  currentParams[eParamTriggerSource].val = source;
  // With I/O lines the source only picks the input and the trigger mode stays; without them the
  // source itself sets the mode.
  if (model().ioctrol != 0) {
    int mode = 0;
    if (g_lib->Zecam_get_Option(handle, kOptionTriggerMode, &mode) == 0 && mode == 2) {
      triggerKind = eTriggerSequence;
      g_lib->Zecam_IoControl(handle, 0, kIoTriggerSource, source, nullptr);
    }
    return;
  }
  g_lib->Zecam_put_Option(handle, kOptionTriggerMode, source != 0 ? 2 : 1);
}

void VxUCamera::onTriggerNumberChanged(int number) {
  if (keptForRestart([this, number] { onTriggerNumberChanged(number); })) return;
  if (!handle || captureMode != 1) return;
  CameraParamSlot& count = currentParams[eParamTriggerNumber];
  // The count is clamped, not refused: with limits 1 and 100, 250 is stored as 100. A software
  // trigger reads it at its next sequence request.
  count.val = qBound(count.min, static_cast<long long>(number), count.max);
  if (!isTriggerSoftware())
    g_lib->Zecam_IoControl(handle, 0, kIoFrameCount, static_cast<int>(count.val), nullptr);
}
