// The handle of an open camera as callers see it.
//
// Callers hold an opaque `HZecam`; inside it is the camera object's primary
// interface.  These two conversions are the only place where one becomes the
// other, so the open family and the exports agree on what a handle is.
#ifndef ZECAM_API_HANDLE_H
#define ZECAM_API_HANDLE_H

#include "api/ivexocam.h"
#include "api/zecam.h"

namespace zecam {

inline IVexocam* CameraOf(HZecam handle) { return reinterpret_cast<IVexocam*>(handle); }

inline HZecam HandleOf(IVexocam* camera) { return reinterpret_cast<HZecam>(camera); }

}  // namespace zecam

#endif  // ZECAM_API_HANDLE_H
