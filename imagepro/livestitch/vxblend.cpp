// The stitching canvas: construction and the background, the position
// bookkeeping of the registration thread (conversion, movement rule,
// queueing, enlargement), the region copy for the view and the blending
// thread's loop.  Blending one frame is in vxblend_frame.cpp.

#include "livestitch/vxblend.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace {

constexpr size_t kMostWaiting = 10;  // more than this many waiting: the oldest goes
constexpr int kCheckerSide = 128;
constexpr uint8_t kCheckerGrey = 204;
constexpr auto kIdleSleep = std::chrono::milliseconds(20);
// A frame in work when the canvas is enlarged is blended again at its new
// place, at most this many more times (one per enlargement meanwhile).
constexpr int kMostReblends = 2;
constexpr auto kEnlargementPoll = std::chrono::milliseconds(1);

// How much a side of `length` grows for a frame of `side` that reaches
// `overshoot` pixels beyond it: by a frame, or by half the side once the
// canvas is larger, so that the memory follows the mosaic while the
// copies of a long scan stay few; always far enough for the frame.
int grownBy(int length, int side, int64_t overshoot) {
  const int64_t step = std::max<int64_t>(side, length / 2);
  return static_cast<int>(std::min<int64_t>(std::max(step, overshoot), INT_MAX - length));
}

// Formats with 24 bits a pixel (0, and values outside 0-3, which act as 0)
// paint a 3-channel canvas; the others a 4-channel one.
int canvasType(eImageproFormat format) {
  return imageproBitsPerPixel(format) == 24 ? CV_8UC3 : CV_8UC4;
}

int maxBandsFor(int w, int h) {
  const int side = std::min(w, h);
  if (side < 2) return 1;
  return std::clamp(static_cast<int>(std::trunc(std::log2(side) - 4)), 1, 7);
}

// Clears the enlarging flag however an enlargement ends.
class EnlargingScope {
 public:
  explicit EnlargingScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~EnlargingScope() { flag_ = false; }
  EnlargingScope(const EnlargingScope&) = delete;
  EnlargingScope& operator=(const EnlargingScope&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

CVxBlend::CVxBlend(eImageproFormat format, const int& w, const int& h, const int& canvasW,
                   const int& canvasH, cv::Point start, int background, NotifyCallback callback,
                   void* context)
    : m_format(format),
      m_w(w),
      m_h(h),
      m_start(start),
      m_background(background),
      m_moveThreshold(w / 2, h / 2),
      m_last(start),
      m_right(start.x + w),
      m_left(start.x),
      m_bottom(start.y + h),
      m_top(start.y),
      m_callback(callback),
      m_context(context),
      m_maxBands(maxBandsFor(w, h)) {
  {
    zecam::MutexLock lock(m_mutex);
    m_canvasWidth = canvasW;
    m_canvasHeight = canvasH;
    m_mask = cv::Mat::zeros(canvasH, canvasW, CV_8U);
    m_canvas.create(canvasH, canvasW, canvasType(format));
    fillBackground(m_canvas);
  }
  m_thread = std::thread(&CVxBlend::sthreadProcess, this);
}

CVxBlend::~CVxBlend() {
  {
    zecam::MutexLock lock(m_mutex);
    m_running = false;
  }
  m_idle.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CVxBlend::fillBackground(cv::Mat& image) const {
  image.setTo(cv::Scalar::all(m_background == 2 ? 0 : 255));
  if (m_background != 0) return;
  // Bands of 128 rows counted from the bottom; band k has its grey squares
  // at the columns 128 (k mod 2) + 256 j, so the bottom-left square is grey.
  const cv::Scalar grey = cv::Scalar::all(kCheckerGrey);
  for (int band = 0; band * kCheckerSide < image.rows; ++band) {
    const int bottom = image.rows - band * kCheckerSide;
    const int top = std::max(0, bottom - kCheckerSide);
    for (int left = kCheckerSide * (band % 2); left < image.cols; left += 2 * kCheckerSide) {
      const int right = std::min(image.cols, left + kCheckerSide);
      image(cv::Range(top, bottom), cv::Range(left, right)).setTo(grey);
    }
  }
}

cv::Size CVxBlend::canvasSize() {
  zecam::MutexLock lock(m_mutex);
  return cv::Size(m_canvasWidth, m_canvasHeight);
}

CVxBlend::Layout CVxBlend::layout() {
  zecam::MutexLock lock(m_mutex);
  return Layout{m_canvas.data, m_canvas.step[0], m_canvasWidth, m_canvasHeight};
}

bool CVxBlend::offsetToView(int& x, int& y, bool& atLimit, bool& enlarge) {
  x += m_start.x;
  y += m_start.y;
  calTexSize(x, y);
  const bool qualifies = isValidFrame(x, y);
  if (!m_anchorSet) {
    // Just beyond the queueing distance, so that the first frame is queued;
    // the extra offset is still 0, so this is a canvas position.
    m_anchor = cv::Point(x + m_w / 10 + 1, y + m_h / 10 + 1);
    m_anchorSet = true;
  }
  x += m_extra.x;
  y += m_extra.y;
  const float fromAnchorX = static_cast<float>(std::abs(m_anchor.x - x) / static_cast<double>(m_w));
  const float fromAnchorY = static_cast<float>(std::abs(m_anchor.y - y) / static_cast<double>(m_h));
  atLimit = fromAnchorX > 1 || fromAnchorY > 1;
  const cv::Size canvas = canvasSize();
  if (x < 0 || x + m_w > canvas.width || y < 0 || y + m_h > canvas.height) enlarge = true;
  return qualifies;
}

void CVxBlend::offsetFromView(int& x, int& y) const {
  x -= m_extra.x + m_start.x;
  y -= m_extra.y + m_start.y;
}

void CVxBlend::calTexSize(int x, int y) {
  m_left = std::min(m_left, x);
  m_right = std::max(m_right, x + m_w);
  m_top = std::min(m_top, y);
  m_bottom = std::max(m_bottom, y + m_h);
}

bool CVxBlend::isValidFrame(int x, int y) {
  const cv::Point move(x - m_last.x, y - m_last.y);
  m_last = cv::Point(x, y);
  m_moved += cv::Point(std::abs(move.x), std::abs(move.y));
  bool qualifies = false;
  if (m_moved.x >= m_moveThreshold.x) {
    m_moved.x = 0;
    if (m_moved.y >= m_moveThreshold.y) m_moved.y = 0;
    qualifies = true;
  } else if (m_moved.y >= m_moveThreshold.y) {
    m_moved.y = 0;
    qualifies = true;
  } else {
    const bool stopped = move == cv::Point(0, 0) && m_lastMove != cv::Point(0, 0);
    qualifies = stopped || m_lastBlendFailed || !m_sharpEnough;
  }
  m_lastMove = move;
  return qualifies;
}

bool CVxBlend::pushFrameToBlend(const cv::Mat& frame, int& x, int& y) {
  zecam::MutexLock lock(m_mutex);
  if (m_abandoned) return false;
  if (m_queue.size() > kMostWaiting) m_queue.pop_front();
  const bool far = std::abs(x - m_anchor.x) > m_w / 10 || std::abs(y - m_anchor.y) > m_h / 10;
  if (!m_lastBlendFailed && !far) return false;
  m_lastBlendFailed = false;
  m_queue.push_back(BlendFrame{frame, x, y, m_generation});
  m_anchor = cv::Point(x, y);
  m_anchorSet = true;
  return true;
}

CVxBlend::Growth CVxBlend::calExtraOffset(int x, int y) {
  Growth growth{canvasSize(), cv::Point(0, 0)};
  const cv::Size size = growth.size;
  if (x < 0) {
    growth.shift.x = grownBy(size.width, m_w, -static_cast<int64_t>(x));
    growth.size.width += growth.shift.x;
  } else if (x + m_w > size.width) {
    growth.size.width += grownBy(size.width, m_w, static_cast<int64_t>(x) + m_w - size.width);
  }
  if (y < 0) {
    growth.shift.y = grownBy(size.height, m_h, -static_cast<int64_t>(y));
    growth.size.height += growth.shift.y;
  } else if (y + m_h > size.height) {
    growth.size.height += grownBy(size.height, m_h, static_cast<int64_t>(y) + m_h - size.height);
  }
  return growth;
}

void CVxBlend::expandImg(int& x, int& y) {
  const EnlargingScope enlarging(m_enlarging);
  const Growth growth = calExtraOffset(x, y);
  if (growth.size == canvasSize()) return;

  // Everything that can fail comes first, while the canvas is untouched.
  if (!m_allocation.Pass()) {
    cv::error(cv::Error::StsNoMem, "no memory for the enlarged canvas", __func__, __FILE__,
              __LINE__);
  }
  cv::Mat mask = cv::Mat::zeros(growth.size, CV_8U);
  cv::Mat canvas(growth.size, canvasType(m_format));
  fillBackground(canvas);

  {
    zecam::MutexLock lock(m_mutex);
    const cv::Rect old(growth.shift, m_canvas.size());
    m_mask.copyTo(mask(old));
    m_canvas.copyTo(canvas(old));
    // The old images leave with the locals, after the lock.
    std::swap(m_mask, mask);
    std::swap(m_canvas, canvas);
    m_canvasWidth = growth.size.width;
    m_canvasHeight = growth.size.height;
    ++m_generation;
    for (BlendFrame& waiting : m_queue) {
      waiting.x += growth.shift.x;
      waiting.y += growth.shift.y;
      waiting.generation = m_generation;
    }
    if (m_blending) {
      m_takenAt += growth.shift;
      m_takenGeneration = m_generation;
    }
    m_anchor += growth.shift;
    m_extra += growth.shift;
  }
  x += growth.shift.x;
  y += growth.shift.y;
}

bool CVxBlend::getData(void* dst, int dstW, int dstH, int x, int y, int w, int h) {
  if (m_enlarging || dst == nullptr || dstW <= 0 || dstH <= 0) return false;
  zecam::MutexLock lock(m_mutex);
  const cv::Rect all(0, 0, m_canvasWidth, m_canvasHeight);
  cv::Rect region = all;
  if (w != 0) {
    if (w < 0 || h <= 0 || x < 0 || y < 0) return false;
    if (static_cast<int64_t>(x) + w > all.width || static_cast<int64_t>(y) + h > all.height) {
      return false;
    }
    region = cv::Rect(x, y, w, h);
  }
  const int type = m_canvas.type();
  const size_t rowBytes = type == CV_8UC3 ? (static_cast<size_t>(dstW) * 24 + 31) / 32 * 4
                                          : static_cast<size_t>(dstW) * 4;
  cv::Mat out(dstH, dstW, type, dst, rowBytes);
  const bool shrinks = static_cast<int64_t>(dstW) * dstH < static_cast<int64_t>(region.area());
  cv::resize(m_canvas(region), out, out.size(), 0, 0, shrinks ? cv::INTER_AREA : cv::INTER_CUBIC);
  return true;
}

void CVxBlend::getCropParams(int& x, int& y, int& w, int& h) {
  const cv::Size canvas = canvasSize();
  const int left = std::clamp(m_extra.x + m_left, 0, canvas.width);
  const int right = std::clamp(m_extra.x + m_right, 0, canvas.width);
  const int top = std::clamp(m_extra.y + m_top, 0, canvas.height);
  const int bottom = std::clamp(m_extra.y + m_bottom, 0, canvas.height);
  x = left;
  y = top;
  w = right - left;
  h = bottom - top;
}

void CVxBlend::waitUntilBlended() {
  zecam::MutexLock lock(m_mutex);
  // Woken by every finished blend; abandon() comes without the mutex, so
  // its notification may pass between a look and the wait: looked at again
  // after an idle period.
  while (busy()) m_idle.wait_for(m_mutex, kIdleSleep);
}

bool CVxBlend::waitUntilBlended(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  zecam::MutexLock lock(m_mutex);
  while (busy()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    m_idle.wait_until(m_mutex, std::min(deadline, std::chrono::steady_clock::now() + kIdleSleep));
  }
  return true;
}

void CVxBlend::abandon() {
  m_abandoned = true;
  m_idle.notify_all();
}

void CVxBlend::copyCanvas(cv::Mat& image, cv::Mat& mask) {
  zecam::MutexLock lock(m_mutex);
  image = m_canvas.clone();
  mask = m_mask.clone();
}

uint64_t CVxBlend::generation() {
  zecam::MutexLock lock(m_mutex);
  return m_generation;
}

std::vector<cv::Point> CVxBlend::waitingPositions() {
  zecam::MutexLock lock(m_mutex);
  std::vector<cv::Point> positions;
  for (const BlendFrame& waiting : m_queue) positions.emplace_back(waiting.x, waiting.y);
  return positions;
}

void CVxBlend::setBlendHookForTesting(std::function<void()> hook) {
  zecam::MutexLock lock(m_mutex);
  m_blendHook = std::move(hook);
}

void CVxBlend::sthreadProcess(void* canvas) { static_cast<CVxBlend*>(canvas)->threadProcess(); }

bool CVxBlend::movedByEnlargement(BlendFrame& taken) {
  while (m_enlarging && m_running) std::this_thread::sleep_for(kEnlargementPoll);
  zecam::MutexLock lock(m_mutex);
  if (m_takenGeneration == taken.generation) return false;
  taken.x = m_takenAt.x;
  taken.y = m_takenAt.y;
  taken.generation = m_takenGeneration;
  return true;
}

void CVxBlend::threadProcess() {
  while (m_running) {
    BlendFrame taken;
    std::function<void()> hook;
    bool took = false;
    {
      zecam::MutexLock lock(m_mutex);
      // An abandoned panorama blends nothing more; the frames waiting go
      // with the canvas.
      if (!m_queue.empty() && !m_abandoned) {
        taken = std::move(m_queue.front());
        m_queue.pop_front();
        m_blending = true;
        m_takenAt = cv::Point(taken.x, taken.y);
        m_takenGeneration = taken.generation;
        hook = m_blendHook;
        took = true;
      }
    }
    if (!took) {
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    // Whatever goes wrong with one frame (an OpenCV error, lack of memory,
    // a broken blender contract) fails that frame only.
    bool ok = false;
    try {
      if (hook) hook();
      ok = blend(taken.image, taken.x, taken.y, taken.generation);
      // An enlargement while the frame was in work failed its read or
      // write-back, so nothing was written: it is blended again at its new
      // place rather than lost (at the scan's edge no later frame would
      // cover it).
      for (int again = 0; !ok && again < kMostReblends && movedByEnlargement(taken); ++again) {
        ok = blend(taken.image, taken.x, taken.y, taken.generation);
      }
    } catch (...) {
      ok = false;
    }
    taken = BlendFrame();  // the engine's frame is not held beyond its blend
    m_lastBlendFailed = !ok;
    if (m_callback != nullptr) m_callback(m_context, IMAGEPRO_STITCH_BLENDED);
    {
      zecam::MutexLock lock(m_mutex);
      m_blending = false;
    }
    m_idle.notify_all();
  }
}
