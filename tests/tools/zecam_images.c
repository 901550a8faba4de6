/*
 * zecam_images: the exports that work on images the caller holds, as a
 * caller that loads the library by path sees them; no camera is needed.
 *
 *   zecam_images <library>
 *
 * Checks the clarity factor (a 2 x 2 grey image, a uniform one, an
 * unsupported depth, a sharp picture over its blurred copy), a "YUY2" frame
 * against a BT.601 reference, a flat "RGGB" colour field and "MONO" 12-bit
 * frames into 24 bits.  Every check prints "ok <what>" or "FAIL <what>:
 * ..."; the program ends with "done <failures>" and exit code 0 when
 * nothing failed.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef double (*ClarityFn)(const void* image, int bits, uint32_t width, uint32_t height);
typedef double (*ClarityV2Fn)(const void* image, int bits, uint32_t width, uint32_t height,
                              uint32_t x, uint32_t y, uint32_t w, uint32_t h);
typedef void (*DeBayerV2Fn)(uint32_t fourcc, int width, int height, const void* input,
                            void* output, uint8_t input_bits, uint8_t output_bits);

#define FOURCC(a, b, c, d) \
  ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

static void CheckClarity(ClarityFn clarity, ClarityV2Fn clarity_v2) {
  static const uint8_t kGrey[8] = {0, 0, 0, 0, 255, 255, 0, 0}; /* rows padded to 4 */
  Check("clarity of 0, 0, 255, 255 x 100",
        (long long)llround(clarity_v2(kGrey, 8, 2, 2, 0, 0, 2, 2) * 100), 1625625);
  static uint8_t uniform[40 * 40];
  memset(uniform, 90, sizeof uniform);
  Check("clarity of a uniform image", clarity(uniform, 8, 40, 40) == 0.0, 1);
  Check("clarity of 12 bits", clarity(uniform, 12, 40, 40) == -1.0, 1);
  Check("clarity under 10 pixels", clarity(uniform, 8, 9, 40) == -1.0, 1);
  /* Stripes one pixel wide, and the same stripes averaged pairwise. */
  static uint8_t sharp[40 * 40], blurred[40 * 40];
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      sharp[40 * y + x] = (uint8_t)((x + y) % 2 ? 200 : 40);
      blurred[40 * y + x] = (uint8_t)((x + y) % 3 ? 140 : 100);
    }
  Check("sharp over blurred", clarity(sharp, 8, 40, 40) > clarity(blurred, 8, 40, 40), 1);
}

/* BT.601 video range to B, G, R, rounded and clamped. */
static void Bt601(int y, int u, int v, int out[3]) {
  const double c = 1.164 * (y - 16);
  const double rgb[3] = {c + 2.018 * (u - 128), c - 0.813 * (v - 128) - 0.391 * (u - 128),
                         c + 1.596 * (v - 128)};
  for (int k = 0; k < 3; ++k) {
    const long r = lround(rgb[k]);
    out[k] = r < 0 ? 0 : r > 255 ? 255 : (int)r;
  }
}

static void CheckYuy2(DeBayerV2Fn convert) {
  enum { kW = 32, kH = 8 };
  static uint8_t frame[kW * kH * 2], out[kW * kH * 3];
  unsigned seed = 7;
  for (size_t i = 0; i < sizeof frame; ++i) {
    seed = seed * 1103515245u + 12345u;
    frame[i] = (uint8_t)(i % 2 == 0 ? 16 + (seed >> 16) % 220 : 16 + (seed >> 16) % 225);
  }
  convert(FOURCC('Y', 'U', 'Y', '2'), kW, kH, frame, out, 8, 24);
  int worst = 0;
  for (int p = 0; p < kW * kH; ++p) {
    const uint8_t* g = frame + 4 * (p / 2); /* Y U Y V */
    int want[3];
    Bt601(g[p % 2 ? 2 : 0], g[1], g[3], want);
    for (int k = 0; k < 3; ++k) {
      const int d = abs(out[3 * p + k] - want[k]);
      if (d > worst) worst = d;
    }
  }
  Check("YUY2 within 3 of BT.601", worst <= 3, 1);
}

static void CheckMosaic(DeBayerV2Fn convert) {
  enum { kN = 16 };
  static uint8_t mosaic[kN * kN], out[kN * kN * 3];
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) /* R G / G B */
      mosaic[kN * y + x] = (uint8_t)(y % 2 == 0 ? (x % 2 == 0 ? 200 : 100)
                                                : (x % 2 == 0 ? 100 : 50));
  convert(FOURCC('R', 'G', 'G', 'B'), kN, kN, mosaic, out, 8, 24);
  int wrong = 0;
  for (int i = 0; i < kN * kN; ++i)
    wrong += out[3 * i] != 50 || out[3 * i + 1] != 100 || out[3 * i + 2] != 200;
  Check("RGGB colour field back as B, G, R", wrong, 0);
}

static void CheckMono(DeBayerV2Fn convert) {
  static const uint16_t kTwelve[5] = {4095, 100, 0, 100, 4095};
  uint8_t out[16];
  memset(out, 0xA5, sizeof out);
  convert(FOURCC('M', 'O', 'N', 'O'), 5, 1, kTwelve, out, 12, 24);
  Check("MONO 12 bits: 4095 to 255", out[0] == 255 && out[1] == 255 && out[2] == 255, 1);
  Check("MONO 12 bits: 100 to 6", out[3] == 6 && out[4] == 6 && out[5] == 6, 1);
  Check("MONO rows of 16 bytes at width 5", out[14] == 255 && out[15] == 0xA5, 1);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zecam_images <library>\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib) {
    printf("dlopen: %s\n", dlerror());
    return 3;
  }
  CheckClarity((ClarityFn)Bind(lib, "Zecam_calc_ClarityFactor"),
               (ClarityV2Fn)Bind(lib, "Zecam_calc_ClarityFactorV2"));
  DeBayerV2Fn convert = (DeBayerV2Fn)Bind(lib, "Zecam_deBayerV2");
  CheckYuy2(convert);
  CheckMosaic(convert);
  CheckMono(convert);
  printf("done %d\n", g_failures);
  dlclose(lib);
  return g_failures ? 1 : 0;
}
