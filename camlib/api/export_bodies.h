// The exports that add rules of their own to the camera operation they
// reach: fixed arguments (snaps, pause, the push and pull starts), argument
// checks (pulls, raw format), a changed result (stop, guide-port state) and
// the narrowing of the raw vendor request.  The exported functions
// themselves (generated from exports.def) trace and check the handle first.
#ifndef ZECAM_API_EXPORT_BODIES_H
#define ZECAM_API_EXPORT_BODIES_H

#include <cstdint>

#include "api/hresult.h"
#include "api/ivexocam.h"
#include "api/zecam.h"

namespace zecam::exports {

// The companion interface `iid` of `camera`, or null when it has none.
template <typename Interface>
Interface* Companion(IVexocam* camera, const InterfaceId& iid) {
  void* out = nullptr;
  if (camera->QueryInterface(iid, &out) != S_OK) return nullptr;
  return static_cast<Interface*>(out);
}

// --- Streaming ----------------------------------------------------------------------------------
HRESULT StartPushMode(IVexocam* camera, VexocamFrameCallback callback, void* context);
HRESULT StartPushModeV2(IVexocam* camera, VexocamFrameCallbackV2 callback, void* context);
HRESULT StartPushModeV3(IVexocam* camera, VexocamFrameCallbackV2 callback, void* context,
                        VexocamEventCallback event_callback, void* event_context);
HRESULT StartPullModeWithCallback(IVexocam* camera, VexocamEventCallback callback, void* context);
HRESULT Stop(IVexocam* camera);
void Close(IVexocam* camera);
HRESULT Pause(IVexocam* camera, int32_t pause);

// --- Pulls
// ----------------------------------------------------------------------------------------
HRESULT PullImageWithRowPitch(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                              uint32_t* width, uint32_t* height);
HRESULT PullStillImageWithRowPitch(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                                   uint32_t* width, uint32_t* height);
HRESULT PullImageWithRowPitchV2(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                                VexocamFrameInfoV2* info);
HRESULT PullStillImageWithRowPitchV2(IVexocam* camera, void* buffer, int32_t bits,
                                     int32_t row_pitch, VexocamFrameInfoV2* info);
HRESULT PullImageV3(IVexocam* camera, void* buffer, int32_t still, int32_t bits, int32_t row_pitch,
                    VexocamFrameInfoV3* info);
// The shapes without a row pitch (rows padded to 4 bytes): they go through
// the exports above, so they trace as those.
HRESULT PullImage(HZecam handle, void* buffer, int32_t bits, uint32_t* width, uint32_t* height);
HRESULT PullStillImage(HZecam handle, void* buffer, int32_t bits, uint32_t* width,
                       uint32_t* height);
HRESULT PullImageV2(HZecam handle, void* buffer, int32_t bits, VexocamFrameInfoV2* info);
HRESULT PullStillImageV2(HZecam handle, void* buffer, int32_t bits, VexocamFrameInfoV2* info);

// --- Snaps
// ----------------------------------------------------------------------------------------
HRESULT Snap(IVexocam* camera, uint32_t index);
HRESULT SnapN(IVexocam* camera, uint32_t index, uint32_t count);
HRESULT SnapR(IVexocam* camera, uint32_t index, uint32_t count);

// --- Queries and device access -------------------------------------------------------------------
HRESULT get_RawFormat(IVexocam* camera, uint32_t* fourcc, uint32_t* bits);
HRESULT ST4PlusGuideState(IVexocam* camera);
const VexocamModelV2* query_Model(IVexocam* camera);
HRESULT VenReq(IVexocam* camera, uint32_t scramble, uint32_t request, uint32_t direction,
               uint32_t value, uint32_t index, void* data, uint16_t length, uint32_t* transferred);
HRESULT RwcFlash(IVexocam* camera, uint32_t action, uint32_t address, uint32_t length,
                 void* buffer);

}  // namespace zecam::exports

#endif  // ZECAM_API_EXPORT_BODIES_H
