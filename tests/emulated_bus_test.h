// The fixture of stream tests against the emulated USB bus.
//
// Library time runs at real speed: a control request times out after a
// second of library time, and real time keeps that clear of a loaded
// machine's delays.  The bus is emptied before each test and after it; a
// test closes its cameras in its own TearDown before calling this one's.
#ifndef ZECAM_TESTS_EMULATED_BUS_TEST_H
#define ZECAM_TESTS_EMULATED_BUS_TEST_H

#include "api/clock.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {

class EmulatedBusTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    clk::SetSpeedupForTesting(1);
    usbsim::RemoveAllDevices();
  }
  void TearDown() override {
    usbsim::RemoveAllDevices();
    StreamTest::TearDown();
  }
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_EMULATED_BUS_TEST_H
