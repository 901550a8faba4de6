// The emulator under the library's threading: a grab thread streaming while
// an API thread sends control requests on the same context, and a hot-plug
// thread handling its own context while devices come and go.

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/usb_protocol.h"
#include "eventually.h"
#include "usbsim.h"
#include "usbsim_fixture.h"

namespace zecam::usbsim::testing {
namespace {

namespace proto = usbproto;

using UsbsimThreads = UsbsimTest;

// Drives two concurrency cases against the emulated bus, with atomics as the only state the
// threads use to signal each other. The first test authenticates, starts the stream and then
// checks register round trips while bulk reads run. The second plugs and removes devices while one
// thread pumps events and another enumerates, then compares callback totals. Both tests join their
// threads before the captured locals go out of scope.
TEST_F(UsbsimThreads, ControlRequestsWhileAnotherThreadStreams) {
  Plug("QM01", 5);
  libusb_device_handle* h = Open(5);
  Authenticate(h, 0x4321);
  ASSERT_EQ(WriteReg(h, 0x4321, 0xA200, 64), 0);
  ASSERT_EQ(WriteReg(h, 0x4321, 0xA400, 512), 0);
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  ASSERT_EQ(WriteReg(h, 0x4321, 0x0A00, 0xFFFF), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread grab([&] {
    std::vector<uint8_t> buffer(0x40000);
    while (!stop) {
      int got = 0;
      // A frame counts only at exactly 256 * 512 + 68 = 131140 bytes, well inside the 262144-byte
      // buffer; a time-out or other length just loops again.
      if (libusb_bulk_transfer(h, 0x81, buffer.data(), 0x40000, &got, 1000) == 0 &&
          got == 256 * 512 + 68)
        ++frames;
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(WriteReg(h, 0x4321, 0x8000, static_cast<uint16_t>(i)), 0);
    // Each pass writes a different value, 0 to 199, so an answer left over from an earlier pass
    // would fail here.
    ASSERT_EQ(ReadReg(h, 0x4321, 0x8000), i);
  }
  while (frames < 5) std::this_thread::yield();
  stop = true;
  grab.join();
}

TEST_F(UsbsimThreads, HotplugThreadSeesEveryArrivalAndDeparture) {
  std::atomic<int> counters[2] = {0, 0};  // arrivals, departures
  libusb_context* hotplug_ctx = nullptr;
  ASSERT_EQ(libusb_init(&hotplug_ctx), 0);
  ASSERT_EQ(libusb_hotplug_register_callback(
                hotplug_ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                0, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context*, libusb_device*, libusb_hotplug_event event, void* user) {
                  auto* counters = static_cast<std::atomic<int>*>(user);
                  ++counters[event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? 0 : 1];
                  // Returning 0 keeps the callback registered; 1 would deregister it after the
                  // first event.
                  return 0;
                },
                counters, nullptr),
            0);
  std::atomic<bool> run{true};
  std::thread watcher([&] {
    while (run) {
      // The quarter-second limit lets the loop notice a cleared run flag even when no event
      // arrives.
      timeval tv{0, 250000};
      libusb_handle_events_timeout_completed(hotplug_ctx, &tv, nullptr);
    }
  });
  // Another thread enumerates and opens devices on its own context meanwhile.
  std::thread enumerator([&] {
    for (int i = 0; i < 50; ++i) {
      libusb_context* ctx = nullptr;
      libusb_init(&ctx);
      libusb_device** list = nullptr;
      const ssize_t n = libusb_get_device_list(ctx, &list);
      for (ssize_t k = 0; k < n; ++k) {
        libusb_device_handle* h = nullptr;
        // A listed device may be unplugged before this open, so failure is tolerated.
        if (libusb_open(list[k], &h) == 0) libusb_close(h);
      }
      // The 1 drops the list's device references, which must happen before the context exits.
      libusb_free_device_list(list, 1);
      libusb_exit(ctx);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const DeviceId id = Plug("QM02", static_cast<uint8_t>(10 + i));
    RemoveDevice(id);
  }
  enumerator.join();
  // Wait (bounded) for the watcher to deliver everything.
  zecam::test::Eventually([&] { return counters[0] >= 20 && counters[1] >= 20; });
  run = false;
  watcher.join();
  libusb_exit(hotplug_ctx);
  // The wait accepts 20 or more, so this equality is what catches duplicate arrivals.
  EXPECT_EQ(counters[0], 20);
  EXPECT_EQ(counters[1], 20);
}

}  // namespace
}  // namespace zecam::usbsim::testing
