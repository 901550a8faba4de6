// The frame pass of packed colour frames in the 8-bit engine.

#include "pipeline/pl_rgb_pass.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/log.h"
#include "pipeline/color_tables.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_one_push.h"
#include "pipeline/pl_stages.h"
#include "pipeline/resize_output.h"
#include "pipeline/yuv422.h"

namespace zecam {
namespace {

// --- Conversion -------------------------------------------------------------

enum : uint8_t {
  kFormatY411 = 5,
  kFormatVuyy = 6,
  kFormatY444 = 7,
  kFormatRgb8 = 8,
  kFormatUyvy = 11,
};

size_t PackedRowBytes(uint8_t format, int width) {
  const size_t w = static_cast<size_t>(width);
  switch (format) {
    case kFormatVuyy:
    case kFormatUyvy:
      return 2 * w;
    case kFormatY411:
      return w / 4 * 6;
    case kFormatY444:
    case kFormatRgb8:
      return 3 * w;
    default:
      return 0;
  }
}

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

// One pixel of `channels` samples from a luma byte and its chroma bytes;
// one sample takes the luma alone.
void PutYuv(uint8_t y, uint8_t cb, uint8_t cr, bool bgr, int channels, uint8_t* out) {
  if (channels == 1) {
    out[0] = ClampByte(g_yuv_tables.L[y]);
    return;
  }
  uint8_t px[3];
  YuvToPixel(y, cb, cr, bgr, px);
  std::memcpy(out, px, 3);
}

void PutRgb(uint8_t r, uint8_t g, uint8_t b, bool bgr, int channels, uint8_t* out) {
  if (channels == 1) {
    const LumaTables& t = g_luma_tables;
    out[0] = static_cast<uint8_t>(t.Y299[r] + t.Y587[g] + t.Y114[b]);
    return;
  }
  out[0] = bgr ? b : r;
  out[1] = g;
  out[2] = bgr ? r : b;
}

// One raw row into one image row.
void ConvertRow(uint8_t format, const uint8_t* in, int width, bool bgr, int channels,
                uint8_t* out) {
  const size_t ch = static_cast<size_t>(channels);
  switch (format) {
    case kFormatVuyy:
    case kFormatUyvy: {
      const Yuv422Layout layout = format == kFormatVuyy ? kYuvLayoutVuyy : kYuvLayoutUyvy;
      if (channels == 3) {  // the common case: the table converter at full speed
        ConvertYuv422(in, out, width, 1, layout, bgr);
        return;
      }
      for (int x = 0; x + 1 < width; x += 2) {
        const uint8_t* g = in + 2 * x;
        const uint8_t cb = g[layout.cb], cr = g[layout.cr];
        PutYuv(g[layout.luma_first], cb, cr, bgr, channels, out + ch * x);
        PutYuv(g[layout.luma_second], cb, cr, bgr, channels, out + ch * (x + 1));
      }
      return;
    }
    case kFormatY411:
      for (int x = 0; x + 3 < width; x += 4) {
        const uint8_t* g = in + x / 4 * 6;  // U Y Y V Y Y
        for (int k = 0; k < 4; ++k) {
          const uint8_t y = g[k < 2 ? 1 + k : 2 + k];
          PutYuv(y, g[0], g[3], bgr, channels, out + ch * (x + k));
        }
      }
      return;
    case kFormatY444:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * x;  // U Y V
        PutYuv(p[1], p[0], p[2], bgr, channels, out + ch * x);
      }
      return;
    case kFormatRgb8:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * x;  // R G B
        PutRgb(p[0], p[1], p[2], bgr, channels, out + ch * x);
      }
      return;
    default:
      return;
  }
}

// --- The RGB image ----------------------------------------------------------

// The work image of the pass: W x H pixels of `channels` samples, rows of
// `pitch` bytes in buffer order; red, green and blue at the sample offsets
// kRed, 1 and 2 - kRed.
struct RgbImage {
  uint8_t* data;
  int width, height, channels;
  size_t pitch;
  bool bgr;

  size_t Pixels() const { return static_cast<size_t>(width) * height; }
};

// Calls fn(pixel, pixel index) for every pixel, in buffer order, with the
// channel count a constant of the loop.
template <int kChannels, typename Fn>
void EachPixel(const RgbImage& img, Fn&& fn) {
  size_t i = 0;
  for (int y = 0; y < img.height; ++y) {
    uint8_t* px = img.data + img.pitch * y;
    for (int x = 0; x < img.width; ++x, ++i, px += kChannels) fn(px, i);
  }
}

// Calls `fn` (a generic lambda) with the sample offset of red and the
// channel count as integral constants, so that each layout gets a loop of
// its own.
template <typename Fn>
void WithLayout(const RgbImage& img, Fn&& fn) {
  using Bgr = std::integral_constant<int, 2>;
  using Rgb = std::integral_constant<int, 0>;
  using Three = std::integral_constant<int, 3>;
  using Four = std::integral_constant<int, 4>;
  if (img.bgr)
    img.channels == 4 ? fn(Bgr{}, Four{}) : fn(Bgr{}, Three{});
  else
    img.channels == 4 ? fn(Rgb{}, Four{}) : fn(Rgb{}, Three{});
}

// Adds every pixel's three samples to `sums` (three a pixel, in the image's
// byte order).
void AccumulateImage(const RgbImage& img, uint32_t* sums) {
  WithLayout(img, [&](auto red, auto channels) {
    EachPixel<decltype(channels)::value>(img, [&](const uint8_t* px, size_t i) {
      uint32_t* s = sums + 3 * i;
      s[0] += px[0];
      s[1] += px[1];
      s[2] += px[2];
    });
  });
}

// The sample offset of colour `c` (0 red, 1 green, 2 blue).
int SampleOf(bool bgr, int c) { return c == 1 ? 1 : (c == 0) == bgr ? 2 : 0; }

// Logs the first image of a size the data do not belong to.
void LogOtherSize(const char* tag, uint8_t* logged, int width, int height, int data_width,
                  int data_height) {
  if (*logged) return;
  *logged = 1;
  ZLOG_ERROR("%s: image %dx%d, data %dx%d", tag, width, height, data_width, data_height);
}

// --- Flat field -------------------------------------------------------------

// The gain planes of the completed capture; nothing when a colour summed
// to 0 (no light) or memory runs out.
void FinishFlatField(PlEngine<uint8_t>& e, int width, int height) {
  const size_t n = static_cast<size_t>(width) * height;
  const uint32_t* sums = e.ffcSum.sum.data();
  uint64_t total[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) total[k] += sums[3 * i + k];
  if (!total[0] || !total[1] || !total[2]) {
    ZLOG_ERROR("%s: no light", "PL_ProcessRgbFrame");
    return;
  }
  FieldPlanes<uint32_t> gain;
  if (!gain.Allocate(width, height, 3)) {
    ZLOG_ERROR("%s: no memory for %dx%d gains", "PL_ProcessRgbFrame", width, height);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const int k = SampleOf(e.bgr != 0, c);
    uint32_t* plane = gain.data() + n * c;
    for (size_t i = 0; i < n; ++i) plane[i] = PL_FlatFieldGain(8, sums[3 * i + k], total[k], n);
  }
  e.ffcGain = std::move(gain);
  e.ffcPresent = 1;
  e.ffcSizeLogged = 0;
}

// Adds the image to the sums of a capture when they belong to its size
// (made for it when there are none yet).
bool AddToSums(FieldSums& sums, uint8_t* logged, const RgbImage& img) {
  if (!sums.Take(img.width, img.height, 3)) {
    if (sums.sum.empty())
      ZLOG_ERROR("%s: no memory for %dx%d sums", "PL_ProcessRgbFrame", img.width, img.height);
    else
      LogOtherSize("PL_ProcessRgbFrame", logged, img.width, img.height, sums.width, sums.height);
    return false;
  }
  AccumulateImage(img, sums.sum.data());
  return true;
}

// Step 1 under `ffcLock`: true when the image was captured.
bool CaptureFlatField(PlEngine<uint8_t>& e, const RgbImage& img) {
  if (!AddToSums(e.ffcSum, &e.ffcSizeLogged, img)) return false;
  if (++e.ffcCount >= e.ffcAverage) {
    FinishFlatField(e, img.width, img.height);
    e.ffcCapturing = 0;
  }
  return true;
}

// Step 2 under `ffcLock`.
void CorrectFlatField(PlEngine<uint8_t>& e, const RgbImage& img) {
  if (!e.ffcGain.SizeIs(img.width, img.height) || e.ffcGain.planes != 3) {
    LogOtherSize("PL_ProcessRgbFrame", &e.ffcSizeLogged, img.width, img.height, e.ffcGain.width,
                 e.ffcGain.height);
    return;
  }
  const uint32_t* gain = e.ffcGain.data();
  const size_t n = img.Pixels();
  WithLayout(img, [&](auto red, auto channels) {
    EachPixel<decltype(channels)::value>(img, [&](uint8_t* px, size_t i) {
      // Planes are red, green, blue; samples in the image's byte order.
      const uint32_t g[3] = {gain[(red == 0 ? 0 : 2) * n + i], gain[n + i],
                             gain[(red == 0 ? 2 : 0) * n + i]};
      for (int k = 0; k < 3; ++k) {
        const uint64_t v = static_cast<uint64_t>(px[k]) * g[k];
        px[k] = v > 0xFFFFF ? 255 : static_cast<uint8_t>(v >> 12);
      }
    });
  });
}

// --- Dark field -------------------------------------------------------------

// Step 3 under `dfcLock`: true when the image was captured.
bool CaptureDarkField(PlEngine<uint8_t>& e, const RgbImage& img) {
  if (!AddToSums(e.dfcSum, &e.dfcSizeLogged, img)) return false;
  if (++e.dfcCount >= e.dfcAverage) {
    e.dfcCapturing = 0;
    if (PL_SplitDarkFrame(e, img.width, img.height)) e.dfcPresent = 1;
  }
  return true;
}

// Repairs the listed hot pixels in every colour from their four direct
// neighbours; a pixel without all four inside the image is left.
void RepairHotPixels(const std::vector<HotPixel>& hot, const RgbImage& img) {
  const size_t ch = static_cast<size_t>(img.channels);
  for (const HotPixel& p : hot) {
    if (p.x < 1 || p.y < 1 || p.x + 1 >= img.width || p.y + 1 >= img.height) continue;
    uint8_t* px = img.data + img.pitch * p.y + ch * p.x;
    const uint8_t* above = px - img.pitch;
    const uint8_t* below = px + img.pitch;
    const uint8_t* left = px - ch;
    const uint8_t* right = px + ch;
    for (int k = 0; k < 3; ++k)
      px[k] = static_cast<uint8_t>((above[k] + below[k] + left[k] + right[k]) >> 2);
  }
}

// Step 4 under `dfcLock` (`dfcEnabled` and `dfcPresent` set): the dark
// planes off the image, then the hot pixels repaired.
void CorrectDarkField(PlEngine<uint8_t>& e, const RgbImage& img) {
  if (!e.darkFrame.SizeIs(img.width, img.height) || e.darkFrame.planes != 3) {
    LogOtherSize("PL_ProcessRgbFrame", &e.dfcSizeLogged, img.width, img.height, e.darkFrame.width,
                 e.darkFrame.height);
    return;
  }
  const uint8_t* dark = e.darkFrame.data();
  const size_t n = img.Pixels();
  WithLayout(img, [&](auto red, auto channels) {
    EachPixel<decltype(channels)::value>(img, [&](uint8_t* px, size_t i) {
      const uint8_t d[3] = {dark[(red == 0 ? 0 : 2) * n + i], dark[n + i],
                            dark[(red == 0 ? 2 : 0) * n + i]};
      for (int k = 0; k < 3; ++k) px[k] = px[k] > d[k] ? px[k] - d[k] : 0;
    });
  });
  if ((e.frameSettings.procFlags & kProcHotPixelRepair) && !e.hotPixels.empty())
    RepairHotPixels(e.hotPixels, img);
}

// Steps 1 to 4, each kind under its lock; a captured image is notified
// once the lock is released.
void FieldSteps(PlEngine<uint8_t>& e, const RgbImage& img) {
  bool captured = false;
  {
    MutexLock lock(e.ffcLock);
    if (e.ffcCapturing) captured = CaptureFlatField(e, img);
    if (e.ffcEnabled && e.ffcPresent) CorrectFlatField(e, img);
  }
  if (captured && e.host) e.host->FfcNotice();
  captured = false;
  {
    MutexLock lock(e.dfcLock);
    if (e.dfcCapturing) captured = CaptureDarkField(e, img);
    if (e.dfcEnabled && e.dfcPresent) CorrectDarkField(e, img);
  }
  if (captured && e.host) e.host->DfcNotice();
}

// --- Levels and balance -------------------------------------------------

// Step 6: each colour's black offset off its samples, floored at 0.
void SubtractBlack(const PlEngine<uint8_t>& e, const RgbImage& img) {
  uint8_t black[3];
  for (int c = 0; c < 3; ++c)
    black[SampleOf(img.bgr, c)] =
        static_cast<uint8_t>(std::min<uint32_t>(e.frameSettings.blackBalance[c], 255));
  WithLayout(img, [&](auto red, auto channels) {
    EachPixel<decltype(channels)::value>(img, [&](uint8_t* px, size_t) {
      for (int k = 0; k < 3; ++k) px[k] = px[k] > black[k] ? px[k] - black[k] : 0;
    });
  });
}

// Step 7's gains: each colour through its white-balance table.
void ApplyWhiteBalance(const PlWbTables<uint8_t>& wb, const RgbImage& img) {
  const uint8_t* table[3];
  for (int c = 0; c < 3; ++c) table[SampleOf(img.bgr, c)] = wb.Table(c);
  WithLayout(img, [&](auto red, auto channels) {
    EachPixel<decltype(channels)::value>(img, [&](uint8_t* px, size_t) {
      for (int k = 0; k < 3; ++k) px[k] = table[k][px[k]];
    });
  });
}

// Step 8: every sample of the image, a fourth one included.
void ApplyLinearTable(const uint8_t* table, const RgbImage& img) {
  const size_t row = static_cast<size_t>(img.width) * img.channels;
  for (int y = 0; y < img.height; ++y) {
    uint8_t* p = img.data + img.pitch * y;
    for (size_t j = 0; j < row; ++j) p[j] = table[p[j]];
  }
}

bool AnyBlack(const PlEngine<uint8_t>& e) {
  const uint16_t* b = e.frameSettings.blackBalance;
  return b[0] || b[1] || b[2];
}

}  // namespace

size_t PackedFrameBytes(uint8_t format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return PackedRowBytes(format, width) * static_cast<size_t>(height);
}

bool ConvertPackedFrame(uint8_t format, const uint8_t* raw, int width, int height, bool bgr,
                        int channels, uint8_t* image, size_t pitch, bool top_down) {
  const size_t row_bytes = PackedRowBytes(format, width);
  if (!raw || !image || row_bytes == 0 || height <= 0) return false;
  if (channels != 1 && channels != 3 && channels != 4) return false;
  for (int i = 0; i < height; ++i) {
    const int row = top_down ? i : height - 1 - i;
    ConvertRow(format, raw + row_bytes * i, width, bgr, channels, image + pitch * row);
  }
  return true;
}

uint32_t PL_FlatFieldGain(uint32_t depth, uint32_t pixel_sum, uint64_t channel_sum,
                          uint64_t pixel_count) {
  const uint64_t limit = 0xFFFFFFFFull >> std::min<uint32_t>(depth, 32);
  const uint64_t v = pixel_sum ? pixel_sum : 1;
  const unsigned __int128 denominator = static_cast<unsigned __int128>(v) * pixel_count;
  if (denominator == 0) return static_cast<uint32_t>(limit);
  const unsigned __int128 gain = (static_cast<unsigned __int128>(channel_sum) << 12) / denominator;
  return static_cast<uint32_t>(gain > limit ? limit : static_cast<uint64_t>(gain));
}

bool PL_SplitDarkFrame(PlEngine<uint8_t>& e, int width, int height) {
  if (e.dfcSum.width != width || e.dfcSum.height != height || e.dfcSum.samples != 3 ||
      e.dfcSum.sum.empty()) {
    e.dfcPresent = 0;
    return false;
  }
  if (!(e.darkFrame.SizeIs(width, height) && e.darkFrame.planes == 3)) {
    e.darkFrame.clear();
    e.dfcPresent = 0;
    if (!e.darkFrame.Allocate(width, height, 3)) {
      ZLOG_ERROR("%s: no memory for a %dx%d dark frame", "PL_SplitDarkFrame", width, height);
      return false;
    }
  }
  const size_t n = static_cast<size_t>(width) * height;
  const uint32_t frames = std::max<uint32_t>(e.dfcAverage, 1);
  const uint32_t* sums = e.dfcSum.sum.data();
  for (int c = 0; c < 3; ++c) {
    const int k = SampleOf(e.bgr != 0, c);
    uint8_t* plane = e.darkFrame.data() + n * c;
    for (size_t i = 0; i < n; ++i)
      plane[i] = static_cast<uint8_t>(std::min<uint32_t>(sums[3 * i + k] / frames, 255));
  }
  e.dfcSizeLogged = 0;
  return true;
}

void PL_ProcessRgbFrame(PlEngine<uint8_t>& e, PlFrame<uint8_t>& f) {
  const PlSettings& s = e.frameSettings;
  StageTakeSettings(e);
  const RgbImage img{f.work, f.width, f.height, e.outChannels,
                     RowPitch<uint8_t>(f.width, e.outChannels), e.bgr != 0};
  // Grey output carries only the luma: there is no colour to correct.
  const bool colour = img.channels >= 3;
  e.histogramThisFrame = StageTakeHistogramRequest(e);
  if (colour) {
    FieldSteps(e, img);
    if (e.abbPending.exchange(0)) {
      OnePushBlackBalance(e, f, f.width, f.height);
      StageTakeSettings(e);
    }
    if (!e.hasIsp && AnyBlack(e)) SubtractBlack(e, img);
  }
  bool measured = false;
  if (colour && !e.IsMono() && e.awbPending.exchange(0)) {
    OnePushWhiteBalance(e, f, f.width, f.height);
    measured = true;
  }
  StageTakeTables(e);
  if (colour && !measured && WbGainsDue(e)) ApplyWhiteBalance(*e.frameTables.wb, img);
  if (LinearTableDue(e)) {
    // Read once: the caller may remove the table meanwhile.
    if (const uint8_t* table = e.linearLut.load()) ApplyLinearTable(table, img);
  }
  if (colour) {
    RunColourStages(e, f);
    if (e.histogramThisFrame) StageHistogramCallback(e);
    StageRawHistogramCallback(e, f, s.chrome != 0);
    StageSharpen(e, f);
    if (e.auxRectShow) StageMarkAuxRect(e, f);
  }
  e.histogramThisFrame = 0;
  ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, static_cast<uint8_t*>(f.output), f.work,
               e.outChannels);
  StageFlipRotate(e, f);
}

}  // namespace zecam
