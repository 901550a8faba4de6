// Options of the image's form: the raw sample depth (BITDEPTH), the raw
// pixel format and the output format (RGB).
//
// A new raw format takes effect inside a restart: the stream's buffers,
// the engine and the device's readout all change with it.  The output
// format is fixed while streaming, because the caller's pulls and the
// back-end buffers were sized for it at the start.

#include "api/baseimpl.h"
#include "api/log.h"
#include "api/option_handlers.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam::options {
namespace {

bool ModelHasFormat(const BaseImpl& cam, uint8_t format) {
  return (cam.modelFlags & PixelFormatFlag(format)) != 0;
}

// Switches the pipeline and the device to `format` (supported, not the
// current one).
HRESULT ChangePixelFormat(BaseImpl& cam, uint8_t format) {
  return cam.RestartAround(
      [&](bool streaming) { cam.pl->SetPixelFormat(format, /*preset_load=*/false, streaming); });
}

}  // namespace

// --- Bit depth --------------------------------------------------------------------------------

// 0 chooses the 8-bit format (0, else the packed-mosaic 9), anything else
// the model's first wide format.
HRESULT PutBitDepth(BaseImpl& cam, uint32_t, int32_t value) {
  static constexpr uint8_t kEightBit[] = {0, 9};
  static constexpr uint8_t kWide[] = {1, 2, 3, 4, 10};
  const auto first_of = [&cam](const auto& formats) {
    for (uint8_t f : formats)
      if (ModelHasFormat(cam, f)) return f;
    return static_cast<uint8_t>(kPixelFormatCount);
  };
  const uint8_t format = value == 0 ? first_of(kEightBit) : first_of(kWide);
  if (format == kPixelFormatCount) return E_INVALIDARG;
  if (format == cam.pl->pixelFormat) {
    ZLOG_DEBUG("%s: BITDEPTH, ignore, %d", "putOption", value);
    return S_FALSE;
  }
  return ChangePixelFormat(cam, format);
}

HRESULT GetBitDepth(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = PixFmtIsWide(cam.pl->pixelFormat) ? 1 : 0;
  return S_OK;
}

// --- Pixel format -----------------------------------------------------------------------------

HRESULT PutPixelFormat(BaseImpl& cam, uint32_t, int32_t value) {
  const auto wanted = static_cast<uint32_t>(value);
  if (wanted >= static_cast<uint32_t>(kPixelFormatCount)) return E_INVALIDARG;
  const auto format = static_cast<uint8_t>(wanted);
  if (!ModelHasFormat(cam, format)) return E_NOTIMPL;
  if (format == cam.pl->pixelFormat || cam.pl->formatCount < 2) return S_FALSE;
  return ChangePixelFormat(cam, format);
}

HRESULT GetPixelFormat(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->pixelFormat;
  return S_OK;
}

// --- Output format ----------------------------------------------------------------------------

HRESULT PutRgb(BaseImpl& cam, uint32_t, int32_t value) {
  const auto wanted = static_cast<uint32_t>(value);
  if (wanted > kOutRgb64) return E_INVALIDARG;
  const bool sixteen_bit = OutputIs16Bit(wanted);
  const bool grey = wanted == kOutGrey8 || wanted == kOutGrey16;
  if (sixteen_bit && !ModelHasWide(cam.modelFlags)) return E_NOTIMPL;
  if (grey && !(cam.modelFlags & kModelMono)) return E_NOTIMPL;
  if (wanted == cam.pl->rgb) return S_FALSE;
  if (cam.Streaming()) return E_UNEXPECTED;
  cam.pl->rgb = wanted;
  return S_OK;
}

HRESULT GetRgb(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.pl->rgb);
  return S_OK;
}

}  // namespace zecam::options
