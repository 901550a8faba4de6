// Result codes of the camera library.
//
// Every setter, getter and operation of the library answers with a 32-bit
// HRESULT-style code: 0 and 1 are success (1 meaning "nothing changed"),
// negative values are failures.  The values are those that callers of the
// flat C interface compare against, so they are fixed.
#ifndef ZECAM_API_HRESULT_H
#define ZECAM_API_HRESULT_H

#include <cstdint>

#include "api/zecam.h"

namespace zecam {

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);  // no frame ready
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_DEVICE_IO = static_cast<HRESULT>(0x8007001Fu);  // device gone / I/O failure
constexpr HRESULT E_BUSY = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT E_DATA = static_cast<HRESULT>(0x80070017u);  // data error (bad answer)
constexpr HRESULT E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);
constexpr HRESULT E_TIMEOUT = static_cast<HRESULT>(0x8001011Fu);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

}  // namespace zecam

#endif  // ZECAM_API_HRESULT_H
