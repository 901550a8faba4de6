// The put and get handlers of the option table's rows (option_table.h).
//
// A handler runs after the table's gate (and, for a getter, after the null
// pointer check); it does everything else its option asks: ranges, the
// unchanged case (S_FALSE), refusal while streaming, the change itself.
// `code` is the whole option code, for rows that serve a family.
#ifndef ZECAM_API_OPTION_HANDLERS_H
#define ZECAM_API_OPTION_HANDLERS_H

#include <cstdint>

#include "api/baseimpl.h"
#include "api/hresult.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam::options {

// A boolean option takes any non-zero value as 1.
inline uint8_t AsFlag(int32_t value) { return value != 0 ? 1 : 0; }

// Whether there is an engine for the options that work on one: the 8-bit
// engine, else the 16-bit engine of a model with formats above 8 bits.
inline bool HasWorkingEngine(BaseImpl& cam) {
  return cam.pl->engine8 || (cam.pl->engine16 && ModelHasWide(cam.modelFlags));
}
// Runs `f` on that engine; false when there is none.
template <typename F>
bool WithWorkingEngine(BaseImpl& cam, F&& f) {
  if (cam.pl->engine8) {
    f(*cam.pl->engine8);
    return true;
  }
  if (cam.pl->engine16 && ModelHasWide(cam.modelFlags)) {
    f(*cam.pl->engine16);
    return true;
  }
  return false;
}

// Stream options (option_stream.cpp).
HRESULT PutNoframeTimeout(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetNoframeTimeout(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutThreadPriority(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetThreadPriority(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutRaw(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRaw(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutHistogram(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetHistogram(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTrigger(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTrigger(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFrameRate(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFrameRate(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutMultiThread(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetMultiThread(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBinning(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBinning(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutRotate(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRotate(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDdrDepth(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDdrDepth(BaseImpl& cam, uint32_t code, int32_t* value);

// Formats (option_format.cpp).
HRESULT PutBitDepth(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBitDepth(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutRgb(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRgb(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutPixelFormat(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetPixelFormat(BaseImpl& cam, uint32_t code, int32_t* value);

// Device and pipeline settings (option_settings.cpp).
HRESULT PutFan(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFan(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTec(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTec(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTecTarget(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTecTarget(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutLinear(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetLinear(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutCurve(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetCurve(BaseImpl& cam, uint32_t code, int32_t* value);
bool HasToneCurves(BaseImpl& cam);
HRESULT PutColorMatrix(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetColorMatrix(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutWbGain(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetWbGain(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAePolicy(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAePolicy(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDemosaic(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDemosaic(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBlackLevel(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBlackLevel(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBlackLevelSensor(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBlackLevelSensor(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutCg(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetCg(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFfcStatus(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFfcStatus(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDfcStatus(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDfcStatus(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutSharpening(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetSharpening(BaseImpl& cam, uint32_t code, int32_t* value);

}  // namespace zecam::options

#endif  // ZECAM_API_OPTION_HANDLERS_H
