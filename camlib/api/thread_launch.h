// Starting the library's own threads.
//
// A thread the system cannot create is reported to the caller instead of
// ending the process: the start that needed it fails or does with fewer
// threads.  The threads of a stream go through LaunchThread so that tests
// can make their creation fail or let them run ahead of their start; the
// pipeline's workers and the hot-plug thread are started outside that count.
#ifndef ZECAM_API_THREAD_LAUNCH_H
#define ZECAM_API_THREAD_LAUNCH_H

#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace zecam {

// Starts `body` on `thread` (which must not hold a thread); false when the
// thread cannot be created.
template <typename Body>
bool StartThread(std::thread& thread, Body&& body) {
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// StartThread for the threads of a stream, counted by the test seam.
bool LaunchThread(std::thread& thread, std::function<void()> body);

// Test seam: the next `successes` launches succeed and every later one
// fails, until called again with -1 (never fail).
void FailThreadLaunchAfterForTesting(int successes);

// Test seam: `observer` runs on the launching thread after every launch that
// succeeded (an empty function removes it), so a test can let a new thread
// run ahead of the code that started it.
void ObserveThreadLaunchForTesting(std::function<void()> observer);

}  // namespace zecam

#endif  // ZECAM_API_THREAD_LAUNCH_H
