/*
 * zecam_presets: the presets of one camera through the library loaded by
 * path, reached as a caller reaches the preset interface: the handle's
 * QueryInterface (its first slot) with the preset interface's identifier.
 *
 *   zecam_presets <library> <log file> <folder>
 *
 * The first camera is opened with the settings file <folder>/cam.ini.  It
 * adds presets (with a name taken, an empty name), streams, stops and
 * closes; the file then holds the list, whose identifier, camera name and
 * CRC-32 are checked here.  Opened again the list is there and a preset
 * applies.  While streaming at preview index 2 the factory option restarts
 * at the default resolution and frames go on.  Last, a list damaged in the
 * file opens empty and is kept as "pgt_broken" when the list is replaced.
 * Every check prints "ok <what>" or "FAIL <what>: ..."; the program ends
 * with "done <failures>" and exit code 0 when nothing failed.
 */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

/* The preset interface: the three slots every interface begins with, then
 * its own. */
typedef struct PresetInterface PresetInterface;
typedef struct {
  HRESULT (*QueryInterface)(void* self, const uint8_t iid[16], void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  HRESULT (*get_PresetCount)(PresetInterface* self);
  HRESULT (*get_PresetName)(PresetInterface* self, char* name);
  HRESULT (*get_Preset)(PresetInterface* self, uint32_t index, uint8_t record[344]);
  HRESULT (*add_Preset)(PresetInterface* self, const char* name, const void* settings);
  HRESULT (*apply_Preset)(PresetInterface* self, int32_t index);
  HRESULT (*update_Preset)(PresetInterface* self, uint32_t index, const void* settings);
  HRESULT (*put_Presets)(PresetInterface* self, const uint8_t* records, uint32_t count);
} PresetSlots;
struct PresetInterface {
  const PresetSlots* slots;
};

typedef HRESULT (*QueryFn)(HZecam self, const uint8_t iid[16], void** out);
typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IndexFn)(HZecam h, uint32_t index);
typedef HRESULT (*IntFn)(HZecam h, int32_t value);
typedef HRESULT (*IntOutFn)(HZecam h, int32_t* value);
typedef HRESULT (*PutOptionFn)(HZecam h, uint32_t code, int32_t value);

static const uint8_t kPresetIid[16] = {0x2a, 0x7b, 0x2f, 0xf3, 0x69, 0x71, 0x41, 0x03,
                                       0x80, 0xcc, 0x34, 0xef, 0x55, 0x3c, 0xed, 0x2f};
static const uint8_t kBlobId[16] = {0xf3, 0xea, 0x1c, 0x26, 0x57, 0x0d, 0x15, 0x4e,
                                    0xab, 0xa1, 0x83, 0x8b, 0x13, 0x71, 0x9c, 0xd1};

enum { kEventImage = 4, kEventFactory = 0x8001, kImageWaitMs = 30000 };
enum { kFullWidth = 6064, kFullHeight = 4040 };

static atomic_uint g_images;
static atomic_uint g_factory_events;

static OpenFn open_camera;
static CloseFn close_camera;
static StartFn start;
static HandleFn stop;
static PullFn pull;
static IntFn put_contrast;
static IntOutFn get_contrast;
static IndexFn put_esize;
static PutOptionFn put_option;
static uint8_t* image;
/* The camera PullSized pulls from. */
static HZecam g_cam;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
  if (event == kEventFactory) atomic_fetch_add(&g_factory_events, 1);
}

/* Waits up to `ms` for the next image and pulls it as RGB24; 1 when one of
 * `width` x `height` came (any size for 0). */
static int PullSized(int ms, uint32_t width, uint32_t height) {
  for (const int64_t until = NowMs() + ms; NowMs() < until;) {
    FrameInfoV2 info;
    if (PullAnnounced(&g_images, (int)(until - NowMs()), pull, g_cam, image, 24, &info) < 0)
      continue;
    if (width == 0 || (info.width == width && info.height == height)) return 1;
  }
  return 0;
}

static PresetInterface* PresetsOf(HZecam cam) {
  void* out = NULL;
  /* The handle is an object whose first word leads to its slots. */
  const QueryFn query = (*(QueryFn**)cam)[0];
  CheckHr("QueryInterface(preset)", query(cam, kPresetIid, &out), 0);
  return (PresetInterface*)out;
}

/* The text of `key` in the settings file, or NULL (the caller frees it). */
static char* IniValue(const char* path, const char* key) {
  FILE* f = fopen(path, "r");
  if (!f) return NULL;
  const size_t key_len = strlen(key);
  char* line = NULL;
  size_t room = 0;
  char* found = NULL;
  while (getline(&line, &room, f) > 0) {
    if (strncmp(line, key, key_len) != 0 || line[key_len] != '=') continue;
    found = strdup(line + key_len + 1);
    found[strcspn(found, "\r\n")] = '\0';
    break;
  }
  free(line);
  fclose(f);
  return found;
}

/* Replaces the value of `key` in the settings file. */
static int SetIniValue(const char* path, const char* key, const char* value) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char* text = NULL;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  char* line = NULL;
  size_t room = 0;
  const size_t key_len = strlen(key);
  while (getline(&line, &room, f) > 0) {
    if (strncmp(line, key, key_len) == 0 && line[key_len] == '=')
      fprintf(out, "%s=%s\n", key, value);
    else
      fputs(line, out);
  }
  free(line);
  fclose(f);
  fclose(out);
  f = fopen(path, "w");
  if (!f) return 0;
  fwrite(text, 1, size, f);
  fclose(f);
  free(text);
  return 1;
}

static uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* Checks the stored list: "x", then lower-case hex of the identifier, the
 * camera name, `count` records and the CRC-32. */
static void CheckStoredList(const char* text, int count) {
  const size_t bytes = 84 + 344 * (size_t)count;
  Check("stored list starts with x", text && text[0] == 'x', 1);
  if (!text || text[0] != 'x') return;
  Check("stored list hex digits", (long long)strlen(text + 1), (long long)(2 * bytes));
  if (strlen(text + 1) != 2 * bytes) return;
  uint8_t* blob = malloc(bytes);
  int hex = 1;
  for (size_t i = 0; i < bytes; ++i) {
    const int high = HexDigit(text[1 + 2 * i]), low = HexDigit(text[2 + 2 * i]);
    if (high < 0 || low < 0) hex = 0;
    blob[i] = (uint8_t)(high << 4 | low);
  }
  Check("stored list is lower-case hex", hex, 1);
  Check("stored identifier", memcmp(blob, kBlobId, 16) == 0, 1);
  Check("stored camera name", strcmp((const char*)blob + 16, "QH01") == 0, 1);
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= (uint32_t)blob[bytes - 4 + i] << (8 * i);
  Check("stored CRC-32", stored, Crc32(blob, bytes - 4));
  free(blob);
}

/* Starts pull mode, waits for an image, stops. */
static void StreamBriefly(HZecam cam, const char* what) {
  atomic_store(&g_images, 0);
  char label[96];
  snprintf(label, sizeof label, "%s: start", what);
  CheckHr(label, start(cam, OnEvent, NULL), 0);
  snprintf(label, sizeof label, "%s: an image", what);
  Check(label, PullSized(kImageWaitMs, 0, 0), 1);
  snprintf(label, sizeof label, "%s: stop", what);
  CheckHr(label, stop(cam), 0);
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 3, "<library> <log file> <folder>");
  LogToFile(lib, argv[2]);
  open_camera = (OpenFn)Bind(lib, "Zecam_Open");
  close_camera = (CloseFn)Bind(lib, "Zecam_Close");
  start = (StartFn)Bind(lib, "Zecam_StartPullModeWithCallback");
  stop = (HandleFn)Bind(lib, "Zecam_Stop");
  pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  put_contrast = (IntFn)Bind(lib, "Zecam_put_Contrast");
  get_contrast = (IntOutFn)Bind(lib, "Zecam_get_Contrast");
  put_esize = (IndexFn)Bind(lib, "Zecam_put_eSize");
  put_option = (PutOptionFn)Bind(lib, "Zecam_put_Option");

  static DeviceV2 list[kMaxCameras];
  FirstCamera(lib, list);
  char path[512], with_file[sizeof path + sizeof list[0].id + 8];
  snprintf(path, sizeof path, "%s/cam.ini", argv[3]);
  snprintf(with_file, sizeof with_file, "%s;ini=%s", list[0].id, path);
  image = malloc((size_t)kFullWidth * kFullHeight * 3 + 4096);
  if (!image) return 7;

  /* Presets added and stored with the settings at the stop. */
  HZecam cam = g_cam = open_camera(with_file);
  if (!cam) {
    printf("open failed\n");
    return 5;
  }
  PresetInterface* presets = PresetsOf(cam);
  if (!presets) return 6;
  CheckHr("add day", presets->slots->add_Preset(presets, "day", NULL), 0);
  CheckHr("contrast 40", put_contrast(cam, 40), 0);
  CheckHr("add night", presets->slots->add_Preset(presets, "night", NULL), 0);
  CheckHr("add day again", presets->slots->add_Preset(presets, "day", NULL), -3);
  CheckHr("add an empty name", presets->slots->add_Preset(presets, "", NULL), -2);
  CheckHr("count", presets->slots->get_PresetCount(presets), 2);
  StreamBriefly(cam, "first stream");
  close_camera(cam);
  char* stored = IniValue(path, "pgt");
  CheckStoredList(stored, 2);

  /* Opened again: the list is there and preset 0 applies. */
  cam = g_cam = open_camera(with_file);
  Check("open again", cam != NULL, 1);
  if (!cam) return 5;
  presets = PresetsOf(cam);
  if (!presets) return 6;
  CheckHr("count after the open", presets->slots->get_PresetCount(presets), 2);
  int32_t contrast = -1;
  get_contrast(cam, &contrast);
  Check("contrast before the apply", contrast, 40);
  CheckHr("apply day", presets->slots->apply_Preset(presets, 0), 0);
  contrast = -1;
  get_contrast(cam, &contrast);
  Check("contrast of day", contrast, 0);

  /* The factory settings while streaming at index 2. */
  CheckHr("put_eSize(2)", put_esize(cam, 2), 0);
  atomic_store(&g_images, 0);
  CheckHr("start at index 2", start(cam, OnEvent, NULL), 0);
  Check("an image at index 2", PullSized(kImageWaitMs, 2016, 1342), 1);
  CheckHr("factory option", put_option(cam, 31, 0), 0);
  Check("factory event", atomic_load(&g_factory_events), 1);
  for (int i = 0; i < 3; ++i)
    Check("a full-size image after the factory option",
          PullSized(kImageWaitMs, kFullWidth, kFullHeight), 1);
  CheckHr("stop", stop(cam), 0);
  close_camera(cam);

  /* One hex digit changed in the file: the list opens empty and is kept
   * aside when the list is replaced. */
  free(stored);
  stored = IniValue(path, "pgt");
  if (stored && strlen(stored) > 400) {
    stored[400] = stored[400] == '0' ? '1' : '0';
    Check("damage the stored list", SetIniValue(path, "pgt", stored), 1);
  }
  cam = g_cam = open_camera(with_file);
  Check("open with a damaged list", cam != NULL, 1);
  if (!cam) return 5;
  presets = PresetsOf(cam);
  if (!presets) return 6;
  CheckHr("count of a damaged list", presets->slots->get_PresetCount(presets), 0);
  CheckHr("add dawn", presets->slots->add_Preset(presets, "dawn", NULL), 0);
  StreamBriefly(cam, "last stream");
  close_camera(cam);
  char* broken = IniValue(path, "pgt_broken");
  Check("damaged list kept", broken && stored && strcmp(broken, stored) == 0, 1);
  char* replaced = IniValue(path, "pgt");
  CheckStoredList(replaced, 1);
  free(broken);
  free(replaced);
  free(stored);
  free(image);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 8;
}
