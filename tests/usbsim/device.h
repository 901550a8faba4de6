// One emulated USB device: a camera, the filter wheel or a foreign device.
//
// The device is what sits behind the cable.  It answers control requests as
// they arrive (the vendor protocol of the cameras: authentication, scrambled
// register access, EEPROM, flash, UART, guiding, the wheel commands) and
// produces bulk data when the host asks for it: frames on 0x81 while the
// model's run condition holds, event packets on 0x82.  It knows nothing of
// contexts, handles or transfers; the libusb layer hands it setup packets
// and buffers and delivers its answers to the host at the time it names.
//
// All state is guarded by one mutex; every public function takes it.
#ifndef ZECAM_TESTS_USBSIM_DEVICE_H
#define ZECAM_TESTS_USBSIM_DEVICE_H

#include <libusb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "flash.h"
#include "microscope_scenes.h"
#include "model_specs.h"
#include "scene.h"
#include "usbsim.h"

namespace zecam::usbsim {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kFrameEndpoint = 0x81;
constexpr uint8_t kEventEndpoint = 0x82;
constexpr uint8_t kPipeOutEndpoint = 0x02;
constexpr uint32_t kEepromBytes = 65536;
constexpr uint32_t kNameBlockBytes = 192;

// What the device answers to one control transfer.
struct ControlAnswer {
  libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
  std::vector<uint8_t> in_data;  // IN: the bytes returned
  uint32_t out_accepted = 0;     // OUT: the bytes taken
  Clock::time_point due;         // when the host sees the answer
  bool never = false;            // no answer at all: the transfer times out
  bool unplug = false;           // the device leaves the bus with this request
  // kHold: the answer waits until the device's faults are cleared once more
  // than `clears` times.
  bool held = false;
  uint64_t clears = 0;
};

// What the device does with one bulk transfer offered to it now.
struct BulkStep {
  enum Kind { kDone, kWait, kNever } kind = kWait;
  libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
  uint32_t length = 0;
  Clock::time_point wake = Clock::time_point::max();  // kWait: when to offer it again
  bool unplug = false;
};

class EmuDevice {
 public:
  EmuDevice(DeviceId id, const DeviceConfig& config, const ModelSpec* spec);

  DeviceId id() const { return id_; }
  const DeviceConfig& config() const { return config_; }
  const ModelSpec* spec() const { return spec_; }  // null: foreign device
  uint16_t vid() const;
  uint16_t pid() const;
  bool usb3() const { return spec_ ? !config_.usb2 : true; }

  bool attached() const { return attached_.load(std::memory_order_acquire); }
  void MarkDetached() { attached_.store(false, std::memory_order_release); }

  std::vector<uint8_t> DeviceDescriptor() const;
  std::vector<uint8_t> ConfigDescriptor() const;
  // String descriptor `index` (0: the language list); empty when absent.
  std::vector<uint8_t> StringDescriptor(uint8_t index) const;
  std::string StringText(uint8_t index) const;

  ControlAnswer Control(const libusb_control_setup& setup, const uint8_t* out_data,
                        Clock::time_point now);
  BulkStep BulkIn(uint8_t endpoint, uint8_t* buffer, uint32_t length, Clock::time_point now);
  BulkStep BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length, Clock::time_point now);
  // Clears the halt of an endpoint; false when the device has no such endpoint.
  bool ClearHalt(uint8_t endpoint);
  // A port reset: the device starts over as after power-up (EEPROM and flash kept).
  void PortReset();

  // Control interface of usbsim.h.
  void InjectFault(const Fault& fault, Clock::time_point now);
  void ClearFaults();
  // Whether an answer held after `clears` clears of the faults is free.
  bool HoldReleased(uint64_t clears) const;
  std::vector<JournalEntry> Journal() const;
  void ClearJournal();
  uint16_t FpgaRegister(uint16_t address) const;
  uint16_t SensorRegister(uint16_t address) const;
  void SetFpgaRegister(uint16_t address, uint16_t value);
  uint16_t SessionWord() const;
  bool Authenticated() const;
  std::vector<uint8_t> Eeprom() const;
  uint64_t FramesSent() const;
  void HoldFrames(bool hold);
  void SetTemperature(int16_t tenths, double board_celsius);
  std::vector<uint8_t> Flash(int which, uint32_t offset, uint32_t length) const;
  std::vector<uint8_t> SpiCommands() const;
  // A copy of both flashes and the SPI channel, kept by the bus once the
  // device is removed.
  FlashModel FlashState() const;
  std::vector<uint8_t> SpiProgrammedImage() const;
  void QueuePipeData(const std::vector<uint8_t>& bytes);
  LedState Led() const;

 private:
  struct FaultSlot {
    Fault fault;
    int remaining;
  };

  // Vendor requests.  Each returns false to stall.
  bool Vendor(const libusb_control_setup& setup, const uint8_t* out, ControlAnswer* answer,
              Clock::time_point now);
  bool Standard(const libusb_control_setup& setup, ControlAnswer* answer) const;
  bool Wheel(const libusb_control_setup& setup, ControlAnswer* answer);

  uint16_t ReadFpga(uint16_t address);
  void WriteFpga(uint16_t address, uint16_t value, uint8_t request);
  void WriteSensor(uint16_t address, uint16_t value, uint8_t request);
  void Record(JournalKind kind, uint8_t request_type, uint8_t request, uint16_t value,
              uint16_t index, uint32_t length);
  void ResetFpga();
  void PowerUp();
  void DropFrame();

  // Takes the first fault of `kinds` that matches; false when none does.
  bool TakeFault(bool bulk, uint8_t endpoint, int request, uint32_t block, Fault* out,
                 int address = -1, int value = -1);
  bool HasFault(FaultKind kind) const;

  bool RunCondition() const;
  void StartFrame(Clock::time_point now);
  // Fixes the sensor's response for the frame that starts now.
  void UpdateResponse(uint32_t bits);
  double FramePeriodSeconds(uint32_t width, uint32_t height) const;
  BulkStep FrameBulk(uint8_t* buffer, uint32_t length, Clock::time_point now);
  BulkStep EventBulk(uint8_t* buffer, uint32_t length, Clock::time_point now);
  // The step a bulk fault makes; false when the fault leaves the data to flow.
  bool FaultStep(const Fault& fault, uint8_t endpoint, Clock::time_point now, BulkStep* step);
  uint32_t MaxPacket() const { return usb3() ? 1024 : 512; }

  const DeviceId id_;
  const DeviceConfig config_;
  const ModelSpec* const spec_;
  std::atomic<bool> attached_{true};

  mutable std::mutex mu_;
  // Everything below is guarded by mu_.
  std::vector<JournalEntry> journal_;
  std::vector<FaultSlot> faults_;
  Clock::time_point silent_until_{};
  uint64_t fault_clears_ = 0;  // ClearFaults calls, which free held answers

  uint16_t session_ = 0;
  uint16_t scramble_ = 0;
  bool authenticated_ = false;
  std::array<uint8_t, 16> auth_answer_{};
  std::vector<uint16_t> fpga_;    // 64 Ki registers
  std::vector<uint16_t> sensor_;  // 64 Ki registers
  std::vector<uint8_t> eeprom_;
  std::vector<uint8_t> defect_;
  FlashModel flash_;
  int16_t temperature_tenths_ = 250;
  double board_celsius_ = 25.0;
  uint16_t heartbeat_ = 0;
  std::array<uint8_t, 256> event_settings_{};
  LedState led_;
  Clock::time_point guide_until_{};
  std::deque<uint8_t> uart_;
  std::deque<std::vector<uint8_t>> pipe_packets_;
  uint32_t pipe_feeds_ = 0;
  uint32_t pipe_block_ = 0;
  std::array<bool, 3> halted_{};  // 0x81, 0x82, 0x02

  // Protocol and streaming state.
  uint16_t legacy_value_ = 0;
  // Legacy request 1 with 0 came after the last non-zero one.
  bool legacy_stopped_ = false;
  bool started_ = false;
  bool paused_ = false;
  uint16_t trigger_remaining_ = 0;
  std::unique_ptr<SceneFrames> scene_;
  // The pictures of a slide or focus scene, for every window; null for the
  // bars.
  std::unique_ptr<SpecimenScenes> specimens_;
  // The sensor's response for the frame being sent (config "light" on a
  // model with an exposure decoder): scene level to sample.
  std::array<uint16_t, 256> response_{};
  bool frame_active_ = false;
  bool zlp_pending_ = false;
  uint64_t frame_number_ = 0;
  uint64_t frame_bytes_ = 0;
  uint64_t frame_pos_ = 0;
  uint32_t frame_block_ = 0;
  std::vector<uint8_t> trailer_;
  uint64_t frames_sent_ = 0;
  bool frames_held_ = false;
  Clock::time_point next_frame_at_{};
  Clock::time_point hold_until_{};
  const Clock::time_point epoch_;

  // Filter wheel.
  int wheel_position_ = -1;  // -1: no position yet
  int wheel_target_ = 0;
  int wheel_slots_ = 7;
  int wheel_moving_polls_ = 0;
  uint16_t wheel_direction_ = 0;
};

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_DEVICE_H
