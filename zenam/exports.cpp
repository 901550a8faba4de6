// The exported functions: handle tables in front of the library's objects.
//
// Handles and writers given out are keys of two tables.  Every call looks
// its handle up and holds the object while it runs, so an unknown, closed
// or finalised handle is answered with an error instead of being used, and
// an object goes only when its last call has returned.  No exception
// leaves an export.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/thread_annotations.h"
#include "camera_registry.h"
#include "event_gate.h"
#include "open_camera.h"
#include "video_writer.h"
#include "zenam.h"

// The record's layout is what the application reads byte by byte.
static_assert(sizeof(VexonamDevice) == 1672);
// Together these offsets leave 516 bytes from displayname up to flag, 4 for flag, and 1024 from
// para to the end of the record. A member that is added or resized in a way that moves them stops
// the build here.
static_assert(offsetof(VexonamDevice, displayname) == 128);
static_assert(offsetof(VexonamDevice, flag) == 644);
static_assert(offsetof(VexonamDevice, para) == 648);

namespace zenam {
namespace {

using zecam::Mutex;
using zecam::MutexLock;

// Maps the handles given out to the objects behind them. A key is only compared and never
// dereferenced, so a stale or invented handle is simply not found. The lock covers the map alone;
// work on an object happens after it is released.
template <typename Key, typename Object>
class HandleTable {
 public:
  Key Add(std::shared_ptr<Object> object) {
    // The key is the object's address, unique for as long as the table holds the object. It has to
    // be read before the move below empties the pointer.
    Key key = reinterpret_cast<Key>(object.get());
    MutexLock hold(lock_);
    objects_[key] = std::move(object);
    return key;
  }
  // The returned pointer shares ownership, so the object outlives a close on another thread until
  // the caller is done with it.
  std::shared_ptr<Object> Find(Key key) {
    MutexLock hold(lock_);
    auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : it->second;
  }
  // Removes and returns the object in one step under the lock. When two threads close the same
  // handle, one gets the object and the other gets null.
  std::shared_ptr<Object> Take(Key key) {
    MutexLock hold(lock_);
    auto it = objects_.find(key);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<Object> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }
  // Empties the table and hands the objects over, so the caller closes them without the lock and
  // other calls no longer find their handles.
  std::vector<std::shared_ptr<Object>> TakeAll() {
    MutexLock hold(lock_);
    std::vector<std::shared_ptr<Object>> all;
    for (auto& [key, object] : objects_) all.push_back(std::move(object));
    objects_.clear();
    return all;
  }

 private:
  Mutex lock_;
  std::map<Key, std::shared_ptr<Object>> objects_ ZECAM_GUARDED_BY(lock_);
};

HandleTable<HVexonam, OpenCamera>& OpenCameras() {
  static HandleTable<HVexonam, OpenCamera> table;
  return table;
}

HandleTable<HVexonamVideo, VideoWriter>& OpenVideos() {
  static HandleTable<HVexonamVideo, VideoWriter> table;
  return table;
}

// The word that Vexonam_PriFlag changes; atomic, so it needs no lock.
std::atomic<uint32_t> gPrivateFlag{0};

// Runs `body`; an exception (an allocation that failed) becomes `failure`.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace
}  // namespace zenam

using namespace zenam;

ZENAM_API int32_t Vexonam_Init(VexonamEventCallback callback, void* context) {
  OpenEventGate(callback, context);
  return VEXONAM_S_OK;
}

ZENAM_API void Vexonam_Fini(void) {
  // The cameras and writers are closed first and the gate last. Once CloseEventGate returns, the
  // callback is gone, and later events are dropped until the next Vexonam_Init.
  for (auto& camera : OpenCameras().TakeAll()) camera->Close();
  for (auto& video : OpenVideos().TakeAll()) video->Close();
  CloseEventGate();
}

// Replaces the bits under `mask` with those of `value` and returns the new word. With the word at
// 12, mask 6 and value 2, bit 8 is kept, bit 4 is cleared and bit 2 is set, which gives 10.
ZENAM_API uint32_t Vexonam_PriFlag(uint32_t value, uint32_t mask) {
  uint32_t word = gPrivateFlag.load();
  // A failed exchange loads the current word into `word`, so the next try starts from what another
  // thread stored. On success `word` still holds the old value, which is why the result is worked
  // out again for the return.
  while (!gPrivateFlag.compare_exchange_weak(word, (word & ~mask) | (value & mask))) {
  }
  return (word & ~mask) | (value & mask);
}

ZENAM_API int32_t Vexonam_Enum(VexonamDevice* list, int32_t capacity) {
  if (!list || capacity <= 0) return 0;
  return Guarded<int32_t>(0, [&] {
    int32_t count = 0;
    for (const auto& camera : zenam::Cameras()) {
      // Cameras beyond the capacity are left out, and the count returned is the number of records
      // written.
      if (count == capacity) break;
      list[count++] = camera->Device();
    }
    return count;
  });
}

ZENAM_API int32_t Vexonam_get_Resolution(const VexonamDevice* device,
                                         VexonamResolutionList* list) {
  if (!device || !list) return 0;
  return Guarded<int32_t>(0, [&] {
    // The record only serves to carry the id. The camera is looked up afresh, so one that has been
    // removed since it was listed gives 0.
    const std::string id(device->id, strnlen(device->id, sizeof device->id));
    const auto camera = FindCamera(id);
    return camera ? camera->Resolutions(list) : 0;
  });
}

ZENAM_API HVexonam Vexonam_Open(const char* id) {
  if (!id) return nullptr;
  return Guarded<HVexonam>(nullptr, [&]() -> HVexonam {
    auto camera = FindCamera(id);
    if (!camera) return nullptr;
    auto connection = camera->Connect();
    // A camera may be known and still refuse the connection, as an emulated one does while it is
    // already open. The caller gets null in both cases.
    if (!connection) return nullptr;
    return OpenCameras().Add(std::make_shared<OpenCamera>(std::move(camera), std::move(connection)));
  });
}

ZENAM_API void Vexonam_Close(HVexonam h) {
  const auto camera = OpenCameras().Find(h);
  // From inside its own callback the camera cannot be closed: it stays open.
  if (!camera || camera->DeliveringOnThisThread()) return;
  // Another thread may have closed the handle since the Find above, so the result of Take is
  // checked again. Only the thread that takes the object closes it.
  if (auto taken = OpenCameras().Take(h)) taken->Close();
}

ZENAM_API int32_t Vexonam_get_Device(HVexonam h, VexonamDevice* device) {
  const auto camera = OpenCameras().Find(h);
  if (!camera || !device) return VEXONAM_E_INVALIDARG;
  *device = camera->Device();
  return VEXONAM_S_OK;
}

ZENAM_API int32_t Vexonam_get_Size(HVexonam h, int32_t* width, int32_t* height) {
  const auto camera = OpenCameras().Find(h);
  if (!camera) return VEXONAM_E_INVALIDARG;
  camera->Size(width, height);
  return VEXONAM_S_OK;
}

// The context belongs to this camera's stream and is separate from the one given to Vexonam_Init,
// which goes with the library's own events.
ZENAM_API int32_t Vexonam_StartPullModeWithCallback(HVexonam h, void* context) {
  const auto camera = OpenCameras().Find(h);
  return camera ? camera->Start(context) : VEXONAM_E_INVALIDARG;
}

ZENAM_API int32_t Vexonam_Stop(HVexonam h) {
  const auto camera = OpenCameras().Find(h);
  return camera ? camera->Stop() : VEXONAM_E_INVALIDARG;
}

ZENAM_API int32_t Vexonam_PullImage(HVexonam h, void* buffer, int32_t bits, int32_t* width,
                                    int32_t* height) {
  const auto camera = OpenCameras().Find(h);
  return camera ? camera->Pull(buffer, bits, width, height) : VEXONAM_E_INVALIDARG;
}

ZENAM_API int32_t Vexonam_get_Para(HVexonam h, int32_t id, int32_t* value) {
  const auto camera = OpenCameras().Find(h);
  return camera ? camera->GetPara(id, value) : VEXONAM_E_INVALIDARG;
}

ZENAM_API int32_t Vexonam_put_Para(HVexonam h, int32_t id, int32_t value) {
  const auto camera = OpenCameras().Find(h);
  return camera ? camera->PutPara(id, value) : VEXONAM_E_INVALIDARG;
}

ZENAM_API int32_t Vexonam_Record(HVexonam h, const char* path) {
  const auto camera = OpenCameras().Find(h);
  if (!camera) return VEXONAM_E_INVALIDARG;
  // An exception while the recording is set up becomes VEXONAM_E_FAIL and does not reach the C
  // caller.
  return Guarded<int32_t>(VEXONAM_E_FAIL, [&] { return camera->Record(path); });
}

ZENAM_API HVexonamVideo Vexonam_OpenVideo(int32_t width, int32_t height, int32_t fps,
                                          int32_t bitrate, int32_t keyint, const char* path,
                                          uint32_t flags) {
  // No flags are supported: a value other than 0 is refused rather than ignored.
  if (!path || flags != 0) return nullptr;
  return Guarded<HVexonamVideo>(nullptr, [&]() -> HVexonamVideo {
    VideoFormat format;
    format.width = width;
    format.height = height;
    format.fps = fps;
    format.bitRate = bitrate;
    format.keyInterval = keyint;
    std::shared_ptr<VideoWriter> writer = VideoWriter::Open(format, path);
    // A writer that could not be opened gives a null handle and leaves no entry in the table.
    return writer ? OpenVideos().Add(std::move(writer)) : nullptr;
  });
}

ZENAM_API int32_t Vexonam_WriteVideo(HVexonamVideo video, const void* frame,
                                     uint32_t milliseconds) {
  // The writer is held for the whole call, so a Vexonam_CloseVideo on another thread cannot
  // destroy it during the write.
  const auto writer = OpenVideos().Find(video);
  if (!writer || !frame) return VEXONAM_E_INVALIDARG;
  return Guarded<int32_t>(VEXONAM_E_FAIL, [&] {
    return writer->Write(static_cast<const uint8_t*>(frame), milliseconds) ? VEXONAM_S_OK
                                                                          : VEXONAM_E_FAIL;
  });
}

ZENAM_API int32_t Vexonam_CloseVideo(HVexonamVideo video) {
  // Take makes the handle invalid before the writer closes. A second close gets
  // VEXONAM_E_INVALIDARG, and a failed one cannot be tried again.
  const auto writer = OpenVideos().Take(video);
  if (!writer) return VEXONAM_E_INVALIDARG;
  return writer->Close() ? VEXONAM_S_OK : VEXONAM_E_FAIL;
}

// There is no MJPG decoder behind these three exports: opening gives null, decoding reports
// VEXONAM_E_NOTIMPL and leaves its outputs untouched, and closing does nothing.
ZENAM_API HVexonamMjpg MJPGDecoderOpen(void) { return nullptr; }

ZENAM_API int32_t MJPGDecoderDecode(HVexonamMjpg, const void*, int32_t, void*, int32_t*,
                                    int32_t*) {
  return VEXONAM_E_NOTIMPL;
}

ZENAM_API void MJPGDecoderClose(HVexonamMjpg) {}
