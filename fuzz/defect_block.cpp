// Fuzz target: the defect table a camera stores.  The input is the block as
// the device returns it; it is decoded for a camera of three lists with
// its information block, and the lists of a decoded table repair a small
// frame, whole and through a region, as the grab thread would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pipeline/defect_block.h"
#include "pipeline/defect_pixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > zecam::kDefectReadBytes) return 0;
  const zecam::DefectBlock block =
      zecam::DecodeDefectBlock(data, static_cast<uint32_t>(size), 3, true);
  if (block.decoded && !block.reason.empty()) std::abort();
  if (block.info_state == zecam::DefectBlock::Info::kValid && !zecam::DeviceInfoValid(block.info))
    std::abort();
  if (!block.decoded) return 0;
  if (block.lists.size() != 3) std::abort();
  constexpr int kW = 40, kH = 30;
  std::vector<uint16_t> frame(kW * kH, 7);
  const zecam::Rect region{3, 5, 23, 17};
  std::vector<uint16_t> cropped(region.Width() * region.Height(), 7);
  for (const auto& list : block.lists) {
    for (size_t i = 1; i < list.size(); ++i)
      if (list[i].y < list[i - 1].y || (list[i].y == list[i - 1].y && list[i].x < list[i - 1].x))
        std::abort();
    const auto count = static_cast<uint32_t>(list.size());
    zecam::CorrectDefectSamples(list.data(), count, kW, kH, frame.data(), nullptr, 2);
    zecam::CorrectDefectSamples(list.data(), count, kW, kH, cropped.data(), &region, 2);
    std::vector<uint8_t> yuv(2 * kW * kH, 9);
    zecam::PL_CorrectDefectsYuv(count, list.data(), kW, kH, yuv.data(), 6, nullptr);
  }
  return 0;
}
