// One slice of libusb event handling, measured in library time.

#include "device/usb_events.h"

#include <sys/time.h>

#include <cstdint>

#include "api/clock.h"

namespace zecam {
namespace {

constexpr int64_t kEventSliceMs = 250;

}  // namespace

void HandleUsbEventSlice(libusb_context* ctx, int* completed) {
  const auto slice = clk::RealDuration(kEventSliceMs);
  timeval tv{static_cast<time_t>(slice.count() / 1000000),
             static_cast<suseconds_t>(slice.count() % 1000000)};
  libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

}  // namespace zecam
