// The name a user stored on a camera, read by device id.

#include "api/camera_name.h"

#include "device/usb.h"

namespace zecam {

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

}  // namespace zecam
