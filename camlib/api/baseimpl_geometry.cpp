// The camera instance's operations on the geometry and form of the
// delivered image: the preview and still resolution lists, the hardware
// region of interest, the raw format, the flips, the speed level and the
// bin/skip mode, the frame memory's real-time setting, and the figures of
// the resolutions (frame rate, pixel size, sensor timing).
//
// The region of interest is kept by the device object in sensor
// coordinates of the current resolution; the grab thread reads it for every
// frame, so a region changes only while the stream's threads are stopped.

#include "api/baseimpl.h"
#include "api/indexed_key.h"
#include "api/log.h"
#include "pipeline/bayer.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// A region narrower or lower than this is refused.
constexpr uint32_t kRoiMinSize = 16;
// Frame-rate figure of a row that gives none.
constexpr uint32_t kDefaultFrameRate = 25;
constexpr uint8_t kFlipHorizontal = 1, kFlipVertical = 2;
constexpr int32_t kRealtimeModes = 3;

HRESULT GetFlipBit(PlBase& pl, uint8_t bit, int32_t* on) {
  if (on == nullptr) return E_POINTER;
  uint8_t flip = 0;
  if (const HRESULT hr = pl.get_Flip(&flip); Failed(hr)) return hr;
  *on = (flip & bit) ? 1 : 0;
  return S_OK;
}

HRESULT PutFlipBit(PlBase& pl, uint8_t bit, int32_t on) {
  uint8_t flip = 0;
  if (const HRESULT hr = pl.get_Flip(&flip); Failed(hr)) return hr;
  return pl.put_Flip(static_cast<uint8_t>(on ? (flip | bit) : (flip & ~bit)));
}

}  // namespace

// --- Resolutions ----------------------------------------------------------------------------

HRESULT BaseImpl::get_ResolutionNumber() { return static_cast<HRESULT>(modelDesc.pub.preview); }

HRESULT BaseImpl::get_Resolution(uint32_t index, int32_t* width, int32_t* height) {
  if (index >= modelDesc.pub.preview) return E_INVALIDARG;
  const ResolutionEntry& row = modelDesc.res_table[index];
  if (width) *width = static_cast<int32_t>(row.width);
  if (height) *height = static_cast<int32_t>(row.height);
  return S_OK;
}

HRESULT BaseImpl::get_ResolutionRatio(uint32_t index, int32_t* numerator, int32_t* denominator) {
  if (index >= modelDesc.pub.preview) return E_INVALIDARG;
  const ResolutionEntry& row = modelDesc.res_table[index];
  if (numerator) *numerator = static_cast<int32_t>(row.pixel_num);
  if (denominator) *denominator = static_cast<int32_t>(row.pixel_den);
  return S_OK;
}

HRESULT BaseImpl::get_eSize(uint32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = currentResolution;
  return S_OK;
}

HRESULT BaseImpl::get_Size(int32_t* width, int32_t* height) {
  uint32_t index = 0;
  if (const HRESULT hr = get_eSize(&index); Failed(hr)) return hr;
  return get_Resolution(index, width, height);
}

// Stills are taken at the first rows of the preview list.
HRESULT BaseImpl::get_StillResolutionNumber() { return static_cast<HRESULT>(modelDesc.pub.still); }

HRESULT BaseImpl::get_StillResolution(uint32_t index, int32_t* width, int32_t* height) {
  if (index >= modelDesc.pub.still) return E_INVALIDARG;
  return get_Resolution(index, width, height);
}

HRESULT BaseImpl::get_eStillSize(uint32_t* index) {
  if (modelDesc.pub.still == 0) return E_INVALIDARG;
  if (index == nullptr) return E_POINTER;
  *index = currentStill;
  return S_OK;
}

HRESULT BaseImpl::get_StillSize(int32_t* width, int32_t* height) {
  uint32_t index = 0;
  if (const HRESULT hr = get_eStillSize(&index); Failed(hr)) return hr;
  return get_StillResolution(index, width, height);
}

bool BaseImpl::SensorSizeDiffers() const {
  if (!hasRealSizeTable) return false;
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const ResolutionEntry& real = modelDesc.still_res_table[currentResolution];
  return real.width != res.width || real.height != res.height;
}

// --- Region of interest ------------------------------------------------------------------------

HRESULT BaseImpl::put_Roi(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  ZLOG_DEBUG("%s: %u, %u, %u, %u", "put_Roi", x, y, width, height);
  if (SensorSizeDiffers()) return E_NOTIMPL;
  if ((x | y | width | height) & 1) return E_INVALIDARG;
  if ((width == 0) != (height == 0)) return E_INVALIDARG;
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const uint64_t w = res.width, h = res.height;
  const bool full_frame_zero = x == 0 && y == 0 && width == 0 && height == 0;
  if (!full_frame_zero &&
      (width < kRoiMinSize || height < kRoiMinSize || x >= w || y >= h || width > w || height > h ||
       x + uint64_t{width} > w || y + uint64_t{height} > h))
    return E_INVALIDARG;
  if (const HRESULT hr = CheckWrongThread(); Failed(hr)) return hr;

  const uint32_t index = currentResolution;
  Rect region{};
  if (x == 0 && y == 0 && (full_frame_zero || (width == w && height == h))) {
    configuration->PutInt(IndexedKey("roi", index).text, -1);
  } else {
    region = Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
                  static_cast<int32_t>(y + height)};
    if (pl->upsideDown) {
      region.top = static_cast<int32_t>(h - y - height);
      region.bottom = static_cast<int32_t>(h - y);
    }
    configuration->PutU32(IndexedKey("roi", index).text, index);
    configuration->PutU32(IndexedKey("xOffset", index).text, x);
    configuration->PutU32(IndexedKey("xWidth", index).text, width);
    configuration->PutU32(IndexedKey("yOffset", index).text, y);
    configuration->PutU32(IndexedKey("yHeight", index).text, height);
  }
  // A list of regions set meanwhile is replaced even by its own window.
  if (dev->roi_list.empty() && region == dev->roi) return S_FALSE;

  return RestartAround([&](bool streaming) {
    dev->roi = region;
    dev->roi_normalized = dev->NormalizeRoi(region);
    dev->roi_list.clear();
    dev->roi_pending = 1;
    // Correction data of the old frame size no longer fits.
    if (streaming) {
      pl->PL_SetDfcStatus(0xFFFFFFFFu);
      pl->PL_SetFfcStatus(0xFFFFFFFFu);
    }
  });
}

HRESULT BaseImpl::get_Roi(uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) {
  if (SensorSizeDiffers()) return E_NOTIMPL;
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  Rect r = dev->roi;
  if (r.IsEmpty())
    r = Rect{0, 0, static_cast<int32_t>(res.width), static_cast<int32_t>(res.height)};
  if (x) *x = static_cast<uint32_t>(r.left);
  if (y)
    *y =
        static_cast<uint32_t>(pl->upsideDown ? static_cast<int32_t>(res.height) - r.bottom : r.top);
  if (width) *width = static_cast<uint32_t>(r.Width());
  if (height) *height = static_cast<uint32_t>(r.Height());
  return S_OK;
}

// Region modes belong to the camera classes that have them.
HRESULT BaseImpl::put_RoiMode(int32_t, uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT BaseImpl::get_RoiMode(int32_t*, uint32_t*, uint32_t*) { return E_NOTIMPL; }

// --- Depth and raw format ----------------------------------------------------------------------

HRESULT BaseImpl::get_MaxBitDepth() { return static_cast<HRESULT>(ModelRawDepth(modelFlags)); }

uint32_t BaseImpl::GetRawFourCC(int32_t left, int32_t top) const {
  // Raw frames are never flipped: the flips leave the code alone.
  return RawFormatCode(pl->pixelFormat, pl->bayerOrder, left, top);
}

uint32_t BaseImpl::RawFourCC(int32_t left, int32_t top) const {
  return (modelFlags & kModelMono) ? kGreyLabel : GetRawFourCC(left, top);
}

uint32_t BaseImpl::RawFrameFourCC(const RawFrame& raw) const {
  return raw.roi_active[0] ? RawFourCC(raw.roi[0].left, raw.roi[0].top) : RawFourCC(0, 0);
}

HRESULT BaseImpl::get_RawFormat(uint32_t* fourcc, uint32_t* bits) {
  if (SensorSizeDiffers()) return E_NOTIMPL;
  const uint32_t code = RawFourCC(0, 0);
  if (code == 0) return E_UNEXPECTED;
  if (fourcc) *fourcc = code;
  if (bits) *bits = PixelFormatBits(pl->pixelFormat);
  return S_OK;
}

// --- Flips
// ----------------------------------------------------------------------------------------

HRESULT BaseImpl::get_HFlip(int32_t* flip) { return GetFlipBit(*pl, kFlipHorizontal, flip); }
HRESULT BaseImpl::get_VFlip(int32_t* flip) { return GetFlipBit(*pl, kFlipVertical, flip); }
HRESULT BaseImpl::put_HFlip(int32_t flip) { return PutFlipBit(*pl, kFlipHorizontal, flip); }
HRESULT BaseImpl::put_VFlip(int32_t flip) { return PutFlipBit(*pl, kFlipVertical, flip); }

// --- Speed and bin/skip mode -------------------------------------------------------------------

HRESULT BaseImpl::get_MaxSpeed() { return static_cast<HRESULT>(modelDesc.pub.maxspeed); }

HRESULT BaseImpl::get_Speed(uint16_t* level) {
  if (modelDesc.pub.maxspeed < 1) return E_UNEXPECTED;
  if (level == nullptr) return E_POINTER;
  *level = pl->speed;
  return S_OK;
}

HRESULT BaseImpl::put_Speed(uint16_t level) {
  const uint32_t max = modelDesc.pub.maxspeed;
  if (max < 1) return E_NOTIMPL;
  if (level > max) level = static_cast<uint16_t>(max);
  configuration->PutU16("FrameRate", level);
  if (const HRESULT hr = pl->PlbSetSpeed(level, false); Failed(hr)) return hr;
  // A chosen speed replaces a precise frame rate.
  pl->preciseInUse = 0;
  return S_OK;
}

HRESULT BaseImpl::put_Mode(int32_t skip) {
  if (!(modelFlags & kModelBinSkip)) return E_NOTIMPL;
  pl->put_Mode(static_cast<uint32_t>(skip));
  configuration->PutInt("Skip", static_cast<int32_t>(pl->readoutMode));
  return S_OK;
}

HRESULT BaseImpl::get_Mode(int32_t* skip) {
  if (!(modelFlags & kModelBinSkip)) return E_NOTIMPL;
  if (skip == nullptr) return E_POINTER;
  *skip = static_cast<int32_t>(pl->readoutMode);
  return S_OK;
}

// --- Figures of the resolutions --------------------------------------------------------------

HRESULT BaseImpl::get_Field() { return dev->GetField(); }

HRESULT BaseImpl::get_PixelSize(uint32_t index, float* x, float* y) {
  if (index >= modelDesc.pub.preview) return E_INVALIDARG;
  if (x == nullptr && y == nullptr) return E_POINTER;
  const ResolutionEntry& row = modelDesc.res_table[index];
  const auto scaled = [&](float size) {
    return static_cast<float>(row.pixel_num) * size / static_cast<float>(row.pixel_den);
  };
  if (x) *x = scaled(modelDesc.pub.xpixsz);
  if (y) *y = scaled(modelDesc.pub.ypixsz);
  return S_OK;
}

HRESULT BaseImpl::get_MaxFrameRate() { return get_ResMaxFrameRate(currentResolution); }

HRESULT BaseImpl::get_ResMaxFrameRate(uint32_t index) {
  const ResolutionEntry& row = modelDesc.res_table[index < modelDesc.pub.preview ? index : 0];
  return static_cast<HRESULT>(row.fps != 0 ? row.fps : kDefaultFrameRate);
}

HRESULT BaseImpl::get_SensorTiming(int32_t* vmin_margin, int32_t* sensor_clock, int32_t* vmin_max) {
  pl->PlbGetTiming(vmin_margin, sensor_clock, vmin_max);
  return S_OK;
}

// --- Frame memory ------------------------------------------------------------------------------

HRESULT BaseImpl::put_RealTime(int32_t mode) {
  if (static_cast<uint32_t>(mode) >= kRealtimeModes) return E_INVALIDARG;
  realtimeMode = mode;
  // A stopped camera takes it with the next start.
  if ((modelFlags & kModelFrameMemory) && Streaming()) return ApplyRealtimeMode();
  return S_OK;
}

HRESULT BaseImpl::get_RealTime(int32_t* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = realtimeMode;
  return S_OK;
}

}  // namespace zecam
