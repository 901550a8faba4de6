// The records that carry frames and requests through a camera instance.
//
// `FrameRec` is one raw front buffer between the grab and the fill thread;
// `BackendRec` one finished image (or raw still) waiting in a back-end or
// still queue for the caller to pull; `StillRequest` one pending snap.
#ifndef ZECAM_API_FRAME_RECORDS_H
#define ZECAM_API_FRAME_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/zecam.h"
#include "pipeline/raw_frame.h"

namespace zecam {

// "No pixel format": a front buffer that holds no frame.
constexpr uint8_t kNoPixelFormat = 12;

// Frame flags of the trailer.
constexpr uint32_t kFlagSeqValid = 0x1;
constexpr uint32_t kFlagTimestampValid = 0x2;
// Sequence, time stamp and the four further items of a network camera.
constexpr uint32_t kFlagTrailerItems = 0x3F;

struct FrameRec {
  // What the device read: data pointer (into `buffer`), the regions of
  // interest and whether each is a sub-rectangle, the pixel format.
  RawFrame raw;
  uint8_t* buffer = nullptr;   // 1024-aligned; owned by the front-buffer part
  uint8_t binning_mode = 0;    // the binning setting & 0xF0
  uint8_t binning_factor = 1;  // the binning setting & 0x0F
  uint32_t trailer_bytes = 0;
  VexocamFrameInfoV3 info{};
  // Links of the ready or free list the record is on.
  FrameRec* prev = nullptr;
  FrameRec* next = nullptr;
};

struct BackendRec {
  uint8_t* buffer = nullptr;  // null when its allocation failed
  VexocamFrameInfoV3 info{};
  uint8_t pixel_format = kNoPixelFormat;
  uint8_t from_still_pool = 0;
  uint8_t raw = 0;
  size_t capacity = 0;  // bytes of `buffer`
};

// What the raw preparation made of a frame: the samples at the start of
// its buffer are `width` x `height`, binned by `bin` (1: not binned).
struct PreparedFrame {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bin = 1;
  // The region record handed out with the frame (rows counted as the
  // caller counts them), when the frame has a region of interest.
  bool has_region = false;
  Rect region{};
  // Bytes at the frame's data that belong to it before binning: the
  // region's samples and the trailer behind them.
  size_t frame_bytes = 0;
};

struct StillRequest {
  uint32_t index = 0;
  uint32_t count = 0;
  void* reserved = nullptr;  // handed to the private callback unchanged
  uint32_t mode = 0;         // 1: a raw still
};

// The frame information of a read frame of `width` x `height`.
inline VexocamFrameInfoV3 FrameInfoOf(const RawFrame& raw, int32_t width, int32_t height,
                                      bool still) {
  VexocamFrameInfoV3 info{};
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.flag = raw.flags & kFlagTrailerItems;
  if (still) info.flag |= ZECAM_FRAMEINFO_FLAG_STILL;
  info.seq = raw.sequence;
  info.timestamp = raw.timestamp;
  // The further items at bytes 24 to 35 of the record (zecam.h).
  auto* extra = reinterpret_cast<uint8_t*>(info.reserved);
  std::memcpy(extra, &raw.trailer_word[0], 4);
  std::memcpy(extra + 4, &raw.trailer_word[1], 4);
  std::memcpy(extra + 8, &raw.trailer_half[0], 2);
  std::memcpy(extra + 10, &raw.trailer_half[1], 2);
  return info;
}

}  // namespace zecam

#endif  // ZECAM_API_FRAME_RECORDS_H
