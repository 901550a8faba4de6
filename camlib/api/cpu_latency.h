// The process-wide hold on the processor's DMA latency.
//
// While any camera streams, the library keeps the kernel's
// "/dev/cpu_dma_latency" open with the latency the camera's configuration
// asks for, so that deep processor sleep states do not delay the bulk
// transfers.  The first stream to start opens it, the last to stop closes
// it; the count and the descriptor change together under one mutex.  The
// device path is a test seam: tests point it at a file of their own.
#ifndef ZECAM_API_CPU_LATENCY_H
#define ZECAM_API_CPU_LATENCY_H

#include <cstdint>
#include <string>

#include "api/thread_annotations.h"

namespace zecam {

class CpuLatencyHold {
 public:
  static CpuLatencyHold& Instance();

  // One more holder; the first one opens the device (write-only) and writes
  // `value` as 4 bytes.  A device that cannot be opened leaves the hold
  // counted but closed.
  void Acquire(int32_t value);
  // One holder less; the last one closes the device.
  void Release();

  int Holders();
  bool DeviceOpen();
  // Test seam: the file the next opening uses.
  void SetDevicePathForTesting(const std::string& path);

 private:
  CpuLatencyHold() = default;

  Mutex mutex_;
  int holders_ ZECAM_GUARDED_BY(mutex_) = 0;
  int fd_ ZECAM_GUARDED_BY(mutex_) = -1;
  std::string path_ ZECAM_GUARDED_BY(mutex_) = "/dev/cpu_dma_latency";
};

}  // namespace zecam

#endif  // ZECAM_API_CPU_LATENCY_H
