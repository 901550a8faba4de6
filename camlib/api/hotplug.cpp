// Hot-plug notification and the hot-plug export.

#include "api/hotplug.h"

#include <libusb.h>

#include <atomic>
#include <new>
#include <thread>

#include "api/api_trace.h"
#include "api/clock.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/thread_annotations.h"
#include "api/thread_launch.h"
#include "device/usb_events.h"

namespace zecam {

namespace {

// A burst of plug events is reported once it has been quiet this long.
constexpr int64_t kQuietMs = 500;
constexpr libusb_hotplug_callback_handle kNoRegistration = -1;

struct HotPlugState {
  // Serialises starts and stops from outside the notification thread; it is
  // not held by the thread, so a callback may call in while a stop waits.
  Mutex control;
  Mutex mu;
  VexocamHotPlugCallback callback ZECAM_GUARDED_BY(mu) = nullptr;
  void* context ZECAM_GUARDED_BY(mu) = nullptr;
  libusb_context* usb ZECAM_GUARDED_BY(mu) = nullptr;
  libusb_hotplug_callback_handle registration ZECAM_GUARDED_BY(mu) = kNoRegistration;
  std::thread thread ZECAM_GUARDED_BY(mu);
  std::atomic<bool> run{false};
  // Set by a matching plug event, taken by the loop when it reports.
  std::atomic<int> pending{0};
  std::atomic<int64_t> last_event_ms{0};
  // The thread running the loop, so that calls from the caller's callback
  // can be told apart.
  std::atomic<std::thread::id> notifier{};
};

// Built in static storage and never destroyed: unload stops notification
// from a destructor function that may run after the static destructors, and
// an unloaded library leaves no heap block behind.
HotPlugState& State() {
  alignas(HotPlugState) static unsigned char storage[sizeof(HotPlugState)];
  static HotPlugState* const state = new (storage) HotPlugState;
  return *state;
}

bool OnNotificationThread(const HotPlugState& s) {
  return s.notifier.load() == std::this_thread::get_id();
}

int LIBUSB_CALL OnDeviceEvent(libusb_context*, libusb_device* device, libusb_hotplug_event, void*) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) == 0 && desc.idProduct != 0 &&
      FindModelRow(desc.idVendor, desc.idProduct) != nullptr) {
    HotPlugState& s = State();
    s.last_event_ms.store(clk::NowMs());
    s.pending.store(1);
  }
  return 0;  // keep the registration
}

void NotificationLoop(libusb_context* usb) {
  HotPlugState& s = State();
  s.notifier.store(std::this_thread::get_id());
  while (s.run.load()) {
    HandleUsbEventSlice(usb, nullptr);
    if (clk::NowMs() - s.last_event_ms.load() < kQuietMs) continue;
    int reported = 1;
    if (!s.pending.compare_exchange_strong(reported, 0)) continue;
    VexocamHotPlugCallback callback = nullptr;
    void* context = nullptr;
    {
      MutexLock lock(s.mu);
      callback = s.callback;
      context = s.context;
    }
    if (callback != nullptr) callback(context);
  }
  s.notifier.store(std::thread::id());
}

// Ends the running session, if any: the thread is woken and joined, the
// registration and the context released.  Not on the notification thread.
void ReleaseSession(HotPlugState& s) ZECAM_REQUIRES(s.control) {
  std::thread thread;
  libusb_context* usb = nullptr;
  libusb_hotplug_callback_handle registration = kNoRegistration;
  {
    MutexLock lock(s.mu);
    s.run.store(false);
    s.pending.store(0);
    thread = std::move(s.thread);
    usb = s.usb;
    s.usb = nullptr;
    registration = s.registration;
    s.registration = kNoRegistration;
  }
  if (usb != nullptr) libusb_interrupt_event_handler(usb);
  if (thread.joinable()) thread.join();
  if (usb == nullptr) return;
  if (registration != kNoRegistration) libusb_hotplug_deregister_callback(usb, registration);
  libusb_exit(usb);
}

// Zecam_HotPlug called by the caller's callback, on the notification thread:
// a stop ends the loop once the callback returns; a new callback takes over
// the same loop, unless a stop from outside is already taking it down.
void HotPlugFromCallback(HotPlugState& s, VexocamHotPlugCallback callback, void* context) {
  MutexLock lock(s.mu);
  if (callback == nullptr) {
    s.run.store(false);
    s.pending.store(0);
  } else if (s.callback == nullptr && s.usb != nullptr) {
    s.run.store(true);
  } else {
    return;
  }
  s.callback = callback;
  s.context = context;
}

void ForgetCallback(HotPlugState& s) {
  MutexLock lock(s.mu);
  s.callback = nullptr;
  s.context = nullptr;
}

void StartSession(HotPlugState& s, VexocamHotPlugCallback callback, void* context)
    ZECAM_REQUIRES(s.control) {
  libusb_context* usb = nullptr;
  if (libusb_init(&usb) < 0) return;
  {
    MutexLock lock(s.mu);
    s.callback = callback;
    s.context = context;
  }
  libusb_hotplug_callback_handle registration = kNoRegistration;
  const int ret = libusb_hotplug_register_callback(
      usb, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
      LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, OnDeviceEvent,
      nullptr, &registration);
  if (ret != LIBUSB_SUCCESS) {
    // Nothing may stay behind: the next call starts from scratch.
    ZLOG_ERROR("%s: libusb_hotplug_register_callback = %d", "HotPlug", ret);
    libusb_exit(usb);
    ForgetCallback(s);
    return;
  }
  {
    MutexLock lock(s.mu);
    s.usb = usb;
    s.registration = registration;
    s.run.store(true);
    if (StartThread(s.thread, [usb] { NotificationLoop(usb); })) return;
  }
  ZLOG_ERROR("%s: no thread", "HotPlug");
  ReleaseSession(s);
  ForgetCallback(s);
}

}  // namespace

void HotPlug(VexocamHotPlugCallback callback, void* context) {
  HotPlugState& s = State();
  if (OnNotificationThread(s)) {
    HotPlugFromCallback(s, callback, context);
    return;
  }
  MutexLock control(s.control);
  if (callback == nullptr) {
    ReleaseSession(s);
    ForgetCallback(s);
    return;
  }
  {
    MutexLock lock(s.mu);
    if (s.callback != nullptr) return;
  }
  // A session stopped from inside its callback still holds its thread and
  // context until now.
  ReleaseSession(s);
  StartSession(s, callback, context);
}

void HotPlugStop() {
  HotPlugState& s = State();
  if (OnNotificationThread(s)) {
    s.run.store(false);
    s.pending.store(0);
    return;
  }
  MutexLock control(s.control);
  ReleaseSession(s);
}

}  // namespace zecam

void Zecam_HotPlug(VexocamHotPlugCallback callback, void* context) {
  zecam::ApiTrace("Vexocam_HotPlug", "%p, %p", reinterpret_cast<void*>(callback), context);
  zecam::HotPlug(callback, context);
}
