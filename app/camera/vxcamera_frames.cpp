// Frame services of the camera base: recording through the network
// library's video writer, snapping, quick save and timed capture with its
// light.  All on the GUI thread; the frame handlers call them in order.
#include <QFile>
#include <QPointer>
#include <QTimer>

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "measure/vxmeasuremanager.h"
#include "shell/main.h"
#include "shell/vxappcontext.h"
#include "views/imagesaver.h"
#include "views/vxpresentview.h"
#include "views/vxview.h"
#include "views/vxwidget.h"
#include "zenam.h"

// --- Recording -----------------------------------------------------------------------------

QString VxCamera::videoName() { return VxAppContext::current().getSaveFileName(true); }

void VxCamera::doRecVideo(int width, int height) {
  if (recording) {
    stopRec();
    return;
  }
  const QString name = videoName();
  // No name: the main window has told the user why.
  if (name.isEmpty()) return;
  // The frame rate is a hint to the writer; the frames carry their times.
  void* writer = g_lib->Vexonam_OpenVideo(width, height, static_cast<int>(averageFrameRate),
                                          VEXONAM_VIDEO_BITRATE, VEXONAM_VIDEO_KEYINT,
                                          QFile::encodeName(name).constData(), 0);
  if (!writer) {
    emit startedRecVideo(1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(recordLock);
    videoWriter = writer;
    videoPath = name;
    recordStart = QTime::currentTime();
    recording = true;
  }
  emit startedRecVideo(0);
}

bool VxCamera::doImageLive(void* buffer, int width, int height) {
  doImageShow(buffer, width, height);
  if (autoCaptureOn && !autoCapTimer) doImageAutoCap();
  if (!isProcessing()) return true;
  doImageProcess(buffer, width, height, 8);
  return false;
}

void VxCamera::doImageRecord(void* buffer, int, int) {
  std::lock_guard<std::mutex> lock(recordLock);
  if (!recording || !videoWriter || !buffer) return;
  // Times are the frame timer's milliseconds; the writer takes a wrapping
  // 32-bit count.
  const qint64 ms = frameTimer.isValid() ? frameTimer.elapsed() : 0;
  g_lib->Vexonam_WriteVideo(static_cast<HVexonamVideo>(videoWriter), buffer, static_cast<uint32_t>(ms));
}

void VxCamera::stopRec() {
  void* writer = nullptr;
  QString path;
  {
    std::lock_guard<std::mutex> lock(recordLock);
    recording = false;
    writer = videoWriter;
    videoWriter = nullptr;
    path = videoPath;
  }
  if (!writer) return;
  // No frame can reach this writer any more: it is finished outside the
  // lock, and the receivers (which may record again) run after it.
  g_lib->Vexonam_CloseVideo(static_cast<HVexonamVideo>(writer));
  emit stopedRecVideo(0, path);
}

// --- Snap and quick save ---------------------------------------------------------------------

void VxCamera::doImageSnap(void* buffer, int width, int height) {
  if (snapPending) doImageSnap(createImage(buffer, width, height, QImage::Format_RGB888));
}

void VxCamera::doImageSnap(const QImage& frame) {
  if (!snapPending) return;
  snapPending = false;
  emit imageCaptured(frame);
}

void VxCamera::doQuickSave(void* buffer, int width, int height) {
  if (!quickSavePending) return;
  // The live view's picture is this frame, shared: a copy of a large
  // frame would hold the window's thread, and the next frame goes into
  // pixels of its own.
  auto* live = qobject_cast<VxVideoView*>(VxAppContext::current().currentView());
  const QImage shown = live ? live->paintWidget()->image() : QImage();
  doQuickSave(shown.size() == QSize(width, height)
                  ? shown
                  : createImage(buffer, width, height, QImage::Format_RGB888));
}

void VxCamera::doQuickSave(const QImage& frame) {
  if (!quickSavePending) return;
  quickSavePending = false;
  quickSaveFrame(frame);
}

void VxCamera::quickSaveFrame(QImage image) {
  VxAppContext& context = VxAppContext::current();
  VxView* view = context.currentView();
  if (image.isNull() || !view || view->type() != eLiveView) return;
  const QString name = context.getSaveFileName(false);
  if (name.isEmpty()) return;
  ShownImage shown{std::move(image),        view->getWatermark(), 0, {},
                   context.getResolution(), view->getScale()};
  bool withLayer = context.withLayer();
  if (currentParams[eParamSnapRes].val == currentParams[eParamPreviewRes].val) {
    if (VxMeasureManager* manager = view->getMManager()) {
      shown.shapes = int(manager->getShapeListRef().size());
      shown.copies = [manager] { return manager->shapeCopies(); };
    }
  } else {
    // A still of another resolution: the shapes were drawn on the preview,
    // so only the calibration, scaled to the still, goes with it.
    shown.resolution *=
        getResolutionRatio(static_cast<unsigned>(currentParams[eParamSnapRes].val)) /
        getResolutionRatio(static_cast<unsigned>(currentParams[eParamPreviewRes].val));
    withLayer = true;
  }
  // The picture is written on the saver's thread; the window says where it
  // went, or why not, once it has.
  ImageSaver::shared().start(saveJobFor(shown, name, withLayer), nullptr,
                             [](const ImageSaveOutcome& outcome) {
                               VxAppContext::current().showSaved(outcome.path, outcome.result);
                             });
}

// --- Timed capture -------------------------------------------------------------------------

VxCamera::AutoCapDecision VxCamera::autoCapDecision(int count, int seconds, int step, int number,
                                                    int totalSeconds) {
  AutoCapDecision d{false, true};
  d.capture = (totalSeconds > 0 && seconds < totalSeconds - step) ||
              (number > 0 && count < number) || (totalSeconds <= 0 && number <= 0);
  if (!d.capture) return d;
  count += 1;
  seconds += step;
  d.ends = (number > 0 && count >= number) || (totalSeconds > 0 && seconds >= totalSeconds - step);
  return d;
}

void VxCamera::enableAutoCapture(bool on) {
  if (on == autoCaptureOn) return;
  autoCaptureOn = on;
  if (!on) {
    delete lightTimer;
    lightTimer = nullptr;
    delete autoCapTimer;
    autoCapTimer = nullptr;
    ++autoCapRun_;
    return;
  }
  autoCapCount = 0;
  autoCapSeconds = 0;
  VxAppContext& context = VxAppContext::current();
  const double interval = context.getCaptureTime();
  // Without an interval every frame is a capture (the frame handler).
  if (interval == 0 || autoCapTimer) return;
  autoCapTimer = new QTimer;
  autoCapTimer->setInterval(static_cast<int>(interval * 1000));
  connect(autoCapTimer, &QTimer::timeout, this, &VxCamera::doImageAutoCap);
  const int light = context.getCaptureCompTime();
  if (light > 0) {
    const int run = ++autoCapRun_;
    QTimer::singleShot(static_cast<int>((interval - light) * 1000), this, [this, run] {
      if (run == autoCapRun_) setupLightTimer();
    });
  }
  autoCapTimer->start();
}

void VxCamera::doImageAutoCap() {
  // While the stream restarts there is no frame to take: the next tick
  // takes one.
  if (!autoCaptureOn || restarting()) return;
  VxAppContext& context = VxAppContext::current();
  const int step = autoCapTimer ? autoCapTimer->interval() / 1000 : 0;
  const AutoCapDecision d = autoCapDecision(autoCapCount, autoCapSeconds, step,
                                            context.getCaptureNum(), context.getCaptureTotalTime());
  if (d.capture) {
    ++autoCapCount;
    autoCapSeconds += step;
    QPointer<VxCamera> self(this);
    emit imageAutoCaptured(createImage(frameBuffer, static_cast<int>(frameHeader.biWidth),
                                       static_cast<int>(frameHeader.biHeight),
                                       QImage::Format_RGB888));
    if (!self) return;
  }
  if (d.ends) emit imageAutoCaptured(QImage());
}

void VxCamera::startLight() {
  if (!autoCaptureOn) return;
  setLightStatus(true);
  const int run = autoCapRun_;
  QTimer::singleShot(VxAppContext::current().getCaptureCompTime() * 2000, this, [this, run] {
    if (autoCaptureOn && run == autoCapRun_) setLightStatus(false);
  });
}

void VxCamera::setupLightTimer() {
  if (!autoCaptureOn) return;
  startLight();
  const int interval = autoCapTimer ? autoCapTimer->interval() : 0;
  if (interval == 0 || lightTimer) return;
  lightTimer = new QTimer(this);
  lightTimer->setInterval(interval);
  connect(lightTimer, &QTimer::timeout, this, &VxCamera::startLight);
  lightTimer->start();
}
