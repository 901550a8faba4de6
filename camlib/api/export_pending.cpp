// Work of exports whose bodies are not built yet.

#include "api/export_pending.h"

namespace zecam {

void DeBayerPending(uint32_t, int, int, const void*, void*, uint8_t, uint8_t) {}

double ClarityFactorPending(const void*, int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t) {
  return 0.0;
}

HRESULT FirmwareUpdatePending(const char*, const char*, VexocamProgressCallback, void*) {
  return E_NOTIMPL;
}

}  // namespace zecam
