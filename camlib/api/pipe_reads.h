// The pipe reads that wait on callers' threads.
//
// A pipe read waits until data arrive, which may be never.  Each read holds
// a keep-waiting flag of its own from here while it runs.  Stop clears the
// flags of the reads that wait, and of those that come while it stops the
// camera (it may free the transfer they use); later reads wait again.
// Close clears them, admits no new read and returns only when every read
// has left, so that the camera object is not destroyed under one.
#ifndef ZECAM_API_PIPE_READS_H
#define ZECAM_API_PIPE_READS_H

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

#include "device/icam.h"

namespace zecam {

class PipeReads {
 public:
  // One read, from its admission to its end (the object's destruction).
  class Read {
   public:
    explicit Read(PipeReads& reads);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    // False once the camera is closing: the read must not start.
    bool Admitted() const { return admitted_; }
    // Of an admitted read: set while it may wait, cleared to end it.
    const RunFlag* KeepWaiting() const { return &*flag_; }

   private:
    PipeReads& reads_;
    std::list<RunFlag>::iterator flag_;
    bool admitted_ = false;
  };

  PipeReads() = default;
  PipeReads(const PipeReads&) = delete;
  PipeReads& operator=(const PipeReads&) = delete;

  // Ends the reads that wait now; reads admitted until AllowWaits end at
  // once.
  void EndWaits();
  void AllowWaits();
  // Ends them, admits no further read and waits until none is left.
  void Close();
  // Reads in progress now.
  size_t InProgress();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  // The flags of the reads in progress (a list: their addresses stay put).
  std::list<RunFlag> flags_;  // guarded by mutex_
  bool closed_ = false;       // guarded by mutex_
  bool waits_ended_ = false;  // guarded by mutex_
};

}  // namespace zecam

#endif  // ZECAM_API_PIPE_READS_H
