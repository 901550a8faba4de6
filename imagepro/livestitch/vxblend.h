// The panorama of a stitching run, CVxBlend: a canvas several frames large,
// a mask of the canvas pixels already painted, and the blending thread that
// paints registered frames into it.
//
// Three coordinate systems meet here.  Registration coordinates are the
// engine's: the first frame's top-left corner at (0, 0).  View coordinates
// add the start point (where registration's (0, 0) lies on the initial
// canvas); canvas coordinates add the extra offset, which grows whenever
// the canvas is enlarged to the left or upwards.  Positions always name a
// frame's top-left corner.
//
// The engine's registration thread converts each registered position
// (offsetToView), lets the movement rule decide whether the frame is worth
// blending, enlarges the canvas when the frame would leave it (expandImg)
// and queues the frame (pushFrameToBlend).  The blending thread takes the
// queued frames oldest first, refines each placement against the painted
// content by optical flow (reCheck), blends the overlap with the
// multi-band blender (fillOverlapArea) and writes the result back, then
// reports event 0.  The view reads scaled regions (getData) and, at the
// end, the covered box (getCropParams).
//
// Concurrency: one mutex guards the queue, the canvas and the mask; it is
// held for copies only, never while a frame is refined or blended.  The
// blending thread reads a patch, works on it unlocked and writes it back.
// Every enlargement raises the canvas generation in the critical section
// that exchanges the images and moves the waiting frames; a queued frame
// carries the generation its position belongs to, and a read or write-back
// of a position from another generation fails, so no blend ever lands at
// coordinates an enlargement has made stale.
#ifndef IMAGEPRO_LIVESTITCH_VXBLEND_H
#define IMAGEPRO_LIVESTITCH_VXBLEND_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

#include "api/failure_seam.h"
#include "api/thread_annotations.h"
#include "imagepro_format.h"
#include "livestitch/stitchcodes.h"

class CVxBlend {
 public:
  // Called on the blending thread after every frame it took (event 0).
  using NotifyCallback = void (*)(void* context, eImageproStitchEvent event);

  // A frame waiting to be blended: a header sharing the engine's copy of
  // the frame, its canvas position, and the canvas generation in which
  // that position is valid.
  struct BlendFrame {
    cv::Mat image;
    int x = 0;
    int y = 0;
    uint64_t generation = 0;
  };

  // How an enlargement grows the canvas for a frame that does not fit.
  // Each side the frame overshoots grows by a frame size, or by half its
  // length once that is more, and at least as far as the frame needs.
  struct Growth {
    cv::Size size;    // the new canvas size
    cv::Point shift;  // where the old content lands: the growth of the left and top sides
  };

  // The canvas as the engine reports it: pixel pointer, row step in bytes
  // and size.  The pointer only identifies the canvas; pixels are read
  // through getData.
  struct Layout {
    const void* data = nullptr;
    size_t step = 0;
    int width = 0;
    int height = 0;
  };

  // w x h is the frame size, canvasW x canvasH the initial canvas, `start`
  // the view position of registration's (0, 0) and `background` the
  // background mode (0 white with a grey checkerboard, 2 black, any other
  // value white).  The canvas is CV_8UC3 for format 0 (and formats outside
  // 0 to 3), CV_8UC4 otherwise.  Starts the blending thread.
  CVxBlend(eImageproFormat format, const int& w, const int& h, const int& canvasW,
           const int& canvasH, cv::Point start, int background, NotifyCallback callback,
           void* context);
  // Stops the blending thread after the blend in progress; frames still
  // queued are dropped unblended.
  ~CVxBlend();
  CVxBlend(const CVxBlend&) = delete;
  CVxBlend& operator=(const CVxBlend&) = delete;

  // --- Registration thread ---

  // Turns a registration position into canvas coordinates in place and
  // records it in the extents.  Returns whether the frame moved enough to
  // be blended (isValidFrame).  `atLimit` becomes whether it lies more
  // than a frame width or height from the last queued frame; `enlarge` is
  // set (never cleared) when it does not fit the canvas.
  bool offsetToView(int& x, int& y, bool& atLimit, bool& enlarge);
  // Canvas coordinates back into registration coordinates, in place.
  void offsetFromView(int& x, int& y) const;
  // Queues `frame` (shared, not copied) at canvas position (x, y) when the
  // last blend failed or it lies more than a tenth of a frame from the
  // last queued one; returns whether it did.  At most 11 frames wait: with
  // more than 10 waiting the oldest is dropped first, queued or not.
  bool pushFrameToBlend(const cv::Mat& frame, int& x, int& y);
  // Enlarges the canvas so that a frame at canvas position (x, y) fits and
  // moves (x, y), the last queued position and the waiting frames with the
  // content.  The new images are allocated before anything changes: when
  // that fails (cv::Exception, code -4 for lack of memory) the canvas stays
  // as it was and usable.
  void expandImg(int& x, int& y);
  // The sharpness gate's verdict on the last candidate; a frame after a
  // rejected one qualifies whatever its movement.
  void setSharpEnough(bool sharpEnough) { m_sharpEnough = sharpEnough; }
  // The last queued position, (-1, -1) before the first conversion.
  cv::Point anchor() const { return m_anchor; }
  Layout layout();

  // --- Any thread ---

  // Copies the canvas region (x, y, w, h), or the whole canvas when w is
  // 0, scaled to dstW x dstH pixels into `dst`: 3 bytes a pixel for a
  // 3-channel canvas (rows padded to a multiple of 4 bytes), 4 otherwise,
  // channels in the canvas's order.  Shrinking uses INTER_AREA, anything
  // else INTER_CUBIC.  Returns false and touches nothing during an
  // enlargement, for a region not inside the canvas, or for sizes <= 0.
  bool getData(void* dst, int dstW, int dstH, int x, int y, int w, int h);
  // The bounding box of every recorded frame position in canvas
  // coordinates, cut to the canvas.  The extents belong to the
  // registration thread: call this from elsewhere only once it stopped.
  void getCropParams(int& x, int& y, int& w, int& h);
  // Returns once the blend queue is empty and no frame is being blended
  // (at once when the blending thread has ended).  The engine calls it when
  // it stops, so that the frames it queued reach the panorama.
  void waitUntilBlended();
  // The same, waiting at most `limit`; false when the limit ran out first.
  bool waitUntilBlended(std::chrono::milliseconds limit);
  // The panorama is no longer wanted: the blend in progress completes,
  // the frames waiting are not blended (they go with the canvas) and none
  // is queued any more, so waitUntilBlended returns after that blend.
  // Never waits.
  void abandon();
  // Copies of the canvas image and the mask.
  void copyCanvas(cv::Mat& image, cv::Mat& mask);
  // The canvas generation: raised by every enlargement.
  uint64_t generation();
  // Canvas positions of the waiting frames, oldest first.
  std::vector<cv::Point> waitingPositions();
  bool lastBlendFailed() const { return m_lastBlendFailed; }
  bool enlarging() const { return m_enlarging; }
  int maxBands() const { return m_maxBands; }

  // --- The steps, public so that they can be tested one by one ---

  // Registration thread.
  // Widens the extents to a frame at view position (x, y).
  void calTexSize(int x, int y);
  // The movement rule at view position (x, y): half a frame of movement
  // gathered on an axis, the first still frame after a movement, a failed
  // blend or a rejected candidate before.
  bool isValidFrame(int x, int y);
  // How the canvas grows for a frame at canvas position (x, y); the size
  // stays when the frame fits.
  Growth calExtraOffset(int x, int y);

  // Blending thread (and tests standing in for it).
  // Whether a frame at canvas position (x, y) would leave the canvas.
  bool isOffsetInValid(int x, int y);
  // Background mode applied to `image`: all 0 (mode 2) or 255, and in mode
  // 0 grey (204) squares of 128 pixels laid out from the bottom-left.
  void fillBackground(cv::Mat& image) const;
  // Blends one frame (CV_8UC3, the frame size) at canvas position (x, y)
  // of canvas generation `generation`: read, refinement, composition,
  // write-back.  Returns false for a frame that cannot be placed.
  bool blend(const cv::Mat& frame, int x, int y, uint64_t generation);
  // Reads (read = true) the canvas rectangle at (x, y) of the frame's size
  // into `image` (CV_8UC3) and the mask's into `mask`, or writes them back.
  // False during an enlargement, for another generation than the
  // canvas's, or for a rectangle outside the canvas.
  bool readAndWrite(cv::Mat& image, cv::Mat& mask, int x, int y, bool read, uint64_t generation);
  // Placement refinement of `frame` at (x, y) against the painted part of
  // `patch`: tracks up to 30 corners of the most textured painted square
  // into the frame.  Returns false when nothing is corrected; true with
  // `ok` false when the tracking error is too large; true with (x, y)
  // corrected otherwise.
  bool reCheck(const cv::Mat& patch, const cv::Mat& frame, const cv::Mat& maskPatch, int& x, int& y,
               bool& ok) const;
  // The most textured R x R square of a grey image of the frame size,
  // found on a 1/10 copy; the first maximum wins.  Given the `painted`
  // mask, only squares painted all over (with a 10-pixel margin) count,
  // and without a textured one the result is empty.
  cv::Rect findSearchErea(const cv::Mat& image, const cv::Mat& painted = cv::Mat()) const;
  // The blended patch `out` (CV_8UC3) of `canvasPatch` and `frame` under
  // the painted mask: the canvas keeps a band along what was painted and
  // the frame comes in across it, blended over all bands.
  void fillOverlapArea(cv::Mat canvasPatch, cv::Mat maskPatch, const cv::Mat& frame,
                       cv::Mat& out) const;
  // The frame's mean brightness (V of HSV) minus the canvas patch's over
  // the painted pixels, truncated toward zero; 0 for an empty mask.
  void diffBrightness(const cv::Mat& canvasPatch, const cv::Mat& frame, const cv::Mat& maskPatch,
                      int& diff) const;
  // Band count and erosion size for a painted `mask` and brightness
  // difference `diff`.  Returns whether the painted area reaches the
  // patch border.
  bool calMinWidth(const cv::Mat& mask, int& k, int& bands, int diff) const;

  // --- Test seams ---

  // The next `successes` enlargements allocate; later ones fail as for
  // lack of memory.  -1 disarms.
  void failAllocationAfterForTesting(int successes) { m_allocation.FailAfter(successes); }
  // Runs on the blending thread after it took a frame, before the blend;
  // what it throws is handled as a blend that threw.
  void setBlendHookForTesting(std::function<void()> hook);

 private:
  static void sthreadProcess(void* canvas);
  void threadProcess();
  // After a failed blend of `taken`: whether an enlargement moved it while
  // it was in work (once any enlargement in progress has ended); if so
  // `taken` receives its new place and generation.
  bool movedByEnlargement(BlendFrame& taken);
  cv::Size canvasSize();
  // Frames queued or in work while the blending thread runs.
  bool busy() ZECAM_REQUIRES(m_mutex) {
    return (m_blending || (!m_queue.empty() && !m_abandoned)) && m_running;
  }

  const eImageproFormat m_format;
  const int m_w;
  const int m_h;
  const cv::Point m_start;
  const int m_background;

  // Registration thread: the movement rule, the extents (view
  // coordinates), the extra offset and the anchor.
  cv::Point m_moved{0, 0};  // movement gathered per axis
  const cv::Point m_moveThreshold;
  cv::Point m_last;
  cv::Point m_lastMove{-1, -1};
  cv::Point m_extra{0, 0};
  int m_right;
  int m_left;
  int m_bottom;
  int m_top;
  cv::Point m_anchor{-1, -1};
  bool m_anchorSet = false;
  bool m_sharpEnough = true;

  zecam::Mutex m_mutex;
  int m_canvasWidth ZECAM_GUARDED_BY(m_mutex);
  int m_canvasHeight ZECAM_GUARDED_BY(m_mutex);
  cv::Mat m_canvas ZECAM_GUARDED_BY(m_mutex);
  cv::Mat m_mask ZECAM_GUARDED_BY(m_mutex);
  uint64_t m_generation ZECAM_GUARDED_BY(m_mutex) = 0;
  std::deque<BlendFrame> m_queue ZECAM_GUARDED_BY(m_mutex);
  bool m_blending ZECAM_GUARDED_BY(m_mutex) = false;  // a taken frame is in work
  // Where the frame in work belongs, moved by enlargements like the
  // waiting ones.
  cv::Point m_takenAt ZECAM_GUARDED_BY(m_mutex);
  uint64_t m_takenGeneration ZECAM_GUARDED_BY(m_mutex) = 0;
  std::function<void()> m_blendHook ZECAM_GUARDED_BY(m_mutex);
  std::condition_variable_any m_idle;  // the blending thread finished a frame or ended

  const NotifyCallback m_callback;
  void* const m_context;
  const int m_maxBands;

  std::atomic<bool> m_running{true};
  std::atomic<bool> m_lastBlendFailed{false};
  std::atomic<bool> m_enlarging{false};
  // Nothing more is blended (abandon): set without the mutex, so that the
  // thread giving the panorama up never waits for a patch's copy.
  std::atomic<bool> m_abandoned{false};
  zecam::FailureSeam m_allocation;
  std::thread m_thread;  // last: it starts once everything else is built
};

#endif  // IMAGEPRO_LIVESTITCH_VXBLEND_H
