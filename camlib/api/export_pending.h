// Work of exports whose bodies are not built yet.
//
// Each export already checks its arguments and then calls the function
// here, which stands in for the missing body: it writes nothing and answers
// "not implemented".  When the body lands, the
// export calls it instead and its stand-in goes away.
#ifndef ZECAM_API_EXPORT_PENDING_H
#define ZECAM_API_EXPORT_PENDING_H

#include <cstdint>

#include "api/hresult.h"
#include "api/zecam.h"

namespace zecam {

// Firmware update of Zecam_Update with checked arguments: E_NOTIMPL.
HRESULT FirmwareUpdatePending(const char* id, const char* path, VexocamProgressCallback progress,
                              void* context);

}  // namespace zecam

#endif  // ZECAM_API_EXPORT_PENDING_H
