// The engine's queue, worker thread and hand-back of results.

#include "liveedf/edfpro.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kMostWaiting = 3;
constexpr std::chrono::milliseconds kIdle(20);

}  // namespace

CEdfPro::CEdfPro(eImageproEdfMethod method, ResultCallback resultCallback,
                 EventCallback eventCallback, void* context, eImageproFormat format)
    : m_format(format),
      m_resultCallback(resultCallback),
      m_eventCallback(eventCallback),
      m_context(context),
      m_process(std::make_unique<CVxProcess>(method)) {}

CEdfPro::~CEdfPro() { stopProcess(); }

void CEdfPro::startProcess() {
  if (m_running.load()) return;
  // A worker that ended by a failure is released before the next starts.
  if (m_worker.joinable()) m_worker.join();
  m_running.store(true);
  try {
    m_worker = std::thread(&CEdfPro::sthreadProcess, this);
  } catch (const std::exception&) {
    m_running.store(false);
    doEventCallBack(IMAGEPRO_EDF_FAILED);
  }
}

void CEdfPro::stopProcess() {
  m_running.store(false);
  if (m_worker.joinable()) m_worker.join();
}

void CEdfPro::pushBack(void* data, int width, int height, int /*bits*/, int step) {
  if (!m_running.load()) return;
  if (data == nullptr || width <= 0 || height <= 0 || step < 0) return;
  const size_t rowLength =
      (static_cast<size_t>(width) * static_cast<size_t>(imageproBitsPerPixel(m_format)) + 7) / 8;
  if (step != 0 && static_cast<size_t>(step) < rowLength) return;
  cv::Mat image = infmtmat(m_format, data, width, height, step, true);
  // Format 0 is a header over the caller's buffer; the others are new.
  if (image.data == data) image = image.clone();
  zecam::MutexLock lock(m_queueMutex);
  while (m_queue.size() >= kMostWaiting) m_queue.pop_front();
  m_queue.push_back(std::move(image));
}

bool CEdfPro::readData(void* dst, int rowBytes) {
  zecam::MutexLock lock(m_resultMutex);
  if (m_result.empty() || dst == nullptr || rowBytes < 0) return false;
  const size_t rowLength = m_result.cols * m_result.elemSize();
  if (static_cast<size_t>(rowBytes) < rowLength) return false;
  auto* out = static_cast<unsigned char*>(dst);
  for (int y = 0; y < m_result.rows; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), m_result.ptr(y),
                rowLength);
  }
  return true;
}

size_t CEdfPro::queued() {
  zecam::MutexLock lock(m_queueMutex);
  return m_queue.size();
}

void CEdfPro::sthreadProcess(void* engine) { static_cast<CEdfPro*>(engine)->threadProcess(); }

void CEdfPro::threadProcess() {
  while (m_running.load()) {
    cv::Mat frame;
    {
      zecam::MutexLock lock(m_queueMutex);
      if (!m_queue.empty()) {
        frame = std::move(m_queue.front());
        m_queue.pop_front();
      }
    }
    if (frame.empty()) {
      std::this_thread::sleep_for(kIdle);
      continue;
    }
    bool failed = true;
    eImageproEdfEvent event = IMAGEPRO_EDF_FAILED;
    try {
      processBuffer(frame);
      failed = false;
    } catch (const cv::Exception& e) {
      if (e.code == cv::Error::StsNoMem) event = IMAGEPRO_EDF_OUT_OF_MEMORY;
    } catch (const std::bad_alloc&) {
      event = IMAGEPRO_EDF_OUT_OF_MEMORY;
    } catch (...) {
    }
    if (failed) {
      m_running.store(false);
      doEventCallBack(event);
    }
  }
}

void CEdfPro::processBuffer(cv::Mat& frame) {
  if (frame.empty()) return;
  // The first frame fixes the run's size: the camera sized its copy of the
  // result from the first result, and the fusion state holds that size.
  if (!m_frameSize.empty() && frame.size() != m_frameSize) return;
  doEdfCallBack(frame);
}

void CEdfPro::doEdfCallBack(cv::Mat& frame) {
  if (m_frameSize.empty()) {
    m_process->init(frame);
    m_frameSize = frame.size();
    frame.copyTo(m_fused);
  } else {
    m_process->process(frame, m_fused);
  }
  const cv::Mat out = outfmtmat(m_format, m_fused, true);
  // Stored with rows padded as announced, so that pointer and step
  // describe the image truthfully.  Two stores take turns: the one the
  // last result lives in stays untouched while readData may copy it.
  const size_t step = imageproRowStep(m_format, out.cols, 0);
  cv::Mat& store = m_stores[m_nextStore];
  m_nextStore = 1 - m_nextStore;
  store.create(out.rows, static_cast<int>(step), CV_8U);
  cv::Mat stored(out.rows, out.cols, out.type(), store.data, step);
  out.copyTo(stored);

  void* data = nullptr;
  {
    zecam::MutexLock lock(m_resultMutex);
    m_result = stored;
    data = m_result.data;
  }
  m_resultCallback(m_context, 0, data, static_cast<int>(step), out.cols, out.rows, out.type());
}

void CEdfPro::doEventCallBack(eImageproEdfEvent event) {
  if (m_eventCallback != nullptr) m_eventCallback(m_context, event);
}
