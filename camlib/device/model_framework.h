// The pattern every USB camera model is built from.
//
// A model is one device class `C<model>` that derives the sensor helpers
// (`CSonyCmos`, a `CUsb`) first and its pipeline companion `PlUsb<C<model>>`
// (a `PlBase`) second, and one camera class that derives
// `ImplUsb<C<model>, eSize>`: the camera instance (`BaseImpl`) first and the
// device class second.  So a whole camera is one allocation holding the
// instance, the transport with the sensor code and the pipeline controller,
// built and opened by one factory (`CreateUsbCamera`) that the model table
// points at.
//
// The device class supplies the model's constants as `kSpec` and
// `kFrameBytes` (its raw frame buffer) and a few plain members the
// templates call:
//   uint32_t TrailerBytes()          trailer of each frame (may depend on the
//                                    FPGA version read at open)
//   HRESULT AfterFpgaReady()         the model's step once its FPGA is ready
//   HRESULT ResolutionSetup(index)   the start of a stream at a resolution
//   void StopSensor()                the device side of a stream stop
//   constructor (model row, configuration, device id)
// and, on models whose stills at a resolution of their own need the sensor
// switched (optional):
//   void SwitchStillMode(index)      the sensor to the mode of resolution
//                                    `index`, in place while it streams
// and, on models that must act after each complete frame (optional):
//   void AfterCompleteFrame()        runs on the grab thread once a frame
//                                    is complete (the QM16 family stops
//                                    its stream there in trigger mode)
// and overrides the `ICam` and `CUsb` operations its hardware has.
//
// Opening waits for the FPGA: the model's ready register must show its
// ready value within 2 s (library time), except when the camera is opened
// for a firmware update, whose FPGA image may be what is broken.  A
// frameless device (the filter wheel) has no FPGA to wait for: its hook
// `AfterFpgaReady` runs as soon as the transport is open.
#ifndef ZECAM_DEVICE_MODEL_FRAMEWORK_H
#define ZECAM_DEVICE_MODEL_FRAMEWORK_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "api/baseimpl.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/model_table.h"
#include "device/sony.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_frame.h"

namespace zecam {

// The constants a model's factory and framework bodies use.
struct UsbModelSpec {
  // The pipeline's colour code (1 colour, 4 monochrome) and its count of
  // defect lists.
  uint8_t colour_code;
  int defect_lists;
  uint32_t expo_min;  // microseconds
  uint32_t expo_max;
  uint32_t expo_default;
  // The FPGA ready poll: register, value, and the pauses before and after
  // each read.
  uint16_t ready_register;
  uint16_t ready_value;
  int64_t ready_pre_read_ms;
  int64_t ready_after_read_ms;
  // Divisor from the trailer's time counter to microseconds; 0 when the
  // model does not interpret its trailer.
  double timestamp_divisor;
  // Maximum in the high half, minimum in the low half; 0 without TEC.
  uint32_t tec_voltage_range;
  // A device without an FPGA to wait for and without frames (the filter
  // wheel): its transport opens without the legacy start, no ready poll
  // runs, and a frame read answers the pipeline's "no frame".
  bool frameless = false;
};

// Transfer size and bulk endpoint of every camera model.
constexpr uint32_t kCameraTransferSize = 0x40000;
constexpr uint8_t kCameraBulkEndpoint = 1;
// Exposure of a camera in trigger mode until the caller sets one.
constexpr uint32_t kTriggerModeExpoDefault = 5000000;
// How long the FPGA may take to report ready after the transport opened.
constexpr int64_t kFpgaReadyLimitMs = 2000;
// The trailer that carries a sequence number and a time counter.
constexpr uint32_t kCountingTrailerBytes = 68;

// The factor from 8-bit to the model's widest sample: 2^(bits - 8) for the
// first wide depth its flags announce (10, 12, 14 or 16 bits), else 1.
uint32_t BitDepthScale(uint64_t flags);

// Bytes of one raw frame with its trailer: the region's pixels when `roi`
// is given, else width x height, at 2 bytes per sample for the wide formats.
// 0 for a negative size or one beyond 32 bits.
uint32_t RawFrameBytes(const Rect* roi, int width, int height, uint8_t pixel_format,
                       uint32_t trailer_bytes);

// Fills the frame's sequence number and time stamp from the 68-byte trailer
// at the end of its `frame_bytes`: the 32-bit sequence 20 bytes and the
// 64-bit time counter 12 bytes before the end, both little-endian; the time
// stamp is the counter / `divisor`.
void ReadCountingTrailer(RawFrame& frame, size_t frame_bytes, double divisor);

// How a model aligns a region of interest: columns and rows in units, and
// the smallest width and height it reads.
struct RegionRules {
  int32_t column_unit;
  int32_t row_unit;
  int32_t min_width;
  int32_t min_height;
};

// `roi` aligned for a `width` x `height` frame: left and top rounded down,
// right and bottom up to their units and kept inside the frame (a region
// rounded past the edge would ask for more lines than the sensor has); a
// side shorter than its minimum grows toward the side with more room.  The
// all-zero region is the whole frame.
Rect AlignRegion(const Rect& roi, int32_t width, int32_t height, const RegionRules& rules);

// Polls `ready_register` until it reads `ready_value`: S_OK, or
// E_DEVICE_IO once more than kFpgaReadyLimitMs passed.  With `any_answer`
// (a firmware update) the first read ends the poll whatever it answered.
HRESULT WaitFpgaReady(CUsb& usb, const UsbModelSpec& spec, bool any_answer);

// The camera's image processor switches: white balance (0xFC00) and colour
// matrix (0xF800) on.
HRESULT IspEnWB(CUsb& usb);
HRESULT IspEnMatrix(CUsb& usb);

// Whether the device class `Device` has a step after each complete frame.
template <class Device, class = void>
struct HasFrameEndStep : std::false_type {};
template <class Device>
struct HasFrameEndStep<Device, std::void_t<decltype(std::declval<Device&>().AfterCompleteFrame())>>
    : std::true_type {};

// The pipeline companion of a model's device class `Device`.
template <class Device>
class PlUsb : public PlBase {
 public:
  // Runs once: opens the transport with the legacy start, waits for the
  // FPGA and runs the model's post-ready step; the outcome becomes the
  // device status.
  HRESULT PlbOpen(FrameBufferHook, FrameDoneHook) override {
    Device& d = Dev();
    if (d.HrOpen != E_UNEXPECTED) return d.HrOpen;
    constexpr bool kFrameless = Device::kSpec.frameless;
    HRESULT hr = d.bOpenUSB(!kFrameless);
    if (Succeeded(hr) && !kFrameless)
      hr = WaitFpgaReady(d, Device::kSpec, config && config->update_fw);
    if (Succeeded(hr)) hr = d.AfterFpgaReady();
    d.HrOpen = Failed(hr) ? hr : S_OK;
    return d.HrOpen;
  }

  int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                   const RunFlag* running) override {
    if constexpr (Device::kSpec.frameless)
      return PlBase::PlbReadFrame(frame, width, height, roi, running);
    Device& d = Dev();
    const uint32_t trailer = d.TrailerBytes();
    const uint32_t bytes = RawFrameBytes(roi, width, height, frame.pixel_format, trailer);
    if (bytes == 0 || bytes > frame.capacity) {
      ZLOG_ERROR("%s: frame of %u bytes, buffer of %zu", "PlbReadFrame", bytes, frame.capacity);
      return E_INVALIDARG;
    }
    const int timeout = PlbFrameTimeout();
    const int quiet = PlbFrameQuietLimit();
    const int32_t result =
        d.BulkReadFrame(frame.data, frame.capacity, running, bytes,
                        timeout < 0 ? kWaitForever : static_cast<uint32_t>(timeout),
                        quiet < 0 ? kWaitForever : static_cast<uint32_t>(quiet));
    if (result != 1) return result;
    frame.size = bytes;
    if (trailer == kCountingTrailerBytes && Device::kSpec.timestamp_divisor > 0)
      ReadCountingTrailer(frame, bytes, Device::kSpec.timestamp_divisor);
    if constexpr (HasFrameEndStep<Device>::value) d.AfterCompleteFrame();
    return 1;
  }

  void PlbIspEnable() override {
    IspEnWB(Dev());
    IspEnMatrix(Dev());
  }

  void PlbApplyHZ(uint32_t mode) override { PL_SetLightFrquency(mode & 0xFF); }

  void PlbGetTiming(int* vmin_margin, int* sensor_clock, int* vmin_max) override {
    if (vmin_margin) *vmin_margin = 102;
    if (sensor_clock) *sensor_clock = 4000;
    if (vmin_max) *vmin_max = 8000;
  }

  uint32_t PlbGetTECVoltageRange() override { return Device::kSpec.tec_voltage_range; }

  // 8-bit to widest-sample factor of the model (BitDepthScale).
  uint32_t bitDepthScale = 1;

 protected:
  // The pipeline's share of the factory, run by the device class's
  // constructor once its transport part exists: the controller for the
  // model, its device, the bit-depth scale, the gain limits and the
  // exposure range.
  void SetUpPipeline(const ModelDesc& row, Implcfg* cfg) {
    const UsbModelSpec& spec = Device::kSpec;
    PlbConstruct(row, cfg, spec.colour_code, spec.defect_lists, Device::kFrameBytes);
    device = &Dev();
    bitDepthScale = BitDepthScale(row.pub.flag);
    if (aeMaxGain > row.gain_max) aeMaxGain = row.gain_max;
    if (aeMinGain > row.gain_min) aeMinGain = row.gain_min;
    expoMin = spec.expo_min;
    expoMax = spec.expo_max;
    expoTime = spec.expo_default;
    videoModeTime = spec.expo_default;
    triggerModeTime = kTriggerModeExpoDefault;
    if (aeMaxTime > expoMax) aeMaxTime = expoMax;
    if (aeMinTime < expoMin) aeMinTime = expoMin;
  }

 private:
  Device& Dev() { return static_cast<Device&>(*this); }
};

// Whether the device class `Device` switches its sensor for stills.
template <class Device, class = void>
struct HasStillModeSwitch : std::false_type {};
template <class Device>
struct HasStillModeSwitch<Device,
                          std::void_t<decltype(std::declval<Device&>().SwitchStillMode(0u))>>
    : std::true_type {};

// The camera class of a model: the instance over the device `Device`.
// `eSize` is the raw frame buffer of the camera in bytes.
template <class Device, uint32_t eSize>
class ImplUsb : public BaseImpl, public Device {
 public:
  ImplUsb(const ModelDesc& row, Implcfg* cfg, const char* id)
      : BaseImpl(eSize, row, cfg), Device(row, cfg, id) {
    Device& parts = *this;
    SetParts(&parts, &parts, &parts);
    switchesToStillModes = HasStillModeSwitch<Device>::value ? 1 : 0;
  }
  HRESULT SetupResolution(uint32_t index) override { return Device::ResolutionSetup(index); }
  void StopCamera() override { Device::StopSensor(); }
  // Called with the still's resolution before stills at a resolution of
  // their own are read, and with the preview's after them.  Models without
  // a switch read them as the sensor runs.
  void StillCapture(uint32_t index, bool, bool) override {
    if constexpr (HasStillModeSwitch<Device>::value) Device::SwitchStillMode(index);
  }
  int ProcessFrame(const StillFrameRequest& request) override {
    return SyncGrabFrame(request, static_cast<PlBase&>(*this)).status;
  }
};

// The object the factory builds: the model's camera class, ended as a
// whole.  A camera destroyed while it streams (without Close) ends its
// threads here, before any part of it is destroyed: the threads call the
// camera's virtual operations, so nothing of the object may go before them.
template <class Camera>
class UsbCameraObject final : public Camera {
 public:
  using Camera::Camera;
  ~UsbCameraObject() override { this->Stop(); }
};

// The factory of a model row: builds the camera object `Camera` and opens
// its device.  Owns `cfg` from the call on, on every path.  Null when the
// row is unknown, memory runs out or the device does not open.
template <class Camera>
BaseImpl* CreateUsbCamera(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  std::unique_ptr<Implcfg> owned(cfg);
  const ModelDesc* row = ModelRowOf(model);
  if (row == nullptr || cfg == nullptr) return nullptr;
  try {
    // The allocation happens before the release hands the configuration
    // to the instance, so a failed allocation still frees it here.
    std::unique_ptr<Camera> camera(new UsbCameraObject<Camera>(*row, owned.release(), id));
    camera->OpenDevice();
    const HRESULT hr = camera->dev->HrOpen;
    if (Failed(hr)) {
      ZLOG_ERROR("%s: %s, HrOpen = 0x%08x", "CreateUsbCamera", row->class_name,
                 static_cast<unsigned>(hr));
      return nullptr;
    }
    return camera.release();
  } catch (const std::exception& e) {
    ZLOG_ERROR("%s: %s, %s", "CreateUsbCamera", row->class_name, e.what());
    return nullptr;
  }
}

}  // namespace zecam

#endif  // ZECAM_DEVICE_MODEL_FRAMEWORK_H
