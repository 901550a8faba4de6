// Model table storage, registration and the lookups over it.

#include "api/model_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zecam {
namespace {

ModelDesc g_rows[kModelTableRows];
// Public records of the used rows in table order, then nulls; one spare entry
// keeps the list terminated even with a full table.
const VexocamModelV2* g_public_list[kModelTableRows + 1];
size_t g_row_count = 0;

}  // namespace

ModelDesc& ModelRow(size_t index) { return g_rows[index]; }
size_t ModelRowCount() { return g_row_count; }

int RegisterModel(const char* name, bool usb2_row, uint64_t flags, uint32_t preview,
                  const ResolutionEntry* res) {
  if (g_row_count >= kModelTableRows) return -1;
  const size_t index = g_row_count++;
  ModelDesc& row = g_rows[index];
  row.pub.name = name;
  g_public_list[index] = &row.pub;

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
  return static_cast<int>(index);
}

const ModelDesc* ModelRowOf(const VexocamModelV2* model) {
  for (size_t i = 0; i < g_row_count; ++i)
    if (&g_rows[i].pub == model) return &g_rows[i];
  return nullptr;
}

bool ModelMatchesDevice(uint16_t vid, uint16_t pid, const ModelDesc& row) {
  if (pid == 0) return false;
  if (vid != 0 && vid != kVendorId) return false;
  return pid == row.pid[0] || pid == row.pid[1] || pid == row.pid[2];
}

const ModelDesc* FindModelRow(uint16_t vid, uint16_t pid) {
  for (size_t i = 0; i < g_row_count; ++i)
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

const VexocamModelV2** Zecam_all_Model(void) { return g_public_list; }
