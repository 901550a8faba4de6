// Register writes collected for one request.
//
// The V4 FPGA takes groups of writes as triples {target, register, value}
// in one bulk request (request 34): target 0x02BA is an FPGA register with
// a 16-bit value, 0x0134 a sensor register with an 8-bit value, and the
// triple {0xFFFF, 0xFFFF, n} pauses n milliseconds.  The plain FPGA takes
// {register, value} pairs, in one bulk request (218) or one request per
// pair (`WriteRegTable`, where {0xFFFF, n} pauses).  `RegisterWords` builds
// either form, so a sequence is written once for both maps.  The cameras of
// the 4128 x 2808 sensor address their sensor as target 0x0120.
#ifndef ZECAM_DEVICE_REGISTER_WORDS_H
#define ZECAM_DEVICE_REGISTER_WORDS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/usb.h"
#include "device/usb_protocol.h"

namespace zecam {

constexpr uint16_t kHwBulkFpgaTarget = 0x02BA;
constexpr uint16_t kHwBulkSensorTarget = 0x0134;
constexpr uint16_t kHwBulkSensorTarget4128 = 0x0120;

class RegisterWords {
 public:
  enum class Form { kTriples, kPairs };
  explicit RegisterWords(Form form, uint16_t sensor_target = kHwBulkSensorTarget)
      : form_(form), sensor_target_(sensor_target) {}
  static RegisterWords Triples(uint16_t sensor_target = kHwBulkSensorTarget) {
    return RegisterWords(Form::kTriples, sensor_target);
  }
  static RegisterWords Pairs() { return RegisterWords(Form::kPairs); }

  // An FPGA register (on the plain map also the sensor relays 0x1000...).
  RegisterWords& Fpga(uint16_t address, uint16_t value) {
    if (form_ == Form::kTriples) words_.push_back(kHwBulkFpgaTarget);
    words_.insert(words_.end(), {address, value});
    return *this;
  }
  // Sensor register `reg` (8-bit value) through the relay register 0x1000.
  RegisterWords& Relay(uint8_t reg, uint8_t value) {
    return Fpga(0x1000, static_cast<uint16_t>(reg << 8 | value));
  }
  // A sensor register of its own address space (triples only).
  RegisterWords& Sensor(uint16_t address, uint8_t value) {
    words_.insert(words_.end(), {sensor_target_, address, value});
    return *this;
  }
  RegisterWords& Pause(uint16_t ms) {
    if (form_ == Form::kTriples) words_.push_back(usbproto::kPauseAddress);
    words_.insert(words_.end(), {usbproto::kPauseAddress, ms});
    return *this;
  }

  // One bulk request: triples with request 34, pairs with request 218.
  HRESULT SendBulk(CUsb& usb) const {
    const auto bytes = static_cast<uint32_t>(words_.size() * sizeof(uint16_t));
    return form_ == Form::kTriples ? usb.bWriteHwBulk(bytes, words_.data())
                                   : usb.bWriteRegBulk(bytes, words_.data());
  }
  // Triples as one bulk request; pairs one request each, pauses kept.
  HRESULT Send(CUsb& usb) const {
    return form_ == Form::kTriples ? SendBulk(usb)
                                   : usb.WriteRegTable(words_.data(), words_.size());
  }

  size_t Count() const { return words_.size() / (form_ == Form::kTriples ? 3 : 2); }
  const std::vector<uint16_t>& Words() const { return words_; }

 private:
  Form form_;
  uint16_t sensor_target_;
  std::vector<uint16_t> words_;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_REGISTER_WORDS_H
