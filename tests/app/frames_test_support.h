// What the camera's frame-handling tests share: the main window as the
// camera sees it, with recording result views and timed-capture values,
// and a camera whose frame buffer a test fills.
#ifndef NELVA_TESTS_APP_FRAMES_TEST_SUPPORT_H
#define NELVA_TESTS_APP_FRAMES_TEST_SUPPORT_H

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/vxcamera.h"
#include "measure/vxmeasuremanager.h"
#include "view_test_support.h"
#include "views/vxedfview.h"
#include "views/vxstitchview.h"

namespace nelva::test {

// The main window's capture values, result views and tabs; every answer
// is a field, every request is recorded.
class FrameContext : public FakeAppContext {
 public:
  struct Tab {
    QString title;
    int width, height;
    double resolution;
  };

  double calibrationResolution() const override { return calibration; }
  double getCaptureTime() const override { return captureTime; }
  int getCaptureNum() const override { return captureNum; }
  int getCaptureTotalTime() const override { return captureTotal; }
  int getCaptureCompTime() const override { return captureLight; }
  VxProView* createStitchView() override { return noViews ? nullptr : new VxStitchView; }
  VxProView* createEdfView(ePOS) override { return noViews ? nullptr : new VxEdfView; }
  void addViewTab(VxView* v, QString title, int width, int height, double res,
                  bool makeCurrent) override {
    tabs << Tab{title, width, height, res};
    // As the main window does: the view sized, measuring at the resolution.
    v->setInitSize(width, height);
    if (VxMeasureManager* manager = v->getMManager()) manager->setResolution(res);
    views.emplace_back(v);
    processing = v;
    if (makeCurrent) view = v;
  }
  VxView* processingView() const override {
    return processing && processing->isProcessing() ? processing : nullptr;
  }
  void endProcessing() override {
    ++endProcessingCalls;
    if (VxView* v = processingView()) v->setProcessing(false);
  }
  void resetAdvStatus(bool enable) override { resets << enable; }

  double calibration = 0.0;
  double captureTime = 0.0;
  int captureNum = 0;
  int captureTotal = -1;
  int captureLight = -1;
  bool noViews = false;
  QList<Tab> tabs;
  std::vector<std::unique_ptr<VxView>> views;
  VxView* processing = nullptr;
  int endProcessingCalls = 0;
  QList<bool> resets;
};

// A camera whose frame buffer holds w × h pixels in rows padded to 4, and
// which records the light switched on and off.
class FrameCamera : public VxCamera {
 public:
  FrameCamera(int w, int h) {
    rowBytes = (w * 3 + 3) & ~3;
    frameBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rowBytes) * h, 1));
    frameHeader.biWidth = w;
    frameHeader.biHeight = h;
    frameTimer.start();
    clock.start();
  }
  ~FrameCamera() override { std::free(frameBuffer); }

  void setLightStatus(const bool& on) override {
    lights << on;
    lightTimes << clock.elapsed();
  }
  double getResolutionRatio(unsigned int index) override {
    return index < ratios.size() ? ratios[index] : 1.0;
  }
  uint8_t* pixel(int x, int y) { return frameBuffer + static_cast<size_t>(y) * rowBytes + x * 3; }
  void fill(uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < frameHeader.biHeight; ++y)
      for (int x = 0; x < frameHeader.biWidth; ++x) {
        uint8_t* p = pixel(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
  }
  // A deterministic texture the stitching engine can register.
  void texture(unsigned seed) {
    for (int y = 0; y < frameHeader.biHeight; ++y)
      for (int x = 0; x < frameHeader.biWidth; ++x) {
        unsigned v = (static_cast<unsigned>(x / 4) * 73856093u) ^
                     (static_cast<unsigned>(y / 4) * 19349663u) ^ seed;
        v = (v ^ (v >> 13)) * 0x5bd1e995u;
        uint8_t* p = pixel(x, y);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v >> 24);
      }
  }

  int rowBytes = 0;
  std::vector<double> ratios;
  QList<bool> lights;
  QList<qint64> lightTimes;
  QElapsedTimer clock;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_FRAMES_TEST_SUPPORT_H
