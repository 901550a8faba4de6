// The back-end queues of a pull-mode stream and the pull operations.
//
// In pull mode finished images wait in the back-end ready queue, in buffers
// that the start allocated and that go back to the free queue once pulled;
// stills wait in the still queue, in a back-end buffer or a buffer of the
// still pool.  A pull copies the oldest image into the caller's buffer at
// the bit count and row pitch the caller asks for.  Every check of a pull
// happens before the image is taken, so a refused pull leaves it queued.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/aligned_buffer.h"
#include "api/baseimpl.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "api/pull_convert.h"
#include "pipeline/pl_engine.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr int32_t kTightRows = -1;

// The bytes a caller's row takes: `requested` 0 the default (`padded`),
// -1 tight rows, else the caller's value, which must hold a tight row.
// Compared as signed numbers: a negative pitch never passes.
bool RowPitch(int32_t requested, size_t tight, size_t padded, size_t* pitch) {
  if (requested == 0) {
    *pitch = padded;
  } else if (requested == kTightRows) {
    *pitch = tight;
  } else {
    if (requested < 0 || static_cast<size_t>(requested) < tight) {
      ZLOG_ERROR("%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", requested);
      return false;
    }
    *pitch = static_cast<size_t>(requested);
  }
  return true;
}

}  // namespace

// --- Back-end and still queues -----------------------------------------------------

std::optional<BackendRec> BaseImpl::BackendTakeFree() {
  std::unique_lock<std::mutex> lock(backendMutex);
  while (fillState.load() == 3) {
    if (!backendFree.empty()) {
      BackendRec rec = backendFree.back();
      backendFree.pop_back();
      rec.info = VexocamFrameInfoV3{};
      return rec;
    }
    // A snap needs no back-end record (its still waits in the still pool),
    // so a caller who leaves its video images unpulled still gets it.
    if (stillQueue.size() < kStillQueueLimit && StillRequested()) return std::nullopt;
    backendCond.wait(lock);
  }
  return std::nullopt;
}

void BaseImpl::BackendReturnFree(const BackendRec& rec) {
  {
    std::lock_guard<std::mutex> lock(backendMutex);
    backendFree.push_back(rec);
  }
  backendCond.notify_all();
}

void BaseImpl::GrowBackendBuffer(BackendRec& rec, size_t bytes) {
  uint8_t* bigger = AllocFrameBuffer(bytes);
  if (!bigger) return;
  std::free(rec.buffer);
  rec.buffer = bigger;
  rec.capacity = bytes;
}

void BaseImpl::StillQueuePush(const BackendRec& still) {
  std::lock_guard<std::mutex> lock(backendMutex);
  stillQueue.push_back(still);
}

bool BaseImpl::StillQueueHasRoom() {
  if (!PullMode()) return true;
  std::lock_guard<std::mutex> lock(backendMutex);
  return stillQueue.size() < kStillQueueLimit;
}

size_t BaseImpl::StillBufferBytes() const {
  const ResolutionEntry& first = modelDesc.res_table[0];
  const uint32_t bits = OutputFormatBits(pl->rgb);
  return std::max({PaddedStride(first.width, bits) * first.height,
                   PaddedStride(first.height, bits) * first.width,
                   size_t{first.width} * first.height * 8});
}

std::optional<BackendRec> BaseImpl::StillBufferTake(size_t bytes) {
  uint8_t* too_small = nullptr;
  {
    std::lock_guard<std::mutex> lock(backendMutex);
    for (auto it = stillPool.begin(); it != stillPool.end(); ++it) {
      if (it->capacity >= bytes) {
        const BackendRec rec = *it;
        stillPool.erase(it);
        return rec;
      }
    }
    // A buffer too small for this still makes room for the new one, so the
    // pool holds no more buffers than stills were ever used at once.
    if (!stillPool.empty()) {
      too_small = stillPool.back().buffer;
      stillPool.pop_back();
    }
  }
  std::free(too_small);
  uint8_t* buffer = AllocFrameBuffer(bytes, /*zero_fill=*/true);
  if (!buffer) return std::nullopt;
  return BackendRec{buffer, {}, kNoPixelFormat, /*from_still_pool=*/1, /*raw=*/0, bytes};
}

void BaseImpl::StillBufferRelease(const BackendRec& rec) {
  if (!rec.buffer) return;
  // Only the buffer and its size stay; the image it held is gone.
  BackendRec freed;
  freed.buffer = rec.buffer;
  freed.capacity = rec.capacity;
  freed.from_still_pool = 1;
  std::lock_guard<std::mutex> lock(backendMutex);
  stillPool.push_front(freed);
}

size_t BaseImpl::BackendReadyCount() {
  std::lock_guard<std::mutex> lock(backendMutex);
  return backendReady.size();
}

// --- Pulls ----------------------------------------------------------------------------

HRESULT BaseImpl::CheckBits(int32_t bits) {
  const uint32_t e = pl->rgb;
  const bool wide_output = e == kOutRgb48 || e == kOutGrey16 || e == kOutRgb64;
  const bool byte_output = e == kOutRgb24 || e == kOutRgb32 || e == kOutGrey8;
  switch (bits) {
    case 0:
      if (e < 6) return S_OK;
      ZLOG_ERROR("%s: E_INVALIDARG, e = %u", "CheckBits", e);
      return E_INVALIDARG;
    case 16:
    case 48:
    case 64:
      if (wide_output) return S_OK;
      break;
    case 8:
    case 24:
    case 32:
      if (byte_output) return S_OK;
      break;
    default:
      ZLOG_ERROR("%s: E_INVALIDARG, bits = %d", "CheckBits", bits);
      return E_INVALIDARG;
  }
  ZLOG_ERROR("%s: E_INVALIDARG, e = %u, bits = %d", "CheckBits", e, bits);
  return E_INVALIDARG;
}

HRESULT BaseImpl::peekbuffer(std::deque<BackendRec>& queue, VexocamFrameInfoV3* info) {
  std::lock_guard<std::mutex> lock(backendMutex);
  if (queue.empty()) {
    ZLOG_DEBUG("%s: pending", "peekbuffer");
    return E_PENDING;
  }
  if (info) *info = queue.front().info;
  return S_OK;
}

HRESULT BaseImpl::pullbuffer(std::deque<BackendRec>& queue, bool still, BackendRec* taken,
                             void* image, int32_t bits, int32_t row_pitch,
                             VexocamFrameInfoV3* info) {
  const bool raw_mode = configuration->raw_mode.load() != 0;
  if (!still && !raw_mode) {
    if (const HRESULT hr = CheckBits(bits); Failed(hr)) return hr;
  }
  const uint32_t format = pl->rgb;
  size_t pitch = 0, row = 0;
  bool raw = false;
  {
    std::lock_guard<std::mutex> lock(backendMutex);
    if (queue.empty() || !queue.front().buffer || queue.front().info.width == 0 ||
        queue.front().info.height == 0) {
      ZLOG_DEBUG("%s: E_PENDING", "pullbuffer");
      return E_PENDING;
    }
    const BackendRec& front = queue.front();
    raw = raw_mode || front.raw;
    if (still && !raw) {
      if (const HRESULT hr = CheckBits(bits); Failed(hr)) return hr;
    }
    const uint32_t width = front.info.width;
    if (raw) {
      row = size_t{width} * PixelFormatBytes(front.pixel_format);
      if (!RowPitch(row_pitch, row, row, &pitch)) return E_OUTOFMEMORY;
    } else {
      if (bits == 0) bits = static_cast<int32_t>(OutputFormatBits(format));
      const auto ubits = static_cast<uint32_t>(bits);
      row = size_t{width} * ubits / 8;
      const size_t padded = (ubits == 32 || ubits == 64) ? row : PaddedStride(width, ubits);
      if (!RowPitch(row_pitch, row, padded, &pitch)) return E_OUTOFMEMORY;
    }
    *taken = front;
    queue.pop_front();
  }

  if (info) *info = taken->info;
  const auto width = static_cast<int32_t>(taken->info.width);
  const auto height = static_cast<int32_t>(taken->info.height);
  auto* dst = static_cast<uint8_t*>(image);
  if (raw) {
    if (pitch == row) {
      std::memcpy(dst, taken->buffer, row * static_cast<size_t>(height));
    } else {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * pitch, taken->buffer + y * row, row);
    }
    return S_OK;
  }
  ConvertPulledImage(taken->buffer, format, width, height, dst, bits, pitch);
  return S_OK;
}

HRESULT BaseImpl::PullImageV3(void* image, int32_t bits, int32_t row_pitch,
                              VexocamFrameInfoV3* info) {
  if (!image) return peekbuffer(backendReady, info);
  BackendRec rec;
  const HRESULT hr = pullbuffer(backendReady, false, &rec, image, bits, row_pitch, info);
  if (Succeeded(hr)) BackendReturnFree(rec);
  ZLOG_VERBOSE("%s: hr = 0x%08x", "pullimageV3", static_cast<unsigned>(hr));
  return hr;
}

HRESULT BaseImpl::PullStillImageV3(void* image, int32_t bits, int32_t row_pitch,
                                   VexocamFrameInfoV3* info) {
  if (!image) return peekbuffer(stillQueue, info);
  BackendRec rec;
  const HRESULT hr = pullbuffer(stillQueue, true, &rec, image, bits, row_pitch, info);
  if (Succeeded(hr)) {
    if (rec.from_still_pool)
      StillBufferRelease(rec);
    else
      BackendReturnFree(rec);
    // A snap that found the still queue full can be served now.
    WakeFillThread();
  }
  ZLOG_DEBUG("%s: hr = 0x%08x", "pullstillimageV3", static_cast<unsigned>(hr));
  return hr;
}

// The short form of the frame information is the long one's first 24 bytes.
template <typename Pull>
static HRESULT PullV2(Pull pull, VexocamFrameInfoV2* info) {
  VexocamFrameInfoV3 full{};
  const HRESULT hr = pull(info ? &full : nullptr);
  if (Succeeded(hr) && info) std::memcpy(info, &full, sizeof *info);
  return hr;
}

HRESULT BaseImpl::PullImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                          VexocamFrameInfoV2* info) {
  return PullV2([&](VexocamFrameInfoV3* full) { return PullImageV3(image, bits, row_pitch, full); },
                info);
}

HRESULT BaseImpl::PullStillImageWithRowPitchV2(void* image, int32_t bits, int32_t row_pitch,
                                               VexocamFrameInfoV2* info) {
  return PullV2(
      [&](VexocamFrameInfoV3* full) { return PullStillImageV3(image, bits, row_pitch, full); },
      info);
}

// --- Flush -------------------------------------------------------------------------------

HRESULT BaseImpl::flush(int32_t mode) {
  if (!Streaming()) return S_OK;
  ZLOG_DEBUG("%s: %d", "flush", mode);
  uint32_t front = 0, back = 0;
  if ((mode & 2) && PullMode()) {
    // The fill thread is paused while its ready frames are taken away; on
    // the fill thread itself nothing else is taking them.
    if (CurrentStreamThread() != StreamThread::kFill && interrupt_fill(true) == 1) {
      front = FrontQueueDiscardReady();
      interrupt_fill(false);
    }
    {
      std::lock_guard<std::mutex> lock(backendMutex);
      back = static_cast<uint32_t>(backendReady.size());
      for (const BackendRec& rec : backendReady) backendFree.push_back(rec);
      backendReady.clear();
    }
    backendCond.notify_all();
    ZLOG_DEBUG("%s: front = %u, back = %u", "flush", front, back);
  }
  if ((mode & 1) && (modelFlags & kModelFrameMemory)) {
    if (const HRESULT hr = dev->DdrFlush(); Failed(hr)) return hr;
  }
  return static_cast<HRESULT>(front + back);
}

}  // namespace zecam
