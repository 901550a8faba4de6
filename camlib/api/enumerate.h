// Listing the attached cameras that the model table knows.
//
// Enumeration is stateless: each call opens a private libusb context, reads
// the device list, matches every device against the model table rows (in row
// order, so a device is listed once per matching row), fills the caller's
// records and releases everything again.  Only USB devices are listed.
#ifndef ZECAM_API_ENUMERATE_H
#define ZECAM_API_ENUMERATE_H

#include "api/zecam.h"

namespace zecam {

// Fills at most ZECAM_MAX records of `list` and returns their number; a
// list is written only as far as records were found.  With
// `skip_filter_wheels` rows of the filter wheel are passed over.
unsigned EnumerateDevices(VexocamDeviceV2* list, bool skip_filter_wheels);

}  // namespace zecam

#endif  // ZECAM_API_ENUMERATE_H
