// Starting the camera's own threads.
//
// A thread the system cannot create is reported to the caller instead of
// ending the process: the start that needed it fails.  Thread creation goes
// through one function so that tests can make it fail.
#ifndef ZECAM_API_THREAD_LAUNCH_H
#define ZECAM_API_THREAD_LAUNCH_H

#include <functional>
#include <thread>

namespace zecam {

// Starts `body` on `thread` (which must not hold a thread); false when the
// thread cannot be created.
bool LaunchThread(std::thread& thread, std::function<void()> body);

// Test seam: the next `successes` launches succeed and every later one
// fails, until called again with -1 (never fail).
void FailThreadLaunchAfterForTesting(int successes);

}  // namespace zecam

#endif  // ZECAM_API_THREAD_LAUNCH_H
