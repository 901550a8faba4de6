// The stitching engine's construction and its sharpness measure.  The
// offset estimation is in vxprocessor_offset.cpp.

#include "livestitch/vxprocessor.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "livestitch/stitchwindows.h"

CVxProcessor::CVxProcessor(int w, int h, long canvasW, long canvasH, int background,
                           StitchCallback stitchCallback, EventCallback eventCallback,
                           void* context, eImageproFormat format)
    : m_format(format),
      m_matcher(cv::DescriptorMatcher::create("BruteForce-Hamming")),
      m_stitchCallback(stitchCallback),
      m_eventCallback(eventCallback),
      m_context(context),
      m_orb(cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {
  const StitchWindows windows = stitchWindows(w, h);
  m_patch = cv::Size(windows.patchSide, windows.patchSide);
  m_search = cv::Size(windows.searchSide, windows.searchSide);
  m_template = cv::Size(windows.templateSide, windows.templateSide);
  m_windowsUsable = windows.usable;

  m_squareTable.create(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) {
    m_squareTable.at<uint8_t>(v) = static_cast<uint8_t>(std::lround(v * v / 255.0));
  }
}

CVxProcessor::~CVxProcessor() = default;

double CVxProcessor::calFV(const cv::Mat& image) const {
  if (image.empty()) return 0;
  cv::Mat grey;
  if (image.channels() == 4) {
    cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
  } else if (image.channels() > 1) {
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  } else {
    grey = image;
  }
  cv::Mat gx, gy;
  cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::Mat ax, ay, m;
  cv::convertScaleAbs(gx, ax);
  cv::convertScaleAbs(gy, ay);
  cv::max(ax, ay, m);
  // Squared once through the table and once more in the mean: the RMS of
  // the table's values.
  cv::Mat squared;
  cv::LUT(m, m_squareTable, squared);
  squared.convertTo(squared, CV_64F);
  cv::multiply(squared, squared, squared);
  return std::sqrt(cv::mean(squared)[0]) / 255;
}
