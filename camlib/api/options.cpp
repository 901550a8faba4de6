// The numbered options of the camera instance: `put_Option` and
// `get_Option` over the option table, the typed operations that are
// options under another name (bit depth, pixel format, the flat-field and
// dark-field status words), and the engine's pipeline flag word that option
// LINEAR works on.

#include "api/baseimpl.h"
#include "api/option_handlers.h"
#include "api/option_table.h"
#include "pipeline/balance.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// The only codes a filter wheel has.
bool IsWheelOption(uint32_t code) {
  return code == OptionCode(VexocamOption::FILTERWHEEL_SLOT) ||
         code == OptionCode(VexocamOption::FILTERWHEEL_POSITION);
}

}  // namespace

HRESULT BaseImpl::put_Option(uint32_t code, int32_t value) {
  if ((modelFlags & kModelFilterWheel) && !IsWheelOption(code)) return E_NOTIMPL;
  const OptionRow* row = FindOptionRow(code);
  if (row == nullptr) return E_INVALIDARG;
  LogOptionPut(*row, code, value);
  if (row->put == nullptr) return row->putRefusal;
  if (!row->putGate.Passes(*this, modelFlags)) return E_NOTIMPL;
  return row->put(*this, code, value);
}

HRESULT BaseImpl::get_Option(uint32_t code, int32_t* value) {
  if ((modelFlags & kModelFilterWheel) && !IsWheelOption(code)) return E_NOTIMPL;
  const OptionRow* row = FindOptionRow(code);
  if (row == nullptr) return E_INVALIDARG;
  if (row->get == nullptr) return row->getRefusal;
  if (!row->getGate.Passes(*this, modelFlags)) return E_NOTIMPL;
  if (value == nullptr && !row->getTakesNull) return E_POINTER;
  return row->get(*this, code, value);
}

// --- Options under another name ----------------------------------------------------------

HRESULT BaseImpl::put_BitDepth(int32_t wide) {
  return put_Option(OptionCode(VexocamOption::BITDEPTH), wide != 0 ? 1 : 0);
}

// The option's value without its gate: a model without wide formats
// answers 0.
HRESULT BaseImpl::get_BitDepth(int32_t* wide) {
  if (wide == nullptr) return E_POINTER;
  return options::GetBitDepth(*this, OptionCode(VexocamOption::BITDEPTH), wide);
}

HRESULT BaseImpl::put_PixelFormat(int32_t format) {
  return put_Option(OptionCode(VexocamOption::PIXEL_FORMAT), format);
}

HRESULT BaseImpl::get_PixelFormat(int32_t* format) {
  return get_Option(OptionCode(VexocamOption::PIXEL_FORMAT), format);
}

HRESULT BaseImpl::put_FfcStatus(int32_t status) {
  return put_Option(OptionCode(VexocamOption::FFC_STATUS), status);
}

HRESULT BaseImpl::get_FfcStatus(int32_t* status) {
  if (status == nullptr) return E_POINTER;
  return get_Option(OptionCode(VexocamOption::FFC_STATUS), status);
}

HRESULT BaseImpl::put_DfcStatus(int32_t status) {
  return put_Option(OptionCode(VexocamOption::DFC_STATUS), status);
}

HRESULT BaseImpl::get_DfcStatus(int32_t* status) {
  if (status == nullptr) return E_POINTER;
  return get_Option(OptionCode(VexocamOption::DFC_STATUS), status);
}

// --- Pipeline flag word -------------------------------------------------------------------

// The engine takes the word and rebuilds the tables that depend on it.
HRESULT BaseImpl::put_PipelineFlags(int32_t flags) {
  const bool has_engine = options::WithWorkingEngine(*this, [flags](auto& e) {
    {
      MutexLock lock(e.settingsLock);
      e.settings.pipelineFlags = static_cast<uint8_t>(flags);
    }
    PL_UpdateToneLut(e);
    PL_UpdateWbGain(e);
  });
  return has_engine ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_PipelineFlags(int32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = pl->get_PipelineFlags();
  return S_OK;
}

}  // namespace zecam
