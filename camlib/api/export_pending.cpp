// Work of exports whose bodies are not built yet.

#include "api/export_pending.h"

namespace zecam {

HRESULT FirmwareUpdatePending(const char*, const char*, VexocamProgressCallback, void*) {
  return E_NOTIMPL;
}

}  // namespace zecam
