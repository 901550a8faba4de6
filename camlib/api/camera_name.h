// The name a user stored on a camera, read by device id.
//
// The name lives in the camera's EEPROM; reading it needs only the device
// handle, not a camera object: a short-lived transport is built for the id,
// its handle opened, the name block read and everything closed again.
// Enumeration uses this to show stored names in its list.
#ifndef ZECAM_API_CAMERA_NAME_H
#define ZECAM_API_CAMERA_NAME_H

#include "api/hresult.h"

namespace zecam {

// Reads the name stored on the camera `id` ("vx-..." as enumeration makes
// it) into `name` (64 bytes).  S_OK with the name; S_FALSE when the stored
// name is empty; E_NOTIMPL when the name block cannot be read; E_UNEXPECTED
// when the block holds no name; or the failure of opening the device.
HRESULT ReadCameraName(const char* id, char* name);

}  // namespace zecam

#endif  // ZECAM_API_CAMERA_NAME_H
