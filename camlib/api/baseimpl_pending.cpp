// Operations of the camera instance that are not built yet, grouped by
// feature.  Until its feature is built, each answers E_NOTIMPL, so the
// interface is complete and a caller gets a clear answer.  Each group moves
// to its own file as it is built.

#include "api/baseimpl.h"

namespace zecam {

// --- Firmware update ---------------------------------------------------------------------------
HRESULT BaseImpl::update_Firmware(int32_t, const uint8_t*, uint32_t, ProgressCallback, void*) {
  return E_NOTIMPL;
}

}  // namespace zecam
