// The DMA latency hold shared by every camera of the process.

#include "api/cpu_latency.h"

#include <fcntl.h>
#include <unistd.h>

#include "api/log.h"

namespace zecam {

CpuLatencyHold& CpuLatencyHold::Instance() {
  static CpuLatencyHold hold;
  return hold;
}

// The count rises even when nothing is opened here, so each Acquire needs its own Release. Only
// the step from 0 to 1 opens and writes: a second holder's value is not used, and a failed open is
// not retried until the count has returned to 0.
void CpuLatencyHold::Acquire(int32_t value) {
  MutexLock lock(mutex_);
  if (holders_++ > 0 || fd_ >= 0) return;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) {
    ZLOG_ERROR("%s: cannot open %s", "HoldCpuLatency", path_.c_str());
    return;
  }
  if (::write(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
    ZLOG_ERROR("%s: cannot write %d", "HoldCpuLatency", value);
}

void CpuLatencyHold::Release() {
  MutexLock lock(mutex_);
  if (holders_ == 0 || --holders_ > 0) return;
  // The kernel honours the latency request only while the descriptor stays open, so closing it
  // withdraws the request.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int CpuLatencyHold::Holders() {
  MutexLock lock(mutex_);
  return holders_;
}

bool CpuLatencyHold::DeviceOpen() {
  MutexLock lock(mutex_);
  return fd_ >= 0;
}

void CpuLatencyHold::SetDevicePathForTesting(const std::string& path) {
  MutexLock lock(mutex_);
  path_ = path;
}

}  // namespace zecam
