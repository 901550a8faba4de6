// Building and opening the camera object of a network camera.

#include "device/gige_camera.h"

#include <cstdint>
#include <exception>

#include "api/implcfg.h"
#include "api/log.h"
#include "api/model_table.h"

namespace zecam::gige {
namespace {

// The object the open builds: its threads end before any part goes, as
// they call the camera's virtual operations.
class GigeCameraObject final : public ImplGam {
 public:
  using ImplGam::ImplGam;
  ~GigeCameraObject() override { Stop(); }
};

}  // namespace

ImplGam::ImplGam(std::shared_ptr<GCam> cam, const ModelDesc& row, Implcfg* cfg,
                 uint32_t frame_bytes)
    : BaseImpl(frame_bytes, row, cfg), GImpl(std::move(cam), row, cfg, frame_bytes) {
  SetParts(this, nullptr, this);
}

void ImplGam::AsCameraThread(const std::function<void()>& call) {
  const CameraThreadScope scope(*this);
  call();
}

uint32_t GigeFrameBytes(const GCamInfo& info, uint64_t model_flags) {
  if (info.res.empty()) return 0;
  const uint64_t sample = ModelHasWide(model_flags) ? 2 : 1;
  const uint64_t bytes = uint64_t{info.res[0].width} * info.res[0].height * sample + info.aux3;
  return bytes == 0 || bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

BaseImpl* OpenGigeCamera(std::shared_ptr<GCam> cam, const char* params) {
  if (!cam) return nullptr;
  const ModelDesc* row = ModelRowOf(cam->device().model);
  if (!row) return nullptr;
  const uint32_t frame_bytes = GigeFrameBytes(cam->info(), row->pub.flag);
  if (frame_bytes == 0) {
    ZLOG_ERROR("%s: %s, frame size", "OpenGigeCamera", cam->info().name.c_str());
    return nullptr;
  }
  try {
    auto cfg = std::make_unique<Implcfg>(cam->device().displayname, params ? params : "");
    // The allocation happens before the release hands the configuration
    // to the instance, so a failed allocation still frees it here.
    std::unique_ptr<ImplGam> camera(
        new GigeCameraObject(std::move(cam), *row, cfg.release(), frame_bytes));
    camera->OpenDevice();
    const HRESULT hr = camera->ICam::HrOpen;
    if (Failed(hr)) {
      ZLOG_ERROR("%s: HrOpen = 0x%08x", "OpenGigeCamera", static_cast<unsigned>(hr));
      return nullptr;
    }
    return camera.release();
  } catch (const std::exception& e) {
    ZLOG_ERROR("%s: %s", "OpenGigeCamera", e.what());
    return nullptr;
  }
}

}  // namespace zecam::gige
