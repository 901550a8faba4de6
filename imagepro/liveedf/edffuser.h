// The fusers of the live extended-depth-of-field engine: each keeps the
// running result of a focus sweep and merges one new frame into it per
// call.  The frames handed in are already balanced and aligned to the
// result (CVxProcess); all are CV_8UC3 of one size, and so is the output.
//
//   CPyrFuser    keeps one Laplacian pyramid per colour channel (float,
//                values 0 to 1, 7 detail levels finest first and the
//                low-pass residual).  Method 0 keeps per detail
//                coefficient the one of larger magnitude and averages the
//                residuals of all frames fused so far; method 1 mixes each
//                coefficient by the share of the frame's grey detail in it.
//                Each fusion runs one short-lived thread per channel and
//                joins them all before it returns.
//   CStackFuser  keeps the last result as an image; per pixel a smooth
//                weight from multi-scale focus maps of the frame and the
//                result mixes the two.
#ifndef IMAGEPRO_LIVEEDF_EDFFUSER_H
#define IMAGEPRO_LIVEEDF_EDFFUSER_H

#include <exception>
#include <functional>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

#include "api/failure_seam.h"

class CEdfFuser {
 public:
  virtual ~CEdfFuser() = default;
  // Merges `in` into the running result and writes the result to `out`.
  virtual void doFuse(const cv::Mat& in, cv::Mat& out) = 0;
  // Starts a run with its first frame.
  virtual void init(const cv::Mat& first) = 0;

  // The factor by which the next frame's brightness was changed since the
  // camera delivered it (the brightness balance); 1 until set.  Fusers that
  // average brightness over the sweep average what the camera delivered.
  void setInputGain(double gain) { m_inputGain = gain > 0 ? gain : 1.0; }

 protected:
  double m_inputGain = 1.0;
};

class CPyrFuser : public CEdfFuser {
 public:
  // Pyramid entries: 7 detail levels and the residual.
  static constexpr int kLevels = 8;
  static constexpr int kChannels = 3;

  // The work of one channel thread of method 1.  Pixel data is shared, not
  // copied: the thread reads channel `channel` of `source`, writes channel
  // `channel` of `destination` and its own accumulated pyramid; the grey
  // pyramid and the accumulated magnitude are read by all three.
  struct Params1 {
    cv::Mat source;
    cv::Mat destination;
    std::vector<cv::Mat> greyPyr;
    std::vector<cv::Mat> accMagnitude;
    std::vector<cv::Mat> acc;
    int channel = 0;
    std::exception_ptr error;  // what ended the thread, carried back after the join
  };
  // The work of one channel thread of method 0, shared the same way.
  struct Params2 {
    cv::Mat source;
    cv::Mat destination;
    std::vector<cv::Mat> acc;
    int channel = 0;
    std::exception_ptr error;
  };

  // `method` 0 or 1; any other value makes doFuse leave `out` untouched.
  explicit CPyrFuser(int method);
  ~CPyrFuser() override;
  CPyrFuser(const CPyrFuser&) = delete;
  CPyrFuser& operator=(const CPyrFuser&) = delete;

  // Builds the accumulated pyramids from the first frame (CV_8UC3).
  void init(const cv::Mat& first) override;
  // Method 1 runs fuse1, method 0 fuse2.  A frame that is not CV_8UC3 of
  // the first frame's size throws cv::Exception; an exception in a channel
  // thread is raised here after every started thread has been joined.
  void doFuse(const cv::Mat& in, cv::Mat& out) override;

  // Appends the Laplacian pyramid of a single-channel 8-bit image to `pyr`:
  // kLevels entries, values scaled to 0 to 1.
  static void buildPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr);
  // Collapses a pyramid into an 8-bit image (rounded, saturated); an `out`
  // of that size and type is overwritten in place.
  static void fusePyr(const std::vector<cv::Mat>& pyr, cv::Mat& out);

  void fuse1(const cv::Mat& in, cv::Mat& out);
  void fuse2(const cv::Mat& in, cv::Mat& out);
  void threadFuse1(void* params);
  void threadFuse2(void* params);
  static void sthreadFuse1(void* params, void* fuser);
  static void sthreadFuse2(void* params, void* fuser);
  // Method 1's weight inputs: the Laplacian pyramid of the channels' mean
  // and, per level, the mean magnitude of the accumulated pyramids, both
  // appended.
  void genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& greyPyr,
                    std::vector<cv::Mat>& accMagnitude);

  const std::vector<cv::Mat>& accumulated(int channel) const { return m_acc[channel]; }
  // Frames whose residuals the accumulated residual averages.
  int framesFused() const { return m_frames; }

  // Test seams: a hook run at the start of every channel thread (it may
  // throw), and a countdown after which starting a channel thread fails
  // with std::system_error.
  void setChannelHookForTesting(std::function<void(int channel)> hook) {
    m_channelHook = std::move(hook);
  }
  void failThreadStartAfterForTesting(int successes) { m_threadStart.FailAfter(successes); }

 private:
  // Per-channel buffers reused from frame to frame: the Gaussian levels of
  // the frame's channel and each level's expansion of the next.
  struct Scratch {
    std::vector<cv::Mat> gauss;
    std::vector<cv::Mat> up;
    cv::Mat bytes;  // the 8-bit channel on its way in and out
  };

  // Checks a frame against the accumulated pyramids.
  void checkFrame(const cv::Mat& in) const;
  // Checks `in`, counts it and returns the image the channel threads write
  // the result into (`out`'s pixels when they fit and are not `in`'s).
  cv::Mat startFusion(const cv::Mat& in, cv::Mat& out);
  // One channel thread's work: the frame's channel into its Gaussian
  // levels and their expansions, `merge` of those into the accumulated
  // pyramid, the collapse into the destination; a failure is kept in the
  // record.
  template <typename Record, typename Merge>
  void fuseChannel(Record& p, Merge merge);
  // Runs `entry` on one thread per record, joins every started thread and
  // raises the first failure, a thread that did not start first.
  template <typename Record>
  void runChannels(Record* records, void (*entry)(void*, void*));

  Params1 m_params1[kChannels];
  Params2 m_params2[kChannels];
  std::vector<cv::Mat> m_acc[kChannels];
  int m_method;
  std::vector<std::thread> m_threads;

  Scratch m_scratch[kChannels];
  int m_frames = 0;
  std::function<void(int)> m_channelHook;
  zecam::FailureSeam m_threadStart;
};

class CStackFuser : public CEdfFuser {
 public:
  // The fused image becomes a copy of `first`.
  void init(const cv::Mat& first) override;
  // multiScaleStack of `in` and the fused image into `out`, which becomes
  // the new fused image.
  void doFuse(const cv::Mat& in, cv::Mat& out) override;

  void multiScaleStack(const cv::Mat& in, const cv::Mat& fused, cv::Mat& out);
  // Per-pixel sharpness of a single-channel 8-bit image summed over eight
  // scales (CV_16S, saturating).
  void multiScaleLapPyr(const cv::Mat& channel, cv::Mat& focus);
  // The threshold of a focus map from its 8 x 8 block means; only its low
  // 16 bits count, as a signed value.
  int calThresh(const cv::Mat& focus) const;
  // out = fused x (1 - weight) + in x weight, each term rounded.
  void depthMatInterpolate(const cv::Mat& in, const cv::Mat& fused, const cv::Mat& weight,
                           cv::Mat& out);

  const cv::Mat& fused() const { return m_fused; }

 private:
  cv::Mat m_fused;
};

#endif  // IMAGEPRO_LIVEEDF_EDFFUSER_H
