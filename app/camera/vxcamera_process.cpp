// The camera's hand-off to the live stitching and depth-of-field engines,
// their results on the way back, and the dark-field capture.
//
// The engines call back on their worker threads; the callbacks only emit
// the camera's signals, which reach the slots here queued on the GUI
// thread.  A depth-of-field engine is deleted (its threads joined) before
// the camera forgets it; a stitching engine is handed to the end of its
// run, which detaches the camera's callbacks at once and finishes the
// panorama off this thread.  So no callback runs once the camera let an
// engine go, and a queued result that arrives after it is dropped because
// no engine exists.
#include "camera/vxcamera.h"

#include <QPointer>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "camera/vxdfc.h"
#include "liveedf/edfpro.h"
#include "livestitch/stitchending.h"
#include "livestitch/vxprocessor.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxmessagebox.h"
#include "views/vxedfview.h"
#include "views/vxstitchview.h"

namespace {

// The message box's only button (OK), which is also its default.
constexpr unsigned kOkButton = 0x80;

// Bytes of a row of 24-bit pixels padded to 4 bytes.
int paddedRow(int width) { return (width * 3 + 3) & ~3; }

}  // namespace

bool VxCamera::isProcessing() const { return vxProcessor || edfPro; }

void VxCamera::doProcess(eAdvMode mode) {
  // A run starts, or stops, at the frame size the stream restarts at.
  if (keptForRestart([this, mode] { doProcess(mode); })) return;
  if (isProcessing()) {
    // The same request stops the run.
    stopProcess();
    return;
  }
  // A closed camera, or one between two resolutions, keeps the last frame
  // header but has no frame buffer: there is no frame size to run at.
  if (!frameBuffer) return;
  const int w = static_cast<int>(frameHeader.biWidth);
  const int h = static_cast<int>(frameHeader.biHeight);
  if (w <= 0 || h <= 0 || w > (INT_MAX - 3) / 3 / 8 || h > INT_MAX / 8) return;
  VxAppContext& context = VxAppContext::current();
  const double resolution = context.calibrationResolution();
  // Reports still queued from an earlier run carry its number and are dropped.
  ++run_;
  if (mode == eAdvStitch) {
    QPointer<VxProView> view = context.createStitchView();
    auto* stitchView = qobject_cast<VxStitchView*>(view.data());
    // Without a view to show it the run would be blind: nothing starts.
    if (!stitchView) {
      delete view.data();
      return;
    }
    stitchView->setProcessing(true);
    // The canvas starts at 2 x 2 frames, the first frame at its centre, and
    // grows with the mosaic (CVxBlend): a small scan at the largest frame
    // size needs memory of its own order.
    context.addViewTab(stitchView, MapLoader::text("ids_stitch"), 2 * w, 2 * h, resolution, true);
    if (!view) return;
    vxProcessor = new CVxProcessor(w, h, 2L * w, 2L * h, 0, &VxCamera::stitchCallback,
                                   &VxCamera::stitchEventCallback, this, IMAGEPRO_RGB24);
    stitchView->installProcessor(vxProcessor);
    vxProcessor->startProcess();
    holdAutoExposure();
  } else if (mode == eAdvEdf) {
    QPointer<VxProView> view = context.createEdfView(ePosBottomLeft);
    auto* edfView = qobject_cast<VxEdfView*>(view.data());
    if (!edfView) {
      delete view.data();
      return;
    }
    edfView->setProcessing(true);
    context.addViewTab(edfView, MapLoader::text("ids_edf"), w, h, resolution, true);
    if (!view) return;
    // The result has the run's frame size; its buffer is made now, so a
    // result of another size can never be copied into it.
    edfResultW_ = w;
    edfResultH_ = h;
    edfResultStride_ = paddedRow(w);
    edfResult = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(edfResultStride_) * static_cast<size_t>(h)));
    if (!edfResult) {
      context.endProcessing();
      return;
    }
    edfPro = new CEdfPro(IMAGEPRO_EDF_PYRAMID_MAX, &VxCamera::edfCallback,
                         &VxCamera::edfEventCallback, this, IMAGEPRO_RGB24);
    edfPro->startProcess();
    holdAutoExposure();
  }
}

void VxCamera::doImageProcess(void* buffer, int width, int height, int bits) {
  if (vxProcessor)
    vxProcessor->pushBack(buffer, width, height, bits, 0);
  else if (edfPro)
    edfPro->pushBack(buffer, width, height, bits, 0);
}

void VxCamera::holdAutoExposure() {
  // The engines join frames of one exposure; the user's choice comes back
  // when the run ends (stopProcess).
  autoExposureBeforeRun_ = currentParams[eParamAutoExpo].val != 0;
  emit sendEvent(eEvtAutoExposure, 0);
}

void VxCamera::stopProcess() {
  const bool ran = isProcessing();
  VxAppContext& context = VxAppContext::current();
  if (vxProcessor) {
    // The last frames are registered and blended, the panorama is read and
    // the engine's threads are joined and its canvas freed, at large frames
    // seconds of work: the run's view has it done off this thread and shows
    // the panorama when it comes.  Without a view it is only ended.
    std::unique_ptr<CVxProcessor> engine(std::exchange(vxProcessor, nullptr));
    if (auto* view = qobject_cast<VxStitchView*>(context.processingView()))
      view->finishPanorama(std::move(engine));
    else
      StitchEnding::begin(std::move(engine), nullptr);
  }
  context.endProcessing();
  if (edfPro) {
    delete edfPro;
    edfPro = nullptr;
  }
  std::free(edfResult);
  edfResult = nullptr;
  edfResultW_ = edfResultH_ = edfResultStride_ = 0;
  // Processing and closing discard the dark field.
  if (dfc) {
    emit sendEvent(eEvtDfcInvalid, 0);
    delete dfc;
    dfc = nullptr;
  }
  if (ran && autoExposureBeforeRun_) {
    autoExposureBeforeRun_ = false;
    emit sendEvent(eEvtAutoExposure, 1);
  }
}

void VxCamera::doProcessError() {
  if (processFailing_) return;
  processFailing_ = true;
  QPointer<VxCamera> self(this);
  VxAppContext& context = VxAppContext::current();
  const char* key = edfPro ? "ids_errgeneric" : "ids_stitchfail";
  // The box runs an event loop: the run's events and results queued
  // meanwhile are dropped (processFailing_), so it shows once.
  VxMessageBox(context.dialogParent(), MapLoader::text(key), kOkButton, kOkButton).display();
  // The dock may have closed and deleted the camera while the box was up.
  if (!self) return;
  VxAppContext::current().resetAdvStatus(true);
  stopProcess();
  processFailing_ = false;
}

// --- The engines' callbacks (worker threads) -----------------------------------------------

void VxCamera::stitchCallback(void* ctx, void* canvasData, int, int canvasW, int canvasH,
                              int frameW, int frameH, int, int posX, int posY,
                              eImageproStitchQuality quality, float sharpness, int update,
                              int sizeChanged) {
  auto* camera = static_cast<VxCamera*>(ctx);
  if (!camera) return;
  emit camera->showStitchImage(canvasData, canvasW, canvasH, frameW, frameH, posX, posY,
                               static_cast<int>(quality), sharpness, update, sizeChanged,
                               camera->run_.load());
}

void VxCamera::stitchEventCallback(void* ctx, eImageproStitchEvent event) {
  if (auto* camera = static_cast<VxCamera*>(ctx))
    emit camera->doStitchEvent(event, camera->run_.load());
}

void VxCamera::edfCallback(void* ctx, int kind, void* data, int step, int width, int height,
                           int type) {
  if (auto* camera = static_cast<VxCamera*>(ctx))
    emit camera->showEdfImage(kind, data, step, width, height, type, camera->run_.load());
}

void VxCamera::edfEventCallback(void* ctx, eImageproEdfEvent event) {
  if (auto* camera = static_cast<VxCamera*>(ctx))
    emit camera->doEdfEvent(event, camera->run_.load());
}

// --- Results on the GUI thread -------------------------------------------------------------

void VxCamera::onShowStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX,
                                 int posY, int quality, float sharpness, int bupdate, int bsize,
                                 int run) {
  if (!vxProcessor || processFailing_ || run != run_.load()) return;
  if (!outData) {
    stopProcess();
    return;
  }
  // The canvas pointer is only passed on: the view reads the canvas
  // through the engine, under its lock.
  auto* view = qobject_cast<VxStitchView*>(VxAppContext::current().currentView());
  if (view && view->isProcessing())
    view->present(outData, outW, outH, curW, curH, posX, posY, quality, sharpness, bupdate, bsize);
}

void VxCamera::onDoStitchEvent(int evt, int run) {
  if (!vxProcessor || processFailing_ || run != run_.load()) return;
  auto* view = qobject_cast<VxStitchView*>(VxAppContext::current().processingView());
  if (!view) return;
  switch (evt) {
    case IMAGEPRO_STITCH_FAILED:
    case IMAGEPRO_STITCH_NO_MEMORY:
      doProcessError();
      break;
    case IMAGEPRO_STITCH_EXPANDING:
      view->setExpanding(true);
      break;
    case 4:
    case 5:
      view->setExpanding(false);
      break;
    default:
      break;
  }
}

void VxCamera::onShowEdfImage(int, void*, int stride, int outW, int outH, int, int run) {
  if (!edfPro || processFailing_ || !edfResult || run != run_.load()) return;
  // Only results of this run's layout fit the buffer.
  if (outW != edfResultW_ || outH != edfResultH_ || stride != edfResultStride_) return;
  if (!edfPro->readData(edfResult, edfResultStride_)) return;
  auto* view = qobject_cast<VxEdfView*>(VxAppContext::current().currentView());
  if (view && view->isProcessing()) view->presentResult(edfResult, outW, outH);
}

void VxCamera::onDoEdfEvent(int evt, int run) {
  if (!edfPro || processFailing_ || run != run_.load()) return;
  if (!qobject_cast<VxEdfView*>(VxAppContext::current().processingView())) return;
  if (evt == IMAGEPRO_EDF_FAILED || evt == IMAGEPRO_EDF_OUT_OF_MEMORY) doProcessError();
}

// --- Dark field ------------------------------------------------------------------------------

bool VxCamera::initDfc(int frames) {
  // The dark field would be taken at the size the stream leaves: the user
  // starts it again once the new size streams.
  if (restarting()) return true;
  if (!dfc) dfc = new VxDfc;
  return dfc->initDfc(static_cast<long>(frameHeader.biWidth), static_cast<long>(frameHeader.biHeight),
                      frames, &VxCamera::dfcCaptureReport, this);
}

void VxCamera::dfcCaptureReport(void* ctx, int a, int b, void* data) {
  auto* camera = static_cast<VxCamera*>(ctx);
  if (!camera) return;
  if (!data) {
    emit camera->dfcCaptureCallback(a, b);
    return;
  }
  // The finished dark frame, handed back as a copy of its own.
  if (camera->dfc) camera->dfc->setDfcData(static_cast<const uint8_t*>(data));
  emit camera->dfcCaptureCallback(0, 0);
}
