// The exports that add rules of their own to the camera operation they reach.

#include "api/export_bodies.h"

namespace zecam::exports {

namespace {

// Pull mode without an event callback still needs one to call.
void IgnoreEvent(uint32_t, void*) {}

using PullV2 = HRESULT (IVexocam::*)(void*, int32_t, int32_t, VexocamFrameInfoV2*);

// A pull that reports the image size through two out pointers.  Without a
// buffer the pull is only a look at the next image's size, so both pointers
// are needed.
HRESULT PullWithSize(IVexocam* camera, PullV2 pull, void* buffer, int32_t bits, int32_t row_pitch,
                     uint32_t* width, uint32_t* height) {
  if (buffer == nullptr && (width == nullptr || height == nullptr)) return E_INVALIDARG;
  // The operation always gets a record of its own to fill, so a caller may leave out either
  // pointer when it passes a buffer. The caller's values are written only after success; a failed
  // pull leaves them as they were.
  VexocamFrameInfoV2 info{};
  const HRESULT hr = (camera->*pull)(buffer, bits, row_pitch, &info);
  if (Succeeded(hr)) {
    if (width != nullptr) *width = info.width;
    if (height != nullptr) *height = info.height;
  }
  return hr;
}

}  // namespace

// All the start functions here end in the camera's StartPushModeV3 and differ in the slots they
// fill. This one uses the first slot, for the older frame callback, and passes no event callback,
// so the caller gets frames only.
HRESULT StartPushMode(IVexocam* camera, VexocamFrameCallback callback, void* context) {
  // With both frame callbacks null the call below would have the shape of a pull mode start, so a
  // push start without a callback is refused before it reaches the camera.
  if (callback == nullptr) return E_INVALIDARG;
  return camera->StartPushModeV3(callback, nullptr, nullptr, nullptr, nullptr, context, nullptr,
                                 nullptr, 0);
}

// The same start with the callback in the second slot, which takes the V2 signature.
HRESULT StartPushModeV2(IVexocam* camera, VexocamFrameCallbackV2 callback, void* context) {
  if (callback == nullptr) return E_INVALIDARG;
  return camera->StartPushModeV3(nullptr, callback, nullptr, nullptr, nullptr, context, nullptr,
                                 nullptr, 0);
}

// Frames and events carry separate contexts. Only the frame callback is required: a null event
// callback is passed on as it is, unlike in the pull mode start, which substitutes one.
HRESULT StartPushModeV3(IVexocam* camera, VexocamFrameCallbackV2 callback, void* context,
                        VexocamEventCallback event_callback, void* event_context) {
  if (callback == nullptr) return E_INVALIDARG;
  return camera->StartPushModeV3(nullptr, callback, nullptr, nullptr, nullptr, context,
                                 event_callback, event_context, 0);
}

// Both frame callbacks stay null, which sets pull mode apart from the push starts. The caller's
// context therefore goes into the event slot, next to the event callback, and the frame context is
// null.
HRESULT StartPullModeWithCallback(IVexocam* camera, VexocamEventCallback callback, void* context) {
  return camera->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 callback != nullptr ? callback : IgnoreEvent, context, 0);
}

// The export answers 0 whatever the operation answered; a refusal (a call
// from one of the camera's own threads) is in the operation's log line.
HRESULT Stop(IVexocam* camera) {
  camera->Stop();
  return S_OK;
}

void Close(IVexocam* camera) { camera->Close(); }

// The caller chooses only the pause value; the operation's second argument is fixed at 1.
HRESULT Pause(IVexocam* camera, int32_t pause) { return camera->Pause(pause, 1); }

HRESULT PullImageWithRowPitch(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                              uint32_t* width, uint32_t* height) {
  // The member pointer is the only difference between the live and the still variant, so the size
  // rules stay in one place, PullWithSize.
  return PullWithSize(camera, &IVexocam::PullImageWithRowPitchV2, buffer, bits, row_pitch, width,
                      height);
}

HRESULT PullStillImageWithRowPitch(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                                   uint32_t* width, uint32_t* height) {
  return PullWithSize(camera, &IVexocam::PullStillImageWithRowPitchV2, buffer, bits, row_pitch,
                      width, height);
}

HRESULT PullImageWithRowPitchV2(IVexocam* camera, void* buffer, int32_t bits, int32_t row_pitch,
                                VexocamFrameInfoV2* info) {
  // A null buffer asks only for the frame's information, so a record is then required. With a
  // buffer the record is optional, and a null one is passed on to the operation.
  if (buffer == nullptr && info == nullptr) return E_INVALIDARG;
  return camera->PullImageWithRowPitchV2(buffer, bits, row_pitch, info);
}

HRESULT PullStillImageWithRowPitchV2(IVexocam* camera, void* buffer, int32_t bits,
                                     int32_t row_pitch, VexocamFrameInfoV2* info) {
  if (buffer == nullptr && info == nullptr) return E_INVALIDARG;
  return camera->PullStillImageWithRowPitchV2(buffer, bits, row_pitch, info);
}

HRESULT PullImageV3(IVexocam* camera, void* buffer, int32_t still, int32_t bits, int32_t row_pitch,
                    VexocamFrameInfoV3* info) {
  if (buffer == nullptr && info == nullptr) return E_INVALIDARG;
  // Any nonzero value selects the still image, so -1 does so just as 1 does.
  return still != 0 ? camera->PullStillImageV3(buffer, bits, row_pitch, info)
                    : camera->PullImageV3(buffer, bits, row_pitch, info);
}

// This takes the handle, not the camera, because the export it calls looks the camera up and
// answers a null handle. The fixed 0 is the row pitch.
HRESULT PullImage(HZecam handle, void* buffer, int32_t bits, uint32_t* width, uint32_t* height) {
  return Zecam_PullImageWithRowPitch(handle, buffer, bits, 0, width, height);
}

HRESULT PullStillImage(HZecam handle, void* buffer, int32_t bits, uint32_t* width,
                       uint32_t* height) {
  return Zecam_PullStillImageWithRowPitch(handle, buffer, bits, 0, width, height);
}

HRESULT PullImageV2(HZecam handle, void* buffer, int32_t bits, VexocamFrameInfoV2* info) {
  return Zecam_PullImageWithRowPitchV2(handle, buffer, bits, 0, info);
}

HRESULT PullStillImageV2(HZecam handle, void* buffer, int32_t bits, VexocamFrameInfoV2* info) {
  return Zecam_PullStillImageWithRowPitchV2(handle, buffer, bits, 0, info);
}

// The three snap functions share the camera's SnapR. Snap fixes the count at 1, and both Snap and
// SnapN pass 0 as the third argument.
HRESULT Snap(IVexocam* camera, uint32_t index) { return camera->SnapR(index, 1, 0, nullptr); }

HRESULT SnapN(IVexocam* camera, uint32_t index, uint32_t count) {
  return camera->SnapR(index, count, 0, nullptr);
}

HRESULT SnapR(IVexocam* camera, uint32_t index, uint32_t count) {
  // The third argument, 1 here and 0 in SnapN, is all that separates the two: SnapN(index, 5) and
  // SnapR(index, 5) otherwise make the same call.
  return camera->SnapR(index, count, 1, nullptr);
}

HRESULT get_RawFormat(IVexocam* camera, uint32_t* fourcc, uint32_t* bits) {
  // Either pointer may be null on its own, for a caller that wants just one of the two values;
  // only a call that asks for nothing is refused.
  if (fourcc == nullptr && bits == nullptr) return E_INVALIDARG;
  return camera->get_RawFormat(fourcc, bits);
}

// The operation answers 1 while a pulse runs; callers of the export ask
// "may I pulse?", so 1 means idle here.
HRESULT ST4PlusGuideState(IVexocam* camera) { return camera->ST4PlusGuideState() == 0 ? 1 : 0; }

const VexocamModelV2* query_Model(IVexocam* camera) { return camera->query_Model(); }

// The export takes 32-bit values, while the request fields are 8 or 16 bits wide. The casts keep
// the low bits: a value of 0x12345 goes out as 0x2345, and a request of 0x1A0 as 0xA0. The length
// is already 16 bits wide, so one call moves at most 65535 bytes.
HRESULT VenReq(IVexocam* camera, uint32_t scramble, uint32_t request, uint32_t direction,
               uint32_t value, uint32_t index, void* data, uint16_t length, uint32_t* transferred) {
  return camera->DllVenReq(static_cast<uint8_t>(scramble), static_cast<uint8_t>(request),
                           static_cast<uint8_t>(direction), static_cast<uint16_t>(value),
                           static_cast<uint16_t>(index), data, length, transferred);
}

// Action, address and length pass through unchanged, and the operation's result is returned as it
// is.
HRESULT RwcFlash(IVexocam* camera, uint32_t action, uint32_t address, uint32_t length,
                 void* buffer) {
  return camera->rwc_Flash(action, address, length, buffer);
}

}  // namespace zecam::exports
