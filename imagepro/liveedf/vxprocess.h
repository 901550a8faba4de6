// The fusion state of a live extended-depth-of-field run, CVxProcess: the
// fuser chosen by the method and the last result, against which every new
// frame is first balanced in brightness and aligned (shift and scale)
// before the fuser merges it.
//
// Alignment is a coarse-to-fine search over grey pyramids: at each level
// one-pixel shifts and scale steps of about one pixel across the image are
// tried until none lowers the mismatch, and the shift found is doubled for
// the next finer level.  The mismatch is the mean squared difference over
// a sparse grid of the samples that land on the reference.
#ifndef IMAGEPRO_LIVEEDF_VXPROCESS_H
#define IMAGEPRO_LIVEEDF_VXPROCESS_H

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

#include "liveedf/edfcodes.h"
#include "liveedf/edffuser.h"

class CVxProcess {
 public:
  // Methods 0 and 1 fuse with a CPyrFuser, 2 with a CStackFuser; other
  // values are refused (cv::Exception, StsBadArg).
  explicit CVxProcess(eImageproEdfMethod method);

  // Starts a run with its first frame (CV_8UC3).
  void init(const cv::Mat& frame);
  // Fuses one frame into `out`.  From the third frame of a run on, `frame`
  // is balanced against the last result and aligned to it in place.
  void process(cv::Mat& frame, cv::Mat& out);

  // Scales both images (CV_8UC3 of one size) in place to the mean of their
  // sampled brightness.
  void balanceBrightness(cv::Mat& frame, cv::Mat& ref);
  // Moves `frame` onto `ref` in place.
  void alignment(cv::Mat& frame, cv::Mat& ref);
  // Refines dx, dy and scale (given as start values) so that frame pixel
  // (y, x) shows what `ref` shows at ((y - dy - H/2) x scale + H/2, ...).
  void calTransParams(const cv::Mat& frame, const cv::Mat& ref, int& dx, int& dy, float& scale);
  // The mismatch of two grey images of one size at a placement: the mean
  // of the squared differences over the samples that land on `ref`, in
  // 1/256 grey levels squared.  A placement that leaves fewer than half of
  // the samples on `ref` costs kNoOverlap.
  int64_t calcL1Norm(const cv::Mat& ref, const cv::Mat& frame, const int& dx, const int& dy,
                     const float& scale);
  // Resamples `img` (CV_8UC3) in place: pixel (i, j) takes the source
  // pixel ((i - dy - H/2) x scale + H/2, ...) (nearest); pixels without a
  // source keep their own value.
  void transImg(cv::Mat& img, const int& dx, const int& dy, const float& scale);

  static constexpr int64_t kNoOverlap = INT64_MAX;

  // Levels of the alignment pyramid of images of `size`: halving goes on
  // while the halved image is wider and higher than 32 pixels (1920 x 1080
  // gives 6, the top 60 x 34; 64 x 64 gives only level 0).
  static int pyramidLevels(cv::Size size);
  // The scale step at a level `width` pixels wide: about one pixel across
  // it, at least 0.01.
  static float scaleStep(int width);

  CEdfFuser* fuser() { return m_fuser.get(); }
  const cv::Mat& reference() const { return m_reference; }

 private:
  std::unique_ptr<CEdfFuser> m_fuser;
  cv::Mat m_reference;
  // The balance's factor on the frame being fused.
  double m_frameGain = 1.0;
  cv::Mat m_source;  // transImg's copy of the image it resamples
};

#endif  // IMAGEPRO_LIVEEDF_VXPROCESS_H
