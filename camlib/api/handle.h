// The handle of an open camera as the flat C interface carries it.
//
// A handle is the camera object's `IVexocam` interface pointer, opaque to
// callers.  It comes from Zecam_Open and stays valid until Zecam_Close.
#ifndef ZECAM_API_HANDLE_H
#define ZECAM_API_HANDLE_H

#include "api/ivexocam.h"
#include "api/zecam.h"

namespace zecam {

inline HVexocam ToHandle(IVexocam* camera) { return reinterpret_cast<HVexocam>(camera); }
inline IVexocam* FromHandle(HVexocam handle) { return reinterpret_cast<IVexocam*>(handle); }

}  // namespace zecam

#endif  // ZECAM_API_HANDLE_H
