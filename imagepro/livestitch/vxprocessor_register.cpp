// Processing one frame on the stitching engine's registration thread: the
// first frame becomes the reference, every later one is registered against
// it (or, when that fails, against the newest frame placed) and graded,
// reported, handed to the canvas when it is worth blending, and may
// replace the reference.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "livestitch/vxprocessor.h"

namespace {

// The reference is replaced by a grade-1 frame that moved more than this
// share of the frame, when the frame is sharp and its overlap is at least
// this share as sharp as the reference's.
constexpr double kRefreshMove = 0.3;
constexpr double kRefreshSharpness = 0.1;
constexpr double kRefreshOverlapSharpness = 0.75;
constexpr int kRefreshReduction = 4;
// The sharpness gate: a frame is blended when its overlap with the
// reference is nearly as sharp; with little overlap a little less will do.
constexpr double kGateSharpness = 0.95;
constexpr double kGateLittleOverlapSharpness = 0.9;
constexpr double kGateLittleOverlap = 0.8;

int truncated(double value) { return static_cast<int>(std::trunc(value)); }

// A reported position: nudged by 0.05 and taken to the nearest integer,
// halves away from zero.
int reported(double position) { return static_cast<int>(std::lround(position + 0.05)); }

cv::Mat greyFloat(const cv::Mat& frame) {
  cv::Mat grey;
  if (frame.channels() > 1) {
    cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
  } else {
    grey = frame.clone();
  }
  grey.convertTo(grey, CV_32F);
  return grey;
}

}  // namespace

void CVxProcessor::processBuffer(const cv::Mat& frame) {
  if (frame.empty()) return;
  cv::Mat grey = greyFloat(frame);

  if (m_refImage.empty()) {
    m_refImage = frame;
    m_refGrey = grey;
    const cv::Rect centre((frame.cols - m_patch.width) / 2, (frame.rows - m_patch.height) / 2,
                          m_patch.width, m_patch.height);
    m_refSharpness = calFV(frame(centre));
    doStitchCallBack(frame, reported(m_reference.x), reported(m_reference.y),
                     IMAGEPRO_STITCH_GOOD, m_refSharpness);
    return;
  }

  double dx = 0, dy = 0;
  const eImageproStitchQuality result = doRegister(grey, dx, dy);
  reportRegistered(frame, grey, result, dx, dy);
  // The fallback of the registrations to come.
  if (result <= IMAGEPRO_STITCH_TRACKED) m_newest = PlacedFrame{frame, grey, m_current};
}

void CVxProcessor::reportRegistered(const cv::Mat& frame, const cv::Mat& grey,
                                    eImageproStitchQuality result, double dx, double dy) {
  if (m_atLimit && result != IMAGEPRO_STITCH_GOOD) {
    // The last report lay beyond a frame from the last frame queued for
    // blending: only a frame registered with confidence, whose place does
    // not depend on the painted content, is blended there and ends it.
    // Waiting for the position to come back instead would lose the rest of
    // a scan's row to one frame that could not be blended.
    doStitchCallBack(frame, reported(m_current.x), reported(m_current.y), IMAGEPRO_STITCH_LOST,
                     m_curSharpness);
    return;
  }
  doStitchCallBack(frame, reported(m_current.x), reported(m_current.y), result, m_curSharpness);
  if (result != IMAGEPRO_STITCH_GOOD) return;
  refreshReference(frame, grey, dx, dy);
  if (m_registration.lost) {
    m_registration.lost = false;
    m_state = 1;
    doEventCallBack(IMAGEPRO_STITCH_TRACKING_REGAINED);
  }
}

RegistrationDecision CVxProcessor::measureFrom(const cv::Mat& cur, const cv::Mat& base,
                                               cv::Point2d basePosition, double& dx, double& dy,
                                               RegistrationState& state) {
  // A frame that does not move stays where it was placed last.
  setExpectedOffset(m_current - basePosition);
  RegistrationMeasure measure;
  measure.score = estimateOffset(cur, base, dx, dy, measure.second);
  measure.offset = cv::Point2d(dx, dy);
  measure.sharpness = m_curSharpness;
  measure.peakDistinct = m_peakDistinct;
  measure.frame = cur.size();
  measure.reference = basePosition;
  return decideRegistration(measure, state);
}

eImageproStitchQuality CVxProcessor::doRegister(const cv::Mat& cur, double& dx, double& dy) {
  RegistrationState state = m_registration;
  RegistrationDecision decision = measureFrom(cur, m_refGrey, m_reference, dx, dy, state);
  m_fromNewest = false;
  // The reference lags behind wherever it could not be renewed (a frame
  // placed without confidence, a blurred one): once the frame has moved too
  // far from it to be measured, the newest placed frame, a step behind,
  // still overlaps it.  Its decision then counts instead, so a frame that
  // it places is neither a rejection nor a loss.
  if (!decision.accepted && !m_newest.grey.empty() && m_newest.position != m_reference) {
    RegistrationState fromNewest = m_registration;
    double ndx = 0, ndy = 0;
    const RegistrationDecision second =
        measureFrom(cur, m_newest.grey, m_newest.position, ndx, ndy, fromNewest);
    if (second.accepted) {
      decision = second;
      state = fromNewest;
      dx = ndx;
      dy = ndy;
      m_fromNewest = true;
    }
  }
  m_registration = state;
  if (decision.accepted) m_current = decision.position;
  if (decision.becameLost) {
    m_state = 2;
    doEventCallBack(IMAGEPRO_STITCH_TRACKING_LOST);
  }
  return decision.quality;
}

void CVxProcessor::refreshReference(const cv::Mat& frame, const cv::Mat& grey, double dx,
                                    double dy) {
  // The move counts from the reference; the sharpness is compared where the
  // frame overlaps the frame it was measured against, which it may no
  // longer share with the reference.
  const cv::Point2d moved = m_fromNewest ? m_current - m_reference : cv::Point2d(dx, dy);
  if (std::abs(truncated(moved.x)) <= kRefreshMove * frame.cols &&
      std::abs(truncated(moved.y)) <= kRefreshMove * frame.rows) {
    return;
  }
  const int tdx = truncated(dx), tdy = truncated(dy);
  const cv::Size overlap(frame.cols - std::abs(tdx), frame.rows - std::abs(tdy));
  const cv::Size reduced(overlap.width / kRefreshReduction, overlap.height / kRefreshReduction);
  if (reduced.width <= 0 || reduced.height <= 0) return;
  const cv::Rect inBase(cv::Point(std::max(tdx, 0), std::max(tdy, 0)), overlap);
  const cv::Rect inFrame(cv::Point(tdx > 0 ? 0 : -tdx, tdy > 0 ? 0 : -tdy), overlap);
  cv::Mat basePart, framePart;
  cv::resize(baseImage()(inBase), basePart, reduced, 0, 0, cv::INTER_LINEAR);
  cv::resize(frame(inFrame), framePart, reduced, 0, 0, cv::INTER_LINEAR);
  if (m_curSharpness > kRefreshSharpness &&
      calFV(framePart) > kRefreshOverlapSharpness * calFV(basePart)) {
    m_refImage = frame;
    m_refGrey = grey;
    m_refSharpness = m_curSharpness;
    m_reference = m_current;
  }
}

bool CVxProcessor::sharpEnough(const cv::Mat& frame, cv::Point at) const {
  const cv::Point2d base = m_fromNewest ? m_newest.position : m_reference;
  const int ox = truncated(at.x - base.x), oy = truncated(at.y - base.y);
  const cv::Size side(std::min(frame.cols - std::abs(ox), m_patch.width),
                      std::min(frame.rows - std::abs(oy), m_patch.height));
  if (side.width <= 0 || side.height <= 0) return false;  // no overlap to compare
  const double inBase =
      gateSharpness(baseImage()(cv::Rect(cv::Point(std::max(ox, 0), std::max(oy, 0)), side)));
  const double inFrame =
      gateSharpness(frame(cv::Rect(cv::Point(ox <= 0 ? -ox : 0, oy <= 0 ? -oy : 0), side)));
  if (inFrame > kGateSharpness * inBase) return true;
  const bool littleOverlap = std::abs(ox) > kGateLittleOverlap * frame.cols ||
                             std::abs(oy) > kGateLittleOverlap * frame.rows;
  return littleOverlap && inFrame > kGateLittleOverlapSharpness * inBase;
}

double CVxProcessor::gateSharpness(const cv::Mat& patch) const {
  const cv::Scalar mean = cv::mean(patch);
  const double brightness = (mean[0] + mean[1] + mean[2]) / 3;
  return brightness > 0 ? calFV(patch) / (brightness * brightness) : 0;
}

void CVxProcessor::doStitchCallBack(const cv::Mat& frame, int x, int y,
                                    eImageproStitchQuality quality, double sharpness) {
  if (frame.empty()) return;
  bool enlarge = false;
  const bool moved = m_canvas->offsetToView(x, y, m_atLimit, enlarge);
  const bool candidate = quality == IMAGEPRO_STITCH_GOOD && moved;
  bool sharp = false;
  if (candidate) {
    int rx = x, ry = y;
    m_canvas->offsetFromView(rx, ry);
    sharp = sharpEnough(frame, cv::Point(rx, ry));
    m_canvas->setSharpEnough(sharp);
  } else if (moved) {
    // The frame moved far enough to be blended but may not be (grade 2 to
    // 4): the next frame takes its turn, as after a blurred candidate.
    // Otherwise the movement it used up makes the next blended frame come
    // half a frame later, and one blurred frame more puts the scan beyond
    // the limit for the rest of the row.
    m_canvas->setSharpEnough(false);
  }

  // The canvas gets a copy of its own: the blending thread alone reads and
  // releases it, and the engine's frame, which may become the reference,
  // is not shared between the threads (OpenCV's reference counts are
  // atomics no race checker sees).
  if (!m_firstBlended) {
    m_firstBlended = true;
    m_canvas->pushFrameToBlend(frame.clone(), x, y);
    m_registration.stable = 0;
    m_refImage = frame.clone();
    m_refSharpness = m_curSharpness;
    m_reference = m_current;
  } else if (!m_atLimit || quality == IMAGEPRO_STITCH_GOOD) {
    if (enlarge) {
      doEventCallBack(IMAGEPRO_STITCH_EXPANDING);
      m_sizeChanged = 1;
      // A failed enlargement leaves the canvas as it was; registration
      // goes on.
      eImageproStitchEvent outcome = IMAGEPRO_STITCH_EXPANDED;
      try {
        m_canvas->expandImg(x, y);
      } catch (...) {
        outcome = isLackOfMemory(std::current_exception()) ? IMAGEPRO_STITCH_NO_MEMORY
                                                           : IMAGEPRO_STITCH_EXPAND_FAILED;
      }
      doEventCallBack(outcome);
    }
    if (candidate && sharp) m_canvas->pushFrameToBlend(frame.clone(), x, y);
  }

  const CVxBlend::Layout canvas = m_canvas->layout();
  const int update = m_update.exchange(0);
  const int sizeChanged = m_sizeChanged.exchange(0);
  zecam::MutexLock lock(m_ownerMutex);
  if (m_stitchCallback == nullptr) return;
  m_stitchCallback(m_context, const_cast<void*>(canvas.data), static_cast<int>(canvas.step),
                   canvas.width, canvas.height, frame.cols, frame.rows, frame.type(), x, y,
                   quality, static_cast<float>(sharpness), update, sizeChanged);
}
