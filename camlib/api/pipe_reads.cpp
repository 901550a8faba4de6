// The pipe reads that wait on callers' threads.

#include "api/pipe_reads.h"

namespace zecam {

PipeReads::Read::Read(PipeReads& reads) : reads_(reads) {
  std::lock_guard<std::mutex> lock(reads_.mutex_);
  if (reads_.closed_) return;
  flag_ = reads_.flags_.emplace(reads_.flags_.end(), static_cast<uint8_t>(reads_.waits_ended_ ? 0 : 1));
  admitted_ = true;
}

PipeReads::Read::~Read() {
  if (!admitted_) return;
  // Woken under the lock: Close may destroy the object the moment it sees
  // the last read gone.
  std::lock_guard<std::mutex> lock(reads_.mutex_);
  reads_.flags_.erase(flag_);
  if (reads_.flags_.empty()) reads_.left_.notify_all();
}

void PipeReads::EndWaits() {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_ended_ = true;
  for (RunFlag& flag : flags_) flag = 0;
}

void PipeReads::AllowWaits() {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_ended_ = false;
}

void PipeReads::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  waits_ended_ = true;
  for (RunFlag& flag : flags_) flag = 0;
  left_.wait(lock, [this] { return flags_.empty(); });
}

size_t PipeReads::InProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_.size();
}

}  // namespace zecam
