// Test fixture for the emulator's own tests: a fresh bus, a private libusb
// context and helpers that speak the cameras' vendor protocol.
#ifndef ZECAM_TESTS_USBSIM_USBSIM_FIXTURE_H
#define ZECAM_TESTS_USBSIM_USBSIM_FIXTURE_H

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera_plug.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam::usbsim::testing {

// Gives each test an emptied device bus and a libusb context of its own, plus helpers that plug a
// camera, open it and send vendor control transfers. Handles from Open are kept in handles_, which
// TearDown closes before it ends the context. The register helpers mask address and value with a
// word derived from the session, so they need the session number the device knows.
class UsbsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveAllDevices();
    ASSERT_EQ(libusb_init(&ctx_), LIBUSB_SUCCESS);
  }
  void TearDown() override {
    // An open handle belongs to the context, so the handles must go before libusb_exit.
    for (libusb_device_handle* h : handles_) libusb_close(h);
    libusb_exit(ctx_);
    RemoveAllDevices();
  }

  DeviceId Plug(const std::string& model, uint8_t address, uint16_t bcd = 256) {
    DeviceConfig config;
    config.model = model;
    config.bcd_device = bcd;
    return PlugUnpaced(3, address, config);
  }

  // Returns null if no listed device has the address or the open fails; the fixture keeps
  // ownership of the handle.
  libusb_device_handle* Open(uint8_t address) {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
      if (libusb_get_device_address(list[i]) == address) {
        EXPECT_EQ(libusb_open(list[i], &handle), 0);
      }
    }
    // The 1 also drops the list's device references; an open handle holds its own.
    libusb_free_device_list(list, 1);
    if (handle) handles_.push_back(handle);
    return handle;
  }

  void Close(libusb_device_handle* handle) {
    // Forgotten first, so that TearDown does not close the same handle again.
    handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
    libusb_close(handle);
  }

  // Returns the bytes sent, 0 for a request without data, or a negative libusb error.
  static int Out(libusb_device_handle* h, uint8_t request, uint16_t value, uint16_t index,
                 std::vector<uint8_t> data = {}, unsigned timeout = 1000) {
    return libusb_control_transfer(h, usbproto::kTypeVendorOut, request, value, index, data.data(),
                                   static_cast<uint16_t>(data.size()), timeout);
  }
  // The size of data on entry is the length asked for; a short answer does not shrink it, so check
  // the returned count.
  static int In(libusb_device_handle* h, uint8_t request, uint16_t value, uint16_t index,
                std::vector<uint8_t>* data, unsigned timeout = 1000) {
    return libusb_control_transfer(h, usbproto::kTypeVendorIn, request, value, index, data->data(),
                                   static_cast<uint16_t>(data->size()), timeout);
  }

  // The open's authentication: poll, challenge, answer.  Returns the answer.
  static std::vector<uint8_t> Authenticate(libusb_device_handle* h, uint16_t session) {
    std::vector<uint8_t> ready(2);
    EXPECT_EQ(In(h, usbproto::kReqAuthPoll, session, 0, &ready), 2);
    EXPECT_EQ(ready[0], usbproto::kAuthReadyByte);
    std::vector<uint8_t> challenge(16);
    // Fixed bytes keep the answer repeatable: 5, 42, 79 and so on, wrapping at 256, so index 7
    // gives 264 - 256 = 8.
    for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(i * 37 + 5);
    EXPECT_EQ(Out(h, usbproto::kChallengeFirst + 3, 0, 0, challenge), 16);
    std::vector<uint8_t> answer(16);
    EXPECT_EQ(In(h, usbproto::kAnswerFirst + 1, 0, 0, &answer), 16);
    return answer;
  }

  // With a scrambled word of 0x1234, address 0x0010 travels as 0x1224.
  static int WriteReg(libusb_device_handle* h, uint16_t session, uint16_t address, uint16_t value) {
    const uint16_t r = usbproto::ScrambleWord(session);
    return Out(h, usbproto::kReqWriteReg, value ^ r, address ^ r);
  }

  static int WriteSensorReg(libusb_device_handle* h, uint16_t session, uint16_t address,
                            uint16_t value) {
    const uint16_t r = usbproto::ScrambleWord(session);
    return Out(h, usbproto::kReqWriteSensorReg, value ^ r, address ^ r);
  }

  static int ReadReg(libusb_device_handle* h, uint16_t session, uint16_t address) {
    const uint16_t r = usbproto::ScrambleWord(session);
    std::vector<uint8_t> answer(2);
    // The value field carries the bare mask, which is a zero value after masking.
    const int n = In(h, usbproto::kReqReadReg, r, address ^ r, &answer);
    // The high byte comes first: 0x12, 0x34 reads as 0x1234. Any other transfer result is passed
    // on, negative for a libusb error.
    return n == 2 ? (answer[0] << 8 | answer[1]) : n;
  }

  libusb_context* ctx_ = nullptr;
  std::vector<libusb_device_handle*> handles_;
};

}  // namespace zecam::usbsim::testing

#endif  // ZECAM_TESTS_USBSIM_USBSIM_FIXTURE_H
