// Building and registering the row of a network camera.

#include "device/gige_model.h"

#include <algorithm>
#include <cstring>

namespace zecam::gige {
namespace {

// Turns a camera's information block into a model-table row and registers it. RegisterGigeCamera
// owns the resolution details, has GigeModelCandidate fill them along with the row, and passes
// both to RegisterGigeModel. Settings are looked up by code through ParaOf, so the row can be
// filled even when the block lists few of them.
constexpr uint64_t Bit(int n) { return uint64_t{1} << n; }

// Setting codes whose ranges fill the row.
enum : uint32_t {
  kParaGain = 12,
  kParaSpeed = 15,
  kParaCg = 19,
  kParaLowNoise = 22,
  kParaHeat = 32,
  kParaLight = 33,
  kPara53 = 53,
  kParaFan = 4124,
  kParaTecTarget = 4126,
};

// A setting the block does not list yields a default GPara, which spares callers a null check.
GPara ParaOf(const GCamInfo& info, uint32_t code) {
  const GPara* p = info.FindPara(code);
  return p ? *p : GPara{};
}

}  // namespace

ModelDesc GigeModelCandidate(const GCamInfo& info, std::vector<GigeResolutionDetail>* details) {
  ModelDesc row{};
  VexocamModelV2& pub = row.pub;
  // Borrows the string's buffer, so info must stay alive and unchanged while the row is in use.
  pub.name = !info.product.empty() ? info.product.c_str() : info.model.c_str();
  uint64_t flag = info.flag;
  // Some bits imply others: 25 sets 24, 35 sets 26, and 1 or 2 sets 36. A flag of 0x2 thus becomes
  // 0x1000000002.
  if (flag & Bit(25)) flag |= Bit(24);
  if (flag & Bit(35)) flag |= Bit(26);
  if (flag & (Bit(1) | Bit(2))) flag |= Bit(36);
  pub.flag = flag;
  const bool precise = (flag & Bit(38)) != 0;
  const GPara speed = ParaOf(info, kParaSpeed);
  const GPara fan = ParaOf(info, kParaFan);
  const GPara gain = ParaOf(info, kParaGain);
  // With bit 38 set, both the maximum and the default speed are 9, whatever range the block gives.
  pub.maxspeed = precise ? 9 : static_cast<uint32_t>(speed.max);
  // With 20 resolutions listed, count is 16 and the last four are left out of both tables.
  const size_t count = std::min<size_t>(info.res.size(), 16);
  pub.preview = static_cast<uint32_t>(count);
  pub.still = 0;
  pub.maxfanspeed = static_cast<uint32_t>(fan.max);
  pub.ioctrol = info.ioctrol;
  pub.xpixsz = info.xpixsz;
  pub.ypixsz = info.ypixsz;
  // Starts empty so that entry i of details describes the same resolution as pub.res[i].
  details->clear();
  for (size_t i = 0; i < count; ++i) {
    const GResolution& r = info.res[i];
    pub.res[i] = {r.width, r.height};
    details->push_back({r.width, r.height, r.attr, r.scaleNum, r.scaleDen});
  }
  row.default_speed = static_cast<uint8_t>(precise ? 9 : speed.def);
  row.default_fan = static_cast<uint16_t>(fan.def);
  row.default_tec_target = ParaOf(info, kParaTecTarget).def;
  row.gain_min = static_cast<uint16_t>(gain.min);
  row.gain_max = static_cast<uint16_t>(gain.max);
  row.gain_default = static_cast<uint16_t>(gain.def);
  row.heat_max = static_cast<uint32_t>(ParaOf(info, kParaHeat).max);
  row.light_source_count = static_cast<uint16_t>(ParaOf(info, kParaLight).max);
  row.default_cg = static_cast<uint8_t>(ParaOf(info, kParaCg).def);
  row.default_low_noise = ParaOf(info, kParaLowNoise).def != 0;
  row.option_byte = ParaOf(info, kPara53).def != 0;
  row.curve_supported = info.optflag & 1;
  row.gige_ext_a = info.extA ? 1 : 0;
  row.gige_ext_b = info.extB ? 1 : 0;
  std::copy(info.ext16.begin(), info.ext16.end(), row.gige_ext16);
  // The size comes from the row, so extblock must hold at least that many bytes.
  std::memcpy(row.gige_block, info.extblock.data(), sizeof row.gige_block);
  row.gige_aux4 = info.aux4;
  // The first listed resolution supplies the maximum size; with none listed, both fields keep
  // their initial values.
  if (count > 0) {
    row.max_width = info.res[0].width;
    row.max_height = info.res[0].height;
  }
  return row;
}

const VexocamModelV2* RegisterGigeCamera(const GCamInfo& info) {
  std::vector<GigeResolutionDetail> details;
  const ModelDesc candidate = GigeModelCandidate(info, &details);
  return RegisterGigeModel(candidate, details.data());
}

}  // namespace zecam::gige
