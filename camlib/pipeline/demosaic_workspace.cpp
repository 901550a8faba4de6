// Work memory of the own demosaics.

#include "pipeline/demosaic_workspace.h"

namespace zecam {

void* DemosaicWorkspace::Reserve(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes <= bytes_) return memory_.get();
  memory_.reset();  // the old block first, so that both never live at once
  bytes_ = 0;
  memory_.reset(AllocAligned(bytes));
  if (memory_) bytes_ = bytes;
  return memory_.get();
}

}  // namespace zecam
