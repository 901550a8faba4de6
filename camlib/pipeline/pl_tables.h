// An engine's derived tables and how a frame gets them.
//
// Setters rebuild derived tables on the caller's thread while the fill
// thread and the workers process frames.  A builder never writes a table a
// frame may be reading: it fills a new group aside, together with the flags
// the pass decides on, and publishes the group whole.  The pass takes one
// snapshot of every group before its first stage reads a table; the pass and
// all its bands read that snapshot only.  A frame therefore sees the old or
// the new tables, never a mix; a builder holds the publication lock only for
// a pointer swap, and a snapshot copies pointers without allocating.
//
// A new kind of table joins as a group struct and a member of
// `PlTableSet`; its builder publishes through `PlTablePublisher::Publish`.
#ifndef ZECAM_PIPELINE_PL_TABLES_H
#define ZECAM_PIPELINE_PL_TABLES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "api/thread_annotations.h"

namespace zecam {

// Entries of every per-sample table: one per byte value in the 8-bit
// engine, one per 16-bit value in the 16-bit engine whatever its depth, so
// that any sample indexes inside a table.
template <typename T>
inline constexpr size_t kTableEntries = sizeof(T) == 1 ? 256 : 65536;

// The raw white-balance gain tables (`wbLut`) and whether the pass applies
// them (`wbGainActive`).
template <typename T>
struct PlWbTables {
  std::vector<T> lut;  // red, green, blue: kTableEntries<T> entries each
  uint8_t active = 0;

  const T* Table(int colour) const { return lut.data() + colour * kTableEntries<T>; }
};

// One frame's view of the derived tables.
template <typename T>
struct PlTableSet {
  std::shared_ptr<const PlWbTables<T>> wb;
};

template <typename T>
class PlTablePublisher {
 public:
  // Makes `group` the one every later snapshot holds in `slot`.  The group
  // it replaces is released outside the lock; a frame still holding it
  // keeps it alive until the frame's next snapshot.
  template <typename Group>
  void Publish(std::shared_ptr<const Group> PlTableSet<T>::*slot,
               std::shared_ptr<const Group> group) ZECAM_EXCLUDES(lock_) {
    {
      MutexLock lock(lock_);
      std::swap(current_.*slot, group);
    }
  }

  PlTableSet<T> Snapshot() const ZECAM_EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return current_;
  }

 private:
  mutable Mutex lock_;
  PlTableSet<T> current_ ZECAM_GUARDED_BY(lock_);
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_TABLES_H
