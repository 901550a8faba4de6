// Listing the attached cameras that the model table knows, and the
// enumeration exports.

#include "api/enumerate.h"

#include <libusb.h>

#include <cstdio>
#include <cstring>

#include "api/camera_name.h"
#include "api/log.h"
#include "api/model_table.h"

namespace zecam {

namespace {

void FillRecord(VexocamDeviceV2* record, const ModelDesc& row, libusb_device* device,
                const libusb_device_descriptor& desc) {
  snprintf(record->displayname, sizeof record->displayname, "%s", row.pub.name);
  // The id joins bus, device address, vendor and product in decimal: bus 3, address 7, vendor
  // 0x1234, product 0x5678 gives "vx-3-7-4660-22136". The address is assigned on attachment, so
  // replugging a camera can change its id.
  snprintf(record->id, sizeof record->id, "vx-%hhu-%hhu-%hu-%hu", libusb_get_bus_number(device),
           libusb_get_device_address(device), desc.idVendor, desc.idProduct);
  // The record points into the table row and holds no copy of the model.
  record->model = &row.pub;
}

}  // namespace

unsigned EnumerateDevices(VexocamDeviceV2* list, bool skip_filter_wheels) {
  // Without a list there is nowhere to put a record: nothing is listed.
  if (list == nullptr) return 0;
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) < 0) {
    ZLOG_ERROR("%s: libusb_init failed", "EnumV2");
    return 0;
  }
  // Without a timer of its own the context could not time out transfers.
  if (libusb_pollfds_handle_timeouts(ctx) == 0) {
    libusb_exit(ctx);
    return 0;
  }
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &devices);
  ZLOG_DEBUG("%s: libusb_get_device_list = %d", "EnumV2", static_cast<int>(count));
  unsigned found = 0;
  // A failed listing returns a negative count, so the signed index skips the loop and the call
  // reports 0 cameras.
  for (ssize_t d = 0; d < count && found < ZECAM_MAX; ++d) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(devices[d], &desc) < 0) continue;
    // There is no break after a match, so one device can add several records. That is why the room
    // in the list is tested here as well as in the outer loop.
    for (size_t r = 0; r < ModelRowCount() && found < ZECAM_MAX; ++r) {
      const ModelDesc& row = ModelRow(r);
      if (!ModelMatchesDevice(desc.idVendor, desc.idProduct, row)) continue;
      if (skip_filter_wheels && (row.pub.flag & kModelFilterWheel)) continue;
      FillRecord(&list[found++], row, devices[d], desc);
    }
  }
  // The 1 also drops the reference held on each device; this must come before the context is
  // closed. After a failed listing there is no list to free.
  if (count >= 0) libusb_free_device_list(devices, 1);
  libusb_exit(ctx);
  return found;
}

}  // namespace zecam

using zecam::EnumerateDevices;

unsigned Zecam_EnumV2(VexocamDeviceV2 list[ZECAM_MAX]) { return EnumerateDevices(list, false); }

unsigned DllEnumV2(VexocamDeviceV2 list[ZECAM_MAX]) { return EnumerateDevices(list, false); }

unsigned DllEnumCamera(VexocamDeviceV2 list[ZECAM_MAX]) { return EnumerateDevices(list, true); }

unsigned Zecam_EnumWithName(VexocamDeviceV2 list[ZECAM_MAX]) {
  // A null list yields a count of 0, so the loop below never touches it.
  const unsigned count = EnumerateDevices(list, true);
  char name[256] = {};
  for (unsigned i = 0; i < count; ++i) {
    // A camera whose name cannot be read keeps the model name that enumeration put there. A name
    // that was read is cut to 63 characters.
    if (zecam::ReadCameraName(list[i].id, name) == zecam::S_OK)
      snprintf(list[i].displayname, sizeof list[i].displayname, "%.63s", name);
  }
  return count;
}

unsigned Zecam_Enum(VexocamDevice list[ZECAM_MAX]) {
  // The records go to a local array first, so the null check in EnumerateDevices would not catch a
  // null list here.
  if (list == nullptr) return 0;
  VexocamDeviceV2 found[ZECAM_MAX];
  const unsigned count = EnumerateDevices(found, false);
  for (unsigned i = 0; i < count; ++i) {
    memcpy(list[i].displayname, found[i].displayname, sizeof list[i].displayname);
    memcpy(list[i].id, found[i].id, sizeof list[i].id);
    // The older record type needs the older model layout, so the public model pointer is traced
    // back to its table row and that row's old entry is handed out.
    list[i].model = &zecam::ModelRowOf(found[i].model)->old;
  }
  return count;
}
