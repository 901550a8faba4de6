// Opening a camera from its id string, and the open exports.

#include "api/open.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "api/api_trace.h"
#include "api/baseimpl.h"
#include "api/enumerate.h"
#include "api/gige_enable.h"
#include "api/handle.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/model_table.h"
#include "device/gige_camera.h"
#include "device/gige_manager.h"
#include "device/usb.h"
#include "device/usb_id.h"

namespace zecam {

OpenRequest SplitOpenId(std::string_view id) {
  OpenRequest request;
  request.params = kOpenDefaults;
  if (!id.empty() && (id.front() == '$' || id.front() == '@')) {
    request.params = id.front() == '$' ? kOpenDefaultsDollar : kOpenDefaultsAt;
    id.remove_prefix(1);
  }
  const size_t tail = id.find(';');
  if (tail != std::string_view::npos) {
    request.params += id.substr(tail);
    id = id.substr(0, tail);
  }
  request.name = id;
  return request;
}

BaseImpl* OpenInternal(const char* id) {
  if (id == nullptr || *id == '\0') return nullptr;
  try {
    const OpenRequest request = SplitOpenId(id);
    if (std::strchr(id, ';') != nullptr)
      ZLOG_DEBUG("%s: id = %s, param = %s", "OpenInternal", request.name.c_str(),
                 request.params.c_str());
    // A network camera by the name the manager found it under; before
    // DllGigeEnable there is no manager and no such camera.
    if (!request.name.empty() && request.name.front() == '~') {
      gige::GMngr* manager = GigeManager();
      if (manager == nullptr || request.name.size() == 1) return nullptr;
      std::shared_ptr<gige::GCam> cam = manager->Find(request.name.substr(1));
      if (!cam) return nullptr;
      return gige::OpenGigeCamera(std::move(cam), request.params.c_str());
    }
    UsbId usb;
    if (!ParseUsbId(request.name, &usb)) return nullptr;
    // Bus and address find the device later; the row only needs its ids.
    const ModelDesc* row = FindModelRow(usb.vid, usb.pid);
    if (row == nullptr) return nullptr;
    ZLOG_DEBUG("%s: %s, %s", "OpenInternal", row->pub.name, row->class_name);
    if (row->factory == nullptr) return nullptr;
    auto cfg = std::make_unique<Implcfg>(row->pub.name, request.params.c_str());
    // The factory owns the configuration from here on, also when it fails.
    return row->factory(request.name.c_str(), cfg.release(), &row->pub);
  } catch (const std::exception& e) {
    ZLOG_ERROR("%s: %s", "OpenInternal", e.what());
    return nullptr;
  }
}

BaseImpl* OpenFirst(char prefix) {
  VexocamDeviceV2 list[ZECAM_MAX];
  if (EnumerateDevices(list, false) == 0) return nullptr;
  const char prefix_text[2] = {prefix, '\0'};
  char id[sizeof list[0].id + 1];
  snprintf(id, sizeof id, "%s%s", prefix_text, list[0].id);
  return OpenInternal(id);
}

}  // namespace zecam

using zecam::ApiTrace;
using zecam::BaseImpl;

namespace {

HZecam Open(const char* id) {
  // A null id is traced as an empty text: it means "the first camera".
  ApiTrace("Vexocam_Open", "%s", id ? id : "");
  BaseImpl* camera = nullptr;
  if (id == nullptr || *id == '\0')
    camera = zecam::OpenFirst(0);
  else if ((id[0] == '$' || id[0] == '@') && id[1] == '\0')
    camera = zecam::OpenFirst(id[0]);
  else
    camera = zecam::OpenInternal(id);
  return camera ? zecam::HandleOf(camera) : nullptr;
}

HRESULT Replug(const char* id) {
  ApiTrace("Vexocam_Replug", "%s", zecam::TraceText(id));
  if (id == nullptr || *id == '\0') return zecam::E_INVALIDARG;
  return zecam::replug(id);
}

}  // namespace

HZecam Zecam_Open(const char* id) { return Open(id); }

HZecam DllOpen(const char* id) { return Open(id); }

HZecam Zecam_OpenByIndex(unsigned index) {
  ApiTrace("Vexocam_OpenByIndex", "%u", index);
  VexocamDeviceV2 list[ZECAM_MAX];
  const unsigned count = zecam::EnumerateDevices(list, false);
  if (index >= count) return nullptr;
  BaseImpl* camera = zecam::OpenInternal(list[index].id);
  return camera ? zecam::HandleOf(camera) : nullptr;
}

HRESULT Zecam_Replug(const char* id) { return Replug(id); }

HRESULT DllReplug(const char* id) { return Replug(id); }
