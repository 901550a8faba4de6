// Model table storage, registration and the lookups over it.

#include "api/model_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

namespace zecam {
namespace {

ModelDesc g_rows[kModelTableRows];
// Public records of the used rows in table order, then nulls; one spare entry
// keeps the list terminated even with a full table.  Network cameras append
// rows while callers read: a row is filled completely, then its entry is
// stored and the count raised, both with release, so a reader that loads
// either with acquire sees the whole row.
const VexocamModelV2* g_public_list[kModelTableRows + 1];
std::atomic<size_t> g_row_count{0};
// Serialises writers (load-time registration, the manager thread).
std::mutex g_append_mutex;

void Publish(size_t index) {
  __atomic_store_n(&g_public_list[index], &g_rows[index].pub, __ATOMIC_RELEASE);
  g_row_count.store(index + 1, std::memory_order_release);
}

bool SameDetails(const GigeResolutionDetail* a, const GigeResolutionDetail* b, uint32_t n) {
  if (n == 0) return true;
  if (!a || !b) return a == b;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].attr != b[i].attr ||
        a[i].scale_num != b[i].scale_num || a[i].scale_den != b[i].scale_den)
      return false;
  return true;
}

bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Field by field (never the padding between them): two cameras share a row
// only when nothing a caller or the device reads differs.
bool SameGigeRow(const ModelDesc& row, const ModelDesc& c, const GigeResolutionDetail* details) {
  const VexocamModelV2& a = row.pub;
  const VexocamModelV2& b = c.pub;
  if (!a.name || !b.name || strcmp(a.name, b.name) != 0) return false;
  if (a.flag != b.flag || a.maxspeed != b.maxspeed || a.preview != b.preview ||
      a.still != b.still || a.maxfanspeed != b.maxfanspeed || a.ioctrol != b.ioctrol ||
      !SameBits(a.xpixsz, b.xpixsz) || !SameBits(a.ypixsz, b.ypixsz))
    return false;
  for (size_t i = 0; i < 16; ++i)
    if (a.res[i].width != b.res[i].width || a.res[i].height != b.res[i].height) return false;
  return row.factory == nullptr && row.default_speed == c.default_speed &&
         row.default_fan == c.default_fan && row.default_tec_target == c.default_tec_target &&
         row.gain_min == c.gain_min && row.gain_max == c.gain_max &&
         row.gain_default == c.gain_default && row.heat_max == c.heat_max &&
         row.light_source_count == c.light_source_count && row.default_cg == c.default_cg &&
         row.default_low_noise == c.default_low_noise && row.option_byte == c.option_byte &&
         row.curve_supported == c.curve_supported && row.max_width == c.max_width &&
         row.max_height == c.max_height && row.gige_ext_a == c.gige_ext_a &&
         row.gige_ext_b == c.gige_ext_b &&
         std::equal(std::begin(row.gige_ext16), std::end(row.gige_ext16),
                    std::begin(c.gige_ext16)) &&
         memcmp(row.gige_block, c.gige_block, sizeof row.gige_block) == 0 &&
         row.gige_aux4 == c.gige_aux4 && row.gige_res != nullptr &&
         SameDetails(row.gige_res, details, a.preview);
}

}  // namespace

ModelDesc& ModelRow(size_t index) { return g_rows[index]; }
size_t ModelRowCount() { return g_row_count.load(std::memory_order_acquire); }

int RegisterModel(const char* name, bool usb2_row, uint64_t flags, uint32_t preview,
                  const ResolutionEntry* res) {
  std::lock_guard<std::mutex> lock(g_append_mutex);
  const size_t index = g_row_count.load(std::memory_order_relaxed);
  if (index >= kModelTableRows) return -1;
  ModelDesc& row = g_rows[index];
  row.pub.name = name;

  if (usb2_row && (flags & kModelUsb3)) flags = (flags & ~kModelUsb3) | kModelUsb2;
  if (flags & kModelFrameMemory) flags |= kModelBit24;
  if (flags & kModelCgHdr) flags |= kModelCg;
  if (flags & 0x6) flags |= kModelBit36;
  row.pub.flag = flags;

  preview = std::min<uint32_t>(preview, 16);
  row.pub.preview = preview;
  row.res_table = res;
  for (uint32_t i = 0; i < preview; ++i) row.pub.res[i] = {res[i].width, res[i].height};

  row.old.name = row.pub.name;
  row.old.flag = static_cast<uint32_t>(row.pub.flag);
  row.old.maxspeed = row.pub.maxspeed;
  row.old.preview = row.pub.preview;
  row.old.still = row.pub.still;
  std::copy(std::begin(row.pub.res), std::end(row.pub.res), std::begin(row.old.res));
  // The registration fills the rest of the row at load, before any caller
  // can look.
  Publish(index);
  return static_cast<int>(index);
}

const VexocamModelV2* RegisterGigeModel(const ModelDesc& candidate,
                                        const GigeResolutionDetail* details) {
  std::lock_guard<std::mutex> lock(g_append_mutex);
  const size_t count = g_row_count.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i)
    if (SameGigeRow(g_rows[i], candidate, details)) return &g_rows[i].pub;
  if (count >= kModelTableRows) return nullptr;
  ModelDesc& row = g_rows[count];
  row = candidate;
  row.factory = nullptr;
  // The row owns its copies for the life of the process.
  row.pub.name = strdup(candidate.pub.name ? candidate.pub.name : "");
  const uint32_t n = std::min<uint32_t>(candidate.pub.preview, 16);
  row.pub.preview = n;
  GigeResolutionDetail* own = new GigeResolutionDetail[n > 0 ? n : 1]{};
  if (details) std::copy(details, details + n, own);
  row.gige_res = own;
  // The camera instance sizes its frames from the resolution table.
  ResolutionEntry* table = new ResolutionEntry[n > 0 ? n : 1]{};
  for (uint32_t i = 0; i < n; ++i)
    table[i] = {own[i].width, own[i].height, 0, own[i].scale_num ? own[i].scale_num : 1,
                own[i].scale_den ? own[i].scale_den : 1};
  row.res_table = table;
  row.old.name = row.pub.name;
  row.old.flag = static_cast<uint32_t>(row.pub.flag);
  row.old.maxspeed = row.pub.maxspeed;
  row.old.preview = row.pub.preview;
  row.old.still = row.pub.still;
  std::copy(std::begin(row.pub.res), std::end(row.pub.res), std::begin(row.old.res));
  Publish(count);
  return &row.pub;
}

const ModelDesc* ModelRowOf(const VexocamModelV2* model) {
  const size_t count = ModelRowCount();
  for (size_t i = 0; i < count; ++i)
    if (&g_rows[i].pub == model) return &g_rows[i];
  return nullptr;
}

bool ModelMatchesDevice(uint16_t vid, uint16_t pid, const ModelDesc& row) {
  if (pid == 0) return false;
  if (vid != 0 && vid != kVendorId) return false;
  return pid == row.pid[0] || pid == row.pid[1] || pid == row.pid[2];
}

const ModelDesc* FindModelRow(uint16_t vid, uint16_t pid) {
  const size_t count = ModelRowCount();
  for (size_t i = 0; i < count; ++i)
    if (ModelMatchesDevice(vid, pid, g_rows[i])) return &g_rows[i];
  return nullptr;
}

void StripSuffix(char* text, const char* suffix) {
  const size_t n = strlen(text);
  const size_t m = strlen(suffix);
  if (n > m && memcmp(text + n - m, suffix, m) == 0) text[n - m] = '\0';
}

namespace {

void StripUsbSuffixesInPlace(char* text) {
  StripSuffix(text, "(USB2.0)");
  StripSuffix(text, "(USB3.0)");
}

}  // namespace

void StripUsbSuffixes(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  const size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
  StripUsbSuffixesInPlace(dst);
}

int ComparePresetNames(const char* a, const char* b) {
  if (strcmp(a, b) == 0) return 0;
  constexpr size_t kNameBuffer = 64;
  // A name that does not fit the buffer cannot be compared safely: it is a
  // different name.
  if (strnlen(a, kNameBuffer) >= kNameBuffer || strnlen(b, kNameBuffer) >= kNameBuffer) return -6;
  char x[kNameBuffer];
  char y[kNameBuffer];
  strcpy(x, a);
  strcpy(y, b);
  StripSuffix(x, "@WBRGB");
  StripSuffix(y, "@WBRGB");
  if (strcmp(x, y) == 0) return -8;
  StripUsbSuffixesInPlace(x);
  StripUsbSuffixesInPlace(y);
  return strcmp(x, y) == 0 ? -7 : -6;
}

}  // namespace zecam

using namespace zecam;

const VexocamModelV2* Zecam_get_Model(uint16_t idVendor, uint16_t idProduct) {
  if (idVendor != kVendorId || idProduct == 0) return nullptr;
  const ModelDesc* row = FindModelRow(idVendor, idProduct);
  return row ? &row->pub : nullptr;
}

const VexocamModelV2** Zecam_all_Model(void) {
  // Pairs with the release of each published row; a caller racing with
  // discovery reads later entries with acquire loads of its own.
  (void)ModelRowCount();
  return g_public_list;
}
