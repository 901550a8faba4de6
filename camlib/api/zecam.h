/*
 * libzecam: the flat C interface of the camera library.
 *
 * Callers (the desktop application above all) load the library at run time
 * and bind these functions by name; nothing here depends on C++.  A camera
 * is reached through the opaque handle that Zecam_Open returns; every
 * function that takes a handle answers 0x80070057 for a null one.
 */
#ifndef ZECAM_API_ZECAM_H
#define ZECAM_API_ZECAM_H

#include <stdint.h>

#ifdef __cplusplus
#define ZECAM_EXTERN_C extern "C"
#else
#define ZECAM_EXTERN_C
#endif

#define ZECAM_API ZECAM_EXTERN_C __attribute__((visibility("default")))

typedef int32_t HRESULT;

#define ZECAM_MAX 128 /* most cameras one enumeration reports */

typedef struct {
  uint32_t width;
  uint32_t height;
} VexocamResolution;

/* Public description of one camera model (one USB identity). */
typedef struct {
  const char* name;  /* display name */
  uint64_t flag;     /* capability bits */
  uint32_t maxspeed; /* highest speed level */
  uint32_t preview;  /* number of resolutions */
  uint32_t still;    /* number of still resolutions */
  uint32_t maxfanspeed;
  uint32_t ioctrol; /* number of I/O lines */
  float xpixsz;     /* pixel size in micrometres */
  float ypixsz;
  VexocamResolution res[16];
} VexocamModelV2;

/* The older form of the same description, for Zecam_Enum. */
typedef struct {
  const char* name;
  uint32_t flag; /* low 32 capability bits */
  uint32_t maxspeed;
  uint32_t preview;
  uint32_t still;
  VexocamResolution res[16];
} VexocamModel;

/* One enumerated camera. */
typedef struct {
  char displayname[64];
  char id[64]; /* "vx-<bus>-<address>-<vid>-<pid>" */
  const VexocamModelV2* model;
} VexocamDeviceV2;

typedef struct {
  char displayname[64];
  char id[64];
  const VexocamModel* model;
} VexocamDevice;

/* Frame flags of the frame-information records. */
#define ZECAM_FRAMEINFO_FLAG_SEQ 0x0001       /* sequence number valid */
#define ZECAM_FRAMEINFO_FLAG_TIMESTAMP 0x0002 /* time stamp valid */
/* Further items of a network camera's frame trailer (VexocamFrameInfoV3). */
#define ZECAM_FRAMEINFO_FLAG_ITEM2 0x0004 /* u32 at bytes 24 to 27 */
#define ZECAM_FRAMEINFO_FLAG_ITEM3 0x0008 /* i16 at bytes 32 and 33 */
#define ZECAM_FRAMEINFO_FLAG_ITEM4 0x0010 /* i16 at bytes 34 and 35 */
#define ZECAM_FRAMEINFO_FLAG_ITEM5 0x0020 /* u32 at bytes 28 to 31 */
#define ZECAM_FRAMEINFO_FLAG_STILL 0x8000     /* a still image */

/* What a delivered or pulled image is (24 bytes). */
typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t flag;
  uint32_t seq;
  uint64_t timestamp; /* camera time counter, microseconds */
} VexocamFrameInfoV2;

/* The same with further values of the camera (0 on USB cameras): bytes 24
 * to 35 hold a network camera's trailer items 2 and 5 (u32 each) and 3 and
 * 4 (i16 each), valid as the flag bits above say. */
typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t flag;
  uint32_t seq;
  uint64_t timestamp;
  uint64_t reserved[2];
} VexocamFrameInfoV3;

/* The image header of the version-1 push callback (40 bytes). */
typedef struct {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression; /* FourCC of a raw image, else 0 */
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} BITMAPINFOHEADER;

/* Focus parameters: maximum, minimum, default and four further values. */
typedef struct {
  int32_t value[7];
} VexocamAfParam;

/* A rectangle in frame pixels; right and bottom are exclusive. */
typedef struct {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} VexocamRect;

/* An open camera.  Owned by the library from Zecam_Open until Zecam_Close;
 * never valid after Zecam_Close. */
typedef struct ZecamCamera* HZecam;

/* Camera events: 1 exposure changed, 2 temperature/tint, 4 image ready,
 * 5 still ready, 0x80 error, ... (called on a library thread). */
typedef void (*VexocamEventCallback)(uint32_t event, void* context);
/* Push delivery of a finished image; `still` is 1 for a still image.  A
 * null image tells that the stream ended with an error. */
typedef void (*VexocamFrameCallback)(const void* image, const BITMAPINFOHEADER* header, int still,
                                     void* context);
typedef void (*VexocamFrameCallbackV2)(const void* image, const VexocamFrameInfoV2* info, int still,
                                       void* context);
typedef void (*VexocamExpoCallback)(void* context);
typedef void (*VexocamChromeCallback)(void* context);
/* Result of a one-shot white balance in temperature/tint mode. */
typedef void (*VexocamTempTintCallback)(int32_t temperature, int32_t tint, void* context);
/* Result of a white balance in RGB-gain mode. */
typedef void (*VexocamWbGainCallback)(const int32_t gains[3], void* context);
typedef void (*VexocamBlackBalanceCallback)(const uint16_t offsets[3], void* context);
/* Four 256-bin tables (luma, red, green, blue), valid during the call. */
typedef void (*VexocamHistogramProc)(const float* luma, const float* red, const float* green,
                                     const float* blue, void* context);
/* A caller's demosaic routine: four-letter Bayer label, size, raw frame,
 * destination image, bit depth. */
typedef void (*VexocamDemosaicCallback)(uint32_t label, uint32_t width, uint32_t height,
                                        const void* raw, void* image, int bits, void* context);
/* Firmware update progress in percent. */
typedef void (*VexocamProgressCallback)(uint32_t percent, void* context);
/* Network cameras were found or lost. */
typedef void (*VexocamGigeCallback)(void* context);

/* --- The library -----------------------------------------------------------
 * These need no camera. */

/* "53.22149.20230223". */
ZECAM_API const char* Zecam_Version(void);
ZECAM_API const char* DllVersion(void);
/* "Zecam": every other camera function is this prefix followed by its own
 * ending, so callers bind the rest by name from it. */
ZECAM_API const char* DllPrefix(void);
ZECAM_API const char* DllCompany(void);
ZECAM_API const char* DllMmgrName(void);
ZECAM_API const char* DllCamName(void);
/* Keeps a copy of the calling program's name; NULL or "" forgets it. */
ZECAM_API void DllAppName(const char* name);
/* The default automatic-exposure limits: 350000 us and 500 percent.  Either
 * pointer may be NULL. */
ZECAM_API HRESULT DllGetDefAE(uint32_t* max_time_us, uint16_t* max_gain_percent);

/* The private flag word and the log. */
ZECAM_API uint32_t DllgetPrivateFlag(void);
ZECAM_API HRESULT DllputPrivateFlag(uint32_t set, uint32_t clear);
/* 0 none, 1 errors, 2 debug (every camera call is traced), 3 verbose. */
ZECAM_API HRESULT Zecam_log_Level(int level);
ZECAM_API HRESULT Zecam_log_File(const char* path);

/* Model table. */
ZECAM_API const VexocamModelV2* Zecam_get_Model(uint16_t idVendor, uint16_t idProduct);
ZECAM_API const VexocamModelV2** Zecam_all_Model(void);

/* --- Enumeration and hot plug ---------------------------------------------
 * Each enumeration fills at most ZECAM_MAX records of the caller's list and
 * returns their number; records past that number are not written.  Ids read
 * "vx-<bus>-<address>-<vid>-<pid>" in decimal. */

/* Every attached device of the model table, the filter wheel included. */
ZECAM_API unsigned Zecam_EnumV2(VexocamDeviceV2 list[ZECAM_MAX]);
ZECAM_API unsigned DllEnumV2(VexocamDeviceV2 list[ZECAM_MAX]);
/* Cameras only (no filter wheel). */
ZECAM_API unsigned DllEnumCamera(VexocamDeviceV2 list[ZECAM_MAX]);
/* Cameras only, each with the name stored on it, where there is one, as its
 * display name. */
ZECAM_API unsigned Zecam_EnumWithName(VexocamDeviceV2 list[ZECAM_MAX]);
/* As Zecam_EnumV2 with the older model records. */
ZECAM_API unsigned Zecam_Enum(VexocamDevice list[ZECAM_MAX]);

/* Called on a library thread about half a second after cameras were plugged
 * in or removed; the caller enumerates again. */
typedef void (*VexocamHotPlugCallback)(void* context);
/* Registers the one process-wide hot-plug callback (ignored while one is
 * registered); NULL stops notification, also from inside the callback. */
ZECAM_API void Zecam_HotPlug(VexocamHotPlugCallback callback, void* context);

/* Network cameras: starts discovery once per process (S_FALSE while it
 * runs); 0x80004002 when no network adapter is found. */
ZECAM_API HRESULT DllGigeEnable(VexocamGigeCallback callback, void* context);

/* --- Opening a camera -------------------------------------------------------
 * An id is an enumerated id ("vx-<bus>-<address>-<vid>-<pid>") or "~" and
 * the name of a GigE camera, optionally preceded by "$" (default parameters
 * "wb=rgb;ae=false") or "@" ("wb=rgb;ae=true"; without a prefix
 * "wb=temptint;ae=true") and followed by ";key=value" parameters of the
 * caller's own.  NULL, "" and a prefix alone open the first enumerated
 * device.  The open functions answer NULL when the camera cannot be opened. */

ZECAM_API HZecam Zecam_Open(const char* id);
ZECAM_API HZecam DllOpen(const char* id);
/* The device at `index` of a fresh enumeration, with the plain defaults. */
ZECAM_API HZecam Zecam_OpenByIndex(unsigned index);
/* Resets the USB camera of `id` so that it connects again: S_FALSE when the
 * reset was sent, 0x80070057 for NULL or "". */
ZECAM_API HRESULT Zecam_Replug(const char* id);
ZECAM_API HRESULT DllReplug(const char* id);

/* --- Names stored on a camera ----------------------------------------------
 * By device id, without opening the camera for streaming.  One leading "@"
 * or "$" of the id is skipped. */

/* `name` receives 64 bytes.  S_OK with the name; S_FALSE for an empty name
 * (the buffer is left as it was); 0x80004001 when the name block cannot be
 * read; 0x8000FFFF when the camera holds no name block. */
ZECAM_API HRESULT Zecam_get_Name(const char* id, char name[64]);
ZECAM_API HRESULT DllgetName(const char* id, char name[64]);
/* At most 63 characters (0x80070057 above). */
ZECAM_API HRESULT Zecam_put_Name(const char* id, const char* name);
ZECAM_API HRESULT DllputName(const char* id, const char* name);

/* --- Firmware update -------------------------------------------------------
 * Opens the camera `id` in update mode and writes the update file `path`;
 * `progress` (may be NULL) hears one percentage for the whole call, which
 * never falls and reaches 100 only on success.  0 on success; 0x80070057,
 * with nothing written, for a damaged file, a file for other cameras or
 * another FPGA, or a camera that cannot be opened; 0x80004005 when the
 * FPGA's programming channel fails; else the flash's failure (0x80070017
 * when a read-back differs, 0x8007001F when the camera went away). */
ZECAM_API HRESULT Zecam_Update(const char* id, const char* path, VexocamProgressCallback progress,
                               void* context);

/* --- Images held by the caller ---------------------------------------------- */

/* Converts a raw frame (four-character code `fourcc`, the code the frame
 * came with: packed 4:2:2 "YUY2"/"YUYV" (Y U Y V), "UYVY" or "VUYY" into
 * packed top-down B, G, R bytes; grey "MONO"/"YYYY"; or a Bayer order such as
 * "RGGB" into bottom-up B, G, R) into an image of `output_bits` (24, 32, 48
 * or 64) bits a pixel.  Nothing is written for combinations the converter
 * does not know. */
ZECAM_API void Zecam_deBayerV2(uint32_t fourcc, int width, int height, const void* input,
                               void* output, uint8_t input_bits, uint8_t output_bits);
/* The same with 24 output bits. */
ZECAM_API void Zecam_deBayer(uint32_t fourcc, int width, int height, const void* input,
                             void* output, uint8_t input_bits);
/* Focus measure: the variance of the luminance over a region of an image of
 * `bits` (8, 16, 24, 30, 32, 36, 42, 48 or 64) bits a pixel in rows padded to
 * 4 bytes; -1 for an unsupported depth, a missing image or a region that is
 * smaller than 2 x 2 or does not lie inside the image. */
ZECAM_API double Zecam_calc_ClarityFactorV2(const void* image, int bits, uint32_t width,
                                            uint32_t height, uint32_t x, uint32_t y,
                                            uint32_t region_width, uint32_t region_height);
/* The same over the centred fifth of the image. */
ZECAM_API double Zecam_calc_ClarityFactor(const void* image, int bits, uint32_t width,
                                          uint32_t height);
/* White-balances a bottom-up 24- or 48-bit BGR image in place so that the
 * rectangle becomes grey; S_FALSE when there was nothing to correct.  `bits`
 * per sample, 1 to 16: up to 8 the image has one byte a sample, above 8 two. */
ZECAM_API HRESULT DllAwbOnce(void* image, int width, int height, int left, int top, int right,
                             int bottom, int bits);

/* ===========================================================================
 * Functions on an open camera.  Each takes the handle first; a NULL handle
 * gives 0x80070057 (Zecam_Close ignores it, Zecam_query_Model returns NULL).
 * With debug logging on, setters and actions log their arguments first.
 * Results are HRESULT codes unless a comment says the answer is the value.
 * =========================================================================== */

/* --- Streaming ---------------------------------------------------------------
 * Pull mode: the event callback hears 4 (image) and 5 (still) and the caller
 * pulls; push mode: the frame callback receives each image. */

ZECAM_API HRESULT Zecam_StartPullModeWithCallback(HZecam h, VexocamEventCallback callback,
                                                  void* context);
ZECAM_API HRESULT DllStartPullModeWithCallback(HZecam h, VexocamEventCallback callback,
                                               void* context);
/* `callback` is required (0x80070057 without). */
ZECAM_API HRESULT Zecam_StartPushMode(HZecam h, VexocamFrameCallback callback, void* context);
ZECAM_API HRESULT Zecam_StartPushModeV2(HZecam h, VexocamFrameCallbackV2 callback, void* context);
ZECAM_API HRESULT Zecam_StartPushModeV3(HZecam h, VexocamFrameCallbackV2 callback, void* context,
                                        VexocamEventCallback event_callback, void* event_context);
/* Answers 0 once the stream has stopped. */
ZECAM_API HRESULT Zecam_Stop(HZecam h);
/* Stops the camera and destroys it; the handle is gone afterwards. */
ZECAM_API void Zecam_Close(HZecam h);
ZECAM_API HRESULT Zecam_Pause(HZecam h, int32_t pause);
/* Discards queued frames and the camera's frame memory. */
ZECAM_API HRESULT Zecam_Flush(HZecam h);

/* Pulling the next image (or the last still) into `buffer` at `bits` (24,
 * 32, 48, 8, 16 or 64) bits a pixel; `row_pitch` 0 pads rows to 4 bytes,
 * -1 packs them.  A NULL buffer only reports the size, which then needs
 * both out pointers (or the information record).  0x8000000A when no image
 * is ready. */
ZECAM_API HRESULT Zecam_PullImage(HZecam h, void* buffer, int32_t bits, uint32_t* width,
                                  uint32_t* height);
ZECAM_API HRESULT Zecam_PullImageWithRowPitch(HZecam h, void* buffer, int32_t bits,
                                              int32_t row_pitch, uint32_t* width, uint32_t* height);
ZECAM_API HRESULT Zecam_PullImageV2(HZecam h, void* buffer, int32_t bits, VexocamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullImageWithRowPitchV2(HZecam h, void* buffer, int32_t bits,
                                                int32_t row_pitch, VexocamFrameInfoV2* info);
ZECAM_API HRESULT DllPullImageWithRowPitchV2(HZecam h, void* buffer, int32_t bits,
                                             int32_t row_pitch, VexocamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullStillImage(HZecam h, void* buffer, int32_t bits, uint32_t* width,
                                       uint32_t* height);
ZECAM_API HRESULT Zecam_PullStillImageWithRowPitch(HZecam h, void* buffer, int32_t bits,
                                                   int32_t row_pitch, uint32_t* width,
                                                   uint32_t* height);
ZECAM_API HRESULT Zecam_PullStillImageV2(HZecam h, void* buffer, int32_t bits,
                                         VexocamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullStillImageWithRowPitchV2(HZecam h, void* buffer, int32_t bits,
                                                     int32_t row_pitch, VexocamFrameInfoV2* info);
/* A still image when `still` is non-zero, else a video image. */
ZECAM_API HRESULT Zecam_PullImageV3(HZecam h, void* buffer, int32_t still, int32_t bits,
                                    int32_t row_pitch, VexocamFrameInfoV3* info);

/* --- Snap and trigger ------------------------------------------------------ */

/* One still at still-resolution `index` (0xFFFFFFFF: the preview
 * resolution); event 5 or the push callback follows.  In pull mode at most
 * 8 stills wait to be pulled: a snap is refused with 0x800700AA while they
 * do, and the stills of a larger snap are taken as the caller pulls. */
ZECAM_API HRESULT Zecam_Snap(HZecam h, uint32_t index);
ZECAM_API HRESULT Zecam_SnapN(HZecam h, uint32_t index, uint32_t count);
/* Raw stills. */
ZECAM_API HRESULT Zecam_SnapR(HZecam h, uint32_t index, uint32_t count);
/* In trigger mode: `count` frames (0 stops, 0xFFFF endless). */
ZECAM_API HRESULT Zecam_Trigger(HZecam h, uint16_t count);
/* Triggers one frame and waits for it (`timeout_ms` 0: from the exposure
 * time; 0xFFFFFFFF: no limit); 0x8001011F on time-out. */
ZECAM_API HRESULT Zecam_TriggerSync(HZecam h, uint32_t timeout_ms, void* buffer, int32_t bits,
                                    int32_t row_pitch, VexocamFrameInfoV3* info);

/* --- Resolution, region, format, flip and speed ---------------------------- */

ZECAM_API HRESULT Zecam_put_Size(HZecam h, int32_t width, int32_t height);
ZECAM_API HRESULT Zecam_get_Size(HZecam h, int32_t* width, int32_t* height);
ZECAM_API HRESULT Zecam_put_eSize(HZecam h, uint32_t index);
ZECAM_API HRESULT Zecam_get_eSize(HZecam h, uint32_t* index);
/* The size of the delivered image. */
ZECAM_API HRESULT Zecam_get_FinalSize(HZecam h, int32_t* width, int32_t* height);
/* The number of preview resolutions. */
ZECAM_API HRESULT Zecam_get_ResolutionNumber(HZecam h);
ZECAM_API HRESULT Zecam_get_Resolution(HZecam h, uint32_t index, int32_t* width, int32_t* height);
ZECAM_API HRESULT Zecam_get_ResolutionRatio(HZecam h, uint32_t index, int32_t* numerator,
                                            int32_t* denominator);
/* The number of still resolutions. */
ZECAM_API HRESULT Zecam_get_StillResolutionNumber(HZecam h);
ZECAM_API HRESULT Zecam_get_StillResolution(HZecam h, uint32_t index, int32_t* width,
                                            int32_t* height);
ZECAM_API HRESULT Zecam_put_Roi(HZecam h, uint32_t x_offset, uint32_t y_offset, uint32_t width,
                                uint32_t height);
ZECAM_API HRESULT Zecam_get_Roi(HZecam h, uint32_t* x_offset, uint32_t* y_offset, uint32_t* width,
                                uint32_t* height);
ZECAM_API HRESULT Zecam_put_RoiN(HZecam h, const uint32_t* x_offsets, const uint32_t* y_offsets,
                                 const uint32_t* widths, const uint32_t* heights, uint32_t count);
/* 0x80004001 on cameras without region modes. */
ZECAM_API HRESULT Zecam_put_RoiMode(HZecam h, int32_t mode, uint32_t a, uint32_t b);
ZECAM_API HRESULT Zecam_get_RoiMode(HZecam h, int32_t* mode, uint32_t* a, uint32_t* b);
/* The raw frame's four-character code and bits a sample. */
ZECAM_API HRESULT Zecam_get_RawFormat(HZecam h, uint32_t* fourcc, uint32_t* bits);
/* Pixel size of a resolution in micrometres. */
ZECAM_API HRESULT Zecam_get_PixelSize(HZecam h, uint32_t index, float* x, float* y);
/* Restarts a frame read is allowed (the value). */
ZECAM_API HRESULT Zecam_get_Field(HZecam h);
/* Bin (0) or skip (1). */
ZECAM_API HRESULT Zecam_put_Mode(HZecam h, int32_t skip);
ZECAM_API HRESULT Zecam_get_Mode(HZecam h, int32_t* skip);
ZECAM_API HRESULT Zecam_put_HFlip(HZecam h, int32_t flip);
ZECAM_API HRESULT Zecam_get_HFlip(HZecam h, int32_t* flip);
ZECAM_API HRESULT Zecam_put_VFlip(HZecam h, int32_t flip);
ZECAM_API HRESULT Zecam_get_VFlip(HZecam h, int32_t* flip);
ZECAM_API HRESULT Zecam_put_Speed(HZecam h, uint16_t level);
ZECAM_API HRESULT Zecam_get_Speed(HZecam h, uint16_t* level);
/* The highest speed level (the value). */
ZECAM_API HRESULT Zecam_get_MaxSpeed(HZecam h);
/* The largest bit depth (the value). */
ZECAM_API HRESULT Zecam_get_MaxBitDepth(HZecam h);
ZECAM_API HRESULT Zecam_put_RealTime(HZecam h, int32_t mode);
ZECAM_API HRESULT Zecam_get_RealTime(HZecam h, int32_t* mode);
/* Frames and milliseconds of the last measuring interval, total frames. */
ZECAM_API HRESULT Zecam_get_FrameRate(HZecam h, uint32_t* frames, uint32_t* milliseconds,
                                      uint32_t* total);

/* --- Exposure and gain ------------------------------------------------------ */

ZECAM_API HRESULT Zecam_put_AutoExpoEnable(HZecam h, int32_t enable);
ZECAM_API HRESULT Zecam_get_AutoExpoEnable(HZecam h, int32_t* enable);
ZECAM_API HRESULT Zecam_put_AutoExpoTarget(HZecam h, uint16_t target);
ZECAM_API HRESULT Zecam_get_AutoExpoTarget(HZecam h, uint16_t* target);
ZECAM_API HRESULT Zecam_put_ExpoTime(HZecam h, uint32_t microseconds);
ZECAM_API HRESULT Zecam_get_ExpoTime(HZecam h, uint32_t* microseconds);
ZECAM_API HRESULT Zecam_get_RealExpoTime(HZecam h, uint32_t* microseconds);
ZECAM_API HRESULT Zecam_get_ExpTimeRange(HZecam h, uint32_t* min, uint32_t* max, uint32_t* def);
ZECAM_API HRESULT Zecam_put_ExpoAGain(HZecam h, uint16_t percent);
ZECAM_API HRESULT Zecam_get_ExpoAGain(HZecam h, uint16_t* percent);
ZECAM_API HRESULT Zecam_get_ExpoAGainRange(HZecam h, uint16_t* min, uint16_t* max, uint16_t* def);
ZECAM_API HRESULT Zecam_put_MaxAutoExpoTimeAGain(HZecam h, uint32_t microseconds, uint16_t percent);
ZECAM_API HRESULT Zecam_get_MaxAutoExpoTimeAGain(HZecam h, uint32_t* microseconds,
                                                 uint16_t* percent);
ZECAM_API HRESULT Zecam_put_MinAutoExpoTimeAGain(HZecam h, uint32_t microseconds, uint16_t percent);
ZECAM_API HRESULT Zecam_get_MinAutoExpoTimeAGain(HZecam h, uint32_t* microseconds,
                                                 uint16_t* percent);
ZECAM_API HRESULT Zecam_put_ExpoCallback(HZecam h, VexocamExpoCallback callback, void* context);
ZECAM_API HRESULT Zecam_put_AEAuxRect(HZecam h, const VexocamRect* rect);
ZECAM_API HRESULT Zecam_get_AEAuxRect(HZecam h, VexocamRect* rect);
/* Power-line frequency: 0 60 Hz, 1 50 Hz, 2 direct current. */
ZECAM_API HRESULT Zecam_put_HZ(HZecam h, int32_t mode);
ZECAM_API HRESULT Zecam_get_HZ(HZecam h, int32_t* mode);

/* --- Colour, white balance and black balance -------------------------------- */

ZECAM_API HRESULT Zecam_put_TempTint(HZecam h, int32_t temperature, int32_t tint);
ZECAM_API HRESULT Zecam_get_TempTint(HZecam h, int32_t* temperature, int32_t* tint);
ZECAM_API HRESULT Zecam_put_WhiteBalanceGain(HZecam h, const int32_t gains[3]);
ZECAM_API HRESULT Zecam_get_WhiteBalanceGain(HZecam h, int32_t gains[3]);
ZECAM_API HRESULT Zecam_put_InitWBGain(HZecam h, const uint16_t gains[3]);
ZECAM_API HRESULT Zecam_put_ColorMatrix(HZecam h, const double matrix[9]);
/* One-shot white balance in temperature/tint mode. */
ZECAM_API HRESULT Zecam_AwbOnce(HZecam h, VexocamTempTintCallback callback, void* context);
ZECAM_API HRESULT Zecam_AwbOnePush(HZecam h, VexocamTempTintCallback callback, void* context);
/* One-shot white balance in RGB-gain mode. */
ZECAM_API HRESULT Zecam_AwbInit(HZecam h, VexocamWbGainCallback callback, void* context);
ZECAM_API HRESULT Zecam_put_AWBAuxRect(HZecam h, const VexocamRect* rect);
ZECAM_API HRESULT Zecam_get_AWBAuxRect(HZecam h, VexocamRect* rect);
ZECAM_API HRESULT Zecam_put_BlackBalance(HZecam h, const uint16_t offsets[3]);
ZECAM_API HRESULT Zecam_get_BlackBalance(HZecam h, uint16_t offsets[3]);
ZECAM_API HRESULT Zecam_AbbOnce(HZecam h, VexocamBlackBalanceCallback callback, void* context);
ZECAM_API HRESULT Zecam_AbbOnePush(HZecam h, VexocamBlackBalanceCallback callback, void* context);
ZECAM_API HRESULT Zecam_put_ABBAuxRect(HZecam h, const VexocamRect* rect);
ZECAM_API HRESULT Zecam_get_ABBAuxRect(HZecam h, VexocamRect* rect);
ZECAM_API HRESULT Zecam_put_Hue(HZecam h, int32_t hue);
ZECAM_API HRESULT Zecam_get_Hue(HZecam h, int32_t* hue);
ZECAM_API HRESULT Zecam_put_Saturation(HZecam h, int32_t saturation);
ZECAM_API HRESULT Zecam_get_Saturation(HZecam h, int32_t* saturation);
ZECAM_API HRESULT Zecam_put_Brightness(HZecam h, int32_t brightness);
ZECAM_API HRESULT Zecam_get_Brightness(HZecam h, int32_t* brightness);
/* Grey output of a colour camera. */
ZECAM_API HRESULT Zecam_put_Chrome(HZecam h, int32_t chrome);
ZECAM_API HRESULT Zecam_get_Chrome(HZecam h, int32_t* chrome);
ZECAM_API HRESULT Zecam_put_ChromeCallback(HZecam h, VexocamChromeCallback callback, void* context);
/* S_OK for a monochrome camera, S_FALSE for a colour one. */
ZECAM_API HRESULT Zecam_get_MonoMode(HZecam h);

/* --- Levels, histogram, tone and vignetting ---------------------------------- */

/* Black and white points of R, G, B and grey, 0 to 255 each; a value above
 * 255 is refused with E_INVALIDARG and nothing changes. */
ZECAM_API HRESULT Zecam_put_LevelRange(HZecam h, const uint16_t low[4], const uint16_t high[4]);
ZECAM_API HRESULT Zecam_get_LevelRange(HZecam h, uint16_t low[4], uint16_t high[4]);
ZECAM_API HRESULT Zecam_LevelRangeAuto(HZecam h);
/* `region` may be NULL. */
ZECAM_API HRESULT Zecam_put_LevelRangeV2(HZecam h, uint16_t mode, const VexocamRect* region,
                                         const uint16_t low[4], const uint16_t high[4]);
ZECAM_API HRESULT Zecam_get_LevelRangeV2(HZecam h, uint16_t* mode, VexocamRect* region,
                                         uint16_t low[4], uint16_t high[4]);
/* The histograms of the next processed frame (of every following frame
 * while option HISTOGRAM is on), handed to `callback` on a library thread. */
ZECAM_API HRESULT Zecam_GetHistogram(HZecam h, VexocamHistogramProc callback, void* context);
ZECAM_API HRESULT Zecam_put_Contrast(HZecam h, int32_t contrast);
ZECAM_API HRESULT Zecam_get_Contrast(HZecam h, int32_t* contrast);
ZECAM_API HRESULT Zecam_put_Gamma(HZecam h, int32_t gamma);
ZECAM_API HRESULT Zecam_get_Gamma(HZecam h, int32_t* gamma);
/* The caller's linear and curve tables, one for 8-bit samples (256 entries)
 * and one for 16-bit samples (65536 entries).  The library borrows them: it
 * keeps the pointers, not copies, so each table must stay alive and
 * unchanged while it is installed.  A NULL table removes the caller's table
 * of its width (the curve of that width is then the library's own). */
ZECAM_API HRESULT Zecam_put_Linear(HZecam h, const uint8_t* table8, const uint16_t* table16);
ZECAM_API HRESULT Zecam_put_Curve(HZecam h, const uint8_t* table8, const uint16_t* table16);
ZECAM_API HRESULT Zecam_put_Negative(HZecam h, int32_t negative);
ZECAM_API HRESULT Zecam_get_Negative(HZecam h, int32_t* negative);
ZECAM_API HRESULT Zecam_put_VignetEnable(HZecam h, int32_t enable);
ZECAM_API HRESULT Zecam_get_VignetEnable(HZecam h, int32_t* enable);
ZECAM_API HRESULT Zecam_put_VignetAmountInt(HZecam h, int32_t amount);
ZECAM_API HRESULT Zecam_get_VignetAmountInt(HZecam h, int32_t* amount);
ZECAM_API HRESULT Zecam_put_VignetMidPointInt(HZecam h, int32_t mid_point);
ZECAM_API HRESULT Zecam_get_VignetMidPointInt(HZecam h, int32_t* mid_point);
/* Replaces the library's demosaic; NULL restores it. */
ZECAM_API HRESULT Zecam_put_Demosaic(HZecam h, VexocamDemosaicCallback callback, void* context);

/* --- Flat-field and dark-field correction ------------------------------------ */

ZECAM_API HRESULT Zecam_FfcOnce(HZecam h);
ZECAM_API HRESULT Zecam_FfcOnePush(HZecam h);
ZECAM_API HRESULT Zecam_DfcOnce(HZecam h);
ZECAM_API HRESULT Zecam_DfcOnePush(HZecam h);
ZECAM_API HRESULT Zecam_FfcImport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_FfcExport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_DfcImport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_DfcExport(HZecam h, const char* path);

/* --- Numbered options ------------------------------------------------------- */

/* S_FALSE (1) is not a failure.  A setter whose value the device takes
 * (among them BLACKLEVEL, CG, LOW_NOISE, HIGH_FULLWELL, TESTPATTERN,
 * DENOISE, AUTOEXPOSURE_PERCENT and ANTI_SHUTTER_EFFECT) answers S_FALSE
 * while the camera is not streaming: the value is stored and sent to the
 * device when the stream starts.  The same answer marks a
 * value that was already in force.  Test a setter with SUCCEEDED (>= 0),
 * not == S_OK. */
ZECAM_API HRESULT Zecam_put_Option(HZecam h, uint32_t code, int32_t value);
ZECAM_API HRESULT Zecam_get_Option(HZecam h, uint32_t code, int32_t* value);

/* --- Device controls and identity ------------------------------------------- */

/* Cooling target, tenths of a degree Celsius. */
ZECAM_API HRESULT Zecam_put_Temperature(HZecam h, int16_t target);
ZECAM_API HRESULT Zecam_get_Temperature(HZecam h, int16_t* temperature);
ZECAM_API HRESULT Zecam_put_LEDState(HZecam h, uint16_t led, uint16_t state, uint16_t period);
/* I/O lines; the reading types write `out`. */
ZECAM_API HRESULT Zecam_IoControl(HZecam h, uint32_t line, uint32_t type, int32_t value,
                                  int32_t* out);
/* Guide port: direction 0 to 3 (4 stops), duration in milliseconds. */
ZECAM_API HRESULT Zecam_ST4PlusGuide(HZecam h, uint32_t direction, uint32_t duration_ms);
/* 1 while the guide port is idle, 0 while a pulse runs or on failure. */
ZECAM_API HRESULT Zecam_ST4PlusGuideState(HZecam h);
ZECAM_API HRESULT Zecam_get_AfParam(HZecam h, VexocamAfParam* param);
/* The highest fan speed (the value). */
ZECAM_API HRESULT Zecam_get_FanMaxSpeed(HZecam h);
/* Version texts of 16 characters at most (17-byte buffers), the production
 * date "YYYYMMDD" (9 bytes) and the serial number (33 bytes). */
ZECAM_API HRESULT Zecam_get_FwVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_HwVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_FpgaVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_ProductionDate(HZecam h, char* date);
ZECAM_API HRESULT Zecam_get_Revision(HZecam h, uint16_t* revision);
ZECAM_API HRESULT Zecam_get_SerialNumber(HZecam h, char* serial);
/* The camera's model record; NULL for a NULL handle. */
ZECAM_API const VexocamModelV2* Zecam_query_Model(HZecam h);
/* The name stored on the open camera (64 bytes); at most 63 characters. */
ZECAM_API HRESULT Zecam_query_Name(HZecam h, char* name);
ZECAM_API HRESULT Zecam_set_Name(HZecam h, const char* name);
/* One raw vendor request: direction 0 host to device, else device to host;
 * with `scramble` value and index are scrambled as register requests are. */
ZECAM_API HRESULT DllVenReq(HZecam h, uint32_t scramble, uint32_t request, uint32_t direction,
                            uint32_t value, uint32_t index, void* data, uint16_t length,
                            uint32_t* transferred);

/* --- Device storage, UART, pipes and flash ------------------------------------ */

/* EEPROM addresses count from the end of the 192-byte name block; with the
 * top bit set the low bits are the raw device address.  The range must lie
 * inside the 64 KiB EEPROM.  Reads and writes answer the bytes moved. */
ZECAM_API HRESULT Zecam_read_EEPROM(HZecam h, uint32_t address, uint8_t* buffer, uint32_t length);
ZECAM_API HRESULT Zecam_write_EEPROM(HZecam h, uint32_t address, const uint8_t* buffer,
                                     uint32_t length);
ZECAM_API HRESULT Zecam_read_UART(HZecam h, uint8_t* buffer, int32_t length);
ZECAM_API HRESULT Zecam_write_UART(HZecam h, const uint8_t* buffer, int32_t length);
ZECAM_API HRESULT Zecam_read_Pipe(HZecam h, uint32_t pipe, void* buffer, uint32_t length);
ZECAM_API HRESULT Zecam_write_Pipe(HZecam h, uint32_t pipe, const void* buffer, uint32_t length);
ZECAM_API HRESULT Zecam_feed_Pipe(HZecam h, uint32_t pipe);
ZECAM_API HRESULT Zecam_rwc_Flash(HZecam h, uint32_t action, uint32_t address, uint32_t length,
                                  void* buffer);
ZECAM_API HRESULT DllRwcFlash(HZecam h, uint32_t action, uint32_t address, uint32_t length,
                              void* buffer);

#endif /* ZECAM_API_ZECAM_H */
