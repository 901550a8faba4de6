// Window checks and sums of the one-push balances.

#include "pipeline/pl_one_push.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "api/clamp.h"
#include "api/log.h"
#include "pipeline/balance.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_engine_settings.h"

namespace zecam {
namespace {

// The window relative to the frame, clipped; false when it lies outside the
// region of interest (logged) or comes out empty.
bool PrepareWindow(const Rect& rect, const Rect* roi, int width, int height, const char* tag,
                   Rect* out) {
  Rect w = rect;
  if (roi) {
    if (w.left < roi->left || w.right > roi->right || w.top < roi->top || w.bottom > roi->bottom) {
      ZLOG_DEBUG("%s: bad rc, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", tag, w.left, w.top,
                 w.right, w.bottom, roi->left, roi->top, roi->right, roi->bottom);
      return false;
    }
    w = Rect{w.left - roi->left, w.top - roi->top, w.right - roi->left, w.bottom - roi->top};
  }
  w.left = std::clamp(w.left, 0, width);
  w.right = std::clamp(w.right, 0, width);
  w.top = std::clamp(w.top, 0, height);
  w.bottom = std::clamp(w.bottom, 0, height);
  if (w.left >= w.right || w.top >= w.bottom) return false;
  *out = w;
  return true;
}

// The signed 64-bit sum at `offset` of the frame's statistics block, when
// the device placed it.
template <typename T>
bool StatisticsSum(const PlFrame<T>& f, size_t offset, double* out) {
  int64_t v = 0;
  if (!ReadStatistics(f, offset, &v, sizeof v)) return false;
  *out = static_cast<double>(v);
  return true;
}

// A window's pixel count as the balance computations take it.
uint32_t CountOf(double count) {
  return count >= 4294967295.0 ? UINT32_MAX : count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Sets every black-balance offset to `value` under the settings lock (a
// caller reads and sets them meanwhile).
template <typename T>
void SetBlackOffsets(PlEngine<T>& e, uint16_t value) {
  MutexLock lock(e.settingsLock);
  std::fill(std::begin(e.settings.blackBalance), std::end(e.settings.blackBalance), value);
}

// The black-balance offsets, taken under the settings lock.
template <typename T>
std::array<uint16_t, 3> BlackOffsets(PlEngine<T>& e) {
  MutexLock lock(e.settingsLock);
  return {e.settings.blackBalance[0], e.settings.blackBalance[1], e.settings.blackBalance[2]};
}

// Sums the window's pixels of a packed-colour frame's RGB image.  Window
// row y is raw row height - 1 - y, as for a mosaic, which the conversion
// put into buffer row y (row height - 1 - y when the engine keeps rows
// top-down).
template <typename T>
void SumImageWindow(const PlEngine<T>& e, const PlFrame<T>& f, const Rect& w, double counts[3],
                    double sums[3]) {
  const int ch = e.outChannels;
  if (ch < 3) return;
  const size_t pitch = RowPitch<T>(f.width, ch);
  const int red = e.bgr ? 2 : 0;
  for (int y = std::max(w.top, 0); y < std::min(w.bottom, f.height); ++y) {
    const T* row = f.work + pitch * (e.upsideDown ? f.height - 1 - y : y);
    for (int x = std::max(w.left, 0); x < std::min(w.right, f.width); ++x) {
      const T* px = row + static_cast<size_t>(ch) * x;
      sums[0] += px[red];
      sums[1] += px[1];
      sums[2] += px[2 - red];
      for (int c = 0; c < 3; ++c) counts[c] += 1;
    }
  }
}

// Sums the raw samples of the binned window per output colour (R, G, B),
// or all into index 0 for grey frames.
template <typename T>
void SumWindow(const PlEngine<T>& e, const PlFrame<T>& f, const Rect& window, bool grey,
               double counts[3], double sums[3]) {
  const Rect w{BinnedSize(window.left, f.bin), BinnedSize(window.top, f.bin),
               BinnedSize(window.right, f.bin), BinnedSize(window.bottom, f.bin)};
  if (f.rgbInput) {
    SumImageWindow(e, f, w, counts, sums);
    return;
  }
  for (int y = w.top; y < w.bottom; ++y) {
    const int row = f.height - 1 - y;
    if (row < 0 || row >= f.height) continue;
    const T* src = f.raw + static_cast<size_t>(row) * f.width;
    for (int x = w.left; x < std::min(w.right, f.width); ++x) {
      int c = 0;
      if (!grey) {
        c = e.colorCodes[f.bayer * 4 + (x & 1) * 2 + (row & 1)];
        if (e.bgr) c = 2 - c;
      }
      counts[c] += 1;
      sums[c] += src[x];
    }
  }
}

}  // namespace

template <typename T>
void OnePushBlackBalance(PlEngine<T>& e, PlFrame<T>& f, int unbinned_width, int unbinned_height) {
  const bool mono = e.IsMono();
  const char* tag =
      mono ? "BlackBalanceInitMono" : f.rgbInput ? "BlackBalanceInitBmp" : "BlackBalanceInit";
  Rect window;
  if (PrepareWindow(PL_RegionNow(e, kPlRegionAbb), f.roi, unbinned_width, unbinned_height, tag,
                    &window)) {
    const double pixels = static_cast<double>(window.Width()) * window.Height();
    if (e.hasIsp) {
      // The camera measured the window; a block that does not reach the
      // sums leaves the values as they are.
      double sums[3];
      if (mono && StatisticsSum(f, 24, &sums[0])) {
        const auto v = static_cast<int16_t>(Clamp(sums[0] / pixels, -32768.0, 32767.0));
        SetBlackOffsets(e, static_cast<uint16_t>(v));
        if (e.host) e.host->IspBlackBalance(BlackOffsets(e).data());
      } else if (!mono && StatisticsSum(f, 48, &sums[0]) && StatisticsSum(f, 56, &sums[1]) &&
                 StatisticsSum(f, 64, &sums[2])) {
        ZLOG_DEBUG("%s: %f, %f, %f", tag, sums[0], sums[1], sums[2]);
        const uint32_t n = CountOf(pixels);
        PL_BlackBalanceFromSums(e, n, n, n, sums[0], sums[1], sums[2]);
      }
    } else {
      double counts[3] = {0, 0, 0}, sums[3] = {0, 0, 0};
      SumWindow(e, f, window, mono, counts, sums);
      if (!mono) {
        PL_BlackBalanceFromSums(e, CountOf(counts[0]), CountOf(counts[1]), CountOf(counts[2]),
                                sums[0], sums[1], sums[2]);
      } else if (counts[0] > 0) {
        SetBlackOffsets(e, static_cast<uint16_t>(sums[0] / counts[0]));
      }
    }
  }
  if (e.host) e.host->AbbDone(BlackOffsets(e).data());
}

template <typename T>
void OnePushWhiteBalance(PlEngine<T>& e, PlFrame<T>& f, int unbinned_width, int unbinned_height) {
  const char* tag = f.rgbInput ? "WhiteBalanceInitBmp" : "WhiteBalanceInit";
  Rect window;
  if (PrepareWindow(PL_RegionNow(e, kPlRegionAwb), f.roi, unbinned_width, unbinned_height, tag,
                    &window)) {
    double counts[3] = {0, 0, 0}, sums[3] = {0, 0, 0};
    bool measured = true;
    if (e.ModelFlags() & kModelIsp) {
      const double pixels = static_cast<double>(window.Width()) * window.Height();
      std::fill(counts, counts + 3, pixels);
      for (int c = 0; c < 3; ++c) measured = measured && StatisticsSum(f, 24 + 8 * c, &sums[c]);
      if (measured) ZLOG_DEBUG("%s: %f, %f, %f", tag, sums[0], sums[1], sums[2]);
    } else {
      SumWindow(e, f, window, false, counts, sums);
    }
    if (measured)
      PL_WbFromChannelSums(e, CountOf(counts[0]), CountOf(counts[1]), CountOf(counts[2]), sums[0],
                           sums[1], sums[2]);
  }
  PL_NotifyWhiteBalance(e);
}

#define ZECAM_INSTANTIATE_ONE_PUSH(T)                                        \
  template void OnePushBlackBalance<T>(PlEngine<T>&, PlFrame<T>&, int, int); \
  template void OnePushWhiteBalance<T>(PlEngine<T>&, PlFrame<T>&, int, int);
ZECAM_INSTANTIATE_ONE_PUSH(uint8_t)
ZECAM_INSTANTIATE_ONE_PUSH(uint16_t)
#undef ZECAM_INSTANTIATE_ONE_PUSH

}  // namespace zecam
