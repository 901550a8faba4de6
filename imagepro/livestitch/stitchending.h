// The end of a live stitching run, away from the thread that ran it.
//
// Ending a run takes long at large frames: the frames still waiting for
// registration are registered, every frame queued for blending is blended
// (about a second each at 6064 x 4040 on a busy machine, and up to eleven
// wait), the panorama is read, the engine's threads are joined and its
// canvas, a gigabyte or more, is freed.  A StitchEnding does all of that on
// a thread of its own, so that the owner's thread (the window's) never
// waits for it: begin() returns at once, and `finish` runs on the ending's
// thread with the stopped engine, whose crop box and canvas are final then.
//
// An ending nobody wants any more is cancelled: registration stops after
// the frame in work, the blend in progress completes, nothing more is
// blended, `finish` is not called (one already running completes) and the
// engine goes.
//
// Every ending stays listed until its thread has ended, so that a program
// can wait for them all before it ends (waitForAll); whatever is left at
// exit is cancelled and waited for there.
//
// Thread-safety: every operation may be called from any thread but the
// ending's own.
#ifndef IMAGEPRO_LIVESTITCH_STITCHENDING_H
#define IMAGEPRO_LIVESTITCH_STITCHENDING_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

#include "api/thread_annotations.h"
#include "livestitch/vxprocessor.h"

class StitchEnding {
 public:
  // Runs on the ending's thread with the stopped engine; what it throws is
  // dropped.
  using Finish = std::function<void(CVxProcessor& stopped)>;

  // Ends the run of `engine` (null: nothing to end, no ending).  From the
  // return on the engine calls none of its owner's callbacks, so the owner
  // may go.  `finish` may be empty.
  static std::shared_ptr<StitchEnding> begin(std::unique_ptr<CVxProcessor> engine, Finish finish);

  ~StitchEnding();
  StitchEnding(const StitchEnding&) = delete;
  StitchEnding& operator=(const StitchEnding&) = delete;

  // Gives the ending up; returns at once.
  void cancel();
  // The engine is gone: its threads joined, its canvas freed.
  bool ended();
  // Waits until the ending has ended, at most `limit`; whether it has.
  bool waitUntilEnded(std::chrono::milliseconds limit);

  // Waits for every ending begun so far and for those begun meanwhile.
  static void waitForAll();
  // Endings whose engine is not gone yet.
  static int underWay();

 private:
  StitchEnding(std::unique_ptr<CVxProcessor> engine, Finish finish);
  void run();

  zecam::Mutex m_mutex;
  // The engine until the ending's thread destroys it; cancel reaches it
  // under the mutex.
  std::unique_ptr<CVxProcessor> m_engine ZECAM_GUARDED_BY(m_mutex);
  bool m_ended ZECAM_GUARDED_BY(m_mutex) = false;
  std::condition_variable_any m_endedChanged;
  std::atomic<bool> m_cancelled{false};
  Finish m_finish;  // the ending's thread's alone once it runs
  std::thread m_thread;  // joined by the list, never by its own thread

  friend class StitchEndingList;
};

#endif  // IMAGEPRO_LIVESTITCH_STITCHENDING_H
