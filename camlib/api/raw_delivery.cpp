// Raw frame preparation on the fill thread, and the raw-data callback.
//
// Every frame the fill thread takes goes through PrepareRawFrame before it
// is delivered raw or processed: the region of interest is cut out of the
// window the device read (the trailer follows it), a four-phase mosaic
// (pixel formats 9 and 10) becomes an RGGB mosaic, and the frame is binned
// by the factor its buffer was taken with.  What comes out is what the
// caller's raw-data callback, raw stills and RAW-mode images receive, and
// what the engine processes.

#include <cstring>

#include "api/baseimpl.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_prepare.h"
#include "pipeline/soft_binning.h"

namespace zecam {
namespace {

// Formats 9 and 10: a mosaic that is not an RGB Bayer pattern.
bool IsFourPhaseMosaic(uint8_t pixel_format) { return pixel_format == 9 || pixel_format == 10; }

}  // namespace

void BaseImpl::RawPostProcess(uint8_t* data, uint32_t width, uint32_t height,
                              uint8_t pixel_format) {
  if (!MosaicToRggb(data, conversionBuffer, conversionBytes, width, height, pixel_format))
    ZLOG_DEBUG("%s: %ux%u left as it is, conversion buffer %zu", "RawPostProcess", width, height,
               conversionBytes);
}

std::optional<PreparedFrame> BaseImpl::PrepareRawFrame(FrameRec* frame) {
  RawFrame& raw = frame->raw;
  const ResolutionEntry& res = modelDesc.res_table[currentResolution];
  const uint8_t format = raw.pixel_format;
  const uint32_t bytes = PixelFormatBytes(format);

  // The window the device read: the resolution, or a sub-rectangle of it
  // around the region.
  Rect window{0, 0, static_cast<int32_t>(res.width), static_cast<int32_t>(res.height)};
  if (raw.roi_active[0] && raw.roi_active[1] && !raw.roi[1].IsEmpty()) window = raw.roi[1];
  const Rect region = raw.roi_active[0] ? raw.roi[0] : window;
  const uint64_t window_bytes = uint64_t{bytes} * static_cast<uint64_t>(window.Width()) *
                                static_cast<uint64_t>(window.Height());
  if (window.Width() <= 0 || window.Height() <= 0 || window_bytes > raw.capacity) {
    ZLOG_ERROR("%s: frame %dx%d does not fit its buffer of %zu", "PrepareRawFrame",
               window.Width(), window.Height(), raw.capacity);
    return std::nullopt;
  }
  // Whatever the device placed behind the samples belongs to the frame.
  const auto trailer = static_cast<uint32_t>(
      raw.size > window_bytes ? std::min<uint64_t>(raw.size, raw.capacity) - window_bytes : 0);

  PreparedFrame out;
  out.width = region.Width();
  out.height = region.Height();
  if (region.left != window.left || region.top != window.top || region.right != window.right ||
      region.bottom != window.bottom) {
    if (!CropInPlace(raw.data, raw.capacity, window.Width(), window.Height(), region.Width(),
                     region.Height(), int64_t{region.left} - window.left,
                     int64_t{region.top} - window.top, bytes, trailer)) {
      ZLOG_ERROR("%s: region [%d, %d, %d, %d] outside the frame [%d, %d, %d, %d]",
                 "PrepareRawFrame", region.left, region.top, region.right, region.bottom,
                 window.left, window.top, window.right, window.bottom);
      return std::nullopt;
    }
  }
  const auto width = static_cast<uint32_t>(out.width);
  const auto height = static_cast<uint32_t>(out.height);
  out.frame_bytes = static_cast<size_t>(uint64_t{bytes} * width * height + trailer);

  if ((modelFlags & kModelFourPhase) && IsFourPhaseMosaic(format))
    RawPostProcess(raw.data, width, height, format);

  if (raw.roi_active[0]) {
    out.has_region = true;
    out.region = raw.roi[0];
    // The device counts rows from the sensor's top; a camera mounted upside
    // down shows the caller the other way round.
    if (pl->upsideDown) {
      const auto h = static_cast<int32_t>(res.height);
      out.region = Rect{out.region.left, h - out.region.bottom, out.region.right,
                        h - out.region.top};
    }
  }

  out.bin = BinningFactorFor(frame->binning_factor, format);
  if (out.bin > 1) {
    const auto bits = static_cast<uint8_t>(PixelFormatBits(format));
    SoftBinning(raw.data, width, height, out.bin, frame->binning_mode, bits,
                !(modelFlags & kModelMono), FlagSet(kFlagSimd));
    out.width = static_cast<int32_t>(BinnedLength(width, out.bin));
    out.height = static_cast<int32_t>(BinnedLength(height, out.bin));
  }
  frame->info.width = static_cast<uint32_t>(out.width);
  frame->info.height = static_cast<uint32_t>(out.height);
  return out;
}

void BaseImpl::DeliverRaw(FrameRec* frame) {
  if (!rawCallback) return;
  const std::optional<PreparedFrame> prepared = PrepareRawFrame(frame);
  if (!prepared) return;
  rawCallback(frame->raw.data, prepared->has_region ? &prepared->region : nullptr,
              frame->raw.pixel_format, rawContext);
}

}  // namespace zecam
