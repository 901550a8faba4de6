// Enumeration against the emulated bus: which devices are listed by which
// export, the device ids, the 128-record limit, the USB 2 identity, the
// older records of Zecam_Enum and the stored names of Zecam_EnumWithName.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/model_table.h"
#include "api/zecam.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;

// The device ids spell these product ids in decimal as their last number: 0x12E4 is 4836, 0x13DA
// is 5082 and 0xBF10 is 48912.
constexpr uint16_t kQM01 = 0x12E4;
constexpr uint16_t kQM09 = 0x13DA;
constexpr uint16_t kFilterWheel = 0xBF10;

sim::DeviceConfig Device(const char* model, uint8_t bus, uint8_t address) {
  sim::DeviceConfig config;
  config.model = model;
  config.bus = bus;
  config.address = address;
  return config;
}

// The EEPROM of a camera whose name block holds `name`.
std::vector<uint8_t> NameBlock(const std::string& name) {
  // The zero fill also ends the name: a 63-character name takes bytes 8 to 70 and byte 71 stays 0.
  // A name must fit in the 184 bytes after the tag.
  std::vector<uint8_t> block(192, 0);
  memcpy(block.data(), "$NAMEV1$", 8);
  memcpy(block.data() + 8, name.data(), name.size());
  return block;
}

// The result of the lookup is dereferenced unchecked, so `pid` has to be in the model table.
const VexocamModelV2* ModelOf(uint16_t pid) { return &FindModelRow(kVendorId, pid)->pub; }

using Listing = std::set<std::pair<std::string, std::string>>;  // (id, display name)

// Being a set, the result does not depend on the order of enumeration. Records with the same id
// and name fall together, so a size below `count` reveals a repeat.
Listing ListingOf(const VexocamDeviceV2* list, unsigned count) {
  Listing out;
  for (unsigned i = 0; i < count; ++i) out.emplace(list[i].id, list[i].displayname);
  return out;
}

class Enumerate : public testing::Test {
 protected:
  // The emulated bus is shared by all tests of the process, so it is emptied before and after each
  // one.
  void SetUp() override { sim::RemoveAllDevices(); }
  void TearDown() override { sim::RemoveAllDevices(); }

  // Two cameras, the filter wheel and a device of another maker.
  void PlugMixedBus() {
    ASSERT_NE(sim::AddDevice(Device("QM01", 2, 5)), sim::kNoDevice);
    ASSERT_NE(sim::AddDevice(Device("QM09", 2, 6)), sim::kNoDevice);
    ASSERT_NE(sim::AddDevice(Device("FILTERWHEEL", 2, 7)), sim::kNoDevice);
    // With no model name, this device is described by its ids alone. It is the fourth on the bus,
    // yet the listings expect three records at most.
    sim::DeviceConfig foreign = Device("", 1, 2);
    foreign.vid = 0x1234;
    foreign.pid = 0x0001;
    ASSERT_NE(sim::AddDevice(foreign), sim::kNoDevice);
  }

  // One record more than the limit, so that a write past record 128 lands in memory the test can
  // inspect.
  VexocamDeviceV2 list_[ZECAM_MAX + 1] = {};
};

TEST_F(Enumerate, ListsTheModelTableDevicesOnly) {
  PlugMixedBus();
  const Listing all = {{"vx-2-5-1351-4836", "QH01"},
                       {"vx-2-6-1351-5082", "QH05"},
                       {"vx-2-7-1351-48912", "FILTERWHEEL"}};
  const Listing cameras = {{"vx-2-5-1351-4836", "QH01"}, {"vx-2-6-1351-5082", "QH05"}};

  ASSERT_EQ(Zecam_EnumV2(list_), 3u);
  EXPECT_EQ(ListingOf(list_, 3), all);
  // The order of the records is not assumed: each expected model is chosen by the record's id.
  // Comparing pointers requires the table's own entry, not an equal copy.
  for (unsigned i = 0; i < 3; ++i) {
    const std::string id = list_[i].id;
    const uint16_t pid = id == "vx-2-5-1351-4836"   ? kQM01
                         : id == "vx-2-6-1351-5082" ? kQM09
                                                    : kFilterWheel;
    EXPECT_EQ(list_[i].model, ModelOf(pid)) << id;
  }
  ASSERT_EQ(DllEnumV2(list_), 3u);
  EXPECT_EQ(ListingOf(list_, 3), all);
  // The list is reused, so a third record may remain from the calls above. Only the first two are
  // compared.
  ASSERT_EQ(DllEnumCamera(list_), 2u);
  EXPECT_EQ(ListingOf(list_, 2), cameras);
  ASSERT_EQ(Zecam_EnumWithName(list_), 2u);
  EXPECT_EQ(ListingOf(list_, 2), cameras);
}

TEST_F(Enumerate, OlderRecordsCarryTheSameIdsAndTheOlderModels) {
  PlugMixedBus();
  ASSERT_EQ(Zecam_EnumV2(list_), 3u);
  VexocamDevice older[ZECAM_MAX] = {};
  ASSERT_EQ(Zecam_Enum(older), 3u);
  // Records are compared index by index, so both exports must list the bus in the same order.
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_STREQ(older[i].id, list_[i].id);
    EXPECT_STREQ(older[i].displayname, list_[i].displayname);
    EXPECT_EQ(older[i].model, &ModelRowOf(list_[i].model)->old);
  }
}

TEST_F(Enumerate, EmptyBusLeavesTheListAlone) {
  // A pattern other than zero also reveals a write that merely clears the record.
  memset(list_, 0xA5, sizeof list_);
  EXPECT_EQ(Zecam_EnumV2(list_), 0u);
  VexocamDevice older[2];
  memset(older, 0xA5, sizeof older);
  EXPECT_EQ(Zecam_Enum(older), 0u);
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(list_);
       p != reinterpret_cast<const uint8_t*>(list_ + 1); ++p)
    ASSERT_EQ(*p, 0xA5);
  EXPECT_EQ(older[0].displayname[0], static_cast<char>(0xA5));
}

TEST_F(Enumerate, NoListGetsNoRecordsEvenWithCamerasAttached) {
  PlugMixedBus();
  EXPECT_EQ(Zecam_EnumV2(nullptr), 0u);
  EXPECT_EQ(DllEnumV2(nullptr), 0u);
  EXPECT_EQ(DllEnumCamera(nullptr), 0u);
  EXPECT_EQ(Zecam_EnumWithName(nullptr), 0u);
  EXPECT_EQ(Zecam_Enum(nullptr), 0u);
  // The devices are still there, so the zeros above come from the missing list and not from an
  // empty bus.
  EXPECT_EQ(Zecam_EnumV2(list_), 3u) << "the bus is still listed for a caller with a list";
}

TEST_F(Enumerate, AtMost128RecordsAreWritten) {
  // Bus and address together are unique: n = 99 gives bus 1, address 100, and n = 100 gives bus 2,
  // address 1. That makes 130 distinct ids, two above the limit.
  for (unsigned n = 0; n < 130; ++n)
    ASSERT_NE(sim::AddDevice(Device("QM01", static_cast<uint8_t>(1 + n / 100),
                                    static_cast<uint8_t>(1 + n % 100))),
              sim::kNoDevice);
  memset(&list_[ZECAM_MAX], 0xA5, sizeof list_[ZECAM_MAX]);
  EXPECT_EQ(Zecam_EnumV2(list_), 128u);
  const auto* after = reinterpret_cast<const uint8_t*>(&list_[ZECAM_MAX]);
  for (size_t i = 0; i < sizeof list_[ZECAM_MAX]; ++i) ASSERT_EQ(after[i], 0xA5) << i;
  EXPECT_EQ(ListingOf(list_, 128).size(), 128u);
}

TEST_F(Enumerate, UsbTwoIdentityListsTheUsbTwoRow) {
  sim::DeviceConfig config = Device("QM01", 3, 4);
  config.usb2 = true;
  ASSERT_NE(sim::AddDevice(config), sim::kNoDevice);
  ASSERT_EQ(Zecam_EnumV2(list_), 1u);
  EXPECT_STREQ(list_[0].displayname, "QH01(USB2.0)");
  EXPECT_STREQ(list_[0].id, "vx-3-4-1351-4837");
  // The USB 2 row is found under the next product id, 4836 + 1 = 4837, as in the id string.
  EXPECT_EQ(list_[0].model, ModelOf(kQM01 + 1));
}

TEST_F(Enumerate, StoredNamesReplaceTheTableNamesWhereThereAreAny) {
  const std::string longest(63, 'n');
  struct Camera {
    uint8_t address;
    std::vector<uint8_t> eeprom;
    bool unreadable;
    const char* shown;
  };
  // The camera at address 5 holds a valid name, so showing the table name there proves that the
  // failed read decided it.
  const Camera cameras[] = {
      {1, NameBlock("bench left"), false, "bench left"},
      {2, NameBlock(longest), false, longest.c_str()},
      {3, {}, false, "QH01"},                // never named: erased EEPROM
      {4, NameBlock(""), false, "QH01"},     // named empty
      {5, NameBlock("lost"), true, "QH01"},  // the name block cannot be read
  };
  Listing expected;
  for (const Camera& c : cameras) {
    sim::DeviceConfig config = Device("QM01", 6, c.address);
    config.eeprom = c.eeprom;
    const sim::DeviceId id = sim::AddDevice(config);
    ASSERT_NE(id, sim::kNoDevice);
    // The fault needs the id returned by AddDevice, so it can only be set once the camera is
    // plugged in.
    if (c.unreadable) sim::InjectFault(id, {sim::FaultKind::kStall, usbproto::kReqEepromRead});
    expected.emplace("vx-6-" + std::to_string(c.address) + "-1351-4836", c.shown);
  }
  // A sixth device that must not be counted: this export lists cameras only.
  ASSERT_NE(sim::AddDevice(Device("FILTERWHEEL", 6, 9)), sim::kNoDevice);
  ASSERT_EQ(Zecam_EnumWithName(list_), 5u);
  EXPECT_EQ(ListingOf(list_, 5), expected);
}

}  // namespace
}  // namespace zecam
