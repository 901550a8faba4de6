// stitch_replay: stitches a scan folder written by scan_synth as the camera
// would feed it, and writes the panorama.
//
//   stitch_replay DIR OUT.png [--reports CSV]
//
// DIR/frames/*.png are fed in name order, every frame registered; OUT.png
// receives the covered box of the canvas at full size.  With --reports,
// CSV receives one row per report and per event (replay.h).  One summary
// line goes to stdout.  Exit status: 0 when every frame was reported and
// the panorama written, 1 when the run failed, 2 for bad arguments or an
// unreadable folder.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "replay.h"

namespace {

int usage(const std::string& message) {
  std::fprintf(stderr,
               "stitch_replay: %s\n"
               "usage: stitch_replay DIR OUT.png [--reports CSV]\n",
               message.c_str());
  return 2;
}

// A PNG frame as the camera delivers it: R, G, B, rows padded to 4 bytes.
bool readFrame(const std::filesystem::path& path, cv::Mat& rgb) {
  const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
  const size_t step = (static_cast<size_t>(bgr.cols) * 24 + 31) / 32 * 4;
  rgb = cv::Mat(bgr.rows, static_cast<int>(step), CV_8U).colRange(0, bgr.cols * 3).reshape(3);
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::filesystem::path csvPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reports") {
      if (i + 1 >= argc) return usage("--reports takes a file name");
      csvPath = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage("unknown option: " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage("DIR and OUT.png are needed");
  const std::filesystem::path folder = std::filesystem::path(positional[0]) / "frames";
  const std::filesystem::path out = positional[1];

  std::vector<std::filesystem::path> frames;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") {
      frames.push_back(entry.path());
    }
  }
  if (error) return usage("cannot read " + folder.string() + ": " + error.message());
  if (frames.empty()) return usage("no frames in " + folder.string());
  std::sort(frames.begin(), frames.end());

  cv::Mat first;
  if (!readFrame(frames.front(), first)) return usage("cannot read " + frames.front().string());

  // Every frame must have the first one's size: the engine ignores others.
  bool unreadable = false;
  cv::Mat current;
  const stitchreplay::FrameSource source = [&](size_t index) {
    if (index == 0) return first;
    if (!readFrame(frames[index], current) || current.size() != first.size()) {
      std::fprintf(stderr, "stitch_replay: cannot use %s\n", frames[index].string().c_str());
      unreadable = true;
      current = first;  // stands in, so that the run goes on
    }
    return current;
  };
  stitchreplay::Options options;
  options.frame = first.size();
  const stitchreplay::Result result = stitchreplay::replay(frames.size(), source, options);

  if (!csvPath.empty()) {
    std::ofstream csv(csvPath);
    stitchreplay::writeCsv(result, csv);
    if (!csv) {
      std::fprintf(stderr, "stitch_replay: cannot write %s\n", csvPath.string().c_str());
      return 1;
    }
  }
  std::printf("%s\n", stitchreplay::summary(result, frames.size()).c_str());

  if (result.panorama.empty()) {
    std::fprintf(stderr, "stitch_replay: no panorama\n");
    return 1;
  }
  cv::Mat bgr;
  cv::cvtColor(result.panorama, bgr, cv::COLOR_RGB2BGR);
  if (!cv::imwrite(out.string(), bgr)) {
    std::fprintf(stderr, "stitch_replay: cannot write %s\n", out.string().c_str());
    return 1;
  }
  return result.finished && !unreadable ? 0 : 1;
}
