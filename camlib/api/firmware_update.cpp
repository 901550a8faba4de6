// The firmware update export.

#include "api/api_trace.h"
#include "api/export_pending.h"
#include "api/hresult.h"
#include "api/zecam.h"

HRESULT Zecam_Update(const char* id, const char* path, VexocamProgressCallback progress,
                     void* context) {
  zecam::ApiTrace("Vexocam_Update", "%s, %s, %p, %p", zecam::TraceText(id), zecam::TraceText(path),
                  zecam::TraceArg(progress), context);
  if (id == nullptr || path == nullptr) return zecam::E_POINTER;
  if (id[0] == '\0' || path[0] == '\0') return zecam::E_INVALIDARG;
  return zecam::FirmwareUpdatePending(id, path, progress, context);
}
