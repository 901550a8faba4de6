// Work memory of the own demosaics that keep rows or planes of their own:
// the edge-directed kernel's green rows and the homogeneity-directed
// kernel's candidate images and maps.
//
// The engine keeps one workspace for its life.  Memory is taken on first
// use, grows to the largest request and is released only with the
// workspace, so once the largest frame has been seen no frame allocates.
// One frame at a time uses it (the thread that runs the frame pass).
#ifndef ZECAM_PIPELINE_DEMOSAIC_WORKSPACE_H
#define ZECAM_PIPELINE_DEMOSAIC_WORKSPACE_H

#include <cstddef>
#include <cstdint>

#include "api/aligned_buffer.h"

namespace zecam {

class DemosaicWorkspace {
 public:
  // At least `bytes` bytes aligned to 1024, their content undefined; null
  // when `bytes` is 0 or memory runs out (what was held is then released).
  void* Reserve(size_t bytes);

  size_t Capacity() const { return bytes_; }

 private:
  AlignedBytes memory_;
  size_t bytes_ = 0;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_WORKSPACE_H
