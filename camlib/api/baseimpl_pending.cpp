// Operations of the camera instance that are not built yet, grouped by
// feature.  Until its feature is built, each answers E_NOTIMPL (the three
// without a result do nothing), so the interface is complete and a caller
// gets a clear answer.  Each group moves to its own file as it is built.

#include "api/baseimpl.h"

namespace zecam {


// --- Colour, white balance and black balance ---------------------------------------------------
HRESULT BaseImpl::put_TempTint(int32_t, int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_TempTint(int32_t*, int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_WhiteBalanceGain(const int32_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::get_WhiteBalanceGain(int32_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::AwbInit(WbGainCallback, void*) { return E_NOTIMPL; }
HRESULT BaseImpl::AwbOnce(TempTintCallback, void*) { return E_NOTIMPL; }
HRESULT BaseImpl::AbbOnce(BlackBalanceCallback, void*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_AWBAuxRect(const Rect*) { return E_NOTIMPL; }
HRESULT BaseImpl::get_AWBAuxRect(Rect*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_ABBAuxRect(const Rect*) { return E_NOTIMPL; }
HRESULT BaseImpl::get_ABBAuxRect(Rect*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_BlackBalance(const uint16_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::get_BlackBalance(uint16_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::put_InitWBGain(const uint16_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::get_InitWBGainDefault(int32_t[3]) { return E_NOTIMPL; }
HRESULT BaseImpl::put_ColorMatrix(const double[9]) { return E_NOTIMPL; }
HRESULT BaseImpl::get_ColorMatrixDefault(double[9]) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Hue(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Hue(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Saturation(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Saturation(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Brightness(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Brightness(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Chrome(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Chrome(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::get_MonoMode() { return E_NOTIMPL; }

// --- Levels, histogram, tone and vignetting ----------------------------------------------------
HRESULT BaseImpl::put_LevelRange(const uint16_t[4], const uint16_t[4]) { return E_NOTIMPL; }
HRESULT BaseImpl::get_LevelRange(uint16_t[4], uint16_t[4]) { return E_NOTIMPL; }
HRESULT BaseImpl::LevelRangeAuto() { return E_NOTIMPL; }
HRESULT BaseImpl::put_LevelRangeV2(uint16_t, const Rect*, const uint16_t[4], const uint16_t[4]) {
  return E_NOTIMPL;
}
HRESULT BaseImpl::get_LevelRangeV2(uint16_t*, Rect*, uint16_t[4], uint16_t[4]) { return E_NOTIMPL; }
HRESULT BaseImpl::GetHistogram(HistogramCallback, void*) { return E_NOTIMPL; }
// No effect until then.
void BaseImpl::put_HistogramCallback(RawHistogramCallback, void*) {}
HRESULT BaseImpl::put_Contrast(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Contrast(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Gamma(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Gamma(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Linear(const uint8_t*, const uint16_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Curve(const uint8_t*, const uint16_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_VignetEnable(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_VignetEnable(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_VignetAmount(double) { return E_NOTIMPL; }
HRESULT BaseImpl::get_VignetAmount(double*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_VignetMidPoint(double) { return E_NOTIMPL; }
HRESULT BaseImpl::get_VignetMidPoint(double*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_VignetAmountInt(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_VignetAmountInt(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_VignetMidPointInt(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_VignetMidPointInt(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Negative(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Negative(int32_t*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Demosaic(DemosaicCallback, void*) { return E_NOTIMPL; }
HRESULT BaseImpl::query_SoftSharpening() { return E_NOTIMPL; }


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

// --- Presets -----------------------------------------------------------------------------------
HRESULT BaseImpl::get_PresetCount() { return E_NOTIMPL; }
HRESULT BaseImpl::get_PresetName(char*) { return E_NOTIMPL; }
HRESULT BaseImpl::get_Preset(uint32_t, PresetRecord*) { return E_NOTIMPL; }
HRESULT BaseImpl::add_Preset(const char*, const void*) { return E_NOTIMPL; }
HRESULT BaseImpl::apply_Preset(int32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::update_Preset(uint32_t, const void*) { return E_NOTIMPL; }
HRESULT BaseImpl::put_Presets(const PresetRecord*, uint32_t) { return E_NOTIMPL; }

// --- Firmware update ---------------------------------------------------------------------------
HRESULT BaseImpl::update_Firmware(int32_t, const uint8_t*, uint32_t, ProgressCallback, void*) {
  return E_NOTIMPL;
}

}  // namespace zecam
