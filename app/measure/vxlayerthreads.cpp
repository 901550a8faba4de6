// The layers' threads and the hand-over of their tasks.
#include "measure/vxlayerthreads.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// How much lower than the GUI thread the layers' threads run (a nice
// value: at 10 the scheduler gives a thread about a tenth of the time of
// one at 0 that wants the same processor).
constexpr int kYieldingNice = 10;

// Lowers this thread's priority, once; the pools' threads run only the
// layers' tasks.
void yieldToTheWindow() {
#ifdef __linux__
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  const id_t thread = id_t(gettid());
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + kYieldingNice, 19));
#endif
}

int processorsToRunOn() {
  int processors = QThread::idealThreadCount();
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = std::min(processors, CPU_COUNT(&set));
#endif
  return std::max(processors, 1);
}

// A pool of kThreads (0: the processors to run on) whose work holds fonts:
// it is waited for while the application still runs, and null after.
template <int kThreads>
QThreadPool* poolUntilTheEnd() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(kThreads > 0 ? kThreads : processorsToRunOn());
    qAddPostRoutine([] {
      pool->waitForDone();
      delete pool;
      pool = nullptr;
    });
    return made;
  }();
  return pool;
}

QThreadPool* paintingThreads() { return poolUntilTheEnd<0>(); }

}  // namespace

QThreadPool* layerThreads() {
  // The layers' jobs paint on the painting threads: those are made first,
  // so that they end after the jobs (the last made end first).
  paintingThreads();
  return poolUntilTheEnd<2>();
}

bool startOn(QThreadPool* pool, std::function<void()> task) {
  if (!pool) return false;
  struct Handed {
    std::mutex mutex;
    std::function<void()> task;
  };
  auto handed = std::make_shared<Handed>();
  {
    const std::lock_guard<std::mutex> lock(handed->mutex);
    handed->task = std::move(task);
  }
  pool->start([handed] {
    std::function<void()> task;
    {
      const std::lock_guard<std::mutex> lock(handed->mutex);
      task = std::move(handed->task);
    }
    yieldToTheWindow();
    task();
  });
  return true;
}

void runTogether(const std::vector<std::function<void()>>& tasks) {
  struct Together {
    std::mutex mutex;
    std::condition_variable ended;
    size_t left = 0;
  };
  auto together = std::make_shared<Together>();
  together->left = tasks.size();
  for (const std::function<void()>& task : tasks) {
    const bool started = startOn(paintingThreads(), [together, &task] {
      task();
      const std::lock_guard<std::mutex> lock(together->mutex);
      if (--together->left == 0) together->ended.notify_all();
    });
    if (!started) {
      task();
      const std::lock_guard<std::mutex> lock(together->mutex);
      --together->left;
    }
  }
  std::unique_lock<std::mutex> lock(together->mutex);
  together->ended.wait(lock, [&together] { return together->left == 0; });
}

int poolThreads() {
  QThreadPool* threads = paintingThreads();
  return threads ? threads->maxThreadCount() : 1;
}
