// The camera's on-board image processing, region of interest and hardware
// level range, as register writes of the USB transport.

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/log.h"
#include "api/model_table.h"
#include "device/usb.h"

namespace zecam {

using namespace usbproto;

namespace {

// Entries are 16-bit words, so each gamma request carries 2048 bytes.
constexpr uint32_t kGammaBlockEntries = 1024;
// The request index advances by half the entry offset: the block at entry 0 goes to 0x2200, the
// one at 1024 to 0x2400, and the last block of a 16-bit table (entry 64512) to 0xA000, still
// within 16 bits.
constexpr uint16_t kGammaIndexBase = 0x2200;
constexpr uint32_t kLevelPairs = 17;

bool RequestTracing() { return FlagSet(kFlagGod); }

}  // namespace

// Only the low 16 bits of each gain are sent. The three gains are separate register writes that
// stop at the first failure, so the ones before it stay in effect.
HRESULT CUsb::IspSetWB(const int32_t gains[3]) {
  if (RequestTracing())
    ZLOG_DEBUG("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
  else
    ZLOG_DEBUG("%s", "IspSetWB");
  const uint16_t table[] = {0xD400, static_cast<uint16_t>(gains[0]),
                            0xD600, static_cast<uint16_t>(gains[1]),
                            0xD800, static_cast<uint16_t>(gains[2])};
  return WriteRegTable(table, std::size(table));
}

HRESULT CUsb::IspSetBB(const uint16_t offsets[3]) {
  // The cameras have no black-balance registers.
  ZLOG_DEBUG("%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
  return S_OK;
}

HRESULT CUsb::IspSetMatrix(const double m[9]) {
  uint16_t table[18];
  int16_t fixed[9];
  for (int i = 0; i < 9; ++i) {
    // Fixed point with 1.0 stored as 1023, truncated toward zero: -0.5 gives -511, sent as 0xFE01.
    // The product has to fit in 16 signed bits, so coefficients must stay within about 32 in
    // magnitude.
    fixed[i] = static_cast<int16_t>(m[i] * 1023);
    table[2 * i] = static_cast<uint16_t>(0x6000 + 0x200 * i);
    table[2 * i + 1] = static_cast<uint16_t>(fixed[i]);
  }
  if (RequestTracing()) {
    ZLOG_DEBUG("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", "IspSetMatrix", m[0], m[1], m[2], m[3],
               m[4], m[5], m[6], m[7], m[8]);
    ZLOG_DEBUG("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "IspSetMatrix", fixed[0],
               fixed[1], fixed[2], fixed[3], fixed[4], fixed[5], fixed[6], fixed[7], fixed[8]);
  } else {
    ZLOG_DEBUG("%s", "IspSetMatrix");
  }
  return WriteRegTable(table, std::size(table));
}

// The registers take the arguments in the order a, c, b, d, and only a and b are divided by four.
// With base 0x3200 and a = 100, register 0x3200 gets 25, 0x3400 gets c, 0x3600 gets b / 4 and
// 0x3800 gets d.
HRESULT CUsb::WriteIspRect(uint16_t base, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t table[] = {base,
                            static_cast<uint16_t>(a >> 2),
                            static_cast<uint16_t>(base + 0x200),
                            c,
                            static_cast<uint16_t>(base + 0x400),
                            static_cast<uint16_t>(b >> 2),
                            static_cast<uint16_t>(base + 0x600),
                            d};
  // Newer hardware takes all four pairs in one 16-byte request; older hardware gets four single
  // writes, which can stop partway on an error.
  if (hw_generation > 50) return bWriteRegBulk(sizeof table, table);
  return WriteRegTable(table, std::size(table));
}

HRESULT CUsb::IspSetAWBRect(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  ZLOG_ERROR("%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", a, b, c, d);
  return WriteIspRect(0x3200, a, b, c, d);
}

HRESULT CUsb::IspSetAERect(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  ZLOG_DEBUG("%s: %hu, %hu, %hu, %hu", "IspSetAERect", a, b, c, d);
  return WriteIspRect(0x7200, a, b, c, d);
}

// Nothing is sent to the camera; the call only logs and reports success.
HRESULT CUsb::IspSetABBRect(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  ZLOG_DEBUG("%s: %hu, %hu, %hu, %hu", "IspSetABBRect", a, b, c, d);
  return S_OK;
}

// The table must hold 2^bitdepth entries. A depth of 12 sends 4096 entries in four requests, while
// a depth of 8 sends one request with 256 entries followed by 768 zeros.
HRESULT CUsb::IspSetGamma(const uint16_t* table, uint32_t bitdepth) {
  if (table == nullptr) return E_POINTER;
  // The limit keeps the shift below valid and the request index within 16 bits.
  if (bitdepth > 16) return E_INVALIDARG;
  const uint32_t n = 1u << bitdepth;
  ZLOG_DEBUG("%s: bitdepth = %u, n = %u", "IspSetGamma", bitdepth, n);
  if (FlagSet(kFlagTableDump))
    for (uint32_t i = 0; i + 8 <= n; i += 8)
      ZLOG_DEBUG(
          "%s: [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = "
          "%hu, [%u] = %hu",
          "IspSetGamma", i, table[i], i + 1, table[i + 1], i + 2, table[i + 2], i + 3, table[i + 3],
          i + 4, table[i + 4], i + 5, table[i + 5], i + 6, table[i + 6], i + 7, table[i + 7]);
  // The camera takes whole 1024-entry blocks; a shorter table (or its last
  // part) goes out zero-padded instead of reading past the caller's table.
  std::vector<uint16_t> block(kGammaBlockEntries);
  for (uint32_t offset = 0; offset < n; offset += kGammaBlockEntries) {
    const uint32_t count = std::min(kGammaBlockEntries, n - offset);
    std::fill(block.begin(), block.end(), 0);
    memcpy(block.data(), table + offset, count * sizeof(uint16_t));
    const HRESULT hr =
        VenReq({0, kReqIspGamma, 0, static_cast<uint16_t>(kGammaIndexBase + offset / 2)},
               block.data(), kGammaBlockEntries * sizeof(uint16_t), nullptr);
    // Blocks already sent stay in the camera when a later one fails.
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

bool CUsb::HasIsp() { return hw_generation > 55; }

// --- Region of interest ------------------------------------------------------

Rect CUsb::NormalizeRoi(const Rect& r) {
  if (!(ModelFlags() & (1ull << 3))) return Rect{};
  // The edges move outward to even coordinates, so the result covers the whole request: (3, 5,
  // 101, 200) becomes (2, 4, 102, 200).
  auto down = [](int32_t v) { return v & ~1; };
  auto up = [](int32_t v) { return (v + 1) & ~1; };
  return Rect{down(r.left), down(r.top), up(r.right), up(r.bottom)};
}

// These two writers send nothing and report success, so WriteRegionWith still runs its level range
// steps and raises its event around them.
HRESULT CUsb::WriteRoiRegs(const Rect&) { return S_OK; }
HRESULT CUsb::WriteRoiListRegs(const Rect&, const Rect*, uint32_t) { return S_OK; }

// The hardware level range follows the region: it is switched off while the
// region registers change and rewritten for the new window afterwards.
HRESULT CUsb::WriteRegionWith(const std::function<HRESULT()>& write_region) {
  const bool level_range = ModelFlags() & kModelLevelRangeHw;
  HRESULT hr = S_OK;
  // A failure here skips the region write. If the region write itself fails, the level range is
  // not switched on again.
  if (level_range) hr = bEnableLevelRange(0);
  if (Succeeded(hr)) hr = write_region();
  if (Succeeded(hr) && level_range) {
    // The null rectangle selects the stored level_range_rect, and the null level arrays leave the
    // eight level words at zero.
    hr = bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr);
    if (Succeeded(hr)) hr = bEnableLevelRange(1);
  }
  if (Failed(hr)) return hr;
  RaiseEvent(kEventRoiWritten);
  return S_OK;
}

HRESULT CUsb::bWriteRoi(const Rect* requested) {
  // A null request means the region kept in roi_normalized.
  const Rect r = requested ? *requested : roi_normalized;
  ZLOG_DEBUG("%s: %d, %d, %d, %d", "bWriteRoi", r.left, r.top, r.right, r.bottom);
  return WriteRegionWith([&] { return WriteRoiRegs(r); });
}

HRESULT CUsb::bWriteRoi(const Rect& real, const Rect* list, uint32_t count) {
  ZLOG_DEBUG("%s: real = [%d, %d, %d, %d]", "bWriteRoi", real.left, real.top, real.right,
             real.bottom);
  for (uint32_t i = 0; i < count; ++i)
    ZLOG_DEBUG("%s: %u = [%d, %d, %d, %d]", "bWriteRoi", i, list[i].left, list[i].top,
               list[i].right, list[i].bottom);
  // Capturing by reference works because WriteRegionWith calls the lambda before it returns and
  // does not keep it.
  return WriteRegionWith([&] { return WriteRoiListRegs(real, list, count); });
}

HRESULT CUsb::ApplyRoiSize(uint32_t, uint32_t) {
  const HRESULT hr = bWriteRoi(nullptr);
  // The pending mark is cleared whether or not the write succeeded, so the returned result is the
  // only sign of a failure.
  roi_pending = 0;
  return hr;
}

// --- Hardware level range ----------------------------------------------------

HRESULT CUsb::bEnableLevelRange(int on) {
  ZLOG_DEBUG("%s: %d", "bEnableLevelRange", on);
  const uint16_t pair[] = {0x4000, static_cast<uint16_t>(on & 0xFF)};
  return bWriteRegBulk(sizeof pair, pair);
}

// On models without the mono flag the array is left untouched, so the caller has to initialise it.
void CUsb::GetDefaultLevels(uint16_t addresses[kLevelPairs]) {
  static const uint16_t kMono[kLevelPairs] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                                              0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                                              0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
  if (ModelFlags() & kModelMono) memcpy(addresses, kMono, sizeof kMono);
}

HRESULT CUsb::bWriteLevelRange(uint16_t control, const Rect* rect, const uint16_t* low,
                               const uint16_t* high) {
  uint16_t addresses[kLevelPairs] = {};
  GetDefaultLevels(addresses);
  uint16_t values[kLevelPairs] = {};
  values[0] = control;
  if (low != nullptr && high != nullptr) {
    // The value order has to match the address order. Mono puts low[3] in slots 1 to 4 and high[3]
    // in slots 5 to 8, matching the repeated addresses of the mono table; otherwise low and high
    // alternate per channel, from low[0] in slot 1 to high[3] in slot 8.
    if (ModelFlags() & kModelMono) {
      for (int i = 0; i < 4; ++i) {
        values[1 + i] = low[3];
        values[5 + i] = high[3];
      }
    } else {
      for (int c = 0; c < 4; ++c) {
        values[1 + 2 * c] = low[c];
        values[2 + 2 * c] = high[c];
      }
    }
  }
  Rect window = rect ? *rect : level_range_rect;
  // An empty window grows to the current resolution by its right and bottom edges only. The index
  // test keeps the lookup inside the first 16 resolutions.
  if (window.IsEmpty() && model != nullptr && res_index != nullptr && *res_index < 16) {
    window.right = static_cast<int32_t>(model->res[*res_index].width);
    window.bottom = static_cast<int32_t>(model->res[*res_index].height);
  }
  const int align = GetRoiAlign();
  if (align >= 2) {
    // The window shrinks inward to the alignment: with 16, left 20 becomes 32 and right 1000
    // becomes 992, giving a width of 960. Top and bottom are not aligned.
    if (window.left != 0) window.left = (window.left + align - 1) / align * align;
    window.right = window.right / align * align;
  }
  values[9] = static_cast<uint16_t>(window.left);
  values[10] = static_cast<uint16_t>(window.top);
  values[11] = static_cast<uint16_t>(window.right - window.left);
  values[12] = static_cast<uint16_t>(window.bottom - window.top);
  uint32_t words[2] = {};
  const uint32_t width = (model != nullptr && res_index != nullptr && *res_index < 16)
                             ? model->res[*res_index].width
                             : 0;
  // When the hook returns false, the last four values stay zero. Each 32-bit word is split high
  // half first, so 0x00012345 goes out as 0x0001 and 0x2345.
  if (LevelRangeHook(window, width, words)) {
    values[13] = static_cast<uint16_t>(words[0] >> 16);
    values[14] = static_cast<uint16_t>(words[0]);
    values[15] = static_cast<uint16_t>(words[1] >> 16);
    values[16] = static_cast<uint16_t>(words[1]);
  }
  uint16_t table[2 * kLevelPairs];
  for (uint32_t i = 0; i < kLevelPairs; ++i) {
    table[2 * i] = addresses[i];
    table[2 * i + 1] = values[i];
    ZLOG_VERBOSE("%s: arr[%u] = %04x, %hu", "bWriteLevelRange", i, addresses[i], values[i]);
  }
  return bWriteRegBulk(sizeof table, table);
}

}  // namespace zecam
