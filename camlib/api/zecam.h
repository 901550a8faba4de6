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
#define ZECAM_FRAMEINFO_FLAG_STILL 0x8000     /* a still image */

/* What a delivered or pulled image is (24 bytes). */
typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t flag;
  uint32_t seq;
  uint64_t timestamp; /* camera time counter, microseconds */
} VexocamFrameInfoV2;

/* The same with two further values of the camera (0 on USB cameras). */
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

/* Library-wide functions. */
ZECAM_API uint32_t DllgetPrivateFlag(void);
ZECAM_API HRESULT DllputPrivateFlag(uint32_t set, uint32_t clear);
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

/* --- Opening a camera -------------------------------------------------------
 * An id is an enumerated id ("vx-<bus>-<address>-<vid>-<pid>") or "~" and
 * the name of a GigE camera, optionally preceded by "$" (default parameters
 * "wb=rgb;ae=false") or "@" ("wb=rgb;ae=true"; without a prefix
 * "wb=temptint;ae=true") and followed by ";key=value" parameters of the
 * caller's own.  NULL, "" and a prefix alone open the first enumerated
 * device.  The open functions answer NULL when the camera cannot be opened. */

/* An open camera; valid until Zecam_Close. */
typedef struct VexocamHandle* HVexocam;

ZECAM_API HVexocam Zecam_Open(const char* id);
ZECAM_API HVexocam DllOpen(const char* id);
/* The device at `index` of a fresh enumeration, with the plain defaults. */
ZECAM_API HVexocam Zecam_OpenByIndex(unsigned index);
/* Resets the USB camera of `id` so that it connects again: S_FALSE when the
 * reset was sent, 0x80070057 for NULL or "". */
ZECAM_API HRESULT Zecam_Replug(const char* id);
ZECAM_API HRESULT DllReplug(const char* id);

#endif /* ZECAM_API_ZECAM_H */
