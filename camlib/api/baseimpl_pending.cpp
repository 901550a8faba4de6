// Operations of the camera instance that are not built yet, grouped by
// feature.  Until its feature is built, each answers E_NOTIMPL, so the
// interface is complete and a caller gets a clear answer.  Each group moves
// to its own file as it is built.

#include "api/baseimpl.h"

namespace zecam {

// --- Device storage, UART, pipes and flash -----------------------------------------------------
HRESULT BaseImpl::read_UART(uint8_t*, int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::write_UART(const uint8_t*, int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::read_Pipe(uint32_t, void*, uint32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::write_Pipe(uint32_t, const void*, uint32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::feed_Pipe(uint32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::rwc_Flash(uint32_t, uint32_t, uint32_t, void*) { return E_NOTIMPL; }
HRESULT BaseImpl::write_FlashPage(const void*, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::query_FlashBusy() { return E_NOTIMPL; }
HRESULT BaseImpl::put_FlashMode(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::read_FlashPage(void*, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::erase_FlashSector(uint32_t) { return E_NOTIMPL; }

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
