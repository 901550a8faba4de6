// The first open of a camera instance: what a camera needs once its device
// is open and before it is first used.
//
// It logs the device's versions, loads the defect-pixel table unless the
// device repairs defects itself, hands the pipeline the preview resolution
// and creates the processing engine for the current pixel format.  A filter
// wheel has no image and stops after the versions.

#include "api/baseimpl.h"
#include "api/log.h"
#include "pipeline/plbase.h"

namespace zecam {

void BaseImpl::LogDeviceVersions() {
  LogPrintf("%s: revision = %hu", "FirstOpen", dev->GetRevision());
  char hw[kVersionBytes] = {};
  HRESULT hr = dev->GetHwVersion(hw);
  LogPrintf("%s: 0x%08x, hwver = %s", "FirstOpen", static_cast<unsigned>(hr), hw);
  char fw[kVersionBytes] = {};
  hr = dev->GetFwVersion(fw);
  LogPrintf("%s: 0x%08x, fwver = %s", "FirstOpen", static_cast<unsigned>(hr), fw);
  char fpga[kVersionBytes] = {};
  hr = get_FpgaVersion(fpga);
  if (hr != E_NOTIMPL)
    LogPrintf("%s: 0x%08x, fpgaver = %s", "FirstOpen", static_cast<unsigned>(hr), fpga);
  if (configuration->HasTree())
    LogPrintf("%s: %c, %s", "init", configuration->source_kind, configuration->source_path.c_str());
}

void BaseImpl::FirstOpen() {
  if (dev->HrOpen >= 0 && FlagSet(kLogDebugMask)) LogDeviceVersions();
  if (modelFlags & kModelFilterWheel) return;

  ZLOG_DEBUG("%s: %u", "First", currentResolution);
  if (!pl->PlbHwDefect() && !pl->defectLoaded) pl->PlbInitDefect();
  pl->resolutionIndex = static_cast<uint8_t>(currentResolution);
  pl->PlbNew(nullptr);
}

}  // namespace zecam
