// The process-wide bus and the control interface of usbsim.h on top of it.

#include "bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zecam::usbsim {

// Holds the emulated devices of the process in one list and routes each control call to the device
// its id names. The list, the listeners and the kept flashes share mu_, and listeners are called
// with it held, so a listener must not call back into the bus from OnArrival, OnDeparture or Wake.
// Removal also takes the device's own lock, which fixes the order as bus first, device second. The
// control functions further down find a device, let go of the bus lock, act on the device and then
// wake the listeners.
Bus& Bus::Get() {
  // The initializer runs once, even when several threads arrive together. It works on created
  // directly, because calling Get from inside would re-enter the initialization of the same
  // static.
  static Bus* const bus = [] {
    auto* created = new Bus();  // never destroyed: libusb calls may come from exit handlers
    const char* path = std::getenv("USBSIM_DEVICES");
    std::string error;
    // An unset or empty variable gives an empty bus without a message. A failed Load also leaves
    // the bus empty, but says why.
    if (path && *path && !created->Load(path, &error))
      std::fprintf(stderr, "usbsim: %s: %s; no devices\n", path, error.c_str());
    return created;
  }();
  return *bus;
}

std::vector<std::shared_ptr<EmuDevice>> Bus::Attached() {
  // The caller gets a copy of the list, whose shared pointers keep the devices alive even if they
  // are removed meanwhile.
  std::lock_guard lock(mu_);
  return devices_;
}

std::shared_ptr<EmuDevice> Bus::Find(DeviceId id) {
  std::lock_guard lock(mu_);
  for (const auto& device : devices_)
    if (device->id() == id) return device;
  // Also the answer for a removed device: ids count upward and are not handed out again.
  return nullptr;
}

std::optional<FlashModel> Bus::DepartedFlash(DeviceId id) {
  std::lock_guard lock(mu_);
  const auto found = departed_flash_.find(id);
  if (found == departed_flash_.end()) return std::nullopt;
  return found->second;
}

DeviceId Bus::AddLocked(const DeviceConfig& config, std::string* error) {
  const ModelSpec* spec = nullptr;
  // An empty model name is allowed and leaves spec null: a plain device that takes its ids from
  // the config and refuses vendor requests.
  if (!config.model.empty()) {
    spec = FindModelSpec(config.model);
    if (!spec) {
      if (error) *error = "unknown model \"" + config.model + "\"";
      return kNoDevice;
    }
  }
  // Bus and address count as a pair, so 1/5 and 2/5 can be attached together while a second 1/5 is
  // refused.
  for (const auto& device : devices_) {
    if (device->config().bus == config.bus && device->config().address == config.address) {
      if (error)
        *error = "bus " + std::to_string(config.bus) + " address " +
                 std::to_string(config.address) + " is taken";
      return kNoDevice;
    }
  }
  // The id is drawn after both checks, so a refused device uses none up.
  auto device = std::make_shared<EmuDevice>(next_id_++, config, spec);
  devices_.push_back(device);
  for (BusListener* listener : listeners_) listener->OnArrival(device);
  return device->id();
}

void Bus::RemoveLocked(size_t index) {
  // This copy keeps the device alive; erasing the list entry may drop the last other reference
  // while the lines below still need it.
  const std::shared_ptr<EmuDevice> device = devices_[index];
  devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
  device->MarkDetached();
  // The flash is copied after the device is marked detached, so Flash can still read it by id once
  // the device is gone.
  departed_flash_.emplace(device->id(), device->FlashState());
  for (BusListener* listener : listeners_) listener->OnDeparture(device);
}

DeviceId Bus::Add(const DeviceConfig& config, std::string* error) {
  std::lock_guard lock(mu_);
  return AddLocked(config, error);
}

bool Bus::Remove(DeviceId id) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i]->id() == id) {
      RemoveLocked(i);
      return true;
    }
  }
  return false;
}

// Takes devices from the back, so the last one plugged departs first and no erase has to shift the
// others.
void Bus::RemoveAll() {
  std::lock_guard lock(mu_);
  while (!devices_.empty()) RemoveLocked(devices_.size() - 1);
}

// Replaces the whole set of devices, or leaves the bus empty on failure. error must not be null
// here; LoadDevicesFile supplies a string when its caller has none. Reading and parsing finish
// before the lock is taken.
bool Bus::Load(const std::string& path, std::string* error) {
  std::vector<DeviceConfig> configs;
  std::ifstream file(path);
  bool ok = false;
  if (!file) {
    *error = "cannot read the file";
  } else {
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ok = ParseDevicesJson(text, &configs, error);
  }
  std::lock_guard lock(mu_);
  while (!devices_.empty()) RemoveLocked(devices_.size() - 1);
  // Checked after the old devices were removed, so an unreadable file also empties the bus.
  if (!ok) return false;
  for (const DeviceConfig& config : configs) {
    // One refused entry undoes the load. If the second of three devices repeats the address of the
    // first, listeners see the first arrive and depart again, and the third is not tried.
    if (AddLocked(config, error) == kNoDevice) {
      while (!devices_.empty()) RemoveLocked(devices_.size() - 1);
      return false;
    }
  }
  return true;
}

// The bus keeps a plain pointer and does not own it, so a listener has to unsubscribe before it is
// destroyed. It is not told of devices already attached.
void Bus::Subscribe(BusListener* listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(listener);
}

void Bus::Unsubscribe(BusListener* listener) {
  std::lock_guard lock(mu_);
  // Listeners are called under the same lock, so once this returns no call to the removed one is
  // still running on another thread.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Bus::WakeAll() {
  std::lock_guard lock(mu_);
  for (BusListener* listener : listeners_) listener->Wake();
}

// --- Control interface ------------------------------------------------------

namespace {

// Runs `action` on an attached device and wakes waiting transfers after it.
template <typename Result, typename Action>
Result WithDevice(DeviceId id, Result fallback, Action action) {
  // The shared pointer keeps the device valid if another thread removes it during the action.
  const std::shared_ptr<EmuDevice> device = Bus::Get().Find(id);
  if (!device) return fallback;
  Result result = action(*device);
  // Runs after reads too. The device's methods have released its lock by now, so a woken listener
  // can query the device.
  Bus::Get().WakeAll();
  return result;
}

template <typename Action>
void WithDevice(DeviceId id, Action action) {
  // Result cannot be void, so a dummy 0 serves as both fallback and result.
  WithDevice(id, 0, [&](EmuDevice& device) {
    action(device);
    return 0;
  });
}

}  // namespace

DeviceId AddDevice(const DeviceConfig& config, std::string* error) {
  return Bus::Get().Add(config, error);
}
bool RemoveDevice(DeviceId id) { return Bus::Get().Remove(id); }
void RemoveAllDevices() { Bus::Get().RemoveAll(); }

std::vector<DeviceId> AttachedDevices() {
  std::vector<DeviceId> ids;
  for (const auto& device : Bus::Get().Attached()) ids.push_back(device->id());
  return ids;
}

bool LoadDevicesFile(const std::string& path, std::string* error) {
  // Load writes its message without a null check, so a caller who passes no string gets this
  // throwaway one.
  std::string scratch;
  return Bus::Get().Load(path, error ? error : &scratch);
}

void InjectFault(DeviceId id, const Fault& fault) {
  WithDevice(id, [&](EmuDevice& d) { d.InjectFault(fault, Clock::now()); });
}
void ClearFaults(DeviceId id) {
  WithDevice(id, [](EmuDevice& d) { d.ClearFaults(); });
}
std::vector<JournalEntry> Journal(DeviceId id) {
  return WithDevice(id, std::vector<JournalEntry>{}, [](EmuDevice& d) { return d.Journal(); });
}
void ClearJournal(DeviceId id) {
  WithDevice(id, [](EmuDevice& d) { d.ClearJournal(); });
}
uint16_t FpgaRegister(DeviceId id, uint16_t address) {
  return WithDevice(id, uint16_t{0}, [&](EmuDevice& d) { return d.FpgaRegister(address); });
}
uint16_t SensorRegister(DeviceId id, uint16_t address) {
  return WithDevice(id, uint16_t{0}, [&](EmuDevice& d) { return d.SensorRegister(address); });
}
void SetFpgaRegister(DeviceId id, uint16_t address, uint16_t value) {
  WithDevice(id, [&](EmuDevice& d) { d.SetFpgaRegister(address, value); });
}
uint16_t SessionWord(DeviceId id) {
  return WithDevice(id, uint16_t{0}, [](EmuDevice& d) { return d.SessionWord(); });
}
bool Authenticated(DeviceId id) {
  return WithDevice(id, false, [](EmuDevice& d) { return d.Authenticated(); });
}
std::vector<uint8_t> Eeprom(DeviceId id) {
  return WithDevice(id, std::vector<uint8_t>{}, [](EmuDevice& d) { return d.Eeprom(); });
}
uint64_t FramesSent(DeviceId id) {
  return WithDevice(id, uint64_t{0}, [](EmuDevice& d) { return d.FramesSent(); });
}
void HoldFrames(DeviceId id, bool hold) {
  WithDevice(id, [&](EmuDevice& d) { d.HoldFrames(hold); });
}
void SetTemperature(DeviceId id, int16_t tenths, double board_celsius) {
  WithDevice(id, [&](EmuDevice& d) { d.SetTemperature(tenths, board_celsius); });
}
std::vector<uint8_t> Flash(DeviceId id, int which, uint32_t offset, uint32_t length) {
  // A removed device is no longer found by WithDevice, so its kept flash is tried first. An id
  // that was never given out falls through to the empty fallback.
  if (const std::optional<FlashModel> departed = Bus::Get().DepartedFlash(id))
    return departed->Read(which, offset, length);
  return WithDevice(id, std::vector<uint8_t>{},
                    [&](EmuDevice& d) { return d.Flash(which, offset, length); });
}
std::vector<uint8_t> SpiCommands(DeviceId id) {
  return WithDevice(id, std::vector<uint8_t>{}, [](EmuDevice& d) { return d.SpiCommands(); });
}
std::vector<uint8_t> SpiProgrammedImage(DeviceId id) {
  return WithDevice(id, std::vector<uint8_t>{},
                    [](EmuDevice& d) { return d.SpiProgrammedImage(); });
}
void QueuePipeData(DeviceId id, const std::vector<uint8_t>& bytes) {
  WithDevice(id, [&](EmuDevice& d) { d.QueuePipeData(bytes); });
}
LedState Led(DeviceId id) {
  return WithDevice(id, LedState{}, [](EmuDevice& d) { return d.Led(); });
}

std::string FormatJournal(const std::vector<JournalEntry>& entries) {
  std::string out;
  // The longest line, a setup entry with a ten-digit length, takes 33 characters and the
  // terminator.
  char line[64];
  for (const JournalEntry& e : entries) {
    switch (e.kind) {
      case JournalKind::kSetup:
        std::snprintf(line, sizeof line, "setup %02x %02x %04x %04x %u\n", e.request_type,
                      e.request, e.value, e.index, e.length);
        break;
      case JournalKind::kFpgaWrite:
      case JournalKind::kSensorWrite:
        std::snprintf(line, sizeof line, "%s %04x=%04x r%u\n",
                      e.kind == JournalKind::kFpgaWrite ? "fpga" : "sensor", e.index, e.value,
                      e.request);
        break;
      case JournalKind::kPause:
        std::snprintf(line, sizeof line, "pause %u\n", e.value);
        break;
      // For a stray triple the length field carries the target word, and index and value the
      // register and its value.
      case JournalKind::kStrayTriple:
        std::snprintf(line, sizeof line, "stray %04x:%04x=%04x r%u\n", e.length, e.index, e.value,
                      e.request);
        break;
    }
    out += line;
  }
  return out;
}

}  // namespace zecam::usbsim
