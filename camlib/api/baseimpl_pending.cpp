// Operations of the camera instance that are not built yet, grouped by
// feature.  Until its feature is built, each answers E_NOTIMPL, so the
// interface is complete and a caller gets a clear answer.  Each group moves
// to its own file as it is built.

#include "api/baseimpl.h"

namespace zecam {

// --- Flat-field and dark-field correction files ------------------------------------------------
HRESULT BaseImpl::FfcOnce() { return E_NOTIMPL; }
HRESULT BaseImpl::DfcOnce() { return E_NOTIMPL; }
HRESULT BaseImpl::FfcExport(const char*) { return E_NOTIMPL; }
HRESULT BaseImpl::FfcImport(const char*) { return E_NOTIMPL; }
HRESULT BaseImpl::DfcExport(const char*) { return E_NOTIMPL; }
HRESULT BaseImpl::DfcImport(const char*) { return E_NOTIMPL; }

// --- Firmware update ---------------------------------------------------------------------------
HRESULT BaseImpl::update_Firmware(int32_t, const uint8_t*, uint32_t, ProgressCallback, void*) {
  return E_NOTIMPL;
}

}  // namespace zecam
