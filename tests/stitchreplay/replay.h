// Replaying a scan through the stitching engine as the camera feeds it:
// RGB24 frames with rows padded to 4 bytes, format 0, bits 8, step 0.
// Each frame is pushed from the stitch callback of the one before, so the
// engine registers every frame and the run repeats exactly; the canvas's
// blending thread works alongside.  After the last report registration is
// stopped (which lets the queued blends finish) and the covered box of the
// canvas is read at full size, as the stitching view does at the end.
//
// Used by the tool stitch_replay, the engine's end-to-end tests and
// bench_stitch.
#ifndef STITCHREPLAY_REPLAY_H
#define STITCHREPLAY_REPLAY_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace stitchreplay {

// One stitch callback.  `order` numbers reports and events together in
// the order they came.
struct Report {
  int frame = 0;
  int posX = 0;
  int posY = 0;
  int quality = 0;
  float sharpness = 0;
  int update = 0;
  int sizeChanged = 0;
  int canvasW = 0;
  int canvasH = 0;
  size_t order = 0;
};

// One event.  `frame` is the frame whose processing raised it: the next
// one to be reported, except for event 8 (registration regained), which
// follows the report of the frame that regained.
struct Event {
  int frame = 0;
  int code = 0;
  size_t order = 0;
};

// Frame `index` as the camera delivers it: CV_8UC3, R, G, B, rows padded to
// a multiple of 4 bytes; valid until the next call.  Called on the
// registration thread for every frame after the first.
using FrameSource = std::function<cv::Mat(size_t index)>;

struct Options {
  cv::Size frame;   // the frames' size
  cv::Size canvas;  // the initial canvas; empty: 2 x 2 frames, as the camera makes it
  // How long the whole run may take before it is given up.
  std::chrono::milliseconds timeout = std::chrono::minutes(10);
  // Reads the panorama (and its painted mask) after the run.
  bool readPanorama = true;
};

struct Result {
  std::vector<Report> reports;
  std::vector<Event> events;
  bool finished = false;  // every frame was reported
  bool timedOut = false;
  double seconds = 0;     // from the first push to the last report
  cv::Rect crop;          // the covered box, canvas coordinates
  cv::Mat panorama;       // the box at full size, CV_8UC3, R, G, B
  cv::Mat painted;        // the canvas mask over the box, CV_8UC1

  int count(int quality) const;
  int eventCount(int code) const;
};

// Runs `count` frames of `source` through a new engine.
Result replay(size_t count, const FrameSource& source, const Options& options);

// Reports and events in their order: "report,frame,posX,posY,quality,
// sharpness,update,sizeChanged" and "event,frame,code" rows.
void writeCsv(const Result& result, std::ostream& out);

// One line: frames, reports per quality, events per code, the crop box
// ("crop=x,y,w,h") and the registration rate.
std::string summary(const Result& result, size_t frames);

}  // namespace stitchreplay

#endif  // STITCHREPLAY_REPLAY_H
