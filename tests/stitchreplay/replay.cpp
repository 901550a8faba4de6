// Replaying a scan through the stitching engine.

#include "replay.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>

#include "livestitch/vxprocessor.h"

namespace stitchreplay {

namespace {

using Clock = std::chrono::steady_clock;

// Collects the engine's reports and events and feeds the next frame from
// each report.
class Feeder {
 public:
  Feeder(size_t count, const FrameSource& source) : count_(count), source_(source) {}

  // The engine takes the feeder as callback context when it is constructed, so the feeder exists
  // first and learns the engine here. Call it before startProcess and the first push, since
  // engine_ is read without the lock.
  void attach(CVxProcessor* engine) { engine_ = engine; }

  void push(size_t index) {
    const cv::Mat frame = source_(index);
    // pushBack is given no row stride, so the layout has to match exactly: 24 bits a pixel,
    // rounded up to whole 32-bit words. A frame 5 pixels wide needs (120 + 31) / 32 * 4 = 16 bytes
    // a row, 15 of them pixels.
    CV_Assert(frame.type() == CV_8UC3 &&
              frame.step[0] == (static_cast<size_t>(frame.cols) * 24 + 31) / 32 * 4);
    engine_->pushBack(frame.data, frame.cols, frame.rows, 8, 0);
  }

  static void onStitch(void* context, void*, int, int canvasW, int canvasH, int, int, int,
                       int posX, int posY, eImageproStitchQuality quality, float sharpness,
                       int update, int sizeChanged) {
    auto* self = static_cast<Feeder*>(context);
    size_t next = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      Report r;
      // Reports carry no frame index, so the number is the count of reports already in. This holds
      // because a frame is pushed only after the one before it was reported.
      r.frame = static_cast<int>(self->result_.reports.size());
      r.posX = posX;
      r.posY = posY;
      r.quality = quality;
      r.sharpness = sharpness;
      r.update = update;
      r.sizeChanged = sizeChanged;
      r.canvasW = canvasW;
      r.canvasH = canvasH;
      r.order = self->order_++;
      self->result_.reports.push_back(r);
      next = self->result_.reports.size();
      self->last_ = Clock::now();
    }
    self->changed_.notify_all();
    // Pushed with the lock released: reading a frame can be slow, and a callback raised from
    // inside pushBack would block on the non-recursive mutex. With count 3, the report of frame 0
    // pushes index 1, and the report of frame 2 gives next = 3 and pushes nothing.
    if (next < self->count_) self->push(next);
  }

  static void onEvent(void* context, eImageproStitchEvent event) {
    auto* self = static_cast<Feeder*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      const int reported = static_cast<int>(self->result_.reports.size());
      // With frames 0 to 3 reported, an ordinary event belongs to frame 4, still in work, but a
      // regained event follows its own frame's report and gets 3.
      const int frame = event == IMAGEPRO_STITCH_TRACKING_REGAINED ? reported - 1 : reported;
      self->result_.events.push_back(Event{frame, event, self->order_++});
    }
    self->changed_.notify_all();
  }

  // Waits until every frame is reported, the registration thread ended or
  // `timeout` passed.
  void wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // The registration thread clears running before its last event, so a
    // wake-up by that event sees it; the timed wait covers the rest.
    while (result_.reports.size() < count_ && engine_->running()) {
      // Tested only while reports are still missing, so a run that completes just past the
      // deadline does not count as timed out.
      if (Clock::now() >= deadline) {
        result_.timedOut = true;
        break;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  // Moves the result out, so it can be called only once, after the engine has stopped. A report
  // that arrives between a timeout and the stop is still counted, so finished and timedOut can
  // both be true.
  Result take(Clock::time_point started) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_.finished = result_.reports.size() == count_;
    if (!result_.reports.empty()) {
      result_.seconds = std::chrono::duration<double>(last_ - started).count();
    }
    return std::move(result_);
  }

 private:
  const size_t count_;
  const FrameSource& source_;
  CVxProcessor* engine_ = nullptr;
  // Guards result_, order_ and last_, which the engine's callbacks and the waiting caller share.
  std::mutex mutex_;
  std::condition_variable changed_;
  Result result_;
  // One counter for reports and events, so that their two lists can be merged again by order.
  size_t order_ = 0;
  Clock::time_point last_;
};

}  // namespace

int Result::count(int quality) const {
  return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                        [&](const Report& r) { return r.quality == quality; }));
}

int Result::eventCount(int code) const {
  return static_cast<int>(
      std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.code == code; }));
}

Result replay(size_t count, const FrameSource& source, const Options& options) {
  const cv::Size canvas = options.canvas.empty()
                              ? cv::Size(2 * options.frame.width, 2 * options.frame.height)
                              : options.canvas;
  // Declared before the engine and so destroyed after it: the engine's callbacks hold a pointer to
  // the feeder.
  Feeder feeder(count, source);
  CVxProcessor engine(options.frame.width, options.frame.height, canvas.width, canvas.height, 0,
                      &Feeder::onStitch, &Feeder::onEvent, &feeder, IMAGEPRO_RGB24);
  feeder.attach(&engine);
  engine.startProcess();
  const Clock::time_point started = Clock::now();
  // Only the first frame is pushed here; each later one is pushed by the report before it.
  if (count > 0) feeder.push(0);
  feeder.wait(options.timeout);
  engine.stopProcess();
  Result result = feeder.take(started);

  int x = 0, y = 0, w = 0, h = 0;
  engine.getCropParams(x, y, w, h);
  result.crop = cv::Rect(x, y, w, h);
  CVxBlend* panorama = engine.canvas();
  if (options.readPanorama && panorama != nullptr && !result.crop.empty()) {
    // The view's copy: rows padded to 4 bytes, written by getData.
    const size_t step = (static_cast<size_t>(w) * 24 + 31) / 32 * 4;
    std::vector<uint8_t> bytes(step * static_cast<size_t>(h));
    if (panorama->getData(bytes.data(), w, h, x, y, w, h)) {
      // The Mat merely wraps bytes, which is freed at the end of this block, so the clone is what
      // makes the panorama outlive it.
      result.panorama = cv::Mat(h, w, CV_8UC3, bytes.data(), step).clone();
    }
    cv::Mat image, mask;
    panorama->copyCanvas(image, mask);
    // A plain crop would share and keep alive the whole canvas mask; the clone holds just the box.
    result.painted = mask(result.crop).clone();
  }
  return result;
}

// Merges two lists that are each already sorted by order. Reports numbered 1 and 3 with events 0
// and 2 come out as event, report, event, report.
void writeCsv(const Result& result, std::ostream& out) {
  auto report = result.reports.begin();
  auto event = result.events.begin();
  while (report != result.reports.end() || event != result.events.end()) {
    if (event == result.events.end() ||
        (report != result.reports.end() && report->order < event->order)) {
      out << "report," << report->frame << ',' << report->posX << ',' << report->posY << ','
          << report->quality << ',' << report->sharpness << ',' << report->update << ','
          << report->sizeChanged << '\n';
      ++report;
    } else {
      out << "event," << event->frame << ',' << event->code << '\n';
      ++event;
    }
  }
}

std::string summary(const Result& result, size_t frames) {
  std::ostringstream line;
  line << "frames=" << frames << " reports=" << result.reports.size();
  for (int quality = 1; quality <= 4; ++quality) {
    line << " quality" << quality << '=' << result.count(quality);
  }
  // The map sorts by code, so equal counts print the same text whatever order the events came in.
  std::map<int, int> events;
  for (const Event& e : result.events) ++events[e.code];
  for (const auto& [code, n] : events) line << " event" << code << '=' << n;
  // Unfinished without a timeout means the registration thread stopped running before every frame
  // was reported.
  if (!result.finished) line << (result.timedOut ? " timed-out" : " ended-early");
  line << " crop=" << result.crop.x << ',' << result.crop.y << ',' << result.crop.width << ','
       << result.crop.height;
  // Seconds stays 0 when nothing was reported, and the rate is then left out instead of dividing
  // by zero. 300 reports in 20 s print as 15.
  if (result.seconds > 0) {
    line << " registrations_per_s=" << static_cast<double>(result.reports.size()) / result.seconds;
  }
  return line.str();
}

}  // namespace stitchreplay
