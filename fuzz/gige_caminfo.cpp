// Fuzz target: the camera-information block of a network camera's
// discovery reply, unpacked and run through the acceptance steps.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/gige_caminfo.h"
#include "device/gige_protocol.h"

namespace {

// Bytes from 0x80 up pass, so UTF-8 text is accepted, and so is an empty string; the name's
// emptiness is checked separately.
bool PlainText(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zecam::gige;
  for (int family : {AF_INET, AF_INET6}) {
    GCamInfo info;
    const int consumed = UnpackCamInfo(data, size, family, &info);
    // The cast keeps the comparison signed: a refusal's -1 compared with a size_t would become the
    // largest value and abort.
    if (consumed > static_cast<int>(size)) std::abort();
    if (consumed > 0) {
      // A complete block is incomplete without its last byte.
      GCamInfo shorter;
      // The guard above keeps the subtraction from wrapping; a block of 100 bytes must give -1
      // when only 99 are offered.
      if (UnpackCamInfo(data, static_cast<size_t>(consumed) - 1, family, &shorter) != -1)
        std::abort();
    }
    GCamInfo accepted;
    std::string refusal;
    // A refusal is a valid outcome, so the other family still gets its turn.
    if (!AcceptCamInfo(data, size, family, "192.0.2.1", &accepted, &refusal)) continue;
    if (consumed < 0) std::abort();
    // What an accepted camera promises the rest of the library.
    if (accepted.res.empty() || accepted.res.size() > kMaxResolutions) std::abort();
    for (const GResolution& r : accepted.res)
      if (r.width > 0xFFFF || r.height > 0xFFFF || uint64_t{r.width} * r.height > kMaxFrameArea)
        std::abort();
    // Only the first resolution must have nonzero sides; the loop above lets a zero through in
    // later entries.
    if (accepted.res[0].width == 0 || accepted.res[0].height == 0) std::abort();
    if (accepted.name.empty() || accepted.name.size() > kMaxNameLength) std::abort();
    if (!PlainText(accepted.name) || !PlainText(accepted.sn) || !PlainText(accepted.model))
      std::abort();
    if (accepted.hsize != 16 && accepted.hsize != 18) std::abort();
    if (accepted.ctrlport == 0 || accepted.dataport == 0 || accepted.aux3 > kMaxAux3) std::abort();
    if (accepted.flashlen.size() < 3 || accepted.para.empty()) std::abort();
    // One way only: kBayerMono without the flag passes.
    if ((accepted.flag & kFlagMono) && accepted.bayer != kBayerMono) std::abort();
    for (const GPair& p : accepted.pairs)
      if (p.value <= 0) std::abort();
  }
  return 0;
}
