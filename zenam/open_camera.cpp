// One open network camera.
#include "open_camera.h"

#include <cstring>
#include <utility>

#include "event_gate.h"

namespace zenam {
namespace {

using zecam::MutexLock;

// The camera whose frame or event this thread delivers, if any.
thread_local const OpenCamera* tDelivering = nullptr;

// Marks the current thread as delivering for one camera during a single OnFrame or OnEvent. The
// former mark is put back at the end, so a delivery nested in another on the same thread leaves
// the outer one in force.
class DeliveryMark {
 public:
  explicit DeliveryMark(const OpenCamera* camera) : previous_(tDelivering) {
    tDelivering = camera;
  }
  ~DeliveryMark() { tDelivering = previous_; }

 private:
  const OpenCamera* previous_;
};

std::pair<int, int> SizeOf(const CameraConnection& connection) {
  int32_t width = 0, height = 0;
  connection.Size(&width, &height);
  return {width, height};
}

}  // namespace

// The members initialise in their declared order, so `connection_` already holds the connection
// when SizeOf reads it; the parameter of the same purpose is null by then.
OpenCamera::OpenCamera(std::shared_ptr<NetworkCamera> camera,
                       std::unique_ptr<CameraConnection> connection)
    : camera_(std::move(camera)),
      connection_(std::move(connection)),
      width_(SizeOf(*connection_).first),
      height_(SizeOf(*connection_).second),
      rowBytes_(PaddedRowBytes(width_)) {
  MutexLock hold(frame_);
  // The buffer keeps this size for good, which is what lets OnFrame use its data pointer after
  // unlocking.
  newest_.assign(rowBytes_ * static_cast<size_t>(height_), 0);
}

// Closing has to come first: `newest_` and `frame_` are destroyed before `connection_`, whose
// thread uses both.
OpenCamera::~OpenCamera() { Close(); }

bool OpenCamera::DeliveringOnThisThread() const { return tDelivering == this; }

// Stop waits for a running sink call, and OnFrame and OnEvent take `frame_`, so a caller must not
// hold `frame_` here. Holding `control_` is fine, as the sink calls never take it.
void OpenCamera::StopStreaming() {
  if (!streaming_) return;
  connection_->Stop();
  streaming_ = false;
}

// Writer and start time change under one lock, so a frame never pairs one recording's writer with
// another's clock. The caller closes the returned writer after `frame_` is released, since that
// waits for the encoder.
std::shared_ptr<VideoWriter> OpenCamera::SwapWriter(std::shared_ptr<VideoWriter> writer) {
  MutexLock hold(frame_);
  recordStart_ = std::chrono::steady_clock::now();
  std::swap(writer_, writer);
  return writer;
}

void OpenCamera::Close() {
  // Tested before `control_` is taken: another thread may hold that lock while it waits for this
  // very callback to end.
  if (DeliveringOnThisThread()) return;
  MutexLock hold(control_);
  if (closed_) return;
  closed_ = true;
  closedFlag_ = true;
  // Streaming ends before the writer closes, so no frame is still on its way to the file.
  StopStreaming();
  if (auto old = SwapWriter(nullptr)) old->Close();
  MutexLock frame(frame_);
  // Pull looks only at `fresh_`, so clearing it keeps the last frame from being handed out after
  // the close.
  fresh_ = false;
}

VexonamDevice OpenCamera::Device() const { return camera_->Device(); }

void OpenCamera::Size(int32_t* width, int32_t* height) const {
  if (width) *width = width_;
  if (height) *height = height_;
}

int32_t OpenCamera::Start(void* context) {
  if (DeliveringOnThisThread()) return VEXONAM_E_WRONG_THREAD;
  MutexLock hold(control_);
  if (closed_ || streaming_) return VEXONAM_E_UNEXPECTED;
  {
    // Set before the connection starts, because its first delivery may read `context_` before
    // Start returns.
    MutexLock frame(frame_);
    context_ = context;
  }
  const int32_t result = connection_->Start(this);
  streaming_ = result == VEXONAM_S_OK;
  return result;
}

int32_t OpenCamera::Stop() {
  if (DeliveringOnThisThread()) return VEXONAM_E_WRONG_THREAD;
  MutexLock hold(control_);
  if (closed_) return VEXONAM_E_UNEXPECTED;
  StopStreaming();
  return VEXONAM_S_OK;
}

// Copies the whole padded frame, so `buffer` must hold `rowBytes_` times `height_` bytes. Each
// frame is handed out at most once; until the next one arrives the answer is VEXONAM_E_PENDING.
int32_t OpenCamera::Pull(void* buffer, int32_t bits, int32_t* width, int32_t* height) {
  if (!buffer || bits != 24) return VEXONAM_E_INVALIDARG;
  MutexLock hold(frame_);
  if (!fresh_) return VEXONAM_E_PENDING;
  std::memcpy(buffer, newest_.data(), newest_.size());
  fresh_ = false;
  if (width) *width = width_;
  if (height) *height = height_;
  return VEXONAM_S_OK;
}

// Parameters take no lock of the camera's: the connection guards its own,
// and a callback may ask for them while the application closes the camera.
int32_t OpenCamera::GetPara(int32_t id, int32_t* value) {
  if (!value) return VEXONAM_E_INVALIDARG;
  if (closedFlag_) return VEXONAM_E_UNEXPECTED;
  return connection_->GetPara(id, value);
}

int32_t OpenCamera::PutPara(int32_t id, int32_t value) {
  if (closedFlag_) return VEXONAM_E_UNEXPECTED;
  return connection_->PutPara(id, value);
}

int32_t OpenCamera::Record(const char* path) {
  if (DeliveringOnThisThread()) return VEXONAM_E_WRONG_THREAD;
  MutexLock hold(control_);
  if (closed_) return VEXONAM_E_UNEXPECTED;
  // The old file is finished before a new one opens, so the same path can be used again. If
  // opening then fails, no recording runs.
  if (auto old = SwapWriter(nullptr)) old->Close();
  if (!path) return VEXONAM_S_OK;
  VideoFormat format;
  format.width = width_;
  format.height = height_;
  format.fps = connection_->Fps();
  format.bitRate = VEXONAM_VIDEO_BITRATE;
  format.keyInterval = VEXONAM_VIDEO_KEYINT;
  format.order = PixelOrder::kBgr;
  std::shared_ptr<VideoWriter> writer = VideoWriter::Open(format, path);
  if (!writer) return VEXONAM_E_FAIL;
  // Swapping in the writer restarts the clock, so the time spent opening it does not count.
  SwapWriter(std::move(writer));
  return VEXONAM_S_OK;
}

void OpenCamera::OnFrame(const uint8_t* bgr, int width, int height, size_t rowBytes) {
  // The application sized its buffer from Size(): a frame of another size
  // would overrun it.
  const size_t pixelBytes = static_cast<size_t>(width_) * 3;
  if (!bgr || width != width_ || height != height_ || rowBytes < pixelBytes) return;
  DeliveryMark mark(this);
  void* context = nullptr;
  std::shared_ptr<VideoWriter> writer;
  uint32_t milliseconds = 0;
  const uint8_t* stored = nullptr;
  {
    MutexLock hold(frame_);
    // The source rows may be spaced differently from `rowBytes_`; only pixel bytes are copied, so
    // the padding keeps its zeros.
    for (int y = 0; y < height_; ++y) {
      std::memcpy(&newest_[y * rowBytes_], bgr + y * rowBytes, pixelBytes);
    }
    fresh_ = true;
    context = context_;
    writer = writer_;
    milliseconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - recordStart_)
                                             .count());
    // Only this thread writes the frame, so it may read it unlocked below
    // while the application's pull reads it too.
    stored = newest_.data();
  }
  // Write may wait for a free slot, so it runs without `frame_` and Pull is not held up. The
  // shared pointer keeps the writer alive if Record swaps it out meanwhile.
  if (writer) writer->Write(stored, milliseconds);
  // Raised with `frame_` released, so that a callback can pull this frame without waiting for its
  // own thread.
  RaiseEvent(VEXONAM_EVENT_IMAGE, 0, context);
}

void OpenCamera::OnEvent(unsigned event, unsigned value) {
  DeliveryMark mark(this);
  void* context = nullptr;
  {
    MutexLock hold(frame_);
    context = context_;
  }
  RaiseEvent(event, value, context);
}

}  // namespace zenam
