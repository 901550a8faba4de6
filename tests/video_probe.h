// Reading a written video back in a test: libavformat and libavcodec decode
// it, and ffprobe, where it is installed, counts its frames independently.
#ifndef ZENAM_TESTS_VIDEO_PROBE_H
#define ZENAM_TESTS_VIDEO_PROBE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zenam::test {

// A decoded frame as packed R, G, B rows.
struct RgbFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  int64_t ptsMs = 0;  // presentation time from the stream's start

  const uint8_t* Pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct VideoFacts {
  bool opened = false;
  std::string codec;  // "h264"
  int width = 0;
  int height = 0;
  int frames = 0;            // decoded
  double durationMs = 0;     // the video stream's duration
  std::vector<int64_t> ptsMs;
};

// Decodes every frame of the first video stream; `each` sees every frame
// converted to R, G, B with the colour matrix the stream declares.
VideoFacts ProbeVideo(const std::string& path,
                      const std::function<void(const RgbFrame&)>& each = {});

// ffprobe's view of the first video stream ("codec_name", "width",
// "height", "nb_read_frames"); empty when ffprobe is not installed.
std::map<std::string, std::string> Ffprobe(const std::string& path);

}  // namespace zenam::test

#endif  // ZENAM_TESTS_VIDEO_PROBE_H
