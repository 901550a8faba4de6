// The threads that paint and free large layers.
//
// layerThreads() is the pool the kept layers' jobs run on (two threads);
// runTogether() runs tasks on a pool of as many threads as this process
// may run on at once and returns once all have run.  These threads yield
// to the GUI thread: they run at a lower priority, so that a large layer
// painted on every processor leaves the window's thread its share and the
// window turns its event loop meanwhile.  Every task is handed over through a mutex of the standard library,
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

// Runs every task, on the layers' painting threads, and returns once all
// have.
void runTogether(const std::vector<std::function<void()>>& tasks);

// The painting threads that may run at once: the processors this process
// may run on.
int poolThreads();

#endif  // NELVA_MEASURE_VXLAYERTHREADS_H
