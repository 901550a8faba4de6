// The controller's defect table: reading it from the camera, and the grab
// thread's repair of each frame with the list of the current resolution.

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/log.h"
#include "pipeline/defect_pixels.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam {
// Turns the camera's stored defect block into one entry list for each resolution and sets
// `defectLoaded` once the lists are filled. Every new list starts with `prepared` at zero. The
// per-frame step uses `defectCurrent` and `defectCount`, and does nothing while either is empty.
// It picks the engine by sample width and checks the frame's byte size against the region before
// handing over the buffer.
void PlBase::PlbInitDefect() {
  if (!device) return;
  std::vector<uint8_t> stored(kDefectReadBytes, 0);
  // The reported length is capped at the buffer size, so the length given to the decoder stays
  // within `stored`.
  const uint32_t length = std::min(device->ReadDefect(stored.data()), kDefectReadBytes);
  ZLOG_DEBUG("%s: %u", "PlbInitDefect", length);
  if (length == 0) return;
  ZLOG_DEBUG("%s: eepromlength = %u", "PlbOnReadDefect", length);
  PlbResetDefectLists();
  const DefectBlock block =
      DecodeDefectBlock(stored.data(), length, static_cast<uint32_t>(defectLists.size()),
                        !(ModelFlags() & kModelGige));
  // Handled before the test of `decoded`, so the info block is kept even when the entry lists
  // cannot be used.
  if (block.info_state != DefectBlock::Info::kNotRead) {
    infoBlockPresent = block.info_state == DefectBlock::Info::kValid;
    std::memcpy(infoBlock, block.info, sizeof infoBlock);
  }
  if (!block.decoded) {
    if (!block.reason.empty()) ZLOG_ERROR("%s: %s", "PlbOnReadDefectV2", block.reason.c_str());
    return;
  }
  if (block.dropped)
    ZLOG_ERROR("%s: dropped %u entries beyond 32767", "PlbOnReadDefectV2", block.dropped);
  for (size_t i = 0; i < defectLists.size(); ++i) {
    defectLists[i].entries = block.lists[i];
    defectLists[i].count = static_cast<int32_t>(block.lists[i].size());
    defectLists[i].prepared = 0;
  }
  ZLOG_DEBUG("%s: ok", "PlbOnReadDefectV2");
  defectLoaded = 1;
}

void PlBase::PlbCorrectDefects(RawFrame& frame) {
  if (!defectCurrent || defectCount == 0 || !frame.data) return;
  const Rect* region = frame.roi_active[1] ? &frame.roi[1] : nullptr;
  int width = 0, height = 0;
  if (region) {
    width = region->Width();
    height = region->Height();
  } else {
    ProcessingSize(&width, &height);
  }
  if (width <= 0 || height <= 0) return;
  const size_t samples = static_cast<size_t>(width) * height;
  const bool wide = ModelHasWide(ModelFlags()) && PixFmtIsWide(frame.pixel_format);
  if (wide && engine16) {
    // Two bytes a sample: a 1920 by 1080 region needs 4147200 bytes, and a shorter frame is left
    // unrepaired.
    if (frame.size < samples * 2) return;
    PL_CorrectDefects(*engine16, defectCount, defectCurrent, width, height,
                      reinterpret_cast<uint16_t*>(frame.data), region);
  } else if (!wide && engine8) {
    const size_t bytes = samples * (engine8->pixelFormat == 6 || engine8->pixelFormat == 11 ? 2 : 1);
    if (frame.size < bytes) return;
    PL_CorrectDefects(*engine8, defectCount, defectCurrent, width, height, frame.data, region);
  }
}

}  // namespace zecam
