// The camera object of a network camera, and its open.
//
// `ImplGam` joins the camera instance (`BaseImpl`) with the network camera's
// device (`GImpl`), around the camera's record: an id "~" + name opens it
// through `OpenGigeCamera`, which builds it from the record and its model
// row and answers it only once the camera answered the open request.
#ifndef ZECAM_DEVICE_GIGE_CAMERA_H
#define ZECAM_DEVICE_GIGE_CAMERA_H

#include <memory>

#include "api/baseimpl.h"
#include "device/gige_device.h"

namespace zecam::gige {

class ImplGam : public BaseImpl, public GImpl {
 public:
  ImplGam(std::shared_ptr<GCam> cam, const ModelDesc& row, Implcfg* cfg, uint32_t frame_bytes);

  HRESULT SetupResolution(uint32_t index) override { return StartCamera(index); }
  void StopCamera() override { GImpl::StopCamera(); }
  // Stills come at the video resolution only: nothing to switch, and a
  // still of a resolution of its own fails.
  void StillCapture(uint32_t, bool, bool) override {}
  int ProcessFrame(const StillFrameRequest&) override { return -1; }

 protected:
  void AsCameraThread(const std::function<void()>& call) override;
};

// Bytes of a frame of the camera's largest resolution with its trailer, at
// two bytes a sample when the row has a deeper readout; 0 when the camera
// lists no resolution or the size does not fit 32 bits.
uint32_t GigeFrameBytes(const GCamInfo& info, uint64_t model_flags);

// Opens the camera of record `cam` with the open parameters `params`: the
// camera object, or null when its row is unknown, the frame does not fit or
// the camera does not answer the open request.
BaseImpl* OpenGigeCamera(std::shared_ptr<GCam> cam, const char* params);

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_CAMERA_H
