// Fuzz target: flat-field and dark-field correction files.  The input is a
// whole file.  It is checked as each kind against what its own header
// claims (a size of at most 65,536 pixels and its layout), and against a
// fixed 8 x 4 frame of layout 0, as an engine would check an import; a
// file that passes must encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/field_file.h"
#include "pipeline/field_correction.h"
#include "pipeline/pixel_format.h"

namespace {

void Check(const uint8_t* data, size_t size, const zecam::FieldFileExpect& expect) {
  const size_t total = zecam::FieldFileBytes(expect.kind, expect.width, expect.height,
                                             expect.layout);
  if (total == 0) return;
  std::vector<uint8_t> planes(total - zecam::kFieldHeaderBytes);
  if (zecam::DecodeFieldFile(data, size, expect, planes.data()) != zecam::FieldFileError::kNone)
    return;
  const std::string again =
      zecam::EncodeFieldFile(expect.kind, expect.width, expect.height, expect.layout,
                             planes.data());
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (zecam::FieldKind kind : {zecam::FieldKind::kFlat, zecam::FieldKind::kDark}) {
    zecam::FieldFileExpect fixed;
    fixed.kind = kind;
    fixed.width = 8;
    fixed.height = 4;
    fixed.layout = 0;
    fixed.gain_limit = zecam::GainLimit(8);
    Check(data, size, fixed);
    if (size < zecam::kFieldHeaderBytes) continue;
    zecam::FieldFileExpect claimed = fixed;
    int32_t w = 0, h = 0;
    std::memcpy(&w, data + 16, 4);
    std::memcpy(&h, data + 20, 4);
    if (w <= 0 || h <= 0 || int64_t{w} * h > 65536) continue;
    claimed.width = w;
    claimed.height = h;
    claimed.layout = data[24];
    claimed.gain_limit = zecam::GainLimit(zecam::PixFmtIsWide(data[24]) ? 12 : 8);
    Check(data, size, claimed);
  }
  return 0;
}
