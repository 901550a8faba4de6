// Work of exports whose bodies are not built yet.
//
// Each export already checks its arguments and then calls the function
// here, which stands in for the missing body: it writes nothing and answers
// "not implemented" (a focus measure of 0.0).  When the body lands, the
// export calls it instead and its stand-in goes away.
#ifndef ZECAM_API_EXPORT_PENDING_H
#define ZECAM_API_EXPORT_PENDING_H

#include <cstdint>

#include "api/hresult.h"
#include "api/zecam.h"

namespace zecam {

// Raw-frame conversion of Zecam_deBayerV2; writes nothing.
void DeBayerPending(uint32_t fourcc, int width, int height, const void* input, void* output,
                    uint8_t input_bits, uint8_t output_bits);

// Focus measure of Zecam_calc_ClarityFactorV2 over a checked region: 0.0.
double ClarityFactorPending(const void* image, int bits, uint32_t width, uint32_t height,
                            uint32_t x, uint32_t y, uint32_t region_width, uint32_t region_height);

// Firmware update of Zecam_Update with checked arguments: E_NOTIMPL.
HRESULT FirmwareUpdatePending(const char* id, const char* path, VexocamProgressCallback progress,
                              void* context);

}  // namespace zecam

#endif  // ZECAM_API_EXPORT_PENDING_H
