// The pyramid fuser: per colour channel a Laplacian pyramid of the running
// result, into which every frame's pyramid is merged coefficient by
// coefficient on one thread per channel.

#include "liveedf/edffuser.h"

#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <system_error>

namespace {

constexpr float kToUnit = 1.0f / 255;

// Channel `channel` of an 8-bit image of any channel count, as floats 0 to
// 1; `bytes` holds the channel on the way.
void loadChannel(const cv::Mat& image, int channel, cv::Mat& bytes, cv::Mat& level0) {
  if (image.channels() == 1) {
    image.convertTo(level0, CV_32F, kToUnit);
    return;
  }
  cv::extractChannel(image, bytes, channel);
  bytes.convertTo(level0, CV_32F, kToUnit);
}

// The Gaussian levels of `level0` (already in gauss[0]) and each level's
// expansion of the next: detail level k is gauss[k] - up[k], the residual
// gauss[kLevels - 1].  Buffers of the right size are reused.
void expandLevels(std::vector<cv::Mat>& gauss, std::vector<cv::Mat>& up) {
  gauss.resize(CPyrFuser::kLevels);
  up.resize(CPyrFuser::kLevels - 1);
  for (int k = 0; k + 1 < CPyrFuser::kLevels; ++k) {
    cv::pyrDown(gauss[k], gauss[k + 1]);
    cv::pyrUp(gauss[k + 1], up[k], gauss[k].size());
  }
}

// Collapses `pyr` into channel `channel` of the 8-bit image `out` (rounded,
// saturated), with `up` as the expansion buffers and `bytes` holding the
// channel on the way.
void collapse(const std::vector<cv::Mat>& pyr, std::vector<cv::Mat>& up, cv::Mat& bytes,
              cv::Mat& out, int channel) {
  const int top = static_cast<int>(pyr.size()) - 1;
  up.resize(std::max(top, 1));
  const cv::Mat* cur = &pyr[top];
  for (int k = top - 1; k >= 0; --k) {
    cv::pyrUp(*cur, up[k], pyr[k].size());
    cv::add(up[k], pyr[k], up[k]);
    cur = &up[k];
  }
  cur->convertTo(bytes, CV_8U, 255);
  if (out.channels() == 1) {
    bytes.copyTo(out);
  } else {
    cv::insertChannel(bytes, out, channel);
  }
}

}  // namespace

CPyrFuser::CPyrFuser(int method) : m_method(method) {
  for (int c = 0; c < kChannels; ++c) {
    m_params1[c].channel = c;
    m_params2[c].channel = c;
  }
}

CPyrFuser::~CPyrFuser() = default;

void CPyrFuser::buildPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr) {
  CV_Assert(img.depth() == CV_8UC1);
  CV_Assert(img.channels() == 1);
  std::vector<cv::Mat> gauss(1), up;
  cv::Mat bytes;
  loadChannel(img, 0, bytes, gauss[0]);
  expandLevels(gauss, up);
  for (int k = 0; k + 1 < kLevels; ++k) pyr.push_back(gauss[k] - up[k]);
  pyr.push_back(gauss[kLevels - 1]);
}

void CPyrFuser::fusePyr(const std::vector<cv::Mat>& pyr, cv::Mat& out) {
  CV_Assert(!pyr.empty());
  out.create(pyr[0].size(), CV_8UC1);
  std::vector<cv::Mat> up;
  cv::Mat bytes;
  collapse(pyr, up, bytes, out, 0);
}

void CPyrFuser::init(const cv::Mat& first) {
  CV_Assert(first.type() == CV_8UC3);
  for (int c = 0; c < kChannels; ++c) {
    m_acc[c].clear();
    cv::Mat channel;
    cv::extractChannel(first, channel, c);
    buildPyr(channel, m_acc[c]);
  }
  m_frames = 1;
}

void CPyrFuser::checkFrame(const cv::Mat& in) const {
  CV_Assert(!m_acc[0].empty());
  CV_Assert(in.type() == CV_8UC3 && in.size() == m_acc[0][0].size());
}

void CPyrFuser::doFuse(const cv::Mat& in, cv::Mat& out) {
  if (m_method == 1) {
    fuse1(in, out);
  } else if (m_method == 0) {
    fuse2(in, out);
  }
}

template <typename Record>
void CPyrFuser::runChannels(Record* records, void (*entry)(void*, void*)) {
  m_threads.clear();
  m_threads.reserve(kChannels);
  std::exception_ptr failure;
  for (int c = 0; c < kChannels; ++c) {
    records[c].error = nullptr;
    try {
      if (!m_threadStart.Pass()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "channel thread");
      }
      m_threads.emplace_back(entry, &records[c], this);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
  for (int c = 0; c < kChannels && !failure; ++c) failure = records[c].error;
  for (int c = 0; c < kChannels; ++c) records[c].error = nullptr;
  if (failure) std::rethrow_exception(failure);
}

cv::Mat CPyrFuser::startFusion(const cv::Mat& in, cv::Mat& out) {
  checkFrame(in);
  // Every channel thread reads its channel of `in` before it writes that
  // channel of the result, so the result may even replace `in`.
  cv::Mat result = out.data == in.data ? cv::Mat() : out;
  result.create(in.size(), CV_8UC3);
  ++m_frames;
  return result;
}

template <typename Record, typename Merge>
void CPyrFuser::fuseChannel(Record& p, Merge merge) {
  try {
    if (m_channelHook) m_channelHook(p.channel);
    Scratch& s = m_scratch[p.channel];
    s.gauss.resize(1);
    loadChannel(p.source, p.channel, s.bytes, s.gauss[0]);
    expandLevels(s.gauss, s.up);
    merge(s);
    collapse(p.acc, s.up, s.bytes, p.destination, p.channel);
  } catch (...) {
    p.error = std::current_exception();
  }
}

void CPyrFuser::fuse2(const cv::Mat& in, cv::Mat& out) {
  const cv::Mat result = startFusion(in, out);
  for (int c = 0; c < kChannels; ++c) {
    Params2& p = m_params2[c];
    p.source = in;
    p.destination = result;
    p.acc = m_acc[c];
  }
  runChannels(m_params2, &CPyrFuser::sthreadFuse2);
  out = result;
}

void CPyrFuser::sthreadFuse2(void* params, void* fuser) {
  static_cast<CPyrFuser*>(fuser)->threadFuse2(params);
}

void CPyrFuser::threadFuse2(void* params) {
  Params2& p = *static_cast<Params2*>(params);
  fuseChannel(p, [&](const Scratch& s) {
    // Detail levels: the coefficient of larger magnitude wins, the
    // accumulated one on a tie, so a frame equal to the result changes
    // nothing.
    for (int k = 0; k + 1 < kLevels; ++k) {
      cv::Mat& acc = p.acc[k];
      for (int y = 0; y < acc.rows; ++y) {
        const float* g = s.gauss[k].ptr<float>(y);
        const float* u = s.up[k].ptr<float>(y);
        float* a = acc.ptr<float>(y);
        for (int x = 0; x < acc.cols; ++x) {
          const float d = g[x] - u[x];
          a[x] = std::fabs(d) > std::fabs(a[x]) ? d : a[x];
        }
      }
    }
    // The residual is the running mean of the frames' residuals as the
    // camera delivered them: keeping the brightest of a sweep whose frames
    // flicker would brighten the result beyond every frame.
    const float weight = 1.0f / static_cast<float>(m_frames);
    const auto undoGain = static_cast<float>(1.0 / m_inputGain);
    cv::Mat& residual = p.acc[kLevels - 1];
    for (int y = 0; y < residual.rows; ++y) {
      const float* g = s.gauss[kLevels - 1].ptr<float>(y);
      float* a = residual.ptr<float>(y);
      for (int x = 0; x < residual.cols; ++x) a[x] += (g[x] * undoGain - a[x]) * weight;
    }
  });
}

void CPyrFuser::genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& greyPyr,
                             std::vector<cv::Mat>& accMagnitude) {
  const int n = static_cast<int>(channels.size());
  CV_Assert(n > 0 && n <= kChannels);
  cv::Mat grey = channels[0] / n;
  for (int c = 1; c < n; ++c) grey += channels[c] / n;
  buildPyr(grey, greyPyr);
  for (size_t k = 0; k < m_acc[0].size(); ++k) {
    cv::Mat magnitude = cv::abs(m_acc[0][k]) / n;
    for (int c = 1; c < n; ++c) magnitude += cv::abs(m_acc[c][k]) / n;
    accMagnitude.push_back(magnitude);
  }
}

void CPyrFuser::fuse1(const cv::Mat& in, cv::Mat& out) {
  const cv::Mat result = startFusion(in, out);
  std::vector<cv::Mat> sources;
  cv::split(in, sources);
  std::vector<cv::Mat> greyPyr, accMagnitude;
  genWeightMat(sources, greyPyr, accMagnitude);
  for (int c = 0; c < kChannels; ++c) {
    Params1& p = m_params1[c];
    p.source = in;
    p.destination = result;
    p.greyPyr = greyPyr;
    p.accMagnitude = accMagnitude;
    p.acc = m_acc[c];
  }
  runChannels(m_params1, &CPyrFuser::sthreadFuse1);
  out = result;
}

void CPyrFuser::sthreadFuse1(void* params, void* fuser) {
  static_cast<CPyrFuser*>(fuser)->threadFuse1(params);
}

void CPyrFuser::threadFuse1(void* params) {
  Params1& p = *static_cast<Params1*>(params);
  fuseChannel(p, [&](const Scratch& s) {
    // W is the grey detail's share, the same for the three channels of a
    // frame, so colours stay together; flat areas (W = 0) keep the
    // accumulated pyramid.
    for (int k = 0; k < kLevels; ++k) {
      const bool residual = k == kLevels - 1;
      cv::Mat& acc = p.acc[k];
      for (int y = 0; y < acc.rows; ++y) {
        const float* g = s.gauss[k].ptr<float>(y);
        const float* u = residual ? nullptr : s.up[k].ptr<float>(y);
        const float* grey = p.greyPyr[k].ptr<float>(y);
        const float* magnitude = p.accMagnitude[k].ptr<float>(y);
        float* a = acc.ptr<float>(y);
        for (int x = 0; x < acc.cols; ++x) {
          const float d = residual ? g[x] : g[x] - u[x];
          const float w =
              std::fabs(grey[x]) / (std::fabs(grey[x]) + std::fabs(magnitude[x]) + FLT_MIN);
          a[x] = d * w + a[x] * (1 - w);
        }
      }
    }
  });
}
