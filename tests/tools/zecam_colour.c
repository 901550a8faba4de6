/*
 * zecam_colour: colour, white and black balance, levels, histogram and tone
 * of one camera through the library's exported functions, as a caller that
 * loads the library by path sees them.
 *
 *   zecam_colour <library>
 *
 * It opens the first camera at preview index 2 in temperature/tint mode
 * and, streaming RGB24 in pull mode with automatic exposure off (10 ms, no
 * flicker), checks saturation, colour temperature, the level range, the
 * automatic levels before any histogram was asked for, the range checks of
 * the tone settings, the histogram and the one-push
 * white balance; then it opens the camera again with "$" (RGB-gain mode) and
 * checks the RGB gains.  It is meant for a QM01 whose sensor responds to
 * its exposure, whose scene's white bar lies in the columns 16 to 160 of
 * the bar rows.  Every check prints "ok <what>" or "FAIL <what>: ..."; the
 * program ends with "done <failures>" and exit code 0 when nothing failed.
 */
#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "image_mean.h"
#include "tool_checks.h"
#include "zecam_loaded.h"

typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IntFn)(HZecam h, int32_t value);
typedef HRESULT (*U32Fn)(HZecam h, uint32_t value);
typedef HRESULT (*TwoIntFn)(HZecam h, int32_t a, int32_t b);
typedef HRESULT (*TwoIntOutFn)(HZecam h, int32_t* a, int32_t* b);
typedef HRESULT (*GainsFn)(HZecam h, const int32_t gains[3]);
typedef HRESULT (*GainsOutFn)(HZecam h, int32_t gains[3]);
typedef HRESULT (*LevelsFn)(HZecam h, const uint16_t low[4], const uint16_t high[4]);
typedef HRESULT (*LevelsOutFn)(HZecam h, uint16_t low[4], uint16_t high[4]);
typedef HRESULT (*MatrixFn)(HZecam h, const double matrix[9]);
typedef void (*TempTintCb)(int32_t temperature, int32_t tint, void* context);
typedef HRESULT (*AwbOnceFn)(HZecam h, TempTintCb callback, void* context);
typedef void (*HistogramCb)(const float* luma, const float* red, const float* green,
                            const float* blue, void* context);
typedef HRESULT (*HistogramFn)(HZecam h, HistogramCb callback, void* context);

enum { kEventTempTint = 2, kEventImage = 4, kResolution = 2 };
/* Images within which a one-push balance or a histogram request is answered. */
enum { kAnswerImages = 10 };
enum { kWidth = 2016, kHeight = 1342 };
/* The white bar: columns 16 to 160 of the bar rows (the image's rows run
 * bottom up, so the bars lie above row 460). */
enum { kWhiteLeft = 16, kWhiteRight = 160, kWhiteTop = 700, kWhiteBottom = 1100 };

#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)

static atomic_uint g_images;
static atomic_uint g_temptint_events;
static atomic_uint g_awb_calls;
static atomic_uint g_histograms;
static atomic_uint g_bad_sums;

static void* lib;
static HZecam cam;
static PullFn pull;
static uint8_t* image;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
  if (event == kEventTempTint) atomic_fetch_add(&g_temptint_events, 1);
}

static void OnAwb(int32_t temperature, int32_t tint, void* context) {
  (void)temperature;
  (void)tint;
  (void)context;
  atomic_fetch_add(&g_awb_calls, 1);
}

static void OnHistogram(const float* luma, const float* red, const float* green, const float* blue,
                        void* context) {
  (void)context;
  const float* tables[4] = {luma, red, green, blue};
  for (int t = 0; t < 4; ++t) {
    double sum = 0;
    for (int i = 0; i < 256; ++i) sum += tables[t][i];
    if (fabs(sum - 1) > 0.01) atomic_fetch_add(&g_bad_sums, 1);
  }
  atomic_fetch_add(&g_histograms, 1);
}

/* Pulls the next image that arrives within ten seconds into `image`. */
static HRESULT PullNext(void) {
  FrameInfoV2 info;
  return PullAnnounced(&g_images, 10000, pull, cam, image, 24, &info);
}

/* Waits until `*counter` reaches `target`, pulling the images that arrive
 * meanwhile as a pull-mode caller does: frames are processed only while the
 * caller takes them.  The answer is due within a few frames, which at the
 * camera's rate is well inside two seconds; the wait is counted in images
 * (at most `images`), so that a slow build on a busy machine, where a frame
 * takes seconds, measures the same thing.  A minute without the answer ends
 * the wait too. */
static int WaitPulling(atomic_uint* counter, unsigned target, int images) {
  for (int waited_ms = 0; images > 0 && waited_ms < 60000; ++waited_ms) {
    if (atomic_load(counter) >= target) return 1;
    if (atomic_load(&g_images) > 0) {
      atomic_fetch_sub(&g_images, 1);
      FrameInfoV2 info;
      memset(&info, 0, sizeof info);
      if (pull(cam, image, 24, &info) == 0) --images;
    }
    usleep(1000);
  }
  return atomic_load(counter) >= target;
}

/* Pulls `n` images; the last stays in `image`. */
static void PullImages(const char* what, int n) {
  for (int i = 0; i < n; ++i) {
    char text[96];
    snprintf(text, sizeof text, "%s image %d", what, i);
    const HRESULT hr = PullNext();
    CheckHr(text, hr, 0);
    if (hr < 0) return;
  }
}

/* Pulls until the image in `image` was processed after a setting changed:
 * the images queued for pulling and the one in the pass come first. */
static void PullChanged(const char* what) { PullImages(what, 6); }

static const uint8_t* PixelAt(uint32_t x, uint32_t y) {
  const size_t stride = ((size_t)kWidth * 24 + 31) / 32 * 4;
  return image + (size_t)y * stride + 3 * (size_t)x;
}

/* The mean of colour `c` (0 red, 1 green, 2 blue) over the white bar. */
static double WhiteBar(int c) {
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = kWhiteTop; y < kWhiteBottom; ++y)
    for (uint32_t x = kWhiteLeft; x < kWhiteRight; ++x) {
      sum += PixelAt(x, y)[c];
      ++n;
    }
  return sum / n;
}

/* Whether every sampled pixel is grey within 2. */
static int Grey(void) {
  for (uint32_t y = 3; y < kHeight; y += 37)
    for (uint32_t x = 5; x < kWidth; x += 41) {
      const uint8_t* p = PixelAt(x, y);
      if (abs(p[0] - p[1]) > 2 || abs(p[0] - p[2]) > 2) return 0;
    }
  return 1;
}

/* Opens the first camera (`id` NULL) or the camera of `id`, at preview
 * index 2, and streams it with automatic exposure off. */
static int OpenAndStart(const char* id) {
  if (!id) {
    static DeviceV2 list[kMaxCameras];
    if (((EnumFn)Bind(lib, "Zecam_EnumV2"))(list) == 0) {
      printf("no camera\n");
      return 0;
    }
    id = list[0].id;
  }
  cam = ((OpenFn)Bind(lib, "Zecam_Open"))(id);
  if (!cam) {
    printf("open failed\n");
    return 0;
  }
  atomic_store(&g_images, 0);
  CheckHr("put_eSize(2)", ((U32Fn)Bind(lib, "Zecam_put_eSize"))(cam, kResolution), 0);
  CheckHr("put_AutoExpoEnable(0)", ((IntFn)Bind(lib, "Zecam_put_AutoExpoEnable"))(cam, 0), 0);
  CheckHr("put_ExpoTime(10000)", ((U32Fn)Bind(lib, "Zecam_put_ExpoTime"))(cam, 10000), 0);
  CheckHr("put_HZ(2)", ((IntFn)Bind(lib, "Zecam_put_HZ"))(cam, 2), 0);
  const HRESULT hr = ((StartFn)Bind(lib, "Zecam_StartPullModeWithCallback"))(cam, OnEvent, NULL);
  CheckHr("start", hr, 0);
  return hr >= 0;
}

static void Close(void) { ((CloseFn)Bind(lib, "Zecam_Close"))(cam); }

static void Saturation(void) {
  const IntFn put = (IntFn)Bind(lib, "Zecam_put_Saturation");
  PullImages("colour", 2);
  Check("colour at the start", Grey(), 0);
  CheckHr("put_Saturation(0)", put(cam, 0), 0);
  PullChanged("saturation 0");
  Check("saturation 0 gives grey images", Grey(), 1);
  CheckHr("put_Saturation(128)", put(cam, 128), 0);
  PullChanged("saturation 128");
  Check("saturation 128 brings colour back", Grey(), 0);
  CheckHr("put_Saturation(256)", put(cam, 256), E_INVALIDARG);
}

static void TempTint(void) {
  const TwoIntFn put = (TwoIntFn)Bind(lib, "Zecam_put_TempTint");
  const TwoIntOutFn get = (TwoIntOutFn)Bind(lib, "Zecam_get_TempTint");
  const GainsFn put_gains = (GainsFn)Bind(lib, "Zecam_put_WhiteBalanceGain");
  CheckHr("put_TempTint(3000, 1000)", put(cam, 3000, 1000), 0);
  int32_t t = 0, n = 0;
  CheckHr("get_TempTint", get(cam, &t, &n), 0);
  Check("temperature", t, 3000);
  Check("tint", n, 1000);
  PullChanged("3000 K");
  printf("white bar at 3000 K: %.1f %.1f %.1f\n", WhiteBar(0), WhiteBar(1), WhiteBar(2));
  Check("3000 K: the white bar's blue is at least 1.2 times its red",
        WhiteBar(2) >= 1.2 * WhiteBar(0), 1);
  CheckHr("put_TempTint(1999, 1000)", put(cam, 1999, 1000), E_INVALIDARG);
  const int32_t gains[3] = {0, 0, 0};
  CheckHr("put_WhiteBalanceGain in temperature/tint mode", put_gains(cam, gains), E_NOTIMPL);
  CheckHr("put_TempTint(6503, 1000)", put(cam, 6503, 1000), 0);
}

static void OnePush(void) {
  const AwbOnceFn awb_once = (AwbOnceFn)Bind(lib, "Zecam_AwbOnce");
  atomic_store(&g_temptint_events, 0);
  atomic_store(&g_awb_calls, 0);
  CheckHr("AwbOnce", awb_once(cam, OnAwb, NULL), 0);
  Check("event 2 within a few frames", WaitPulling(&g_temptint_events, 1, kAnswerImages), 1);
  Check("the callback within a few frames", WaitPulling(&g_awb_calls, 1, kAnswerImages), 1);
}

/* Automatic levels without a histogram asked for before: the library
 * counts the next frame's histogram itself and sets the levels from it, so
 * within a few pulled frames the range leaves 0 to 255 on every channel. */
static void AutoLevels(void) {
  const LevelsFn put = (LevelsFn)Bind(lib, "Zecam_put_LevelRange");
  const LevelsOutFn get = (LevelsOutFn)Bind(lib, "Zecam_get_LevelRange");
  const uint16_t full_low[4] = {0, 0, 0, 0}, full_high[4] = {255, 255, 255, 255};
  CheckHr("put_LevelRange(0, 255)", put(cam, full_low, full_high), 0);
  CheckHr("LevelRangeAuto", ((HandleFn)Bind(lib, "Zecam_LevelRangeAuto"))(cam), 0);
  uint16_t l[4] = {0, 0, 0, 0}, h[4] = {255, 255, 255, 255};
  for (int i = 0; i < kAnswerImages && l[0] == 0 && h[0] == 255; ++i) {
    if (PullNext() < 0) break;
    get(cam, l, h);
  }
  printf("automatic levels %u %u\n", l[0], h[0]);
  Check("automatic low level above 0", l[0] > 0, 1);
  Check("automatic high level below 255", h[0] < 255, 1);
  Check("the same levels on every channel",
        l[1] == l[0] && l[2] == l[0] && l[3] == l[0] && h[1] == h[0] && h[2] == h[0] && h[3] == h[0],
        1);
  CheckHr("put_LevelRange(0, 255) again", put(cam, full_low, full_high), 0);
}

static void Histogram(void) {
  const HistogramFn get = (HistogramFn)Bind(lib, "Zecam_GetHistogram");
  atomic_store(&g_histograms, 0);
  atomic_store(&g_bad_sums, 0);
  CheckHr("GetHistogram", get(cam, OnHistogram, NULL), 0);
  Check("a histogram within a few frames", WaitPulling(&g_histograms, 1, kAnswerImages), 1);
  Check("four tables each summing to 1", atomic_load(&g_bad_sums), 0);
}

static void Levels(void) {
  const LevelsFn put = (LevelsFn)Bind(lib, "Zecam_put_LevelRange");
  const LevelsOutFn get = (LevelsOutFn)Bind(lib, "Zecam_get_LevelRange");
  const IntFn put_gamma = (IntFn)Bind(lib, "Zecam_put_Gamma");
  const IntFn put_contrast = (IntFn)Bind(lib, "Zecam_put_Contrast");
  PullChanged("full levels");
  const double before = CentreMean(image, kWidth, kHeight);
  const uint16_t low[4] = {0, 0, 0, 0}, high[4] = {128, 128, 128, 128};
  CheckHr("put_LevelRange(0, 128)", put(cam, low, high), 0);
  uint16_t l[4] = {9, 9, 9, 9}, h[4] = {9, 9, 9, 9};
  CheckHr("get_LevelRange", get(cam, l, h), 0);
  Check("low levels read back", l[0] == 0 && l[1] == 0 && l[2] == 0 && l[3] == 0, 1);
  Check("high levels read back", h[0] == 128 && h[1] == 128 && h[2] == 128 && h[3] == 128, 1);
  PullChanged("levels 0 to 128");
  const double after = CentreMean(image, kWidth, kHeight);
  printf("mean %.1f %.1f\n", before, after);
  Check("levels 0 to 128 raise the mean", after > before + 20, 1);
  const uint16_t high300[4] = {300, 255, 255, 255};
  CheckHr("put_LevelRange high 300", put(cam, low, high300), E_INVALIDARG);
  CheckHr("put_Gamma(19)", put_gamma(cam, 19), E_INVALIDARG);
  CheckHr("put_Contrast(101)", put_contrast(cam, 101), E_INVALIDARG);
  Check("get_MonoMode", ((HandleFn)Bind(lib, "Zecam_get_MonoMode"))(cam), 1);
  CheckHr("put_ColorMatrix(NULL)", ((MatrixFn)Bind(lib, "Zecam_put_ColorMatrix"))(cam, NULL),
          E_POINTER);
}

static void Stopped(void) {
  CheckHr("stop", ((HandleFn)Bind(lib, "Zecam_Stop"))(cam), 0);
  CheckHr("AwbOnce after stop", ((AwbOnceFn)Bind(lib, "Zecam_AwbOnce"))(cam, OnAwb, NULL),
          E_UNEXPECTED);
  CheckHr("LevelRangeAuto after stop", ((HandleFn)Bind(lib, "Zecam_LevelRangeAuto"))(cam),
          E_UNEXPECTED);
}

static void RgbGains(void) {
  const GainsFn put = (GainsFn)Bind(lib, "Zecam_put_WhiteBalanceGain");
  const GainsOutFn get = (GainsOutFn)Bind(lib, "Zecam_get_WhiteBalanceGain");
  const int32_t gains[3] = {127, 0, -127};
  CheckHr("put_WhiteBalanceGain(127, 0, -127)", put(cam, gains), 0);
  int32_t back[3] = {9, 9, 9};
  CheckHr("get_WhiteBalanceGain", get(cam, back), 0);
  Check("gains read back", back[0] == 127 && back[1] == 0 && back[2] == -127, 1);
  PullChanged("RGB gains");
  printf("white bar with gains: %.1f %.1f %.1f\n", WhiteBar(0), WhiteBar(1), WhiteBar(2));
  Check("the white bar's red is at least 1.2 times its blue", WhiteBar(0) >= 1.2 * WhiteBar(2), 1);
  CheckHr("put_TempTint in RGB-gain mode",
          ((TwoIntFn)Bind(lib, "Zecam_put_TempTint"))(cam, 6503, 1000), E_NOTIMPL);
  CheckHr("stop", ((HandleFn)Bind(lib, "Zecam_Stop"))(cam), 0);
}

int main(int argc, char** argv) {
  lib = LoadLibraryArg(argc, argv, 1, "<library>");
  pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  image = malloc(((size_t)kWidth * 24 + 31) / 32 * 4 * kHeight);
  if (!image) return 7;

  if (!OpenAndStart(NULL)) return 5;
  Saturation();
  TempTint();
  Levels();
  AutoLevels();
  Histogram();
  OnePush();
  Stopped();
  Close();

  if (!OpenAndStart("$")) return 6;
  RgbGains();
  Close();

  free(image);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
