// The stitching engine's life: construction with its canvas, the frame
// queue, the registration thread's loop and its failures, and the
// sharpness measure that ranks frames.  Processing one frame is in
// vxprocessor_register.cpp, the offset estimation in
// vxprocessor_offset.cpp.

#include "livestitch/vxprocessor.h"

#include <climits>
#include <cmath>
#include <new>
#include <opencv2/imgproc.hpp>

#include "livestitch/stitchwindows.h"

namespace {

constexpr size_t kMostQueued = 20;  // more than this many waiting: the oldest goes
constexpr size_t kMostRanked = 6;   // frames ranked per step
constexpr size_t kMostSpare = 2;    // frame buffers kept for pushBack
constexpr auto kIdleWait = std::chrono::milliseconds(20);

}  // namespace

bool CVxProcessor::isLackOfMemory(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

zecam::FailureSeam& CVxProcessor::canvasAllocation() {
  static zecam::FailureSeam seam;
  return seam;
}

CVxProcessor::CVxProcessor(int w, int h, long canvasW, long canvasH, int background,
                           StitchCallback stitchCallback, EventCallback eventCallback,
                           void* context, eImageproFormat format)
    : m_format(format),
      m_frame(w, h),
      m_canvasRequest(canvasW, canvasH),
      m_background(background),
      m_matcher(cv::DescriptorMatcher::create("BruteForce-Hamming")),
      m_stitchCallback(stitchCallback),
      m_eventCallback(eventCallback),
      m_context(context),
      m_orb(cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {
  const StitchWindows windows = stitchWindows(w, h);
  m_patch = cv::Size(windows.patchSide, windows.patchSide);
  m_search = cv::Size(windows.searchSide, windows.searchSide);
  m_template = cv::Size(windows.templateSide, windows.templateSide);
  m_windowsUsable = windows.usable;

  m_squareTable.create(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) {
    m_squareTable.at<uint8_t>(v) = static_cast<uint8_t>(std::lround(v * v / 255.0));
  }
}

void CVxProcessor::makeCanvas() {
  // The canvas is several frames large (the camera's 2 x 2 frames are 392 MB
  // with the mask at 6064 x 4040) and is filled with its background: made
  // here, on the registration thread, the owner's thread never waits for
  // it.  Without the memory the engine says so and registers nothing.
  try {
    if (!canvasAllocation().Pass() || m_canvasRequest.width > INT_MAX ||
        m_canvasRequest.height > INT_MAX) {
      cv::error(cv::Error::StsNoMem, "no memory for the stitching canvas", __func__, __FILE__,
                __LINE__);
    }
    const int w = static_cast<int>(m_canvasRequest.width);
    const int h = static_cast<int>(m_canvasRequest.height);
    m_canvas = std::make_unique<CVxBlend>(m_format, m_frame.width, m_frame.height, w, h,
                                          cv::Point(w / 2, h / 2), m_background,
                                          &CVxProcessor::blendCallBack, this);
    m_publishedCanvas = m_canvas.get();
  } catch (...) {
    m_canvasFailure = isLackOfMemory(std::current_exception()) ? IMAGEPRO_STITCH_NO_MEMORY
                                                                : IMAGEPRO_STITCH_FAILED;
  }
}

CVxProcessor::~CVxProcessor() {
  m_running = false;
  m_queueChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
  // The blending thread ends before anything it notifies goes.
  m_publishedCanvas = nullptr;
  m_canvas.reset();
}

void CVxProcessor::startProcess() {
  if (m_thread.joinable()) return;
  m_running = true;
  m_state = 1;
  m_thread = std::thread(&CVxProcessor::sthreadProcess, this);
}

void CVxProcessor::stopProcess() {
  m_running = false;
  m_queueChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
  // Nothing queues frames for blending any more; those queued reach the
  // panorama before the owner crops and copies it.
  if (m_canvas != nullptr) m_canvas->waitUntilBlended(kBlendDrainLimit);
}

void CVxProcessor::drainAndStop() {
  {
    zecam::MutexLock lock(m_queueMutex);
    m_draining = true;
  }
  m_queueChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
}

void CVxProcessor::abandon() {
  m_running = false;
  m_queueChanged.notify_all();
  if (CVxBlend* blending = canvas()) blending->abandon();
}

void CVxProcessor::detachOwner() {
  zecam::MutexLock lock(m_ownerMutex);
  m_stitchCallback = nullptr;
  m_eventCallback = nullptr;
  m_context = nullptr;
}

void CVxProcessor::pushBack(void* data, int width, int height, int bits, int step) {
  if (!m_running || m_draining || data == nullptr || cv::Size(width, height) != m_frame) return;
  cv::Mat frame = infmtmat(m_format, data, width, height, step, true);
  if (frame.data == static_cast<uchar*>(data)) frame = copyIntoSpareBuffer(frame);
  {
    zecam::MutexLock lock(m_queueMutex);
    if (m_queue.size() > kMostQueued) m_queue.pop_front();
    m_queue.push_back(std::move(frame));
  }
  m_queueChanged.notify_all();
}

cv::Mat CVxProcessor::copyIntoSpareBuffer(const cv::Mat& frame) {
  cv::Mat buffer;
  {
    zecam::MutexLock lock(m_bufferMutex);
    if (!m_spareBuffers.empty()) {
      buffer = std::move(m_spareBuffers.back());
      m_spareBuffers.pop_back();
    }
  }
  if (buffer.size() != frame.size() || buffer.type() != frame.type()) return frame.clone();
  frame.copyTo(buffer);
  return buffer;
}

void CVxProcessor::returnUnheldFrames() {
  std::vector<cv::Mat> unheld;
  for (auto it = m_takenFrames.begin(); it != m_takenFrames.end();) {
    // Only this list holds it: neither the reference nor the newest placed
    // frame, nor a copy a test's hook kept.
    if (it->u && __atomic_load_n(&it->u->refcount, __ATOMIC_ACQUIRE) == 1) {
      unheld.push_back(std::move(*it));
      it = m_takenFrames.erase(it);
    } else {
      ++it;
    }
  }
  if (unheld.empty()) return;
  zecam::MutexLock lock(m_bufferMutex);
  for (cv::Mat& buffer : unheld)
    if (m_spareBuffers.size() < kMostSpare) m_spareBuffers.push_back(std::move(buffer));
}

size_t CVxProcessor::queueLength() {
  zecam::MutexLock lock(m_queueMutex);
  return m_queue.size();
}

void CVxProcessor::getCropParams(int& x, int& y, int& w, int& h) {
  if (m_canvas == nullptr) {
    x = y = w = h = 0;
    return;
  }
  m_canvas->getCropParams(x, y, w, h);
}

void CVxProcessor::blendCallBack(void* context, eImageproStitchEvent event) {
  auto* engine = static_cast<CVxProcessor*>(context);
  engine->m_update = 1;
  if (event == IMAGEPRO_STITCH_EXPANDING) engine->m_sizeChanged = 1;
  if (event >= IMAGEPRO_STITCH_FAILED && event <= IMAGEPRO_STITCH_EXPANDED) {
    engine->doEventCallBack(event);
  }
}

void CVxProcessor::doEventCallBack(eImageproStitchEvent event) {
  zecam::MutexLock lock(m_ownerMutex);
  if (m_eventCallback != nullptr) m_eventCallback(m_context, event);
}

void CVxProcessor::fail(eImageproStitchEvent event) {
  m_running = false;
  doEventCallBack(event);
}

void CVxProcessor::setProcessHookForTesting(std::function<void(const cv::Mat&)> hook) {
  zecam::MutexLock lock(m_queueMutex);
  m_processHook = std::move(hook);
}

void CVxProcessor::sthreadProcess(void* engine) {
  static_cast<CVxProcessor*>(engine)->threadProcess();
}

void CVxProcessor::threadProcess() {
  makeCanvas();
  if (m_canvas == nullptr) {
    fail(m_canvasFailure);
    return;
  }
  while (m_running) {
    try {
      cv::Mat frame;
      std::function<void(const cv::Mat&)> hook;
      {
        zecam::MutexLock lock(m_queueMutex);
        if (m_queue.empty()) {
          if (m_draining) return;
          // Woken early by a frame or by stopProcess.
          m_queueChanged.wait_for(m_queueMutex, kIdleWait);
          continue;
        }
        if (m_windowsUsable) {
          takeSharpest(frame);
          hook = m_processHook;
        }
      }
      if (frame.empty()) {
        fail(IMAGEPRO_STITCH_FAILED);  // frames of this size cannot be registered
        return;
      }
      if (hook) hook(frame);
      processBuffer(frame);
      m_takenFrames.push_back(std::move(frame));
      returnUnheldFrames();
    } catch (...) {
      fail(isLackOfMemory(std::current_exception()) ? IMAGEPRO_STITCH_NO_MEMORY
                                                    : IMAGEPRO_STITCH_FAILED);
      return;
    }
  }
}

bool CVxProcessor::takeSharpest(cv::Mat& chosen) {
  if (m_queue.empty()) return false;
  const size_t ranked = std::min(m_queue.size(), kMostRanked);
  size_t best = 0;
  double bestSharpness = -1;
  for (size_t i = 0; i < ranked; ++i) {
    const cv::Mat& frame = m_queue[i];
    cv::Mat small;
    cv::resize(frame, small, cv::Size(frame.cols / m_scaleFactor, frame.rows / m_scaleFactor), 0,
               0, cv::INTER_LINEAR);
    const double sharpness = calFV(small);
    if (sharpness > bestSharpness) {  // ties keep the older frame
      best = i;
      bestSharpness = sharpness;
    }
  }
  chosen = std::move(m_queue[best]);
  for (size_t i = 0; i < best; ++i) m_takenFrames.push_back(std::move(m_queue[i]));
  m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  m_curSharpness = bestSharpness;
  return true;
}

double CVxProcessor::calFV(const cv::Mat& image) const {
  if (image.empty()) return 0;
  cv::Mat grey;
  if (image.channels() == 4) {
    cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
  } else if (image.channels() > 1) {
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  } else {
    grey = image;
  }
  cv::Mat gx, gy;
  cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::Mat ax, ay, m;
  cv::convertScaleAbs(gx, ax);
  cv::convertScaleAbs(gy, ay);
  cv::max(ax, ay, m);
  // Squared once through the table and once more in the mean: the RMS of
  // the table's values.
  cv::Mat squared;
  cv::LUT(m, m_squareTable, squared);
  squared.convertTo(squared, CV_64F);
  cv::multiply(squared, squared, squared);
  return std::sqrt(cv::mean(squared)[0]) / 255;
}
