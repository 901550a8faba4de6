// edf_replay: runs the live depth-of-field engine over a folder of frames
// as the camera would feed it and writes the last result.
//
//   edf_replay DIR OUT.png [--method M]
//
// DIR holds frames/*.png (as focus_synth writes them), read in name order.
// The first frame is pushed at the start and every later one from the
// result callback of the one before, as 24-bit frames with rows padded to
// 4 bytes.  When DIR also holds reference.png, the PSNR of the result and
// of the best single frame against it are printed.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "liveedf/edfpro.h"
#include "synth_tool.h"

namespace {

int usage(const char* message) {
  std::fprintf(stderr, "edf_replay: %s\nusage: edf_replay DIR OUT.png [--method 0|1|2]\n",
               message);
  return 2;
}

// The frames as camera buffers and the hand-over between the engine's
// callbacks and main.
struct Replay {
  std::vector<std::vector<uint8_t>> buffers;
  int width = 0;
  int height = 0;
  CEdfPro* engine = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;  // the next frame to push
  int results = 0;
  int event = 0;
  int resultStep = 0;

  void pushNext() {
    engine->pushBack(buffers[next].data(), width, height, 8, 0);
    ++next;
  }
};

void onResult(void* context, int, void*, int step, int, int, int) {
  auto* replay = static_cast<Replay*>(context);
  std::lock_guard<std::mutex> lock(replay->mutex);
  ++replay->results;
  replay->resultStep = step;
  if (replay->next < replay->buffers.size()) replay->pushNext();
  replay->changed.notify_all();
}

void onEvent(void* context, eImageproEdfEvent event) {
  auto* replay = static_cast<Replay*>(context);
  std::lock_guard<std::mutex> lock(replay->mutex);
  replay->event = event;
  replay->changed.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return usage("wrong number of arguments");
  const std::filesystem::path dir = argv[1], out = argv[2];
  int method = 0;
  if (argc == 5) {
    const std::string option = argv[3], value = argv[4];
    if (option != "--method" || (value != "0" && value != "1" && value != "2")) {
      return usage("--method takes 0, 1 or 2");
    }
    method = value[0] - '0';
  }

  std::vector<std::filesystem::path> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames", error)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path());
  }
  if (error || names.empty()) return usage(("no frames in " + (dir / "frames").string()).c_str());
  std::sort(names.begin(), names.end());

  Replay replay;
  std::vector<cv::Mat> frames;
  for (const auto& name : names) {
    const cv::Mat rgb = imagegen::readPng(name);
    if (rgb.empty()) return usage(("cannot read " + name.string()).c_str());
    if (frames.empty()) {
      replay.width = rgb.cols;
      replay.height = rgb.rows;
    } else if (rgb.size() != frames[0].size()) {
      return usage(("frame of another size: " + name.string()).c_str());
    }
    const size_t step = imageproRowStep(IMAGEPRO_RGB24, rgb.cols, 0);
    std::vector<uint8_t> buffer(step * rgb.rows, 0);
    rgb.copyTo(cv::Mat(rgb.rows, rgb.cols, CV_8UC3, buffer.data(), step));
    replay.buffers.push_back(std::move(buffer));
    frames.push_back(rgb);
  }

  CEdfPro engine(static_cast<eImageproEdfMethod>(method), onResult, onEvent, &replay,
                 IMAGEPRO_RGB24);
  replay.engine = &engine;
  engine.startProcess();
  {
    std::unique_lock<std::mutex> lock(replay.mutex);
    replay.pushNext();
    int seen = 0;
    while (replay.event == 0 && replay.results < static_cast<int>(frames.size())) {
      // Every frame must come back within a minute.
      if (!replay.changed.wait_for(lock, std::chrono::minutes(1),
                                   [&] { return replay.event != 0 || replay.results > seen; })) {
        std::fprintf(stderr, "edf_replay: no result for frame %d\n", seen);
        return 1;
      }
      seen = replay.results;
    }
  }
  engine.stopProcess();
  if (replay.event != 0) {
    std::fprintf(stderr, "edf_replay: processing failed (event %d)\n", replay.event);
    return 1;
  }

  std::vector<uint8_t> result(static_cast<size_t>(replay.resultStep) * replay.height);
  engine.readData(result.data(), replay.resultStep);
  const cv::Mat fused(replay.height, replay.width, CV_8UC3, result.data(), replay.resultStep);
  if (!imagegen::writePng(out, fused)) {
    std::fprintf(stderr, "edf_replay: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("edf_replay: %zu frames fused into %s (method %d)\n", frames.size(), out.c_str(),
              method);

  const cv::Mat reference = imagegen::readPng(dir / "reference.png");
  if (!reference.empty() && reference.size() == fused.size()) {
    double best = 0;
    size_t bestFrame = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const double psnr = cv::PSNR(frames[i], reference);
      if (psnr > best) {
        best = psnr;
        bestFrame = i;
      }
    }
    std::printf("psnr_fused=%.2f psnr_best_frame=%.2f best_frame=%zu brightness_vs_reference=%.4f\n",
                cv::PSNR(fused, reference), best, bestFrame,
                cv::mean(fused.reshape(1))[0] / cv::mean(reference.reshape(1))[0]);
  }
  return 0;
}
