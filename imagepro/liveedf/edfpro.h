// The live extended-depth-of-field engine, CEdfPro: while the user sweeps
// the focus, it takes the camera's frames, fuses each into a running result
// that is sharp wherever any frame was sharp, and hands every new result
// back through a callback.
//
// One worker thread takes the frames from a short queue: at most 3 wait,
// and when the worker falls behind the oldest are dropped.  The first frame
// of a run is the first result; every later one is balanced, aligned and
// fused by CVxProcess.  The run's frame size is the first frame's: frames
// of another size are ignored, so the result never changes size.  A frame
// that cannot be fused ends processing with event 1, or 2 for lack of
// memory.
//
// Concurrency: the queue mutex guards the queue, the result mutex the
// result image; neither is held while a callback runs, and they are never
// held together.  `running` is atomic: pushBack reads it, the worker clears
// it when it fails.  Callbacks run on the worker thread.
#ifndef IMAGEPRO_LIVEEDF_EDFPRO_H
#define IMAGEPRO_LIVEEDF_EDFPRO_H

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <opencv2/core.hpp>
#include <thread>

#include "api/thread_annotations.h"
#include "imagepro_format.h"
#include "liveedf/edfcodes.h"
#include "liveedf/vxprocess.h"

class CEdfPro {
 public:
  // A new result: kind 0, its pixels, the row step of the camera's frame
  // layout (rows padded to a multiple of 4 bytes, which is also how the
  // result is stored), width, height and OpenCV type.  The pixels are valid
  // until the next result replaces them; receivers copy through readData.
  using ResultCallback = void (*)(void* context, int kind, void* data, int step, int width,
                                  int height, int type);
  using EventCallback = void (*)(void* context, eImageproEdfEvent event);

  // Leaves the engine stopped.  `eventCallback` may be null.  An unknown
  // method throws cv::Exception.
  CEdfPro(eImageproEdfMethod method, ResultCallback resultCallback, EventCallback eventCallback,
          void* context, eImageproFormat format);
  // As stopProcess.
  ~CEdfPro();
  CEdfPro(const CEdfPro&) = delete;
  CEdfPro& operator=(const CEdfPro&) = delete;

  // Starts the worker (after joining one that ended by a failure).
  void startProcess();
  // Stops the worker after the frame it is fusing and joins it; waiting
  // frames stay queued.
  void stopProcess();
  // While running, queues a copy of the buffer (`height` rows of `width`
  // pixels in the engine's format, rows `step` bytes apart, 0 for the
  // camera's padded layout); with 3 frames waiting the oldest is dropped
  // first.  `bits` is not read.  The buffer is free again on return.
  void pushBack(void* data, int width, int height, int bits, int step);
  // Copies the result's rows into `dst`, row i at byte i x rowBytes; the
  // bytes after each row's pixels are not written.  Copies nothing and
  // returns false before the first result or when rowBytes is shorter than
  // a row.
  bool readData(void* dst, int rowBytes);

  // --- Worker-side steps ---
  void threadProcess();
  static void sthreadProcess(void* engine);
  void processBuffer(cv::Mat& frame);
  void doEdfCallBack(cv::Mat& frame);
  void doEventCallBack(eImageproEdfEvent event);

  bool running() const { return m_running.load(); }
  size_t queued();
  CVxProcess& process() { return *m_process; }

 private:
  eImageproFormat m_format;
  zecam::Mutex m_queueMutex;
  zecam::Mutex m_resultMutex;
  std::thread m_worker;
  std::deque<cv::Mat> m_queue ZECAM_GUARDED_BY(m_queueMutex);
  ResultCallback m_resultCallback;
  EventCallback m_eventCallback;
  void* m_context;
  std::atomic<bool> m_running{false};
  // In the output format, a header over one of m_stores with rows padded
  // as the callback announces.
  cv::Mat m_result ZECAM_GUARDED_BY(m_resultMutex);
  std::unique_ptr<CVxProcess> m_process;
  // The worker's own: the run's frame size (empty before the first frame),
  // the last fusion result, and the two buffers results are handed back in.
  cv::Size m_frameSize;
  cv::Mat m_fused;
  cv::Mat m_stores[2];
  int m_nextStore = 0;
};

#endif  // IMAGEPRO_LIVEEDF_EDFPRO_H
