// The threads that paint and free large layers.
//
// layerThreads() is the pool the kept layers' jobs run on (two threads);
// runTogether() runs tasks on Qt's global pool and returns once all have
// run.  Every task is handed over through a mutex of the standard library,
// taken by the thread that hands it over and by the one that runs it, and
// runTogether's caller waits on one: what a task was given and what it
// left are seen in order by every thread, also by tools that check
// threads (ThreadSanitizer), which do not see into Qt's own locks.
#ifndef NELVA_MEASURE_VXLAYERTHREADS_H
#define NELVA_MEASURE_VXLAYERTHREADS_H

#include <QThreadPool>
#include <functional>
#include <vector>

// The layers' own pool; null once the application has ended.  The threads'
// work holds fonts: it is waited for while the application still runs.
QThreadPool* layerThreads();

// Runs the task on the pool; false, running nothing, without a pool.
bool startOn(QThreadPool* pool, std::function<void()> task);

// Runs every task, on the global pool's threads, and returns once all
// have.
void runTogether(const std::vector<std::function<void()>>& tasks);

// The threads of the global pool that may run at once: no more than the
// processors this process may run on.
int poolThreads();

#endif  // NELVA_MEASURE_VXLAYERTHREADS_H
