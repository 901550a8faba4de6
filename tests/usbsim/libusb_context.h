// The libusb objects of the emulator: contexts, devices, handles, transfers.
//
// A context owns the transfers submitted through it and delivers their
// completions, and its hot-plug notifications, only inside its event
// handling (libusb_handle_events* on the calling thread), one handler at a
// time, as libusb does.  A transfer's answer is worked out by the emulated
// device: a control request when it is submitted, bulk data when the event
// handler offers the transfer to the device, in submission order.
#ifndef ZECAM_TESTS_USBSIM_LIBUSB_CONTEXT_H
#define ZECAM_TESTS_USBSIM_LIBUSB_CONTEXT_H

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bus.h"
#include "device.h"

struct libusb_device {
  libusb_context* ctx;
  std::shared_ptr<zecam::usbsim::EmuDevice> emu;
  int refs;  // guarded by ctx->mu
};

struct libusb_device_handle {
  libusb_device* dev;
  std::atomic<uint32_t> claimed{0};
};

namespace zecam::usbsim {

// The emulator's side of a libusb_transfer.
struct TransferState {
  libusb_context* ctx = nullptr;
  std::shared_ptr<EmuDevice> emu;
  bool in_flight = false;  // guarded by ctx->mu from here on
  bool cancelled = false;
  bool never = false;  // the device will not answer: only the time-out or a cancel ends it
  Clock::time_point deadline = Clock::time_point::max();
  ControlAnswer control;  // control transfers: the answer worked out at submission
};

TransferState* StateOf(libusb_transfer* transfer);

}  // namespace zecam::usbsim

struct libusb_context final : zecam::usbsim::BusListener {
  struct Hotplug {
    libusb_hotplug_callback_handle handle;
    int events;
    int vendor_id, product_id, dev_class;
    libusb_hotplug_callback_fn callback;
    void* user_data;
  };
  struct HotplugEvent {
    libusb_device* device;  // holds a reference until delivered
    libusb_hotplug_event event;
  };

  void OnArrival(const std::shared_ptr<zecam::usbsim::EmuDevice>& device) override;
  void OnDeparture(const std::shared_ptr<zecam::usbsim::EmuDevice>& device) override;
  void Wake() override;

  // The context's libusb_device for an emulated device, with a new reference.
  libusb_device* DeviceFor(const std::shared_ptr<zecam::usbsim::EmuDevice>& emu);
  libusb_device* DeviceForLocked(const std::shared_ptr<zecam::usbsim::EmuDevice>& emu);
  void Unref(libusb_device* device);

  std::mutex mu;
  std::condition_variable cv;
  // Everything below is guarded by mu.
  std::list<libusb_transfer*> in_flight;
  bool handling = false;
  std::thread::id handler;
  bool interrupted = false;
  std::vector<Hotplug> hotplugs;
  libusb_hotplug_callback_handle next_hotplug = 1;
  std::deque<HotplugEvent> events;
  std::map<const zecam::usbsim::EmuDevice*, libusb_device*> devices;
};

namespace zecam::usbsim {

// `ctx`, or the default context for null (null when there is none).
libusb_context* ResolveContext(libusb_context* ctx);
// Delivers one hot-plug event to the matching callbacks of its context; runs
// inside event handling without the context lock.
void DeliverHotplug(libusb_context* ctx, const libusb_context::HotplugEvent& event);

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_LIBUSB_CONTEXT_H
