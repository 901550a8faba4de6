/*
 * libzenam: the network-camera library and the video writer, a flat C
 * interface.
 *
 * The application loads the library at run time and binds these 21
 * functions by name.  They fall into two groups:
 *
 *   - network cameras: enumeration, open and close, pull-mode streaming,
 *     numbered parameters and recording into a video file;
 *   - the video writer, which also records the cameras of every other
 *     kind: H.264 in an MP4 file.
 *
 * Network cameras are found by a discovery of the library's own; this
 * library has none, so it lists no camera.  (Tests hand cameras to the
 * library's objects directly: tests/zenamsim.)
 *
 * Events reach the one callback given to Vexonam_Init, on a library
 * thread.  After Vexonam_Close or Vexonam_Fini returns, no callback of the
 * closed camera, or none at all, runs any more.
 */
#ifndef ZENAM_ZENAM_H
#define ZENAM_ZENAM_H

#include <stdint.h>

#ifdef __cplusplus
#define ZENAM_EXTERN_C extern "C"
#else
#define ZENAM_EXTERN_C
#endif

#define ZENAM_API ZENAM_EXTERN_C __attribute__((visibility("default")))

/* Result codes (32-bit, negative for failures). */
#define VEXONAM_S_OK 0
#define VEXONAM_E_INVALIDARG ((int32_t)0x80070057u) /* also every unknown handle */
#define VEXONAM_E_NOTIMPL ((int32_t)0x80004001u)    /* the camera lacks the parameter */
#define VEXONAM_E_UNEXPECTED ((int32_t)0x8000FFFFu) /* wrong state */
#define VEXONAM_E_FAIL ((int32_t)0x80004005u)
#define VEXONAM_E_PENDING ((int32_t)0x8000000Au) /* no new frame yet */
#define VEXONAM_E_WRONG_THREAD ((int32_t)0x8001010Eu) /* not from inside the callback */

/* --- Devices ----------------------------------------------------------------- */

#define VEXONAM_MAX 64      /* most cameras one enumeration reports */
#define VEXONAM_PARA_MAX 64 /* entries of a device's parameter table */

/* What a camera offers for one parameter id of the table. */
typedef struct {
  int32_t unavailable; /* 0: the camera has the parameter */
  int32_t min;
  int32_t max;
  int32_t def;
} VexonamParaRange;

/* Capability bits of VexonamDevice.flag. */
#define VEXONAM_FLAG_WB_AUTO_ONLY 0x00000020u /* white balance only automatic (id 12) */
#define VEXONAM_FLAG_WB_RGBGAIN 0x00000040u   /* white balance by red, green, blue gains */
#define VEXONAM_FLAG_WB_ROI 0x00000800u       /* a white-balance region (ids 32 to 35) */
#define VEXONAM_FLAG_AE_AFTER_HZ 0x00004000u  /* automatic exposure returns after a mains
                                                 frequency is chosen */

/* One network camera (1672 bytes). */
typedef struct {
  char id[128];          /* what Vexonam_Open takes */
  char displayname[128]; /* UTF-8 */
  char reserved[388];
  uint32_t flag; /* VEXONAM_FLAG_* */
  VexonamParaRange para[VEXONAM_PARA_MAX]; /* indexed by VexonamPara */
} VexonamDevice;

/* The frame sizes of a camera, in the order of parameter 39. */
typedef struct {
  int32_t reserved;
  int32_t width[64];
  int32_t height[64];
} VexonamResolutionList;

/* Parameter ids of Vexonam_get_Para / Vexonam_put_Para.  Ids below 64 are
 * described by the device's table; 128 to 130 are switches every camera
 * has. */
typedef enum {
  VEXONAM_PARA_EXPOTIME = 1,        /* exposure time, microseconds */
  VEXONAM_PARA_AGAIN = 2,           /* gain, percent */
  VEXONAM_PARA_EXPOTARGET = 3,      /* automatic-exposure brightness target */
  VEXONAM_PARA_TEMP = 4,            /* colour temperature */
  VEXONAM_PARA_TINT = 5,
  VEXONAM_PARA_CONTRAST = 6,
  VEXONAM_PARA_HUE = 7,
  VEXONAM_PARA_SATURATION = 8,
  VEXONAM_PARA_BRIGHTNESS = 9,
  VEXONAM_PARA_GAMMA = 10,
  VEXONAM_PARA_AEXPO = 11,          /* automatic exposure on (1) or off (0) */
  VEXONAM_PARA_AWB = 12,            /* automatic white balance */
  VEXONAM_PARA_BINSKIP = 13,        /* bin (0) or skip (1) */
  VEXONAM_PARA_HZ = 14,             /* light frequency: 0 60 Hz, 1 50 Hz, 2 direct current */
  VEXONAM_PARA_LOWLIGHT = 17,       /* low-light compensation */
  VEXONAM_PARA_SHARPNESS = 18,
  VEXONAM_PARA_WBGAIN_R = 19,
  VEXONAM_PARA_WBGAIN_G = 20,
  VEXONAM_PARA_WBGAIN_B = 21,
  VEXONAM_PARA_DENOISE = 22,
  VEXONAM_PARA_WBROI_LEFT = 32,     /* white-balance region, frame pixels */
  VEXONAM_PARA_WBROI_TOP = 33,
  VEXONAM_PARA_WBROI_WIDTH = 34,
  VEXONAM_PARA_WBROI_HEIGHT = 35,
  VEXONAM_PARA_VFLIP = 36,
  VEXONAM_PARA_HFLIP = 37,
  VEXONAM_PARA_RESOLUTION = 39,     /* index into the resolution list; applies at the next open */
  VEXONAM_PARA_CHROME = 128,        /* grey output (1) or colour (0) */
  VEXONAM_PARA_VFLIP_ALT = 129,     /* vertical flip where table entry 36 is unavailable */
  VEXONAM_PARA_HFLIP_ALT = 130      /* horizontal flip where table entry 37 is unavailable */
} VexonamPara;

/* Events of the callback. */
typedef enum {
  VEXONAM_EVENT_LIST = 1,    /* the list of cameras changed */
  VEXONAM_EVENT_PARA = 3,    /* a parameter changed; the value is its id */
  VEXONAM_EVENT_IMAGE = 4,   /* a new frame can be pulled */
  VEXONAM_EVENT_ERROR = 0x80 /* the camera failed */
} VexonamEvent;

/* Further facts of an event; this library passes NULL. */
typedef struct VexonamEventExtra VexonamEventExtra;

/* Called on a library thread; `context` is the one given to
 * Vexonam_StartPullModeWithCallback for camera events, to Vexonam_Init for
 * the others. */
typedef void (*VexonamEventCallback)(unsigned event, unsigned value, void* context,
                                     VexonamEventExtra* extra);

/* An open camera and an open video file. */
typedef struct VexonamCamera* HVexonam;
typedef struct VexonamVideo* HVexonamVideo;

/* --- The library ------------------------------------------------------------- */

/* Installs the event callback (NULL: none); a second call replaces it. */
ZENAM_API int32_t Vexonam_Init(VexonamEventCallback callback, void* context);
/* Closes every open camera and finishes every open video file; then no
 * callback runs any more.  The handles and writers are gone afterwards. */
ZENAM_API void Vexonam_Fini(void);
/* The library's private flag word: the bits of `mask` take the value of
 * `value`; returns the word.  No bit has a meaning in this library. */
ZENAM_API uint32_t Vexonam_PriFlag(uint32_t value, uint32_t mask);

/* --- Network cameras ------------------------------------------------------------ */

/* Fills at most `capacity` records and returns their number. */
ZENAM_API int32_t Vexonam_Enum(VexonamDevice* list, int32_t capacity);
/* The sizes of an enumerated camera; returns their number (0: none). */
ZENAM_API int32_t Vexonam_get_Resolution(const VexonamDevice* device,
                                         VexonamResolutionList* list);
/* NULL when the camera is unknown, already open or cannot be reached.  The
 * frame size is fixed from here to Vexonam_Close. */
ZENAM_API HVexonam Vexonam_Open(const char* id);
/* Stops streaming and recording; a NULL or unknown handle is ignored. */
ZENAM_API void Vexonam_Close(HVexonam h);
/* The record of an open camera. */
ZENAM_API int32_t Vexonam_get_Device(HVexonam h, VexonamDevice* device);
ZENAM_API int32_t Vexonam_get_Size(HVexonam h, int32_t* width, int32_t* height);
/* Starts streaming: each frame raises VEXONAM_EVENT_IMAGE with `context`.
 * VEXONAM_E_UNEXPECTED while it streams. */
ZENAM_API int32_t Vexonam_StartPullModeWithCallback(HVexonam h, void* context);
/* Stops streaming; no event of the camera runs after it returns. */
ZENAM_API int32_t Vexonam_Stop(HVexonam h);
/* Copies the newest frame into `buffer` (bits 24: B, G, R bytes, rows
 * padded to 4 bytes) and reports its size; VEXONAM_E_PENDING when no frame
 * came since the last pull. */
ZENAM_API int32_t Vexonam_PullImage(HVexonam h, void* buffer, int32_t bits, int32_t* width,
                                    int32_t* height);
ZENAM_API int32_t Vexonam_get_Para(HVexonam h, int32_t id, int32_t* value);
/* VEXONAM_E_NOTIMPL for a parameter the camera lacks, VEXONAM_E_INVALIDARG
 * for a value outside its range. */
ZENAM_API int32_t Vexonam_put_Para(HVexonam h, int32_t id, int32_t value);
/* Records the camera's frames into the video file `path` (UTF-8, ".mp4"),
 * finishing a file it records already; NULL finishes the file. */
ZENAM_API int32_t Vexonam_Record(HVexonam h, const char* path);

/* --- Video writer -----------------------------------------------------------------
 * H.264 in an MP4 file.  Frames are R, G, B bytes in rows padded to a
 * multiple of 4 bytes, all of the size given at the open.  A frame's time
 * is the caller's millisecond clock: the video starts at the first frame,
 * and a time that does not move forward is taken as one millisecond after
 * the previous frame, so every frame is kept. */

/* The values the application passes. */
#define VEXONAM_VIDEO_BITRATE 10000000 /* bits per second the encoder aims at */
#define VEXONAM_VIDEO_KEYINT 100       /* a key frame at least every 100 frames */

/* `fps` is the expected frame rate, a hint only (0 or less: unknown);
 * `bitrate` in bits per second (0 or less: the encoder's constant quality);
 * `keyint` the largest distance of key frames (0 or less: the encoder's);
 * `flags` must be 0.  NULL for a size the format cannot hold, a path that is
 * NULL, not named ".mp4" or cannot be created; then no file is left. */
ZENAM_API HVexonamVideo Vexonam_OpenVideo(int32_t width, int32_t height, int32_t fps,
                                          int32_t bitrate, int32_t keyint, const char* path,
                                          uint32_t flags);
/* Copies the frame and returns; the encoding runs on the writer's own
 * thread.  Waits while a few frames are still waiting for it, never drops
 * one.  0 when the frame was taken. */
ZENAM_API int32_t Vexonam_WriteVideo(HVexonamVideo video, const void* frame,
                                     uint32_t milliseconds);
/* Encodes what waits and finishes the file; 0 when it is complete.  A
 * NULL or unknown writer is ignored. */
ZENAM_API int32_t Vexonam_CloseVideo(HVexonamVideo video);

/* --- Motion-JPEG decoder ------------------------------------------------------------
 * Not available in this library: the open answers NULL, the decode
 * VEXONAM_E_NOTIMPL. */
typedef struct VexonamMjpgDecoder* HVexonamMjpg;
ZENAM_API HVexonamMjpg MJPGDecoderOpen(void);
ZENAM_API int32_t MJPGDecoderDecode(HVexonamMjpg decoder, const void* jpeg, int32_t length,
                                    void* image, int32_t* width, int32_t* height);
ZENAM_API void MJPGDecoderClose(HVexonamMjpg decoder);

#endif /* ZENAM_ZENAM_H */
