// The emulated bus: the attached devices and who listens to them.
//
// One bus per process.  It is filled from the file named by USBSIM_DEVICES
// the first time anything asks for it, and changed at run time through the
// control interface.  Every libusb context subscribes as a listener: it is
// told of arrivals and departures (for its hot-plug callbacks and to end the
// transfers of a departed device) and woken whenever a device's state
// changed, so that transfers waiting for data look again.
#ifndef ZECAM_TESTS_USBSIM_BUS_H
#define ZECAM_TESTS_USBSIM_BUS_H

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "usbsim.h"

namespace zecam::usbsim {

class BusListener {
 public:
  virtual void OnArrival(const std::shared_ptr<EmuDevice>& device) = 0;
  virtual void OnDeparture(const std::shared_ptr<EmuDevice>& device) = 0;
  virtual void Wake() = 0;

 protected:
  ~BusListener() = default;
};

class Bus {
 public:
  static Bus& Get();

  std::vector<std::shared_ptr<EmuDevice>> Attached();
  std::shared_ptr<EmuDevice> Find(DeviceId id);
  // The flashes a removed device left with, or none.
  std::optional<FlashModel> DepartedFlash(DeviceId id);
  DeviceId Add(const DeviceConfig& config, std::string* error);
  bool Remove(DeviceId id);
  void RemoveAll();
  bool Load(const std::string& path, std::string* error);

  void Subscribe(BusListener* listener);
  void Unsubscribe(BusListener* listener);
  // Tells every listener that some device changed state.
  void WakeAll();

 private:
  Bus() = default;
  DeviceId AddLocked(const DeviceConfig& config, std::string* error);
  void RemoveLocked(size_t index);

  std::mutex mu_;
  std::vector<std::shared_ptr<EmuDevice>> devices_;  // guarded by mu_
  std::vector<BusListener*> listeners_;              // guarded by mu_
  std::map<DeviceId, FlashModel> departed_flash_;    // guarded by mu_
  DeviceId next_id_ = 1;                             // guarded by mu_
};

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_BUS_H
