// zenamsim: the emulated network camera and its streaming connection.
#include "zenamsim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "api/thread_annotations.h"
#include "camera_registry.h"

namespace zenam::sim {
namespace {

using zecam::Mutex;
using zecam::MutexLock;

// Rounds the three bytes a pixel up to a multiple of four: a width of 321 gives 963 bytes and a
// row of 964, while 640 gives 1920 and needs no padding.
size_t PaddedRow(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

class Connection;

}  // namespace

// Shared by the camera and its connection, so a connection can stream on after the EmulatedCamera
// itself is gone. Where both locks are needed, this one is taken before the connection's lock_, as
// RaiseEvent does through Queue. Taking them the other way round could deadlock.
struct EmulatedCamera::State {
  explicit State(CameraConfig c) : config(std::move(c)) {}

  // Const after construction, so the streaming thread and the camera's methods read it without the
  // lock.
  const CameraConfig config;
  std::atomic<int64_t> framesSent{0};

  Mutex lock;
  std::array<int32_t, VEXONAM_PARA_MAX> values ZECAM_GUARDED_BY(lock){};
  std::array<int32_t, 3> switches ZECAM_GUARDED_BY(lock){};  // ids 128, 129, 130
  // True from a successful Connect until that connection is destroyed, which limits the camera to
  // one connection at a time.
  bool open ZECAM_GUARDED_BY(lock) = false;
  // Not owned. Stop clears it under the lock before the connection goes away, so RaiseEvent can
  // use it while it holds the lock.
  Connection* streaming ZECAM_GUARDED_BY(lock) = nullptr;
  std::vector<std::pair<int32_t, int32_t>> journal ZECAM_GUARDED_BY(lock);
  bool refuseOpen ZECAM_GUARDED_BY(lock) = false;
  bool refuseStart ZECAM_GUARDED_BY(lock) = false;
};

namespace {

using State = EmulatedCamera::State;

bool IsSwitch(int32_t id) { return id >= VEXONAM_PARA_CHROME && id <= VEXONAM_PARA_HFLIP_ALT; }

// One open connection with its frame size fixed at Connect. Start launches a thread that runs
// until Stop, and both the frames and the queued events reach the sink on that thread. Parameters
// live in the shared State, so they outlast the connection and the next one finds them as they
// were left.
class Connection final : public CameraConnection {
 public:
  Connection(std::shared_ptr<State> state, int width, int height)
      : state_(std::move(state)), width_(width), height_(height) {}

  ~Connection() override {
    // The thread must have ended before `open` is cleared; otherwise a new connection could be
    // made while this one still delivers frames.
    Stop();
    MutexLock hold(state_->lock);
    state_->open = false;
  }

  void Size(int* width, int* height) const override {
    *width = width_;
    *height = height_;
  }
  int Fps() const override { return state_->config.fps; }

  int32_t Start(CameraSink* sink) override {
    if (!sink) return VEXONAM_E_INVALIDARG;
    {
      MutexLock hold(state_->lock);
      // The refusal is read in a scope of its own, so that the state's lock is released before
      // lock_ is taken.
      if (state_->refuseStart) return VEXONAM_E_FAIL;
    }
    {
      MutexLock hold(lock_);
      // A thread that has not been joined means the connection already streams. After a Stop the
      // thread object is empty, and Start may be called again.
      if (thread_.joinable()) return VEXONAM_E_UNEXPECTED;
      // Set before the thread exists: a flag left over from an earlier Stop would make Run return
      // at once.
      stopping_ = false;
      sink_ = sink;
      thread_ = std::thread([this] { Run(); });
    }
    MutexLock hold(state_->lock);
    // Only from here on does RaiseEvent reach this connection; before that it returns false, even
    // though the first frame may already be on its way.
    state_->streaming = this;
    return VEXONAM_S_OK;
  }

  // Returns once the thread has ended, after which the sink gets no more calls. It does no harm on
  // a connection that never started, and the destructor relies on that. It must not run on the
  // streaming thread, which cannot join itself.
  void Stop() override {
    {
      MutexLock hold(state_->lock);
      // Cut off first, so that no new event is queued while the thread is being stopped.
      if (state_->streaming == this) state_->streaming = nullptr;
    }
    std::thread thread;
    {
      MutexLock hold(lock_);
      stopping_ = true;
      // Events not yet handed to the thread are dropped and do not turn up in a later stream.
      events_.clear();
      // Moved out so that the join happens without lock_. Run needs that lock to see stopping_, so
      // joining while holding it would never end.
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
  }

  int32_t GetPara(int32_t id, int32_t* value) override {
    MutexLock hold(state_->lock);
    // The switches have an array of their own, indexed from VEXONAM_PARA_CHROME, so they are
    // sorted out before the check against the parameter table.
    if (IsSwitch(id)) {
      *value = state_->switches[id - VEXONAM_PARA_CHROME];
      return VEXONAM_S_OK;
    }
    if (id < 0 || id >= VEXONAM_PARA_MAX || state_->config.table[id].unavailable) {
      return VEXONAM_E_NOTIMPL;
    }
    *value = state_->values[id];
    return VEXONAM_S_OK;
  }

  int32_t PutPara(int32_t id, int32_t value) override {
    MutexLock hold(state_->lock);
    // Written before any check, so the journal also shows the writes that are refused below.
    state_->journal.emplace_back(id, value);
    if (IsSwitch(id)) {
      if (value != 0 && value != 1) return VEXONAM_E_INVALIDARG;
      state_->switches[id - VEXONAM_PARA_CHROME] = value;
      return VEXONAM_S_OK;
    }
    if (id < 0 || id >= VEXONAM_PARA_MAX || state_->config.table[id].unavailable) {
      return VEXONAM_E_NOTIMPL;
    }
    const VexonamParaRange& range = state_->config.table[id];
    // Both ends of the range are allowed. With the default table an exposure time of 100 is taken
    // and 99 is refused, and the old value stays.
    if (value < range.min || value > range.max) return VEXONAM_E_INVALIDARG;
    state_->values[id] = value;
    return VEXONAM_S_OK;
  }

  // From EmulatedCamera::RaiseEvent, with the state's lock held.
  void Queue(unsigned event, unsigned value) {
    {
      MutexLock hold(lock_);
      events_.emplace_back(event, value);
    }
    wake_.notify_all();
  }

 private:
  // Each round waits for the next frame time, an event or a stop, whichever comes first. Events
  // are delivered as soon as they arrive, and a frame only when it is due.
  void Run() {
    using Clock = std::chrono::steady_clock;
    // At 50 frames a second this is 20000 microseconds. A rate of zero or less counts as one frame
    // a second, which also avoids dividing by zero.
    const auto period = std::chrono::microseconds(1000000 / std::max(1, state_->config.fps));
    const size_t rowBytes = PaddedRow(width_);
    std::vector<uint8_t> frame(rowBytes * height_, 0xEE);  // padding bytes stay 0xEE
    // The first frame is due at once.
    auto next = Clock::now();
    for (int n = 0;;) {
      std::deque<std::pair<unsigned, unsigned>> events;
      CameraSink* sink = nullptr;
      {
        MutexLock hold(lock_);
        // The wait releases lock_ while it sleeps, so Queue and Stop can get in. The predicate
        // keeps a spurious wake-up from ending the wait early.
        wake_.wait_until(lock_, next, [this]() ZECAM_REQUIRES(lock_) {
          return stopping_ || !events_.empty();
        });
        // Checked before the events are taken, so a stop wins over anything still queued.
        if (stopping_) return;
        // Takes the whole queue in one step, so that the sink is called without lock_ and may
        // itself cause events to be queued.
        events.swap(events_);
        sink = sink_;
      }
      for (const auto& [event, value] : events) sink->OnEvent(event, value);
      // Woken early by an event: the frame is not due yet, so wait again for the same `next`.
      if (Clock::now() < next) continue;
      // The shift wraps at 256: frame 100 is drawn with 300 & 0xFF = 44.
      Render(frame.data(), rowBytes, (3 * n) & 0xFF);
      // The buffer is reused for the next frame, so a sink that wants to keep the pixels has to
      // copy them before it returns.
      sink->OnFrame(frame.data(), width_, height_, rowBytes);
      // Counted after the sink has returned, so a frame still being handled is not included.
      state_->framesSent.fetch_add(1);
      ++n;
      // A thread that fell behind (a loaded machine) goes on at the rate
      // from now rather than sending the missed frames in a burst.
      next = std::max(next + period, Clock::now() - period);
    }
  }

  // Writes just the three bytes of each pixel and leaves the padding at the end of the row as Run
  // filled it.
  void Render(uint8_t* frame, size_t rowBytes, int shift) const {
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = frame + y * rowBytes;
      for (int x = 0; x < width_; ++x) {
        const Bgr p = PatternPixel(x, y, shift);
        row[3 * x] = p.b;
        row[3 * x + 1] = p.g;
        row[3 * x + 2] = p.r;
      }
    }
  }

  const std::shared_ptr<State> state_;
  const int width_;
  const int height_;

  // Guards the thread, the stop flag, the sink and the event queue. It is never held while the
  // sink is called.
  Mutex lock_;
  std::condition_variable_any wake_;
  std::thread thread_ ZECAM_GUARDED_BY(lock_);
  bool stopping_ ZECAM_GUARDED_BY(lock_) = false;
  CameraSink* sink_ ZECAM_GUARDED_BY(lock_) = nullptr;
  std::deque<std::pair<unsigned, unsigned>> events_ ZECAM_GUARDED_BY(lock_);
};

// Fills a fixed text field. A text that is too long is cut to size - 1 bytes, so the field always
// ends in a zero, and the unused rest is zero as well. `size` must be at least 1.
void CopyText(char* to, size_t size, const std::string& text) {
  std::memset(to, 0, size);
  std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

CameraConfig::CameraConfig() : table(DefaultTable()) {}

std::array<VexonamParaRange, VEXONAM_PARA_MAX> DefaultTable() {
  std::array<VexonamParaRange, VEXONAM_PARA_MAX> table;
  // Every parameter starts as unavailable, so an id without a row below is answered with
  // VEXONAM_E_NOTIMPL.
  for (auto& entry : table) entry = VexonamParaRange{1, 0, 0, 0};
  struct Row {
    int id;
    int32_t min, max, def;
  };
  const Row rows[] = {
      {VEXONAM_PARA_EXPOTIME, 100, 1000000, 10000},
      {VEXONAM_PARA_AGAIN, 100, 500, 100},
      {VEXONAM_PARA_EXPOTARGET, 16, 235, 120},
      {VEXONAM_PARA_TEMP, 2000, 15000, 6503},
      {VEXONAM_PARA_TINT, 200, 2500, 1000},
      {VEXONAM_PARA_CONTRAST, -100, 100, 0},
      {VEXONAM_PARA_HUE, -180, 180, 0},
      {VEXONAM_PARA_SATURATION, 0, 255, 128},
      {VEXONAM_PARA_BRIGHTNESS, -64, 64, 0},
      {VEXONAM_PARA_GAMMA, 20, 180, 100},
      {VEXONAM_PARA_AEXPO, 0, 1, 1},
      {VEXONAM_PARA_AWB, 0, 1, 0},
      {VEXONAM_PARA_BINSKIP, 0, 1, 0},
      {VEXONAM_PARA_HZ, 0, 2, 1},
      {VEXONAM_PARA_SHARPNESS, 0, 100, 0},
      {VEXONAM_PARA_WBGAIN_R, -127, 127, 0},
      {VEXONAM_PARA_WBGAIN_G, -127, 127, 0},
      {VEXONAM_PARA_WBGAIN_B, -127, 127, 0},
      {VEXONAM_PARA_DENOISE, 0, 100, 0},
      {VEXONAM_PARA_WBROI_LEFT, 0, 65535, 0},
      {VEXONAM_PARA_WBROI_TOP, 0, 65535, 0},
      {VEXONAM_PARA_WBROI_WIDTH, 0, 65535, 0},
      {VEXONAM_PARA_WBROI_HEIGHT, 0, 65535, 0},
      {VEXONAM_PARA_VFLIP, 0, 1, 0},
      {VEXONAM_PARA_HFLIP, 0, 1, 0},
      {VEXONAM_PARA_RESOLUTION, 0, 0, 0},
  };
  // The leading 0 marks the parameter as available.
  for (const Row& row : rows) table[row.id] = VexonamParaRange{0, row.min, row.max, row.def};
  return table;
}

// Blue and green wrap at 256 through the casts. For x = 250, y = 0 and shift = 10, blue is 260 -
// 256 = 4, green is 20 and red is 64 + 4 / 2 = 66. Red stays between 64 and 191.
Bgr PatternPixel(int x, int y, int shift) {
  const auto b = static_cast<uint8_t>(x + shift);
  return Bgr{b, static_cast<uint8_t>(y + 2 * shift), static_cast<uint8_t>(64 + b / 2)};
}

EmulatedCamera::EmulatedCamera(CameraConfig config) {
  const int count = static_cast<int>(std::min<size_t>(config.resolutions.size(), 64));
  // The resolution parameter is an index into the list: two sizes give the range 0 to 1, and an
  // empty list makes it unavailable. This has to happen before the config moves into State, where
  // it is const.
  config.table[VEXONAM_PARA_RESOLUTION] = VexonamParaRange{count == 0, 0, std::max(0, count - 1), 0};
  state_ = std::make_shared<State>(std::move(config));
  MutexLock hold(state_->lock);
  // Each parameter starts at its default, so the first Connect uses the first size unless the
  // parameter is changed.
  for (int id = 0; id < VEXONAM_PARA_MAX; ++id) state_->values[id] = state_->config.table[id].def;
}

EmulatedCamera::~EmulatedCamera() = default;

const std::string& EmulatedCamera::Id() const { return state_->config.id; }

// The lock is held across Queue so that Stop cannot clear `streaming` and let the connection go in
// between. Queue only appends and wakes the thread; the sink is called later, without this lock.
bool EmulatedCamera::RaiseEvent(unsigned event, unsigned value) {
  MutexLock hold(state_->lock);
  if (!state_->streaming) return false;
  state_->streaming->Queue(event, value);
  return true;
}

bool EmulatedCamera::Streaming() const {
  MutexLock hold(state_->lock);
  return state_->streaming != nullptr;
}

int64_t EmulatedCamera::FramesSent() const { return state_->framesSent.load(); }

int32_t EmulatedCamera::Value(int32_t id) const {
  MutexLock hold(state_->lock);
  if (IsSwitch(id)) return state_->switches[id - VEXONAM_PARA_CHROME];
  return id >= 0 && id < VEXONAM_PARA_MAX ? state_->values[id] : 0;
}

// Skips the range and availability checks that PutPara makes; an id outside both arrays is
// ignored.
void EmulatedCamera::SetValue(int32_t id, int32_t value) {
  MutexLock hold(state_->lock);
  if (IsSwitch(id))
    state_->switches[id - VEXONAM_PARA_CHROME] = value;
  else if (id >= 0 && id < VEXONAM_PARA_MAX)
    state_->values[id] = value;
}

std::vector<std::pair<int32_t, int32_t>> EmulatedCamera::Journal() const {
  MutexLock hold(state_->lock);
  return state_->journal;
}

void EmulatedCamera::ClearJournal() {
  MutexLock hold(state_->lock);
  state_->journal.clear();
}

void EmulatedCamera::RefuseOpen(bool refuse) {
  MutexLock hold(state_->lock);
  state_->refuseOpen = refuse;
}

void EmulatedCamera::RefuseStart(bool refuse) {
  MutexLock hold(state_->lock);
  state_->refuseStart = refuse;
}

VexonamDevice EmulatedCamera::Device() const {
  VexonamDevice device;
  // Zeroes the whole record, so that no byte the application may read is left undefined.
  std::memset(&device, 0, sizeof device);
  CopyText(device.id, sizeof device.id, state_->config.id);
  CopyText(device.displayname, sizeof device.displayname, state_->config.name);
  device.flag = state_->config.flag;
  for (int id = 0; id < VEXONAM_PARA_MAX; ++id) device.para[id] = state_->config.table[id];
  return device;
}

int32_t EmulatedCamera::Resolutions(VexonamResolutionList* list) const {
  std::memset(list, 0, sizeof *list);
  const auto& sizes = state_->config.resolutions;
  // Only 64 sizes are written to the record, though the returned count may be higher: with 70
  // sizes, 64 are filled in and 70 is returned. A caller must limit its own loop over the record.
  const int count = static_cast<int>(std::min<size_t>(sizes.size(), 64));
  for (int i = 0; i < count; ++i) {
    list->width[i] = sizes[i].first;
    list->height[i] = sizes[i].second;
  }
  // The whole count, as a camera with more sizes than the record holds
  // tells it.
  return static_cast<int32_t>(std::min<size_t>(sizes.size(), INT32_MAX));
}

std::unique_ptr<CameraConnection> EmulatedCamera::Connect() {
  MutexLock hold(state_->lock);
  const auto& sizes = state_->config.resolutions;
  // An empty list is refused here, before it is indexed below.
  if (state_->open || state_->refuseOpen || sizes.empty()) return nullptr;
  state_->open = true;
  // The size is read once for each connection, so a write of the resolution parameter takes effect
  // at the next open and not in the running stream.
  const auto [width, height] = sizes[state_->values[VEXONAM_PARA_RESOLUTION]];
  return std::make_unique<Connection>(state_, width, height);
}

std::shared_ptr<EmulatedCamera> Plug(CameraConfig config) {
  auto camera = std::make_shared<EmulatedCamera>(std::move(config));
  AddCamera(camera);
  return camera;
}

void Unplug(const std::string& id) { RemoveCamera(id); }

}  // namespace zenam::sim
