// The end of a stitching run on a thread of its own, and the list of the
// endings under way.

#include "livestitch/stitchending.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

// Every ending whose thread has not been joined yet.
class StitchEndingList {
 public:
  static StitchEndingList& instance() {
    static StitchEndingList list;
    return list;
  }

  // Whatever is left at exit is given up and waited for: no ending's
  // thread outlives the program's statics.
  ~StitchEndingList() {
    {
      zecam::MutexLock lock(m_mutex);
      for (const auto& ending : m_endings) ending->cancel();
    }
    joinAll();
  }

  void add(std::shared_ptr<StitchEnding> ending) {
    zecam::MutexLock lock(m_mutex);
    m_endings.push_back(std::move(ending));
  }

  // Joins the threads of the endings that ended, and forgets them.
  void reap() {
    std::vector<std::shared_ptr<StitchEnding>> ended;
    {
      zecam::MutexLock lock(m_mutex);
      const auto done = std::stable_partition(m_endings.begin(), m_endings.end(),
                                              [](const auto& ending) { return !ending->ended(); });
      std::move(done, m_endings.end(), std::back_inserter(ended));
      m_endings.erase(done, m_endings.end());
    }
    for (const auto& ending : ended) ending->m_thread.join();
  }

  void joinAll() {
    for (;;) {
      std::vector<std::shared_ptr<StitchEnding>> taken;
      {
        zecam::MutexLock lock(m_mutex);
        taken.swap(m_endings);
      }
      if (taken.empty()) return;
      for (const auto& ending : taken) ending->m_thread.join();
    }
  }

  int underWay() {
    zecam::MutexLock lock(m_mutex);
    return static_cast<int>(std::count_if(m_endings.begin(), m_endings.end(),
                                          [](const auto& ending) { return !ending->ended(); }));
  }

 private:
  StitchEndingList() = default;

  zecam::Mutex m_mutex;
  std::vector<std::shared_ptr<StitchEnding>> m_endings ZECAM_GUARDED_BY(m_mutex);
};

StitchEnding::StitchEnding(std::unique_ptr<CVxProcessor> engine, Finish finish)
    : m_engine(std::move(engine)), m_finish(std::move(finish)) {}

StitchEnding::~StitchEnding() {
  if (m_thread.joinable()) m_thread.join();
}

std::shared_ptr<StitchEnding> StitchEnding::begin(std::unique_ptr<CVxProcessor> engine,
                                                  Finish finish) {
  if (!engine) return nullptr;
  engine->detachOwner();
  StitchEndingList& list = StitchEndingList::instance();
  list.reap();
  std::shared_ptr<StitchEnding> ending(new StitchEnding(std::move(engine), std::move(finish)));
  // Listed once its thread is there, so that the list never joins a thread
  // that is still being handed its object.
  ending->m_thread = std::thread(&StitchEnding::run, ending.get());
  list.add(ending);
  return ending;
}

void StitchEnding::run() {
  CVxProcessor* engine = nullptr;
  {
    zecam::MutexLock lock(m_mutex);
    engine = m_engine.get();  // destroyed by this thread alone, below
  }
  engine->drainAndStop();
  if (CVxBlend* canvas = engine->canvas()) canvas->waitUntilBlended();
  if (m_finish && !m_cancelled) {
    try {
      m_finish(*engine);
    } catch (...) {
    }
  }
  // What the owner handed over with `finish` goes here too, not on the
  // owner's thread.
  m_finish = nullptr;
  std::unique_ptr<CVxProcessor> gone;
  {
    zecam::MutexLock lock(m_mutex);
    gone = std::move(m_engine);
  }
  gone.reset();
  {
    zecam::MutexLock lock(m_mutex);
    m_ended = true;
  }
  m_endedChanged.notify_all();
}

void StitchEnding::cancel() {
  m_cancelled = true;
  zecam::MutexLock lock(m_mutex);
  if (m_engine) m_engine->abandon();
}

bool StitchEnding::ended() {
  zecam::MutexLock lock(m_mutex);
  return m_ended;
}

bool StitchEnding::waitUntilEnded(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  zecam::MutexLock lock(m_mutex);
  while (!m_ended) {
    if (m_endedChanged.wait_until(m_mutex, deadline) == std::cv_status::timeout) return m_ended;
  }
  return true;
}

void StitchEnding::waitForAll() { StitchEndingList::instance().joinAll(); }

int StitchEnding::underWay() { return StitchEndingList::instance().underWay(); }
