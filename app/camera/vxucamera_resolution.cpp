// The USB camera's preview and snap resolution.  A new preview resolution
// restarts the stream: its stop, the new size and its start run on the
// camera's restart thread, and the GUI thread takes the new size up when
// they are done.
#include <QMetaObject>
#include <cstring>

#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "shell/main.h"

namespace {

constexpr uint32_t kOptionFrameRateLimit = 17;

// Model flag of an external trigger input.
constexpr uint64_t kFlagTriggerExternal = 0x100000;

}  // namespace

void VxUCamera::onCurPreviewResIndexChanged(int index) {
  if (index < 0 || !handle || index == currentParams[eParamPreviewRes].val) return;
  currentParams[eParamPreviewRes].val = index;
  if (!stillMatchesPreview) currentParams[eParamSnapRes].val = index;
  // A change under way takes this choice up when it ends.
  if (restarting()) return;

  // A recording or an engine cannot follow a new frame size: the file
  // is finished and processing stopped before the stream stops.
  if (recording) stopRec();
  if (isProcessing()) stopProcess();
  // No frame comes until the stream runs again: none is claimed meanwhile.
  restartFrameCount();
  pulledFrames = 0;
  beginRestart();
  emit sendEvent(eEvtStreamStopped, 0);
  startRestart(static_cast<uint32_t>(index));
}

void VxUCamera::startRestart(uint32_t index) {
  if (restartThread_.joinable()) restartThread_.join();
  restartAbandoned_ = false;
  const int run = ++restartRun_;
  const HZecam camera = handle;
  const bool video = captureMode == 0;
  uint8_t* const buffer = frameBuffer;
  const size_t bytes = bufferBytes();
  // The steps use copies only; the frame buffer is theirs until they end.
  restartThread_ = std::thread([this, run, camera, index, video, buffer, bytes] {
    RestartOutcome outcome;
    outcome.run = run;
    outcome.index = index;
    outcome.step = [&] {
      if (g_lib->Zecam_Stop(camera) != 0) return RestartOutcome::kStopFailed;
      if (restartAbandoned_) return RestartOutcome::kAbandoned;
      if (g_lib->Zecam_put_eSize(camera, index) != 0 ||
          g_lib->Zecam_get_Size(camera, &outcome.width, &outcome.height) != 0 ||
          outcome.width <= 0 || outcome.height <= 0)
        return RestartOutcome::kSizeFailed;
      g_lib->Zecam_put_Option(
          camera, kOptionFrameRateLimit,
          video ? frameRateLimit(static_cast<long long>(outcome.width) * outcome.height) : 0);
      // The buffer keeps the size of the largest frame (the pull takes no
      // length); it starts cleared at the new size.
      if (buffer) std::memset(buffer, 0, bytes);
      if (restartAbandoned_) return RestartOutcome::kAbandoned;
      if (g_lib->Zecam_StartPullModeWithCallback(camera, &vexoCamCallback, this) != 0)
        return RestartOutcome::kStartFailed;
      return RestartOutcome::kStarted;
    }();
    // A camera deleted meanwhile has joined this thread first; its queued
    // outcome goes with it.
    QMetaObject::invokeMethod(
        this, [this, outcome] { onRestartDone(outcome); }, Qt::QueuedConnection);
  });
}

void VxUCamera::abandonRestart() {
  if (!restartThread_.joinable()) return;
  restartAbandoned_ = true;
  restartThread_.join();
  ++restartRun_;
  endRestart();
}

void VxUCamera::onRestartDone(const RestartOutcome& outcome) {
  if (outcome.run != restartRun_ || !handle) return;
  restartThread_.join();
  if (outcome.step != RestartOutcome::kStarted) {
    // Nothing is rolled back: the dock closes the camera.
    endRestart();
    emit sendEvent(eEvtError, 1);
    return;
  }
  const long long wanted = currentParams[eParamPreviewRes].val;
  if (wanted != static_cast<long long>(outcome.index)) {
    // The user chose another resolution while this one was being set.
    startRestart(static_cast<uint32_t>(wanted));
    return;
  }
  std::vector<std::function<void()>> kept = endRestart();
  const int width = outcome.width, height = outcome.height;
  frameHeader.biWidth = width;
  frameHeader.biHeight = height;
  frameHeader.biSizeImage = static_cast<uint32_t>(frameBytes(width, height));
  // The dark field was taken at the old size: stopping processing, which
  // has already ended by now, discards it and tells the dock (event 2).
  if (dfc) stopProcess();
  reCalAuxRect();
  emit sendEvent(eEvtPreviewResolution, 0);
  if (captureMode == 1) {
    // No frame comes before a trigger: the cleared frame shows at once.
    if (frameBuffer) doImageShow(frameBuffer, width, height);
    if (model().ioctrol != 0 && (model().flag & kFlagTriggerExternal)) {
      onTriggerSourceChanged(static_cast<int>(currentParams[eParamTriggerSource].val));
      onTriggerNumberChanged(static_cast<int>(currentParams[eParamTriggerNumber].val));
      onTriggerTimeChanged(static_cast<qulonglong>(currentParams[eParamTriggerExpoTime].val));
    }
  }
  frameTimer.start();
  makeKeptRequests(std::move(kept));
}

void VxUCamera::onCurSnapResIndexChanged(int index) {
  if (!handle || index < 0 || !stillMatchesPreview) return;
  currentParams[eParamSnapRes].val = index;
}
