// A stand-in for the QM01 camera model on the emulated bus, for the
// streaming tests and the streaming benchmark.
//
// It sets the window and the sample width up for a resolution, starts and
// stops the frames through the trigger register, marks its first register
// writes (register 0xEE00) and reads frames with their 68-byte trailer.
#ifndef ZECAM_TESTS_QM01_STAND_IN_H
#define ZECAM_TESTS_QM01_STAND_IN_H

#include <cstdint>
#include <cstring>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "camera_test_support.h"
#include "device/usb_bulk.h"

namespace zecam::test {

// The factory frame size of a QM01: 14-bit samples of the 6064 x 4040
// sensor and a trailer.
constexpr uint32_t kQM01FrameBytes = 49010272;
constexpr uint32_t kQM01Trailer = 68;
constexpr uint16_t kWideReg = 0x0200, kWidthReg = 0xA200, kHeightReg = 0xA400;
constexpr uint16_t kTriggerReg = 0x0A00, kFirstPushReg = 0xEE00;

// The QM01 row of the model table (null when missing).
inline const ModelDesc* FindQM01Row() {
  for (size_t i = 0; i < ModelRowCount(); ++i)
    if (ModelRow(i).class_name && std::strcmp(ModelRow(i).class_name, "QM01") == 0)
      return &ModelRow(i);
  return nullptr;
}

template <typename T>
T LittleEndian(const uint8_t* p) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

class QM01Device : public SimDevice {
 public:
  using SimDevice::SimDevice;
  HRESULT firstpush() override { return WriteReg(kFirstPushReg, 1); }
  int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                   const RunFlag* running) override {
    const size_t pixels = roi ? size_t(roi->Width()) * roi->Height() : size_t(width) * height;
    const uint32_t bytes =
        static_cast<uint32_t>(pixels * (PixFmtIsWide(frame.pixel_format) ? 2 : 1) + kQM01Trailer);
    const int timeout = PlbFrameTimeout();
    const int result = BulkReadFrame(frame.data, frame.capacity, running, bytes,
                                     timeout < 0 ? kWaitForever : static_cast<uint32_t>(timeout));
    if (result != 1) return result;
    frame.size = bytes;
    frame.sequence = LittleEndian<uint32_t>(frame.data + bytes - 20);
    frame.timestamp =
        static_cast<uint64_t>(LittleEndian<uint64_t>(frame.data + bytes - 12) / 180.0);
    frame.flags = 0x3;
    return 1;
  }
};

class QM01Camera : public TestCamera<QM01Device, kQM01FrameBytes> {
 public:
  using TestCamera::TestCamera;
  ~QM01Camera() override { Stop(); }

  HRESULT SetupResolution(uint32_t index) override {
    pl->InitPipeLineStep1(static_cast<uint8_t>(index));
    const ResolutionEntry& res = modelDesc.res_table[index];
    HRESULT hr = WriteReg(kWideReg, pl->PlbIsWide() ? 1 : 0);
    if (Succeeded(hr)) hr = WriteReg(kWidthReg, static_cast<uint16_t>(res.width / 4));
    if (Succeeded(hr)) hr = WriteReg(kHeightReg, static_cast<uint16_t>(res.height));
    if (Succeeded(hr) && !trigger_mode) hr = WriteReg(kTriggerReg, 0xFFFF);
    return hr;
  }
  void StopCamera() override { WriteReg(kTriggerReg, 0); }
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_QM01_STAND_IN_H
