// The live stitching engine, CVxProcessor: it takes every camera frame,
// registers the sharpest of the newest against a reference frame on its
// own registration thread, grades the measurement, hands the frames worth
// blending to its canvas (CVxBlend, vxblend.h) and reports every processed
// frame to its owner.
//
// Frames: pushBack copies each frame into a queue of at most 21, oldest
// first, into a buffer registration is done with where there is one.  The
// registration thread ranks up to 6 of the oldest by their sharpness at
// 1/10 size, takes the sharpest (ties keep the older) and drops every
// older one, so it follows the live position when it falls
// behind.  The first frame becomes the reference and is blended at the
// canvas's start point; every later one is registered against the
// reference (doRegister), reported through the stitch callback with its
// canvas position and grade (doStitchCallBack), queued for blending when
// it is graded 1, moved far enough and is as sharp as the reference, and
// replaces the reference when it is graded 1 and has moved more than 30 %
// of the frame.  The grading rules are stitchdecision.h.
//
// Registration measures the offset of the current frame in the reference
// in three stages (estimateOffset):
//   1. coarse: phase correlation of frames reduced to 1/10, checked against
//      the periodic ambiguity of phase correlation by 25 candidate shifts
//      scored with a plain correlation (preRegister, matchEval); the most
//      textured window of the overlap is chosen for the finer stages
//      (subProc);
//   2. fine: FAST corners with ORB descriptors on two S x S patches at full
//      size, matched with a ratio test, a local geometry test and a random
//      consensus (featureAlign, calThreshold, chGoodPoint), then verified by
//      normalised template matching within +-20 pixels, whose sub-pixel
//      peak gives the offset unless it lies on the search's border;
//   3. fallback, when the feature stage fails, or its patch leaves the
//      reference or does not fit the overlap: an R x R template matched in
//      a 3R x 3R search window with a sub-pixel peak (templateMatch; the
//      parabola through the peak, weightedCentroid on the border).
//
// Ties: a flat or one-directional stretch of the scene, or structure
// that repeats (bars, stripes), correlates as well at many places as at
// the right one: the surface has a ridge or several peaks of the same
// height.  The frame is then not moved along them: of the places that tie
// with the peak, the one nearest the frame's expected offset (where it
// lies if it has not moved since it was last placed) is taken, and the
// peak is not distinct.  So a camera at rest stays where it is and a
// scene of vertical bars moved sideways keeps its rows.
//
// Offsets: an offset (dx, dy) means that the current frame's pixel (x, y)
// shows what the reference shows at (x + dx, y + dy); the current frame's
// top-left corner lies at (dx, dy) in the reference.  The offset functions
// take single-channel 32-bit float grey frames with values 0 to 255.
// Positions are registration coordinates: the first frame's top-left at
// (0, 0); reports carry canvas coordinates.
//
// Sharpness (calFV) ranks frames: the RMS of the squared gradient maximum,
// from 0 to 1.
//
// Threads: the owner (the GUI thread) constructs, starts, pushes, stops and
// destroys, or hands the engine to the end of its run (stitchending.h),
// which stops and destroys it on a thread of its own; the registration
// thread runs everything from threadProcess on and calls both callbacks;
// the canvas's blending thread only sets the update flag through
// blendCallBack.  The queue has its own mutex, never held while the canvas
// is called; the callbacks run under the owner's mutex alone, which only
// detachOwner takes besides.
//
// Failures never throw to the owner.  A canvas that cannot be allocated
// leaves the engine without one: its registration thread, which makes it,
// raises event 2 at once and ends.  A frame size too small for
// registration raises event 1 at the first frame.  An exception while a
// frame is processed ends the registration thread with event 2 (lack of
// memory) or 1.
#ifndef IMAGEPRO_LIVESTITCH_VXPROCESSOR_H
#define IMAGEPRO_LIVESTITCH_VXPROCESSOR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "api/failure_seam.h"
#include "api/thread_annotations.h"
#include "imagepro_format.h"
#include "livestitch/stitchcodes.h"
#include "livestitch/stitchdecision.h"
#include "livestitch/vxblend.h"

class CVxProcessor {
 public:
  // Called on the registration thread once for every processed frame.
  using StitchCallback = void (*)(void* context, void* canvasData, int canvasStep, int canvasW,
                                  int canvasH, int frameW, int frameH, int frameType, int posX,
                                  int posY, eImageproStitchQuality quality, float sharpness,
                                  int update, int sizeChanged);
  // Called on the registration thread for the engine's events.
  using EventCallback = void (*)(void* context, eImageproStitchEvent event);

  // w x h is the camera frame size, canvasW x canvasH the initial canvas
  // and `background` its background mode (vxblend.h); the canvas's start
  // point is its centre.  Derives the window sizes (stitchwindows.h) and
  // makes the feature detector and the matcher.  The canvas, large and
  // filled with its background, is made by the registration thread when it
  // starts, with its blending thread; an engine whose canvas could not be
  // made reports it from there (event 2) and registers nothing.
  CVxProcessor(int w, int h, long canvasW, long canvasH, int background,
               StitchCallback stitchCallback, EventCallback eventCallback, void* context,
               eImageproFormat format);
  // Stops the registration thread and the canvas's blending thread; frames
  // still waiting for either are dropped.
  virtual ~CVxProcessor();
  CVxProcessor(const CVxProcessor&) = delete;
  CVxProcessor& operator=(const CVxProcessor&) = delete;

  // --- The owner's thread ---

  // Starts the registration thread; once per engine.
  void startProcess();
  // Ends registration: the registration thread is joined, then the frames
  // it queued for blending are waited for, at most kBlendDrainLimit, so
  // that the end of the scan is in the panorama.  The canvas and its
  // blending thread go on; frames still in the engine's queue stay there.
  void stopProcess();
  // Ends registration once the frames still queued are registered, the
  // way every frame is (the sharpest of up to six taken, the older ones
  // dropped), and joins the registration thread.  No frame is queued
  // meanwhile.  Blending goes on.  A run's end (stitchending.h) calls it
  // off the owner's thread.
  void drainAndStop();
  // The run is given up, from any thread: registration ends after the
  // frame in work (stopProcess and drainAndStop return then) and the
  // canvas blends nothing more than the frame in work (CVxBlend::abandon).
  void abandon();
  // The owner's callbacks are not called any more: once this returns, a
  // call in progress has returned too and the context may go.  Any thread.
  void detachOwner();
  // Queues a copy of a camera frame (`format` at construction, rows `step`
  // bytes apart, 0 meaning padded to 4 bytes; `bits` is not read) while
  // registration runs: the caller's buffer is free again on return.  With
  // more than 20 frames waiting the oldest goes.  A frame of another size
  // than the engine's (a resolution change) is ignored.
  void pushBack(void* data, int width, int height, int bits, int step);
  // The box of every reported frame in canvas coordinates (vxblend.h);
  // (0, 0, 0, 0) without a canvas.  Call once registration has stopped.
  void getCropParams(int& x, int& y, int& w, int& h);
  // The panorama, for CVxBlend::getData; null until the registration thread
  // made it, and when it could not be made.  Any thread.
  CVxBlend* canvas() { return m_publishedCanvas.load(std::memory_order_acquire); }

  // The canvas's notification (blending thread): sets the update flag, and
  // the size-changed flag for event 3; forwards events 1 to 5, never 0.
  static void blendCallBack(void* context, eImageproStitchEvent event);

  // How long stopProcess waits for the blending thread.
  static constexpr std::chrono::seconds kBlendDrainLimit{10};

  // --- State, for the owner and tests ---

  // 0 constructed, 1 running, 2 registration lost.
  int state() const { return m_state; }
  bool running() const { return m_running; }
  size_t queueLength();
  // The reference frame's registration position.  Belongs to the
  // registration thread: read it there or once it has stopped.
  cv::Point2d referencePosition() const { return m_reference; }

  // --- Test seams ---

  // Runs on the registration thread with each chosen frame before it is
  // processed; what it throws is handled as processing that threw.
  void setProcessHookForTesting(std::function<void(const cv::Mat&)> hook);
  // The next `successes` engines get their canvas; later ones fail as for
  // lack of memory.  -1 disarms.
  static void failCanvasAllocationAfterForTesting(int successes) {
    canvasAllocation().FailAfter(successes);
  }

  // --- Registration steps ---

  // Sharpness of an 8-bit image (one, three or four channels, red first),
  // 0 to 1; 0 for an empty image.  The gradient maximum m (Sobel, 3 x 3) of
  // each pixel is squared through the squaring table, v = round(m^2 / 255),
  // and the result is sqrt(mean(v^2)) / 255: a gradient of 128 everywhere
  // gives 64 / 255.
  double calFV(const cv::Mat& image) const;
  // A patch's sharpness for the sharpness gate, which compares where a
  // frame and the reference overlap: calFV over the square of the
  // patch's mean brightness.  calFV grows with the square of the contrast,
  // so without it a frame's gain or the vignetting where the patch lies
  // in each frame would count as blur: a frame 3 % darker than the
  // reference would never be blended, the last blended frame would fall
  // behind and registration would stall at the limit.
  double gateSharpness(const cv::Mat& patch) const;

  // The offset of `cur` in `ref` (same size, CV_32FC1, the engine's frame
  // size) into dx, dy.  Returns the score, and into `second` the
  // background score that the caller subtracts from it: for the feature
  // path the peak and a scaled sum of the verification surface, for the
  // fallback the template-matching peak and the mean of its positive
  // values.  Sets the peak-distinct flag, which the fallback may clear.
  // Throws cv::Exception (StsBadSize) when the engine's frame size is too
  // small for registration.
  double estimateOffset(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy,
                        double& second);

  // The steps of estimateOffset, in its order.

  // Coarse shift of `cur` in `refSmall` (its 1/10 reduction) in small
  // pixels, into dx, dy; writes the template and search origins (the
  // second ones when the best candidate scores below 0.8, else (0, 0)) and
  // the runner-up shift.  Returns the Laplacian energy of the reduced
  // current frame.
  double preRegister(const cv::Mat& cur, const cv::Mat& refSmall, double& dx, double& dy);
  // Correlation of the reduced reference `a` and the reduced current frame
  // `b` overlapped at shift (x, y): both parts minus their means, negative
  // values cut to 0, then normalised.  0 when the overlap is narrower than
  // a tenth of the frame's larger side; not a number for a flat overlap.
  double matchEval(const cv::Mat& a, const cv::Mat& b, int x, int y) const;
  // The most textured window of the current frame that still overlaps the
  // reference at the small shift (dx, dy), from the integral `energy` of
  // the squared Laplacian of the 1/10 frame; cols x rows is the full frame
  // size.  Writes the template origin and the origin of the search window
  // around where the template should land.
  void subProc(const cv::Mat& energy, const int& cols, const int& rows, const int& dx,
               const int& dy, cv::Point& templateOrigin, cv::Point& searchOrigin) const;
  // Where the reference patch for the feature stage lies when the template
  // origin plus the coarse shift puts it at `expected` (full pixels): the
  // truncated position, kept inside the reference frame of `frame` size.
  cv::Point referencePatchOrigin(cv::Point2d expected, cv::Size frame) const;
  // The offset of `curPatch` in `refPatch` (both S x S, CV_32FC1), or the
  // failure marker.
  cv::Point_<float> featureAlign(const cv::Mat& curPatch, const cv::Mat& refPatch) const;
  // The FAST threshold of an 8-bit square patch, 3 to 30: 0.7 x an
  // iterative two-class threshold of its gradient magnitudes.
  int calThreshold(const cv::Mat& patch) const;
  // The matches of a two-nearest-neighbour search that pass the ratio test
  // (best / second distance <= 0.65): their keypoint positions into `pa`
  // (queries, the current patch) and `pb` (train, the reference patch), in
  // match order.  Returns the share of queries that failed.
  static double goodMatches(const std::vector<std::vector<cv::DMatch>>& knn,
                            const std::vector<cv::KeyPoint>& queryPoints,
                            const std::vector<cv::KeyPoint>& trainPoints,
                            std::vector<cv::Point2f>& pa, std::vector<cv::Point2f>& pb);
  // What the consensus runs on, chosen from the good matches: nothing with
  // 20 or fewer; all of them with 30 samples from 250 on; otherwise the
  // pairs that keep their local geometry, with 20 samples, if 20 or more
  // of them do.
  struct ConsensusPairs {
    bool enough = false;
    std::vector<cv::Point2f> a, b;
    int samples = 0;
  };
  ConsensusPairs consensusPairs(const std::vector<cv::Point2f>& pa,
                                const std::vector<cv::Point2f>& pb) const;
  // The offset b - a of the matching positions a[i], b[i] on which chains
  // of `n` random draws agree best, or the failure marker.  It must also
  // agree with the plain mean over allA, allB.
  cv::Point_<float> chGoodPoint(const std::vector<cv::Point2f>& a,
                                const std::vector<cv::Point2f>& b,
                                const std::vector<cv::Point2f>& allA,
                                const std::vector<cv::Point2f>& allB, const int& n,
                                const double& badRatio) const;
  // Fallback: the R x R template at the template origin of `cur` matched
  // in the 3R x 3R window at the search origin of `ref`; the sub-pixel
  // offset into dx, dy.  Returns the peak and the mean of the positive
  // correlation values; clears `distinct` when a second peak comes close.
  std::pair<double, double> templateMatch(const cv::Mat& cur, const cv::Mat& ref, double& dx,
                                          double& dy, bool& distinct);
  // Where the current frame lies in the frame it is measured against when
  // it has not moved since it was last placed: the offset that tied
  // correlation peaks resolve to.  (0, 0) unless set; the registration
  // sets it for every measurement.
  void setExpectedOffset(cv::Point2d offset) { m_expected = offset; }
  // The place of the maximum `peak` of a correlation surface, found at
  // `at`, once ties are resolved: when values within 0.01 of the peak lie
  // outside the 40 x 40 square around `at`, the one of them nearest
  // `expected` (surface coordinates), climbed to its local maximum, and
  // `distinct` is cleared.  Otherwise `at` itself.
  cv::Point resolveTies(const cv::Mat& surface, cv::Point at, double peak, cv::Point2d expected,
                        bool& distinct) const;
  // Whether a correlation surface whose maximum `peak` lies at `at` has a
  // second peak within 0.12 of it outside the 40 x 40 square around `at`
  // (moved inside the surface at its edges, and set to 0); a peak of 0.96
  // or more is never ambiguous.
  bool ambiguousPeak(cv::Mat& surface, cv::Point at, double peak) const;
  // Sub-pixel peak of a CV_32FC1 surface: the centroid of the window
  // around `peak`, weighted by the positive values only, so it stays
  // inside the window.  When `weight` is not 0 on entry it receives the
  // mean weight.
  static cv::Point2d weightedCentroid(cv::Mat& surface, cv::Point peak, cv::Size window,
                                      double& weight);

  // The feature stage's failure marker, (2^32, 2^32).
  static const cv::Point_<float> kFeatureFailure;
  static bool isFeatureFailure(cv::Point_<float> offset) { return offset == kFeatureFailure; }

  // The consensus draws come from the engine's own generator, seeded once
  // at construction with a fixed seed; a test can choose another.
  void seedConsensus(uint32_t seed) { m_random.seed(seed); }

  // Window sizes and what the last registration chose.
  int templateSide() const { return m_template.width; }  // R
  int patchSide() const { return m_patch.width; }        // S
  int searchSide() const { return m_search.width; }      // 3R
  bool frameSizeUsable() const { return m_windowsUsable; }
  cv::Point templateOrigin() const { return m_templateOrigin; }
  cv::Point searchOrigin() const { return m_searchOrigin; }
  cv::Point secondTemplateOrigin() const { return m_secondTemplateOrigin; }
  cv::Point secondSearchOrigin() const { return m_secondSearchOrigin; }
  cv::Point2d runnerUpShift() const { return m_runnerUp; }
  bool peakDistinct() const { return m_peakDistinct; }

 private:
  static void sthreadProcess(void* engine);
  void threadProcess();
  // Makes the canvas (registration thread), or records why it could not.
  void makeCanvas();
  // Ranks up to 6 of the oldest queued frames and takes the sharpest out
  // of the queue with every older one; sets the current sharpness.  False
  // when the queue is empty.
  bool takeSharpest(cv::Mat& chosen) ZECAM_REQUIRES(m_queueMutex);
  // Registers and reports one frame (registration thread).
  void processBuffer(const cv::Mat& frame);
  // Reports a registered frame with its grade, hands it to the canvas and
  // lets it renew the reference; dx, dy is its offset in the frame it was
  // measured against.
  void reportRegistered(const cv::Mat& frame, const cv::Mat& grey, eImageproStitchQuality result,
                        double dx, double dy);
  // Measures `cur` against the reference, and against the newest placed
  // frame when the reference cannot place it, and decides
  // (stitchdecision.h): moves the current position of an accepted frame,
  // enters the lost state.  dx, dy receive the offset in the frame it was
  // measured against.
  eImageproStitchQuality doRegister(const cv::Mat& cur, double& dx, double& dy);
  // The offset of `cur` in `base`, a frame at registration position
  // `basePosition`, and the decision on it with `state`.
  RegistrationDecision measureFrom(const cv::Mat& cur, const cv::Mat& base,
                                   cv::Point2d basePosition, double& dx, double& dy,
                                   RegistrationState& state);
  // The frame the current one was measured against.
  const cv::Mat& baseImage() const { return m_fromNewest ? m_newest.image : m_refImage; }
  // Hands a reported frame to the canvas and calls the stitch callback.
  void doStitchCallBack(const cv::Mat& frame, int x, int y, eImageproStitchQuality quality,
                        double sharpness);
  // Whether a frame at registration position `at` is as sharp as the
  // frame it was measured against where they overlap.
  bool sharpEnough(const cv::Mat& frame, cv::Point at) const;
  // Replaces the reference by a grade-1 frame that moved far from it, when
  // it is sharp where it overlaps the frame it was measured against.
  void refreshReference(const cv::Mat& frame, const cv::Mat& grey, double dx, double dy);
  void doEventCallBack(eImageproStitchEvent event);
  // The registration thread's end: running cleared and `event` raised.
  void fail(eImageproStitchEvent event);
  static zecam::FailureSeam& canvasAllocation();
  // Whether an exception means lack of memory: an OpenCV allocation
  // failure (code -4) or std::bad_alloc.
  static bool isLackOfMemory(const std::exception_ptr& error);

  int m_scaleFactor = 10;  // frames are reduced to 1/10 for ranking and the coarse stage
  eImageproFormat m_format;
  const cv::Size m_frame;  // the camera frame size

  // The canvas belongs to the registration thread, which makes it; other
  // threads see it through the published pointer, and the owner reaches it
  // directly only once that thread has been joined.
  std::unique_ptr<CVxBlend> m_canvas;  // null when it could not be made
  std::atomic<CVxBlend*> m_publishedCanvas{nullptr};
  eImageproStitchEvent m_canvasFailure = IMAGEPRO_STITCH_BLENDED;  // the event when it is null
  const cv::Size_<long> m_canvasRequest;                           // the initial canvas asked for
  const int m_background;

  zecam::Mutex m_queueMutex;
  std::condition_variable_any m_queueChanged;  // a frame came, or registration stops
  std::thread m_thread;

  cv::Ptr<cv::DescriptorMatcher> m_matcher;

  // The owner's callbacks, called under their mutex so that detachOwner
  // can wait out a call in progress.
  zecam::Mutex m_ownerMutex;
  StitchCallback m_stitchCallback ZECAM_GUARDED_BY(m_ownerMutex);
  EventCallback m_eventCallback ZECAM_GUARDED_BY(m_ownerMutex);
  void* m_context ZECAM_GUARDED_BY(m_ownerMutex);

  std::deque<cv::Mat> m_queue ZECAM_GUARDED_BY(m_queueMutex);
  // Buffers for pushBack to copy frames into.  A fresh frame-sized buffer
  // is a fresh mapping whose first touch faults in every page on the
  // caller's thread (the camera's GUI thread), which was most of a frame's
  // copy; so the buffers of frames registration is done with come back.
  zecam::Mutex m_bufferMutex;
  std::vector<cv::Mat> m_spareBuffers ZECAM_GUARDED_BY(m_bufferMutex);
  // The frames registration took from the queue that the reference or the
  // newest placed frame may still hold; the registration thread's alone.
  std::vector<cv::Mat> m_takenFrames;
  cv::Mat copyIntoSpareBuffer(const cv::Mat& frame) ZECAM_EXCLUDES(m_bufferMutex);
  void returnUnheldFrames() ZECAM_EXCLUDES(m_bufferMutex);
  std::function<void(const cv::Mat&)> m_processHook ZECAM_GUARDED_BY(m_queueMutex);
  std::atomic<int> m_state{0};

  cv::Ptr<cv::ORB> m_orb;
  cv::Point2d m_current{0, 0};    // the current frame's position
  cv::Point2d m_reference{0, 0};  // the reference frame's position
  cv::Point2d m_expected{0, 0};   // the offset of a frame that has not moved (setExpectedOffset)
  cv::Point2d m_runnerUp;  // second-best coarse shift, small pixels
  cv::Point m_templateOrigin;
  cv::Point m_searchOrigin;
  cv::Point m_secondTemplateOrigin;
  cv::Point m_secondSearchOrigin;

  cv::Mat m_refImage;     // the reference frame, CV_8UC3
  cv::Mat m_squareTable;  // 1 x 256 CV_8U, v -> round(v^2 / 255)
  cv::Mat m_refGrey;      // the reference frame, CV_32FC1
  // The newest frame registration accepted, and whether the current frame
  // was measured against it rather than the reference.
  struct PlacedFrame {
    cv::Mat image;  // CV_8UC3
    cv::Mat grey;   // CV_32FC1
    cv::Point2d position;
  };
  PlacedFrame m_newest;
  bool m_fromNewest = false;

  // Running is written by the owner and the registration thread; update
  // and size-changed are set by the blending thread and taken, each in one
  // exchange, by the registration thread's reports.
  std::atomic<bool> m_running{false};
  // Registration ends once the queue is empty (drainAndStop); written
  // under the queue mutex, so that the registration thread's wait sees it.
  std::atomic<bool> m_draining{false};
  std::atomic<int> m_sizeChanged{1};
  std::atomic<int> m_update{0};
  bool m_firstBlended = false;
  bool m_peakDistinct = true;
  bool m_atLimit = false;  // the last report lay beyond a frame from the last queued frame
  RegistrationState m_registration;  // tracking flag, stable and failure counters, lost

  cv::Size m_patch;     // S x S
  cv::Size m_search;    // 3R x 3R
  cv::Size m_template;  // R x R
  cv::Size m_margin{20, 20};
  bool m_windowsUsable = false;
  static constexpr int kFastThresholdCap = 30;
  static constexpr int kFastThresholdFloor = 3;
  static constexpr int kConsensusSamplesMany = 30;  // with kConsensusSwitch good matches or more
  static constexpr int kConsensusSamples = 20;      // otherwise; also the least filtered matches
  static constexpr int kConsensusTrials = 80;
  static constexpr int kConsensusSwitch = 250;
  static constexpr int kMinGoodMatches = 20;
  mutable std::mt19937 m_random;

  double m_refSharpness = 0;
  double m_curSharpness = 0;
};

#endif  // IMAGEPRO_LIVESTITCH_VXPROCESSOR_H
