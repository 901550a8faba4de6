/*
 * zecam_exposure: exposure, gain and the image geometry of one camera
 * through the library's exported functions, as a caller that loads the
 * library by path sees them.
 *
 *   zecam_exposure <library>
 *
 * It opens the first camera at preview index 2 and checks the exposure
 * operations while it is stopped; then, streaming RGB24 in pull mode with
 * automatic exposure off (10 ms, no flicker), that a gain of 300 % brightens
 * the images and that a region of interest set while streaming shapes the
 * images that follow; then the format, depth, size, speed, mode, flip and
 * real-time queries.  It is meant for a QM01 whose sensor responds to its
 * exposure.  Every check prints "ok <what>" or "FAIL <what>: ..."; the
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

/* Bind returns a bare pointer that each caller casts to one of these types, so the compiler can't
   compare them with the library. A wrong parameter width or count would show only at run time. */
typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IntFn)(HZecam h, int32_t value);
typedef HRESULT (*IntOutFn)(HZecam h, int32_t* value);
typedef HRESULT (*U16Fn)(HZecam h, uint16_t value);
typedef HRESULT (*U16OutFn)(HZecam h, uint16_t* value);
typedef HRESULT (*U32Fn)(HZecam h, uint32_t value);
typedef HRESULT (*U32OutFn)(HZecam h, uint32_t* value);
typedef HRESULT (*TimeRangeFn)(HZecam h, uint32_t* min, uint32_t* max, uint32_t* def);
typedef HRESULT (*LimitsFn)(HZecam h, uint32_t time, uint16_t gain);
typedef HRESULT (*LimitsOutFn)(HZecam h, uint32_t* time, uint16_t* gain);
typedef HRESULT (*RoiFn)(HZecam h, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
typedef HRESULT (*RoiOutFn)(HZecam h, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height);
typedef HRESULT (*RawFormatFn)(HZecam h, uint32_t* fourcc, uint32_t* bits);
typedef HRESULT (*PixelSizeFn)(HZecam h, uint32_t index, float* x, float* y);

enum { kEventImage = 4, kEventError = 0x80, kResolution = 2 };
/* The frame size expected at resolution index 2. It also sizes the one image buffer in main, so
   the index and these numbers must change together. */
enum { kWidth = 2016, kHeight = 1342 };

/* HRESULT is a signed 32-bit type, so the cast turns these codes negative, which is what the `hr <
   0` tests rely on. */
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOTIMPL ((HRESULT)0x80004001u)

/* Atomic so that OnEvent may run on another thread than the one that pulls and checks. */
static atomic_uint g_images;
static atomic_uint g_errors;

static void* lib;
static HZecam cam;
static PullFn pull;
/* Holds one full RGB24 frame. Each pull overwrites it, and the smaller region images fit in it
   too. */
static uint8_t* image;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
  if (event == kEventError) atomic_fetch_add(&g_errors, 1);
}

/* Pulls the next image that arrives within ten seconds into `image`; an
 * announced image that a restart took away is waited past. */
static HRESULT PullNext(FrameInfoV2* info) {
  return PullAnnounced(&g_images, 10000, pull, cam, image, 24, info);
}

/* Pulls `n` images and checks their size; the last stays in `image`. */
static void PullImages(const char* what, int n, uint32_t width, uint32_t height) {
  for (int i = 0; i < n; ++i) {
    FrameInfoV2 info;
    char text[96];
    snprintf(text, sizeof text, "%s image %d", what, i);
    const HRESULT hr = PullNext(&info);
    CheckHr(text, hr, 0);
    /* A failed pull may leave `info` unset, and going on could cost another ten seconds for each
       image left. */
    if (hr < 0) return;
    snprintf(text, sizeof text, "%s image %d size", what, i);
    /* Packs both sides into one number so that a single check compares them: 2016 x 1342 becomes
       201601342. The cast comes first so that the product is computed in 64 bits. */
    Check(text, (long long)info.width * 100000 + info.height, (long long)width * 100000 + height);
  }
}

/* Runs before the stream starts. The time and flicker mode it leaves behind don't matter later,
   because Streaming sets both again. */
static void Stopped(void) {
  const TimeRangeFn time_range = (TimeRangeFn)Bind(lib, "Zecam_get_ExpTimeRange");
  const U32Fn put_time = (U32Fn)Bind(lib, "Zecam_put_ExpoTime");
  const U32OutFn get_time = (U32OutFn)Bind(lib, "Zecam_get_ExpoTime");
  const U32OutFn real_time = (U32OutFn)Bind(lib, "Zecam_get_RealExpoTime");
  const IntFn put_hz = (IntFn)Bind(lib, "Zecam_put_HZ");
  const U16Fn put_target = (U16Fn)Bind(lib, "Zecam_put_AutoExpoTarget");
  const LimitsFn put_min = (LimitsFn)Bind(lib, "Zecam_put_MinAutoExpoTimeAGain");
  const LimitsOutFn get_max = (LimitsOutFn)Bind(lib, "Zecam_get_MaxAutoExpoTimeAGain");

  uint32_t min = 0, max = 0, def = 0, t = 0;
  CheckHr("get_ExpTimeRange", time_range(cam, &min, &max, &def), 0);
  Check("exposure minimum", min, 100);
  /* Times are in microseconds, so this is one hour. It is above the largest int32_t, hence the
     unsigned type and suffix. */
  Check("exposure maximum", max, 3600000000u);
  Check("exposure default", def, 10000);
  CheckHr("put_ExpoTime(20000)", put_time(cam, 20000), 0);
  CheckHr("get_ExpoTime", get_time(cam, &t), 0);
  Check("exposure time", t, 20000);
  CheckHr("put_ExpoTime(99)", put_time(cam, 99), E_INVALIDARG);

  CheckHr("put_HZ(1)", put_hz(cam, 1), 0);
  /* Light on 50 Hz mains flickers every 10 ms, so 15000 is expected to become 20000, two whole
     periods. At DC the real time must be 15000 again without a new put_ExpoTime, which shows that
     the requested time was kept. */
  CheckHr("put_ExpoTime(15000)", put_time(cam, 15000), 0);
  CheckHr("get_RealExpoTime at 50 Hz", real_time(cam, &t), 0);
  Check("real time at 50 Hz", t, 20000);
  CheckHr("put_HZ(2)", put_hz(cam, 2), 0);
  CheckHr("get_RealExpoTime at DC", real_time(cam, &t), 0);
  Check("real time at DC", t, 15000);
  CheckHr("put_HZ(3)", put_hz(cam, 3), E_INVALIDARG);

  /* 272 is 256 + 16, so a value cut to eight bits before the range check would look like 16. */
  CheckHr("put_AutoExpoTarget(272)", put_target(cam, 272), E_INVALIDARG);
  CheckHr("put_AutoExpoTarget(15)", put_target(cam, 15), E_INVALIDARG);
  CheckHr("put_AutoExpoTarget(120)", put_target(cam, 120), 0);

  uint16_t gain = 0;
  CheckHr("put_MinAutoExpoTimeAGain(5000, 100)", put_min(cam, 5000, 100), E_INVALIDARG);
  CheckHr("put_MinAutoExpoTimeAGain(0, 200)", put_min(cam, 0, 200), 0);
  /* Only the gain is asked for; the call must accept a null pointer for the time. */
  CheckHr("get_MaxAutoExpoTimeAGain", get_max(cam, NULL, &gain), 0);
  Check("maximum gain after a minimum of 200", gain, 500);
}

static void Streaming(void) {
  const IntFn put_ae = (IntFn)Bind(lib, "Zecam_put_AutoExpoEnable");
  const U32Fn put_time = (U32Fn)Bind(lib, "Zecam_put_ExpoTime");
  const IntFn put_hz = (IntFn)Bind(lib, "Zecam_put_HZ");
  const U16Fn put_gain = (U16Fn)Bind(lib, "Zecam_put_ExpoAGain");
  const RoiFn put_roi = (RoiFn)Bind(lib, "Zecam_put_Roi");
  const RoiOutFn get_roi = (RoiOutFn)Bind(lib, "Zecam_get_Roi");
  const HandleFn stop = (HandleFn)Bind(lib, "Zecam_Stop");

  /* Automatic exposure has to be off, or it could counter the higher gain and hide the brightening
     checked below. */
  CheckHr("put_AutoExpoEnable(0)", put_ae(cam, 0), 0);
  CheckHr("put_ExpoTime(10000)", put_time(cam, 10000), 0);
  CheckHr("put_HZ(2) again", put_hz(cam, 2), 0);
  /* Must come before the start: kImagesBeforeAChange is 4 + 3 + 1 = 8 only with these queue
     lengths. */
  CheckHr("queue lengths", SetToolQueues(lib, cam), 0);
  CheckHr("start", ((StartFn)Bind(lib, "Zecam_StartPullModeWithCallback"))(cam, OnEvent, NULL), 0);

  PullImages("gain 100", 4, kWidth, kHeight);
  const double at100 = CentreMean(image, kWidth, kHeight);
  CheckHr("put_ExpoAGain(300)", put_gain(cam, 300), 0);
  /* Frames already on their way were taken at the old gain. */
  PullImages("gain 300", kImagesBeforeAChange + 1, kWidth, kHeight);
  /* Nine images were pulled, and the buffer holds only the last, the first one certain to have the
     new gain. */
  const double at300 = CentreMean(image, kWidth, kHeight);
  printf("mean %.1f %.1f\n", at100, at300);
  /* The factor is far below 3 to leave room for clipping. With 8-bit samples a mean above about
     196 at gain 100 can't pass, since 1.3 times that exceeds 255. */
  Check("gain 300 brightens", at300 >= 1.3 * at100, 1);
  CheckHr("put_ExpoAGain(99)", put_gain(cam, 99), E_INVALIDARG);
  CheckHr("put_ExpoAGain(15001)", put_gain(cam, 15001), E_INVALIDARG);

  CheckHr("put_Roi(256, 128, 640, 480)", put_roi(cam, 256, 128, 640, 480), 0);
  /* Unlike after the gain change, no old image is tolerated here: PullImages checks the size of
     each one, including the first. */
  PullImages("region", 3, 640, 480);
  uint32_t x = 0, y = 0, w = 0, h = 0;
  CheckHr("get_Roi", get_roi(cam, &x, &y, &w, &h), 0);
  Check("region x", x, 256);
  Check("region y", y, 128);
  Check("region width", w, 640);
  Check("region height", h, 480);
  /* 1 is S_FALSE, a success code; here it answers a region that is already set. */
  CheckHr("put_Roi again", put_roi(cam, 256, 128, 640, 480), 1);
  CheckHr("put_Roi(1, 0, 64, 64)", put_roi(cam, 1, 0, 64, 64), E_INVALIDARG);
  CheckHr("put_Roi(0, 0, 64, 0)", put_roi(cam, 0, 0, 64, 0), E_INVALIDARG);
  CheckHr("put_Roi(0, 0, 14, 14)", put_roi(cam, 0, 0, 14, 14), E_INVALIDARG);
  /* Four zeros are accepted, although a zero height alone was refused above, and bring back the
     full frame, as the next two images must show. */
  CheckHr("put_Roi(0, 0, 0, 0)", put_roi(cam, 0, 0, 0, 0), 0);
  PullImages("full frame", 2, kWidth, kHeight);
  Check("error events", atomic_load(&g_errors), 0);
  CheckHr("stop", stop(cam), 0);
}

static void Queries(void) {
  const RawFormatFn raw_format = (RawFormatFn)Bind(lib, "Zecam_get_RawFormat");
  const HandleFn max_depth = (HandleFn)Bind(lib, "Zecam_get_MaxBitDepth");
  const HandleFn resolutions = (HandleFn)Bind(lib, "Zecam_get_ResolutionNumber");
  const PixelSizeFn pixel_size = (PixelSizeFn)Bind(lib, "Zecam_get_PixelSize");
  const U16Fn put_speed = (U16Fn)Bind(lib, "Zecam_put_Speed");
  const U16OutFn get_speed = (U16OutFn)Bind(lib, "Zecam_get_Speed");
  const IntFn put_mode = (IntFn)Bind(lib, "Zecam_put_Mode");
  const IntFn put_hflip = (IntFn)Bind(lib, "Zecam_put_HFlip");
  const IntOutFn get_hflip = (IntOutFn)Bind(lib, "Zecam_get_HFlip");
  const IntFn put_realtime = (IntFn)Bind(lib, "Zecam_put_RealTime");

  uint32_t fourcc = 0, bits = 0;
  CheckHr("get_RawFormat", raw_format(cam, &fourcc, &bits), 0);
  /* The first letter sits in the lowest byte: 0x52 is R, 0x47 is G and 0x42 is B. */
  Check("raw format", fourcc, 0x42474752); /* "RGGB" */
  Check("raw bits", bits, 8);
  /* This call and the next return their number as the result itself, so Check is used and not
     CheckHr. */
  Check("get_MaxBitDepth", max_depth(cam), 14);
  Check("get_ResolutionNumber", resolutions(cam), 3);
  float px = 0, py = 0;
  CheckHr("get_PixelSize(2)", pixel_size(cam, 2, &px, &py), 0);
  /* Check compares integers, so the float comparison is reduced to 1 or 0 first. */
  Check("pixel width 17.82", fabsf(px - 17.82f) < 1e-4f, 1);
  Check("pixel height 17.82", fabsf(py - 17.82f) < 1e-4f, 1);
  uint16_t speed = 0;
  CheckHr("put_Speed(100)", put_speed(cam, 100), 0);
  CheckHr("get_Speed", get_speed(cam, &speed), 0);
  /* A speed of 100 is accepted but must read back as 2, whereas out-of-range times and gains are
     refused. */
  Check("speed", speed, 2);
  CheckHr("put_Mode(1)", put_mode(cam, 1), E_NOTIMPL);
  int32_t flip = 0;
  CheckHr("put_HFlip(1)", put_hflip(cam, 1), 0);
  CheckHr("get_HFlip", get_hflip(cam, &flip), 0);
  Check("horizontal flip", flip, 1);
  CheckHr("put_RealTime(3)", put_realtime(cam, 3), E_INVALIDARG);
}

int main(int argc, char** argv) {
  lib = LoadLibraryArg(argc, argv, 1, "<library>");
  static DeviceV2 list[kMaxCameras];
  /* The id points into `list`, which must therefore outlive this call. */
  cam = OpenCamera(lib, FirstCamera(lib, list)->id);
  CheckHr("put_eSize(2)", ((U32Fn)Bind(lib, "Zecam_put_eSize"))(cam, kResolution), 0);
  pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  /* Rows are padded to a multiple of four bytes: 2016 pixels take 6048 bytes, and 1342 rows make
     8116416. */
  image = malloc(((size_t)kWidth * 24 + 31) / 32 * 4 * kHeight);
  if (!image) return 7;

  Stopped();
  Streaming();
  Queries();

  free(image);
  ((CloseFn)Bind(lib, "Zecam_Close"))(cam);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
