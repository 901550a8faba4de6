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
// `PlTableSet`; its builder publishes through `PlTablePublisher::Publish`,
// or, with other groups that must change together, `Update`.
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

// The tone table of contrast, brightness and gamma (2^workBits entries
// built, the rest repeat the last, so an over-range sample reads the
// maximum's value) and the values it was built from, which tell the pass
// whether the software tone stage has work.
template <typename T>
struct PlToneTables {
  std::vector<T> lut = std::vector<T>(kTableEntries<T>);
  int32_t contrast = 0, brightness = 0, gamma = 100;

  bool Due() const { return contrast != 0 || brightness != 0 || gamma != 100; }
};

// The colour-matrix tables: table 3r + k holds v x matrixFixed[3r + k] for
// every sample value v, with 14 fraction bits.  Entries are 64-bit: in the
// 16-bit engine a sample times a factor above 32,767 does not fit 32 bits.
template <typename T>
struct PlColorTables {
  double hsMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t matrixFixed[9] = {1 << 14, 0, 0, 0, 1 << 14, 0, 0, 0, 1 << 14};
  std::vector<int64_t> matrix = std::vector<int64_t>(9 * kTableEntries<T>);  // nine tables
  int32_t hue = 0, saturation = 128;
  uint8_t matrixEnabled = 0;

  const int64_t* Table(size_t t) const { return matrix.data() + t * kTableEntries<T>; }
  // The colour kernel mixes the channels.
  bool Due() const { return matrixEnabled || saturation != 128 || hue != 0; }
};

// Vignetting: the radius index of every pixel of the processing size
// (built once per engine and shared by every group) and the gain of every
// radius index, with the amount and mid point they came from.
struct PlVignetTables {
  std::shared_ptr<const std::vector<int32_t>> index;
  std::vector<double> gain;
  double amount = 0, midPoint = 0;
};

// The level-range tables: the grey table (channel 3), then one table per
// output sample 0, 1, 2 (channels 0 to 2), kTableEntries<T> entries each,
// and whether they change nothing (every low 0 and every high 255), in
// which case the pass skips the stage.
template <typename T>
struct PlLevelTables {
  std::vector<T> lut;
  uint8_t identity = 1;

  const T* Grey() const { return lut.data(); }
  const T* Sample(int k) const { return lut.data() + (k + 1) * kTableEntries<T>; }
};

// One frame's view of the derived tables.  No vignetting group: vignetting
// is off.
template <typename T>
struct PlTableSet {
  std::shared_ptr<const PlWbTables<T>> wb;
  std::shared_ptr<const PlToneTables<T>> tone;
  std::shared_ptr<const PlColorTables<T>> colour;
  std::shared_ptr<const PlVignetTables> vignet;
  std::shared_ptr<const PlLevelTables<T>> level;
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

  // Replaces several groups in one swap, so that no snapshot holds some of
  // them without the others: `change` assigns the new groups to the set it
  // is given, and nothing else.  The replaced groups are released outside
  // the lock.
  template <typename Change>
  void Update(Change&& change) ZECAM_EXCLUDES(lock_) {
    PlTableSet<T> replaced;
    {
      MutexLock lock(lock_);
      replaced = current_;
      change(current_);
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
