// The name a user stored on a camera, read and written by device id.
//
// The name lives in the camera's EEPROM; reading or writing it needs only
// the device handle, not a camera object: a short-lived transport is built
// for the id, its handle opened, the name block read or written and
// everything closed again.  Enumeration uses the read to show stored names
// in its list; the name exports (Zecam_get_Name, Zecam_put_Name and their
// Dll forms) are defined with them.
#ifndef ZECAM_API_CAMERA_NAME_H
#define ZECAM_API_CAMERA_NAME_H

#include "api/hresult.h"

namespace zecam {

// Reads the name stored on the camera `id` ("vx-..." as enumeration makes
// it) into `name` (64 bytes).  S_OK with the name; S_FALSE when the stored
// name is empty; E_NOTIMPL when the name block cannot be read; E_UNEXPECTED
// when the block holds no name; or the failure of opening the device.
HRESULT ReadCameraName(const char* id, char* name);

// Stores `name` (at most 63 characters, already checked) on the camera
// `id`; the result of the write or the failure of opening the device.
HRESULT WriteCameraName(const char* id, const char* name);

}  // namespace zecam

#endif  // ZECAM_API_CAMERA_NAME_H
