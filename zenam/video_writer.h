// The video writer: 24-bit frames in, H.264 in an MP4 file out.
//
// The caller's thread only converts a frame to YUV (rgb_to_yuv.h) into a
// short queue; a thread of the writer's own encodes it (libx264 through
// libavcodec) and muxes it (libavformat).  A full queue makes the
// caller wait: frames are never dropped.
//
// Frame times are the caller's milliseconds.  The file keeps them exactly
// as presentation times (time base 1/1000): the video starts at the first
// frame, every later frame lies at least one millisecond after the one
// before, and each frame carries a duration, the last one the interval
// before it, so MP4 readers show it too.
//
// Sizes with both sides even are encoded 4:2:0, the form every player
// reads; an odd side is kept exact by encoding 4:4:4.
#ifndef ZENAM_VIDEO_WRITER_H
#define ZENAM_VIDEO_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zenam {

enum class PixelOrder { kRgb, kBgr };

struct VideoFormat {
  int width = 0;
  int height = 0;
  int fps = 0;              // expected frame rate, a hint for the rate control; <= 0 unknown
  int64_t bitRate = 0;      // bits per second; <= 0: constant quality
  int keyInterval = 0;      // largest distance of key frames; <= 0: the encoder's
  PixelOrder order = PixelOrder::kRgb;
};

// Bytes of one frame row of `width` 24-bit pixels, padded to 4.
constexpr size_t PaddedRowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

class VideoWriter {
 public:
  // Null when the size cannot be encoded, the path is not an ".mp4" name or
  // the file cannot be created; no file is left behind then.
  static std::unique_ptr<VideoWriter> Open(const VideoFormat& format, const std::string& path);

  // Finishes the file if Close was not called.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Converts one frame (rows of PaddedRowBytes(width)) into the queue,
  // waiting while the queue is full.  False after Close or after the file
  // failed.
  bool Write(const uint8_t* frame, uint32_t milliseconds);

  // Encodes the queued frames, drains the encoder and writes the file's
  // index.  True when the file is complete.  Later calls answer the same.
  bool Close();

  const VideoFormat& format() const;

  struct Impl;

 private:
  explicit VideoWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The largest side and area (in 16 x 16 macroblocks) the writer accepts:
// those of the highest H.264 level.
constexpr int kMaxVideoSide = 16384;
constexpr int64_t kMaxVideoMacroblocks = 139264;

}  // namespace zenam

#endif  // ZENAM_VIDEO_WRITER_H
