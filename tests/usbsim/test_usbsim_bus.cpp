// The emulated bus: the scripted topology, foreign devices, hot plug and the
// devices file.  Runs with USBSIM_DEVICES naming two-cameras.json.

#include <gtest/gtest.h>
#include <libusb.h>

#include <fstream>
#include <string>
#include <vector>

#include "usbsim.h"
#include "usbsim_fixture.h"

namespace zecam::usbsim::testing {
namespace {

// Scripts devices onto the emulator's bus through its own calls, then checks through plain libusb
// calls what a host program would see. ListDevices turns the bus into a vector of Listed rows that
// tests compare by position, and RecordHotplug fills a HotplugLog that the hotplug tests read
// back. The bus is state shared by the whole program: the first test depends on what was loaded at
// start, while the later ones set up their own devices. The devices file tests feed JSON to the
// parser or the loader, and check both the result and the reason given for a refusal.
struct Listed {
  uint8_t bus, address;
  uint16_t vid, pid;
};

// The rows are copies, so they stay valid after the list is freed. If libusb reports an error, n
// is negative, the loop does not run and the result is empty, so callers check the size before
// they index.
std::vector<Listed> ListDevices(libusb_context* ctx) {
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  std::vector<Listed> out;
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor desc{};
    EXPECT_EQ(libusb_get_device_descriptor(list[i], &desc), 0);
    out.push_back({libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]),
                   desc.idVendor, desc.idProduct});
  }
  // The 1 also drops the reference the list holds on each device; with 0 those references would
  // leak.
  libusb_free_device_list(list, 1);
  return out;
}

// Before any fixture empties the bus: the devices file of this program.
TEST(UsbsimBusFile, TheDevicesFileMakesTheBus) {
  libusb_context* ctx = nullptr;
  ASSERT_EQ(libusb_init(&ctx), 0);
  const std::vector<Listed> listed = ListDevices(ctx);
  // An ASSERT, because the lines below index the vector and must not run on a shorter one.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].bus, 2);
  EXPECT_EQ(listed[0].address, 5);
  EXPECT_EQ(listed[0].vid, 0x0547);
  EXPECT_EQ(listed[0].pid, 0x12E4);
  EXPECT_EQ(listed[1].address, 6);
  EXPECT_EQ(listed[1].pid, 0x13DA);
  libusb_exit(ctx);
}

// The library under test resolves libusb to the emulator, not to the system's.
TEST(UsbsimBusFile, TheLibrarySeesTheEmulator) {
  EXPECT_STREQ(libusb_get_version()->describe, "usbsim");
}

using UsbsimBus = UsbsimTest;

// Covers a camera on its USB 2 identity, a device with another vendor id and the filter wheel. The
// expected rows follow the order of adding, not the address: address 9 on bus 1 is listed before
// address 2. The first product id is QM20's 0x1426 plus 1, giving 0x1427.
TEST_F(UsbsimBus, ListsAScriptedTopologyWithForeignDevices) {
  DeviceConfig usb2;
  usb2.model = "QM20";
  usb2.bus = 1;
  usb2.address = 9;
  usb2.usb2 = true;
  ASSERT_NE(AddDevice(usb2), kNoDevice);
  DeviceConfig foreign;
  foreign.vid = 0x1234;
  foreign.pid = 1;
  foreign.bus = 1;
  foreign.address = 2;
  ASSERT_NE(AddDevice(foreign), kNoDevice);
  ASSERT_NE(Plug("FILTERWHEEL", 4), kNoDevice);

  const std::vector<Listed> listed = ListDevices(ctx_);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].pid, 0x1427);  // the "(USB2.0)" identity
  EXPECT_EQ(listed[1].vid, 0x1234);
  EXPECT_EQ(listed[2].pid, 0xBF10);

  // Adding the same configuration again, with its bus and address unchanged, has to fail with a
  // reason and not create a second device.
  std::string error;
  EXPECT_EQ(AddDevice(foreign, &error), kNoDevice);
  EXPECT_NE(error.find("taken"), std::string::npos);
}

TEST_F(UsbsimBus, StringDescriptorsNameTheCamera) {
  Plug("QM01", 7);
  libusb_device_handle* h = Open(7);
  ASSERT_NE(h, nullptr);
  unsigned char text[64];
  // The returned length leaves out the terminating NUL, hence 4 for "QM01"; the string comparison
  // below relies on that NUL being written.
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 2, text, sizeof text), 4);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "QM01");
  EXPECT_GT(libusb_get_string_descriptor_ascii(h, 3, text, sizeof text), 0);
  libusb_config_descriptor* config = nullptr;
  ASSERT_EQ(libusb_get_config_descriptor(libusb_get_device(h), 0, &config), 0);
  ASSERT_EQ(config->interface->altsetting->bNumEndpoints, 3);
  // Bit 7 of an endpoint address marks the IN direction, so 0x81 is endpoint 1 towards the host.
  EXPECT_EQ(config->interface->altsetting->endpoint[0].bEndpointAddress, 0x81);
  libusb_free_config_descriptor(config);
}

// The two vectors grow together: events[i] and pids[i] describe the same callback call.
struct HotplugLog {
  std::vector<libusb_hotplug_event> events;
  std::vector<uint16_t> pids;
};

// Runs for departures too, so it only reads the device descriptor, which needs no open handle.
// Returning 0 keeps the callback registered; any other value would make libusb deregister it after
// the first event.
int LIBUSB_CALL RecordHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                              void* user) {
  auto* log = static_cast<HotplugLog*>(user);
  libusb_device_descriptor desc{};
  libusb_get_device_descriptor(dev, &desc);
  log->events.push_back(event);
  log->pids.push_back(desc.idProduct);
  return 0;
}

TEST_F(UsbsimBus, ArrivalAndDepartureReachTheCallbackInsideEventHandling) {
  HotplugLog log;
  libusb_hotplug_callback_handle handle = -1;
  // The flags argument is 0, so devices attached before this call would not be reported; only
  // later changes are.
  ASSERT_EQ(libusb_hotplug_register_callback(
                ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                RecordHotplug, &log, &handle),
            0);
  const DeviceId id = Plug("QM09", 3);
  EXPECT_TRUE(log.events.empty());  // nothing outside event handling
  // The timeout is 100000 microseconds, or 100 ms, and one call has to deliver the pending event.
  timeval tv{0, 100000};
  ASSERT_EQ(libusb_handle_events_timeout_completed(ctx_, &tv, nullptr), 0);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0], LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  EXPECT_EQ(log.pids[0], 0x13DA);

  ASSERT_TRUE(RemoveDevice(id));
  ASSERT_EQ(libusb_handle_events_timeout_completed(ctx_, &tv, nullptr), 0);
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[1], LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);

  // From here the same plug that was reported before must leave the log at two entries, even
  // though events are still being handled.
  libusb_hotplug_deregister_callback(ctx_, handle);
  Plug("QM09", 3);
  ASSERT_EQ(libusb_handle_events_timeout_completed(ctx_, &tv, nullptr), 0);
  EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(UsbsimBus, EnumerateFlagReportsAttachedDevicesAtRegistration) {
  Plug("QM01", 3);
  Plug("QM02", 4);
  HotplugLog log;
  // With the enumerate flag libusb calls back from within the registration itself, so the log is
  // checked without handling events first. The vendor and product filter lets QM02 (0x11E6)
  // through and holds back QM01 (0x12E4). The handle output is optional, hence the null.
  ASSERT_EQ(libusb_hotplug_register_callback(
                ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE, 0x0547, 0x11E6,
                LIBUSB_HOTPLUG_MATCH_ANY, RecordHotplug, &log, nullptr),
            0);
  ASSERT_EQ(log.pids, std::vector<uint16_t>{0x11E6});
}

// The handle is opened before the removal, so the test shows that a transfer, a claim and a fresh
// open all report the loss, not just new lookups.
TEST_F(UsbsimBus, ARemovedDeviceAnswersNoDevice) {
  const DeviceId id = Plug("QM01", 3);
  libusb_device_handle* h = Open(3);
  ASSERT_NE(h, nullptr);
  RemoveDevice(id);
  std::vector<uint8_t> answer(2);
  EXPECT_EQ(In(h, usbproto::kReqAuthPoll, 0, 0, &answer), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(libusb_claim_interface(h, 0), LIBUSB_ERROR_NO_DEVICE);
  // This pointer is borrowed from the handle and adds no reference, so it is good only while the
  // handle stays open.
  libusb_device* dev = libusb_get_device(h);
  libusb_device_handle* again = nullptr;
  EXPECT_EQ(libusb_open(dev, &again), LIBUSB_ERROR_NO_DEVICE);
}

TEST(UsbsimDevicesFile, BadFilesAreRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Each reason is a fragment the error must contain, usually the offending key. The scene keys
  // depend on each other: "step" is refused without a scene or with "focus", and "planes" is
  // refused with "slide". A step of 0 is refused although it is even, and 3 because it is odd.
  const Case cases[] = {
      {"", "expected '['"},
      {"{}", "expected '['"},
      {"[{\"model\": \"QM01\", \"bus\": 1}]", "\"address\""},
      {"[{\"model\": \"QM99\", \"bus\": 1, \"address\": 2}]", "\"model\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 300}]", "\"address\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"colour\": 1}]", "unknown key"},
      {"[{\"vid\": 1, \"bus\": 1, \"address\": 2}]", "\"model\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"fps\": -1}]", "\"fps\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"light\": -0.5}]", "\"light\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"light\": \"dim\"}]", "\"light\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"usb2\": 1}]", "\"usb2\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"eeprom\": \"/nonexistent\"}]",
       "EEPROM"},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2}] x", "after the array"},
      {"[{\"model\": \"QM01\", \"model\": \"QM02\", \"bus\": 1, \"address\": 2}]", "duplicate"},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"tilt\"}]", "\"scene\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": 1}]", "\"scene\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"slide\", \"step\": 3}]",
       "\"step\" must be even"},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"slide\", \"step\": 0}]",
       "\"step\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"slide\", \"step\": 2.5}]",
       "\"step\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"step\": 8}]", "\"step\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"focus\", \"step\": 8}]",
       "\"step\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"focus\", \"planes\": 1}]",
       "\"planes\""},
      {"[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"slide\", \"planes\": 4}]",
       "\"planes\""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left by an earlier one cannot satisfy the check.
    std::vector<DeviceConfig> configs;
    std::string error;
    EXPECT_FALSE(ParseDevicesJson(c.text, &configs, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(UsbsimDevicesFile, EveryKeyIsRead) {
  const std::string path = ::testing::TempDir() + "usbsim_eeprom.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the parser opens the path.
  std::ofstream(path, std::ios::binary) << "$NAMEV1$scope";
  std::vector<DeviceConfig> configs;
  std::string error;
  ASSERT_TRUE(ParseDevicesJson(
      "[{\"model\": \"QM14\", \"bus\": 2, \"address\": 5, \"usb2\": true, \"bcdDevice\": 255, "
      "\"fpga\": 512, \"serial\": \"A1\", \"eeprom\": \"" +
          path +
          "\", \"fps\": 2.5, \"light\": 0.02, \"scene\": \"slide\", \"step\": 12},"
          " {\"vid\": 4660, \"pid\": 1, \"bus\": 1, \"address\": 2},"
          " {\"model\": \"QM01\", \"bus\": 1, \"address\": 3, \"scene\": \"focus\", \"planes\": 5}]",
      &configs, &error))
      << error;
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_TRUE(configs[0].usb2);
  EXPECT_EQ(configs[0].bcd_device, 255);
  EXPECT_EQ(configs[0].fpga, 512);
  EXPECT_EQ(configs[0].serial, "A1");
  // The field holds the file's contents, not its path: "$NAMEV1$" is 8 bytes and "scope" 5,
  // together 13.
  EXPECT_EQ(configs[0].eeprom.size(), 13u);
  EXPECT_EQ(configs[0].fps, 2.5);
  EXPECT_EQ(configs[0].light, 0.02);
  // Keys left out must stay distinguishable from keys set to a value: light and step are unset,
  // model and scene empty.
  EXPECT_FALSE(configs[1].light.has_value());
  EXPECT_TRUE(configs[1].model.empty());
  EXPECT_EQ(configs[1].vid, 4660);
  EXPECT_EQ(configs[0].scene, "slide");
  EXPECT_EQ(configs[0].step, 12u);
  EXPECT_TRUE(configs[1].scene.empty());
  EXPECT_FALSE(configs[1].step.has_value());
  EXPECT_EQ(configs[2].scene, "focus");
  EXPECT_EQ(configs[2].planes, 5u);
}

// The device added first gives the last check its meaning: a refused file must also clear what was
// attached before, not leave the old bus in place. The JSON is well formed and fails only on its
// 100 planes.
TEST(UsbsimDevicesFile, ABadSceneEmptiesTheBus) {
  RemoveAllDevices();
  DeviceConfig config;
  config.model = "QM01";
  AddDevice(config);
  const std::string path = ::testing::TempDir() + "usbsim_bad_scene.json";
  std::ofstream(path) << "[{\"model\": \"QM01\", \"bus\": 1, \"address\": 2, \"scene\": \"focus\","
                         " \"planes\": 100}]";
  std::string error;
  EXPECT_FALSE(LoadDevicesFile(path, &error));
  EXPECT_NE(error.find("\"planes\""), std::string::npos) << error;
  EXPECT_TRUE(AttachedDevices().empty());
}

// The same outcome when the file cannot be opened at all, so both kinds of failure leave no
// devices behind. Only the presence of a reason is checked here, not its wording.
TEST(UsbsimDevicesFile, AMissingFileEmptiesTheBus) {
  RemoveAllDevices();
  DeviceConfig config;
  config.model = "QM01";
  AddDevice(config);
  std::string error;
  EXPECT_FALSE(LoadDevicesFile("/nonexistent/devices.json", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(AttachedDevices().empty());
}

}  // namespace
}  // namespace zecam::usbsim::testing
