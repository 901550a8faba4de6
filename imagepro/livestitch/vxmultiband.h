// Multi-band blending of two colour images under a weight mask.
//
// Both images are split into Laplacian pyramids; every level is blended
// under the mask reduced to that level's size, and the blended pyramid is
// collapsed again.  Coarse structure thus crosses the seam over a wide
// transition and fine detail over a narrow one.  The stitching canvas blends
// each frame that lands on painted content this way: the left image is the
// canvas patch, the right one the new frame, and the mask is 255 where the
// canvas stays and 0 where the frame comes in.
//
// A blender is made for one blend and then dropped.  It belongs to the
// thread that made it, and the images must not change while it works.
#ifndef IMAGEPRO_LIVESTITCH_VXMULTIBAND_H
#define IMAGEPRO_LIVESTITCH_VXMULTIBAND_H

#include <opencv2/core.hpp>
#include <vector>

class CVxMultiBandBlend {
 public:
  // `left` and `right` are CV_8UC3, `mask` CV_8UC1; all three are shared,
  // not copied.  `bands` is the number of Laplacian levels.
  CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int bands);

  // The blended image, CV_16SC3 of the inputs' size; the caller narrows it
  // to 8 bits with saturation.  A broken contract (images or mask of other
  // sizes, fewer than one band) throws cv::Exception carrying the failed
  // condition, e.g. "m_left.size() == m_right.size()".
  cv::Mat blend();

  // The steps of blend(), in its order.
  void buildPyr();
  // The band-count levels of `image` (CV_16SC3, each the exact difference
  // between an 8-bit level and its re-expanded half) and the smallest
  // 8-bit level as CV_16SC3 in `highest`.
  void buildLaplacianPyr(const cv::Mat& image, std::vector<cv::Mat>& pyramid, cv::Mat& highest);
  void buildGaussianPyr();
  void blendLapPyrs();
  cv::Mat reconstructImgFromLapPyr();

  // One Laplacian level: every channel becomes (left x m + right x
  // (255 - m)) / 255 in integers, truncated toward zero, m being the mask
  // pixel (so 255 keeps left and 0 takes right exactly).  `left` and
  // `right` are CV_16SC3, `mask` CV_8UC1 of their size; `out` is
  // (re)allocated and may be `left` itself.
  static void blendLevel(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask,
                         cv::Mat& out);

 private:
  int m_bands;
  cv::Mat m_left;
  cv::Mat m_right;
  cv::Mat m_blendMask;
  std::vector<cv::Mat> m_leftLapPyr;
  std::vector<cv::Mat> m_rightLapPyr;
  std::vector<cv::Mat> m_resultLapPyr;
  cv::Mat m_leftHighest;
  cv::Mat m_rightHighest;
  cv::Mat m_resultHighest;
  std::vector<cv::Mat> m_maskGaussPyr;
};

#endif  // IMAGEPRO_LIVESTITCH_VXMULTIBAND_H
