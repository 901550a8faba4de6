// The name a user stored on a camera, read and written by device id, and
// the name exports.

#include "api/camera_name.h"

#include <cstring>

#include "api/api_trace.h"
#include "api/zecam.h"
#include "device/usb.h"

namespace zecam {

namespace {

// Callers may mark an id as a device id with one leading "@" or "$".
const char* BareId(const char* id) { return (id[0] == '@' || id[0] == '$') ? id + 1 : id; }

}  // namespace

HRESULT ReadCameraName(const char* id, char* name) {
  if (id == nullptr || name == nullptr) return E_POINTER;
  // No transfer size, endpoint, model row or configuration: this transport
  // only ever speaks on the control endpoint.  Its destructor closes the
  // handle on every path.
  CUsb device(nullptr, 0, 0, nullptr, nullptr, id);
  const HRESULT hr = device.OpenInternalHandle();
  if (Failed(hr)) return hr;
  return device.QueryName(name);
}

HRESULT WriteCameraName(const char* id, const char* name) {
  if (id == nullptr || name == nullptr) return E_POINTER;
  CUsb device(nullptr, 0, 0, nullptr, nullptr, id);
  const HRESULT hr = device.OpenInternalHandle();
  if (Failed(hr)) return hr;
  return device.SetName(name);
}

}  // namespace zecam

using zecam::BareId;

HRESULT Zecam_get_Name(const char* id, char name[64]) {
  if (id == nullptr || name == nullptr) return zecam::E_POINTER;
  // Read aside, so that the caller's buffer changes only when there is a
  // name to give.
  char stored[zecam::kNameMax + 1] = {};
  const HRESULT hr = zecam::ReadCameraName(BareId(id), stored);
  if (hr == zecam::S_OK) memcpy(name, stored, sizeof stored);
  return hr;
}

HRESULT DllgetName(const char* id, char name[64]) { return Zecam_get_Name(id, name); }

HRESULT Zecam_put_Name(const char* id, const char* name) {
  zecam::ApiTrace("Vexocam_put_Name", "%s, %s", zecam::TraceText(id), zecam::TraceText(name));
  if (id == nullptr || name == nullptr) return zecam::E_POINTER;
  if (strnlen(name, zecam::kNameMax + 1) > zecam::kNameMax) return zecam::E_INVALIDARG;
  return zecam::WriteCameraName(BareId(id), name);
}

HRESULT DllputName(const char* id, const char* name) { return Zecam_put_Name(id, name); }
