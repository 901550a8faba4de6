// The motorised filter wheel: its own interface and its device class.
//
// A filter wheel enumerates and opens like a camera but delivers no images;
// what it adds is a number of filter slots and the slot it turns to.  Its
// device class `CFILTERWHEEL` is built like a camera model's (the transport
// first, the pipeline companion second) and derives the wheel interface
// third; the camera instance reaches it through the wheel options SLOT and
// POSITION, the only numbered options a wheel has.
//
// Opening homes the wheel.  A move sends the direction of travel and then
// the slot; the wheel answers "moving" to position reads until it stands at
// the slot it was sent to.  Callers poll the position from any thread while
// it turns, so the target it is compared with is atomic.
#ifndef ZECAM_DEVICE_FILTER_WHEEL_H
#define ZECAM_DEVICE_FILTER_WHEEL_H

#include <atomic>
#include <cstdint>

#include "api/hresult.h"
#include "device/model_framework.h"
#include "device/usb.h"

namespace zecam {

class IFILTERWHEEL {
 public:
  // The position the wheel reports while it still turns, or before it has
  // found one.
  static constexpr int kMoving = -1;

  // Turns to slot `position` (its low byte; bit 8 the direction of
  // travel); -1 returns the wheel to its home position.
  virtual HRESULT put_Position(int position) = 0;
  // The slot the wheel stands at, kMoving while it turns, or a failure
  // (an HRESULT below kMoving).
  virtual int get_Position() = 0;
  // Sets the number of slots; the wheel's target becomes slot 0.
  virtual HRESULT put_SlotNum(int slots) = 0;
  // The number of slots, or a negative failure.
  virtual int get_SlotNum() = 0;

 protected:
  ~IFILTERWHEEL() = default;
};

// The wheel's commands (request 13) and their arguments.
namespace wheelcmd {
constexpr uint16_t kHome = 1;       // argument 0
constexpr uint16_t kMove = 2;       // argument: the slot
constexpr uint16_t kDirection = 3;  // argument: 0 or 1
constexpr uint16_t kSlotCount = 4;  // argument: the number of slots
}  // namespace wheelcmd

class CFILTERWHEEL : public CUsb, public PlUsb<CFILTERWHEEL>, public IFILTERWHEEL {
 public:
  // The wheel has no frames; its buffer is a token one.
  static constexpr uint32_t kFrameBytes = 512;
  static constexpr uint32_t kTransferSize = 0x20000;
  static constexpr UsbModelSpec kSpec{
      4,      // the pipeline's plain set-up
      0,      // no defect lists
      0,      // no exposure
      0, 0,   //
      0, 0,   // no FPGA ready register
      0, 0,   //
      0.0,    // no trailer
      0,      // no TEC
      true,   // frameless
  };
  // Slots of a wheel until the caller sets its count, and the limits of
  // the count and of a position argument (a slot in the low byte, the
  // direction in bit 8).
  static constexpr int kDefaultSlots = 7;
  static constexpr int kMaxSlots = 255;
  static constexpr int kMaxPositionArgument = 0x1FF;
  static constexpr int kHomePosition = -1;

  CFILTERWHEEL(const ModelDesc& row, Implcfg* cfg, const char* id);
  ~CFILTERWHEEL() override;

  // --- IFILTERWHEEL ------------------------------------------------------------
  HRESULT put_Position(int position) override;
  int get_Position() override;
  HRESULT put_SlotNum(int slots) override;
  int get_SlotNum() override;

  // --- Framework hooks -----------------------------------------------------------
  uint32_t TrailerBytes() const { return 0; }
  // Homes the wheel once its transport is open.
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t) { return S_OK; }
  void StopSensor() {}

  // The slot last commanded (0 after open, homing and a new slot count).
  int Target() const { return target_.load(); }

 private:
  HRESULT Home();

  std::atomic<int32_t> slots_{kDefaultSlots};
  std::atomic<int32_t> target_{0};
};

class ImplFILTERWHEEL : public ImplUsb<CFILTERWHEEL, CFILTERWHEEL::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplFILTERWHEEL() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_FILTER_WHEEL_H
