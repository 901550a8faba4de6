// One still frame read synchronously at a still resolution of its own.
//
// The fill thread has paused the grab thread and switched the device to
// the still resolution; it then reads each still itself, into the
// controller's still raw buffer, and has the engine process it into the
// caller's buffer.

#include <cstring>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "pipeline/pl_still_frame.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr int64_t kStillFrameSlackMs = 10000;

// Bounds the pipeline's frame reads by `deadline` while it lives.
class StillReadDeadline {
 public:
  StillReadDeadline(PlBase& pipeline, int64_t deadline) : pipeline_(pipeline) {
    pipeline_.stillReadDeadlineMs = deadline;
  }
  ~StillReadDeadline() { pipeline_.stillReadDeadlineMs = 0; }
  StillReadDeadline(const StillReadDeadline&) = delete;
  StillReadDeadline& operator=(const StillReadDeadline&) = delete;

 private:
  PlBase& pipeline_;
};

}  // namespace

StillFrameResult BaseImpl::SyncGrabFrame(const StillFrameRequest& request, PlBase& pipeline) {
  StillFrameResult result;
  uint8_t* raw = pipeline.PlbRawBuffer();
  if (!raw) {
    ZLOG_ERROR("%s: no still raw buffer", "SyncGrabFrame");
    return result;
  }
  RawFrame frame;
  frame.data = raw;
  frame.capacity = pipeline.rawBufferSize;
  frame.flags = ZECAM_FRAMEINFO_FLAG_STILL;
  frame.pixel_format = pipeline.pixelFormat;
  result.format = frame.pixel_format;

  // The device delivers frames of the frame size; everything after the read
  // works on that many samples of the raw buffer.
  StillFrameSizes sizes;
  sizes.frameWidth = request.real_width;
  sizes.frameHeight = request.real_height;
  sizes.outWidth = request.width;
  sizes.outHeight = request.height;
  if (sizes.frameWidth < 1 || sizes.frameHeight < 1) {
    result.status = E_INVALIDARG;
    return result;
  }
  const size_t frame_bytes = static_cast<size_t>(sizes.frameWidth) *
                             static_cast<size_t>(sizes.frameHeight) *
                             PixelFormatBytes(frame.pixel_format);
  if (frame_bytes > frame.capacity) {
    ZLOG_ERROR("%s: frame of %zu bytes, buffer of %zu", "SyncGrabFrame", frame_bytes,
               frame.capacity);
    result.status = E_INVALIDARG;
    return result;
  }

  RunFlag always{1};
  const RunFlag* keep_going = request.keep_going ? request.keep_going : &always;
  // The video waits while the still is read: a frame that never comes
  // gives up after two exposures and ten seconds, not after the model's
  // longest exposure for each read.
  const int64_t deadline = clk::NowMs() + kStillFrameSlackMs +
                           static_cast<int64_t>(uint64_t{pipeline.sentExpoTime.load()} * 2 / 1000);
  const StillReadDeadline bound(pipeline, deadline);
  for (;;) {
    const int read =
        pipeline.PlbGrabFrame(frame, sizes.frameWidth, sizes.frameHeight, nullptr, keep_going);
    if (read == kGrabFrame) break;
    if (read == kGrabNoPacket) {
      // As in the video: the caller is told, and the frame read again.
      EvtCallback(kEventNoPacket);
    } else if (read < 0) {
      result.status = read;
      return result;
    }
    if (keep_going->load() == 0) {
      result.status = 0;
      return result;
    }
    if (clk::NowMs() >= deadline) {
      ZLOG_ERROR("%s: no frame in time", "SyncGrabFrame");
      result.status = E_TIMEOUT;
      return result;
    }
  }

  PL_CorrectStillDefects(pipeline, raw, frame.pixel_format, request.index, sizes.frameWidth,
                         sizes.frameHeight);
  if (request.raw_target) std::memcpy(request.raw_target, raw, frame_bytes);
  if (request.output && request.bits == 0) {
    std::memcpy(request.output, raw, frame_bytes);
  } else if (request.output) {
    switch (PL_ProcessStillFrame(pipeline, raw, frame.pixel_format, sizes, request.output,
                                 request.bits)) {
      case StillPassResult::kDone:
        break;
      case StillPassResult::kNoEngine:
        // Nothing was processed: the caller must not take its buffer for
        // a still.  The raw copy above is made all the same.
        ZLOG_ERROR("%s: no engine for pixel format %hhu", "SyncGrabFrame", frame.pixel_format);
        result.status = E_UNEXPECTED;
        return result;
      case StillPassResult::kRefused:
        result.status = E_INVALIDARG;
        return result;
      case StillPassResult::kOutOfMemory:
        result.status = E_OUTOFMEMORY;
        return result;
    }
  }
  result.status = 1;
  result.info = FrameInfoOf(frame, request.width, request.height, true);
  return result;
}

}  // namespace zecam
