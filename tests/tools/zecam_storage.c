/*
 * zecam_storage: the camera's EEPROM, name, serial port, guide port, pipe
 * and flash through the library's exported functions, and the white balance of an
 * image the caller holds, as a caller that loads the library by path sees
 * them.
 *
 *   zecam_storage <library>
 *
 * It opens the first camera, writes 12 bytes at the start of the EEPROM's
 * user area and reads them back after closing and opening the camera
 * again; stores a name and reads the name block through a raw address;
 * checks the refused ranges, the serial port's loop-back, a guide pulse in
 * each direction and its stop, the flash actions of a USB camera and the
 * pipe feed; then balances images of its own.  Every check prints "ok <what>" or "FAIL <what>: ..."; the program
 * ends with "done <failures>" and exit code 0 when nothing failed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef HRESULT (*EepromReadFn)(HZecam h, uint32_t address, uint8_t* buffer, uint32_t length);
typedef HRESULT (*EepromWriteFn)(HZecam h, uint32_t address, const uint8_t* buffer,
                                 uint32_t length);
typedef HRESULT (*NameFn)(HZecam h, const char* name);
typedef HRESULT (*UartReadFn)(HZecam h, uint8_t* buffer, int32_t length);
typedef HRESULT (*UartWriteFn)(HZecam h, const uint8_t* buffer, int32_t length);
typedef HRESULT (*FlashFn)(HZecam h, uint32_t action, uint32_t address, uint32_t length,
                           void* buffer);
typedef HRESULT (*FeedFn)(HZecam h, uint32_t pipe);
typedef HRESULT (*GuideFn)(HZecam h, uint32_t direction, uint32_t duration_ms);
typedef HRESULT (*GuideStateFn)(HZecam h);
typedef HRESULT (*AwbFn)(void* image, int width, int height, int left, int top, int right,
                         int bottom, int bits);

#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOTIMPL ((HRESULT)0x80004001u)

enum { kPadding = 0xEE };

static void* lib;
static CloseFn close_camera;
static char camera_id[64];

static void Eeprom(void) {
  const EepromReadFn read = (EepromReadFn)Bind(lib, "Zecam_read_EEPROM");
  const EepromWriteFn write = (EepromWriteFn)Bind(lib, "Zecam_write_EEPROM");
  const uint8_t data[12] = {'s', 't', 'o', 'r', 'e', 'd', 0, 1, 2, 0xFD, 0xFE, 0xFF};
  HZecam cam = OpenCamera(lib, camera_id);
  CheckHr("write_EEPROM(0, 12 bytes)", write(cam, 0, data, sizeof data), 12);
  close_camera(cam);

  cam = OpenCamera(lib, camera_id);
  uint8_t back[12] = {0};
  CheckHr("read_EEPROM(0, 12) after a new open", read(cam, 0, back, sizeof back), 12);
  Check("the 12 bytes came back", memcmp(back, data, sizeof data), 0);

  CheckHr("set_Name(bench-7)", ((NameFn)Bind(lib, "Zecam_set_Name"))(cam, "bench-7"), 0);
  uint8_t block[16];
  memset(block, 0x55, sizeof block);
  CheckHr("read_EEPROM(0x80000000, 16)", read(cam, 0x80000000u, block, sizeof block), 16);
  Check("the name block", memcmp(block, "$NAMEV1$bench-7", 16), 0);
  uint8_t byte = 0;
  CheckHr("read_EEPROM(0xFF40, 1)", read(cam, 0xFF40, &byte, 1), E_INVALIDARG);
  CheckHr("read_EEPROM(0, 0)", read(cam, 0, &byte, 0), E_INVALIDARG);
  CheckHr("read_EEPROM(0xFF3F, 1)", read(cam, 0xFF3F, &byte, 1), 1);
  close_camera(cam);
}

static void DeviceStreams(void) {
  HZecam cam = OpenCamera(lib, camera_id);
  const UartWriteFn write_uart = (UartWriteFn)Bind(lib, "Zecam_write_UART");
  const UartReadFn read_uart = (UartReadFn)Bind(lib, "Zecam_read_UART");
  CheckHr("write_UART(ping)", write_uart(cam, (const uint8_t*)"ping", 4), 4);
  uint8_t back[4] = {0};
  CheckHr("read_UART(4)", read_uart(cam, back, 4), 4);
  Check("ping came back", memcmp(back, "ping", 4), 0);
  CheckHr("read_UART(-1)", read_uart(cam, back, -1), E_INVALIDARG);
  CheckHr("write_UART(-1)", write_uart(cam, back, -1), E_INVALIDARG);

  /* Directions 0 to 3 start a pulse (long enough to be running when the
   * state is read); direction 4 stops it at once, whatever its duration. */
  const GuideFn guide = (GuideFn)Bind(lib, "Zecam_ST4PlusGuide");
  const GuideStateFn guiding = (GuideStateFn)Bind(lib, "Zecam_ST4PlusGuideState");
  for (uint32_t direction = 0; direction < 4; ++direction) {
    char what[64];
    snprintf(what, sizeof what, "ST4PlusGuide(%u, 60000)", direction);
    CheckHr(what, guide(cam, direction, 60000), 0);
    snprintf(what, sizeof what, "guiding after direction %u", direction);
    CheckHr(what, guiding(cam), 0);
    CheckHr("ST4PlusGuide(4, 0) stops the pulse", guide(cam, 4, 0), 0);
    snprintf(what, sizeof what, "not guiding after the stop of direction %u", direction);
    CheckHr(what, guiding(cam), 1);
  }
  CheckHr("ST4PlusGuide(4, 0) without a pulse", guide(cam, 4, 0), 0);
  CheckHr("ST4PlusGuide(5, 100)", guide(cam, 5, 100), E_INVALIDARG);

  const FlashFn flash = (FlashFn)Bind(lib, "Zecam_rwc_Flash");
  CheckHr("rwc_Flash(0, 0, 0, NULL)", flash(cam, 0, 0, 0, NULL), E_NOTIMPL);
  CheckHr("rwc_Flash(7)", flash(cam, 7, 0, 16, back), E_INVALIDARG);
  CheckHr("feed_Pipe(2)", ((FeedFn)Bind(lib, "Zecam_feed_Pipe"))(cam, 2), 0);
  close_camera(cam);
}

/* A bottom-up 24-bit image (8 bits a sample) of `width` x `height` whose rows hold
 * `inside` in the rectangle and `outside` elsewhere, padding kPadding. */
static uint8_t* Image(int width, int height, size_t* stride, const uint8_t inside[3],
                      const uint8_t outside[3], int left, int top, int right, int bottom) {
  *stride = ((size_t)width * 24 + 31) / 32 * 4;
  uint8_t* image = malloc(*stride * (size_t)height);
  if (!image) exit(7);
  memset(image, kPadding, *stride * (size_t)height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image + (size_t)(height - 1 - y) * *stride;
    for (int x = 0; x < width; ++x) {
      const int in = x >= left && x < right && y >= top && y < bottom;
      memcpy(row + 3 * x, in ? inside : outside, 3);
    }
  }
  return image;
}

static int PaddingUntouched(const uint8_t* image, int width, int height, size_t stride) {
  for (int y = 0; y < height; ++y)
    for (size_t i = (size_t)width * 3; i < stride; ++i)
      if (image[(size_t)y * stride + i] != kPadding) return 0;
  return 1;
}

static void WhiteBalance(void) {
  const AwbFn awb = (AwbFn)Bind(lib, "DllAwbOnce");
  enum { kWidth = 63, kHeight = 48 };
  const uint8_t coloured[3] = {100, 200, 50};
  const uint8_t grey[3] = {100, 100, 100};
  size_t stride = 0;
  uint8_t* image = Image(kWidth, kHeight, &stride, coloured, grey, 10, 5, 30, 20);
  CheckHr("DllAwbOnce, means (100, 200, 50)", awb(image, kWidth, kHeight, 10, 5, 30, 20, 8), 0);
  /* A grey pixel outside the rectangle: the top-left one, last in memory. */
  const uint8_t* top_left = image + (size_t)(kHeight - 1) * stride;
  Check("sample 0 of 100 becomes 200", top_left[0], 200);
  Check("sample 1 of 100 stays 100", top_left[1], 100);
  Check("sample 2 of 100 becomes 255", top_left[2], 255);
  Check("padding untouched", PaddingUntouched(image, kWidth, kHeight, stride), 1);
  free(image);

  image = Image(kWidth, kHeight, &stride, grey, coloured, 10, 5, 30, 20);
  uint8_t* copy = malloc(stride * kHeight);
  if (!copy) exit(7);
  memcpy(copy, image, stride * kHeight);
  CheckHr("DllAwbOnce, a grey rectangle", awb(image, kWidth, kHeight, 10, 5, 30, 20, 8), 1);
  Check("the image unchanged", memcmp(image, copy, stride * kHeight), 0);
  CheckHr("DllAwbOnce, bits 17", awb(image, kWidth, kHeight, 10, 5, 30, 20, 17), E_INVALIDARG);
  free(copy);
  free(image);
}

int main(int argc, char** argv) {
  lib = LoadLibraryArg(argc, argv, 1, "<library>");
  static DeviceV2 list[kMaxCameras];
  memcpy(camera_id, FirstCamera(lib, list)->id, sizeof camera_id);
  close_camera = (CloseFn)Bind(lib, "Zecam_Close");

  Eeprom();
  DeviceStreams();
  WhiteBalance();

  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
