// Transfers and event handling of the emulated libusb.
//
// Submission asks the device for a control answer at once; bulk transfers
// wait in the context's in-flight list.  Event handling offers the waiting
// transfers to their devices in submission order (one endpoint's transfers
// are filled strictly in order), completes what is done, runs the callbacks
// and hot-plug notifications on the calling thread, and otherwise sleeps
// until the earliest time-out or pacing point, or until something changes.

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "libusb_context.h"

namespace zecam::usbsim {
namespace {

// The transfer record the caller sees follows our state in one allocation.
struct alignas(16) TransferHeader {
  // Owned by the header: libusb_alloc_transfer creates it and libusb_free_transfer deletes it.
  // StateOf finds it by stepping back sizeof(TransferHeader) from the caller's pointer.
  TransferState* state;
};

// The context whose events this thread is handling, if any.
thread_local libusb_context* t_handling = nullptr;

// Stands for "no limit". A finite span can be added to the current time without overflowing, which
// a maximal duration could not.
constexpr auto kLongWait = std::chrono::hours(24);
// Waits are cut into slices so that a missed wake-up costs latency, not a hang.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

libusb_context* ContextOf(libusb_transfer* t) { return t->dev_handle->dev->ctx; }

// A null tv waits up to kLongWait, and longer spans are cut to it. A tv of {0, 0} gives a deadline
// already reached, so HandleRound makes one pass and does not sleep.
Clock::time_point DeadlineAfter(const struct timeval* tv) {
  if (!tv) return Clock::now() + kLongWait;
  const auto span = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
  return Clock::now() + std::min<Clock::duration>(span, kLongWait);
}

// Works out whether a transfer is done now.  Called with ctx->mu held.
bool Evaluate(libusb_transfer* t, Clock::time_point now, Clock::time_point* wake, bool* blocked,
              std::vector<DeviceId>* unplug) {
  // Returns true once status and actual_length are final. On false the transfer stays in flight
  // and *wake may have been lowered to the next moment worth looking again. Cancellation is tested
  // first, then detachment, so both win over data and time-outs.
  TransferState* s = StateOf(t);
  const auto finish = [&](libusb_transfer_status status, int length) {
    t->status = status;
    t->actual_length = length;
    return true;
  };
  if (s->cancelled) return finish(LIBUSB_TRANSFER_CANCELLED, 0);
  if (!s->emu->attached()) return finish(LIBUSB_TRANSFER_NO_DEVICE, 0);
  // With a timeout of 0 the deadline is time_point::max(), so this stays false and the transfer
  // waits without limit.
  const bool timed_out = now >= s->deadline;

  // The answer was worked out at submission; this branch only decides when it is delivered.
  if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
    const ControlAnswer& a = s->control;
    // A held answer waits for the test to free it, its time-out aside; the
    // control interface wakes the waiting transfers when it does.
    if (a.held && !s->emu->HoldReleased(a.clears)) return false;
    // An answer due after the deadline counts as no answer: with a deadline at 100 ms and an
    // answer due at 150 ms, the transfer times out at 100 ms. One due at 80 ms is still delivered
    // even if this runs at 120 ms.
    if (a.never || a.due > s->deadline) {
      if (timed_out) return finish(LIBUSB_TRANSFER_TIMED_OUT, 0);
      *wake = std::min(*wake, s->deadline);
      return false;
    }
    if (now < a.due) {
      *wake = std::min(*wake, a.due);
      return false;
    }
    // The first setup byte holds the direction. IN data goes behind the setup packet, and the
    // reported length leaves the packet out.
    const bool in = (t->buffer[0] & LIBUSB_ENDPOINT_IN) != 0;
    if (in && !a.in_data.empty())
      std::memcpy(t->buffer + LIBUSB_CONTROL_SETUP_SIZE, a.in_data.data(), a.in_data.size());
    return finish(a.status, static_cast<int>(in ? a.in_data.size() : a.out_accepted));
  }

  // The device is not asked here: either it has said it will not answer this transfer, or an
  // earlier transfer of the same endpoint is still waiting and must get its data first. The
  // time-out still applies.
  if (s->never || *blocked) {
    if (timed_out) return finish(LIBUSB_TRANSFER_TIMED_OUT, 0);
    *wake = std::min(*wake, s->deadline);
    return false;
  }
  // A negative length would become a huge unsigned count, so it is clamped to 0 before the cast.
  const uint32_t length = static_cast<uint32_t>(std::max(t->length, 0));
  const BulkStep step = (t->endpoint & LIBUSB_ENDPOINT_IN)
                            ? s->emu->BulkIn(t->endpoint, t->buffer, length, now)
                            : s->emu->BulkOut(t->endpoint, t->buffer, length, now);
  switch (step.kind) {
    case BulkStep::kDone:
      if (step.unplug) {
        s->emu->MarkDetached();  // the transfers behind this one see it gone at once
        // Only noted here, because ctx->mu is held; HandleRound removes the device from the bus
        // after unlocking.
        unplug->push_back(s->emu->id());
      }
      return finish(step.status, static_cast<int>(step.length));
    case BulkStep::kNever:
      // Remembered so that later rounds do not ask the device again. Unlike kWait this leaves
      // *blocked alone, so later transfers of the endpoint are still offered.
      s->never = true;
      break;
    case BulkStep::kWait:
      *blocked = true;  // later transfers of this endpoint queue behind this one
      *wake = std::min(*wake, step.wake);
      break;
  }
  // Tested after the device was asked, so data ready at the deadline completes the transfer
  // instead of timing it out.
  if (timed_out) return finish(LIBUSB_TRANSFER_TIMED_OUT, 0);
  *wake = std::min(*wake, s->deadline);
  return false;
}

// Runs without ctx->mu, because the callback may submit or cancel transfers and both take that
// lock.
void Complete(libusb_transfer* t) {
  // With this flag, 100 bytes received for a 512-byte request becomes an error, while
  // actual_length stays 100. Control transfers are left out because their length counts the setup
  // packet and actual_length does not.
  if ((t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) && t->status == LIBUSB_TRANSFER_COMPLETED &&
      t->type != LIBUSB_TRANSFER_TYPE_CONTROL && t->actual_length < t->length)
    t->status = LIBUSB_TRANSFER_ERROR;
  const uint8_t flags = t->flags;
  if (t->callback) t->callback(t);
  // The callback may have freed or resubmitted the transfer; only the flags
  // read before it decide what is ours to free.
  if (flags & LIBUSB_TRANSFER_FREE_TRANSFER) libusb_free_transfer(t);
}

// One round of event handling by the thread that holds the handler role.
// Returns with the lock held.
void HandleRound(libusb_context* ctx, std::unique_lock<std::mutex>& lock,
                 Clock::time_point deadline, int* completed) {
  for (;;) {
    // Both flags are read under the lock. Clearing the interruption here makes one request end one
    // round.
    if ((completed && *completed) || ctx->interrupted) {
      ctx->interrupted = false;
      return;
    }
    const Clock::time_point now = Clock::now();
    // Starts at the caller's deadline; Evaluate only ever moves it earlier.
    Clock::time_point wake = deadline;
    std::vector<libusb_transfer*> done;
    std::vector<DeviceId> unplug;
    // Endpoints whose earliest unfinished transfer is waiting for data. The set is rebuilt each
    // pass, so that transfer is offered again. The direction bit is part of the endpoint address,
    // so 0x81 and 0x01 do not block each other.
    std::set<std::pair<const EmuDevice*, uint8_t>> blocked;
    bool bulk_out = false;
    for (auto it = ctx->in_flight.begin(); it != ctx->in_flight.end();) {
      libusb_transfer* t = *it;
      const auto key = std::make_pair(StateOf(t)->emu.get(), t->endpoint);
      bool is_blocked = blocked.count(key) != 0;
      const bool was_blocked = is_blocked;
      if (Evaluate(t, now, &wake, &is_blocked, &unplug)) {
        // Cleared before the callback runs, so that the callback can resubmit the transfer without
        // getting LIBUSB_ERROR_BUSY.
        StateOf(t)->in_flight = false;
        bulk_out |= t->type != LIBUSB_TRANSFER_TYPE_CONTROL && !(t->endpoint & LIBUSB_ENDPOINT_IN);
        done.push_back(t);
        it = ctx->in_flight.erase(it);
        continue;
      }
      // Reached only by a transfer that keeps waiting. One that was told to wait but timed out has
      // already left the list, so the next transfer of its endpoint gets its turn in this same
      // pass.
      if (is_blocked && !was_blocked) blocked.insert(key);
      ++it;
    }
    std::deque<libusb_context::HotplugEvent> events;
    // Taken out under the lock, so events queued during delivery collect in the context's emptied
    // queue for a later pass.
    events.swap(ctx->events);
    if (!done.empty() || !events.empty() || !unplug.empty()) {
      // Hot-plug and transfer callbacks may call back into the library, which would deadlock on
      // this non-recursive mutex.
      lock.unlock();
      for (DeviceId id : unplug) Bus::Get().Remove(id);
      for (const auto& event : events) DeliverHotplug(ctx, event);
      for (libusb_transfer* t : done) Complete(t);
      if (bulk_out) Bus::Get().WakeAll();
      lock.lock();
      if (!done.empty() || !events.empty()) return;
      continue;  // an unplug queued its own events and completions
    }
    // Checked after the scan, so even an expired deadline gets one full pass over the transfers.
    if (now >= deadline) return;
    // With a pacing point 30 ms away and a deadline of 60 s this sleeps 30 ms; with nothing due it
    // sleeps 100 ms. An early wake-up is harmless because the loop evaluates everything afresh.
    ctx->cv.wait_until(lock, std::min({wake, deadline, now + kWaitSlice}));
  }
}

// libusb_handle_events_timeout_completed: takes the handler role (waiting
// while another thread holds it), runs one round, gives the role back.
int HandleEvents(libusb_context* ctx, Clock::time_point deadline, int* completed) {
  if (!ctx) return LIBUSB_ERROR_INVALID_PARAM;
  std::unique_lock lock(ctx->mu);
  while (ctx->handling) {
    // This thread already has the role, from inside a callback or through libusb_lock_events, so
    // waiting for its release would never end.
    if (ctx->handler == std::this_thread::get_id()) return LIBUSB_ERROR_BUSY;
    // The thread that holds the role may have completed the awaited transfer meanwhile.
    if (completed && *completed) return LIBUSB_SUCCESS;
    // If the role came free just as the wait ran out, the loop ends and one round still runs.
    if (ctx->cv.wait_until(lock, deadline) == std::cv_status::timeout && ctx->handling)
      return LIBUSB_SUCCESS;
  }
  ctx->handling = true;
  ctx->handler = std::this_thread::get_id();
  // A callback of one context may handle events of another, so the previous value is put back
  // afterwards.
  libusb_context* const outer = t_handling;
  t_handling = ctx;
  HandleRound(ctx, lock, deadline, completed);
  t_handling = outer;
  ctx->handling = false;
  ctx->handler = {};
  ctx->cv.notify_all();
  return LIBUSB_SUCCESS;
}

// The flag of a synchronous call is read by waiting threads under the
// context lock, so it is written under it too.
void LIBUSB_CALL MarkCompleted(libusb_transfer* t) {
  // Read before the flag is set: once the lock is released, the waiting thread may free the
  // transfer.
  libusb_context* ctx = ContextOf(t);
  std::lock_guard lock(ctx->mu);
  *static_cast<int*>(t->user_data) = 1;
  ctx->cv.notify_all();
}

bool IsCompleted(libusb_context* ctx, const int* completed) {
  std::lock_guard lock(ctx->mu);
  return *completed != 0;
}

// For transfers that did not complete. LIBUSB_TRANSFER_COMPLETED would fall into the default and
// become an I/O error, so callers test for it first.
libusb_error StatusToError(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    default:
      return LIBUSB_ERROR_IO;
  }
}

// Submits and waits as libusb's synchronous calls do: by handling events
// until this transfer's completion has run.
int RunSynchronously(libusb_transfer* t) {
  libusb_context* ctx = ContextOf(t);
  // Called from a callback of this context, the thread would wait for events that only it can
  // handle.
  if (t_handling == ctx) return LIBUSB_ERROR_BUSY;
  // Lives on this stack frame and is written through user_data, so the function must not return
  // while the transfer is in flight.
  int completed = 0;
  t->callback = MarkCompleted;
  t->user_data = &completed;
  const int r = libusb_submit_transfer(t);
  if (r < 0) return r;
  while (!IsCompleted(ctx, &completed)) {
    if (HandleEvents(ctx, Clock::now() + kLongWait, &completed) < 0) {
      libusb_cancel_transfer(t);
    }
  }
  // Says only that the transfer has ended; the caller reads t->status for the outcome.
  return LIBUSB_SUCCESS;
}

}  // namespace

// Valid only for transfers from libusb_alloc_transfer, since it reads the memory in front of the
// pointer.
TransferState* StateOf(libusb_transfer* transfer) {
  return reinterpret_cast<TransferHeader*>(reinterpret_cast<char*>(transfer) -
                                           sizeof(TransferHeader))
      ->state;
}

}  // namespace zecam::usbsim

using namespace zecam::usbsim;

extern "C" {

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets) {
  if (iso_packets < 0) return nullptr;
  // One zeroed block holds the header, the transfer and its packet descriptors, so flags, callback
  // and buffer start out empty.
  const size_t size = sizeof(TransferHeader) + sizeof(libusb_transfer) +
                      size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
  auto* block = static_cast<char*>(std::calloc(1, size));
  if (!block) return nullptr;
  auto* header = reinterpret_cast<TransferHeader*>(block);
  // The nothrow form reports failure as null, so no exception crosses the C interface.
  header->state = new (std::nothrow) TransferState();
  if (!header->state) {
    std::free(block);
    return nullptr;
  }
  auto* t = reinterpret_cast<libusb_transfer*>(block + sizeof(TransferHeader));
  t->num_iso_packets = iso_packets;
  return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer) {
  // libusb_control_transfer relies on null being accepted when its own allocation failed.
  if (!transfer) return;
  TransferState* s = StateOf(transfer);
  // Null until the first submission, so a transfer that was never submitted needs no lock.
  if (s->ctx) {
    // Freeing a transfer in flight is a caller bug; forget it rather than crash later.
    std::lock_guard lock(s->ctx->mu);
    if (s->in_flight) s->ctx->in_flight.remove(transfer);
  }
  // The buffer must come from malloc when this flag is set.
  if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(transfer->buffer);
  delete s;
  std::free(reinterpret_cast<char*>(transfer) - sizeof(TransferHeader));
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer) {
  libusb_transfer* t = transfer;
  if (!t || !t->dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
  TransferState* s = StateOf(t);
  libusb_context* ctx = ContextOf(t);
  {
    std::lock_guard lock(ctx->mu);
    if (s->in_flight) return LIBUSB_ERROR_BUSY;
  }
  const std::shared_ptr<EmuDevice> emu = t->dev_handle->dev->emu;
  if (!emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  const Clock::time_point now = Clock::now();
  // Resets everything left by an earlier submission, so a callback can reuse the same transfer.
  s->ctx = ctx;
  s->emu = emu;
  s->cancelled = false;
  s->never = false;
  s->control = {};
  s->deadline =
      t->timeout != 0 ? now + std::chrono::milliseconds(t->timeout) : Clock::time_point::max();
  t->actual_length = 0;
  switch (t->type) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: {
      if (t->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE) || !t->buffer)
        return LIBUSB_ERROR_INVALID_PARAM;
      libusb_control_setup setup;
      // Copied to a local so that the fields can be turned from little-endian to host order
      // without changing the caller's buffer.
      std::memcpy(&setup, t->buffer, sizeof setup);
      setup.wValue = libusb_le16_to_cpu(setup.wValue);
      setup.wIndex = libusb_le16_to_cpu(setup.wIndex);
      setup.wLength = libusb_le16_to_cpu(setup.wLength);
      // The buffer must hold the setup packet and the whole data stage: a wLength of 64 needs a
      // length of at least 72.
      if (t->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE + setup.wLength))
        return LIBUSB_ERROR_INVALID_PARAM;
      s->control = emu->Control(setup, t->buffer + LIBUSB_CONTROL_SETUP_SIZE, now);
      if (s->control.unplug) Bus::Get().Remove(emu->id());
      // A control request may change what waiting transfers can get, so the sleeping handlers look
      // again.
      Bus::Get().WakeAll();
      break;
    }
    case LIBUSB_TRANSFER_TYPE_BULK:
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
      // A null buffer is accepted only for a zero-length transfer.
      if (t->length < 0 || (t->length > 0 && !t->buffer)) return LIBUSB_ERROR_INVALID_PARAM;
      if (libusb_get_max_packet_size(t->dev_handle->dev, t->endpoint) < 0)
        return LIBUSB_ERROR_NOT_FOUND;
      break;
    default:
      return LIBUSB_ERROR_NOT_SUPPORTED;
  }
  std::lock_guard lock(ctx->mu);
  // Only a transfer that passed every check gets here, so a failed submission never runs the
  // callback. The notification makes a sleeping handler take the new deadline into account.
  s->in_flight = true;
  ctx->in_flight.push_back(t);
  ctx->cv.notify_all();
  return LIBUSB_SUCCESS;
}

// Only marks the transfer. The callback runs later, from event handling, with
// LIBUSB_TRANSFER_CANCELLED; until then the transfer and its buffer must stay alive. A second call
// returns LIBUSB_ERROR_NOT_FOUND.
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer) {
  TransferState* s = StateOf(transfer);
  if (!s->ctx) return LIBUSB_ERROR_NOT_FOUND;
  std::lock_guard lock(s->ctx->mu);
  if (!s->in_flight || s->cancelled) return LIBUSB_ERROR_NOT_FOUND;
  s->cancelled = true;
  s->ctx->cv.notify_all();
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_transfer_set_stream_id(struct libusb_transfer*, uint32_t) {}
uint32_t LIBUSB_CALL libusb_transfer_get_stream_id(struct libusb_transfer*) { return 0; }

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
  if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
  libusb_transfer* t = libusb_alloc_transfer(0);
  // Setup packet and data must be contiguous, so the caller's data cannot be used in place.
  auto* buffer = static_cast<unsigned char*>(std::malloc(LIBUSB_CONTROL_SETUP_SIZE + wLength));
  if (!t || !buffer) {
    std::free(buffer);
    libusb_free_transfer(t);
    return LIBUSB_ERROR_NO_MEM;
  }
  libusb_fill_control_setup(buffer, request_type, bRequest, wValue, wIndex, wLength);
  if (!(request_type & LIBUSB_ENDPOINT_IN) && wLength > 0)
    std::memcpy(buffer + LIBUSB_CONTROL_SETUP_SIZE, data, wLength);
  libusb_fill_control_transfer(t, dev_handle, buffer, nullptr, nullptr, timeout);
  // Hands the buffer to libusb_free_transfer, so received data must be copied out before that
  // call.
  t->flags = LIBUSB_TRANSFER_FREE_BUFFER;
  int r = RunSynchronously(t);
  if (r == LIBUSB_SUCCESS) {
    if (t->status == LIBUSB_TRANSFER_COMPLETED) {
      // The result is the byte count without the setup packet, and a short answer copies only that
      // many bytes.
      r = t->actual_length;
      if ((request_type & LIBUSB_ENDPOINT_IN) && r > 0)
        std::memcpy(data, buffer + LIBUSB_CONTROL_SETUP_SIZE, static_cast<size_t>(r));
    } else {
      r = StatusToError(t->status);
    }
  }
  libusb_free_transfer(t);
  return r;
}

static int SyncBulk(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                    int length, int* transferred, unsigned int timeout, uint8_t type) {
  if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
  libusb_transfer* t = libusb_alloc_transfer(0);
  if (!t) return LIBUSB_ERROR_NO_MEM;
  libusb_fill_bulk_transfer(t, dev_handle, endpoint, data, length, nullptr, nullptr, timeout);
  // libusb_fill_bulk_transfer sets the bulk type; this overrides it for interrupt transfers.
  t->type = type;
  int r = RunSynchronously(t);
  if (r == LIBUSB_SUCCESS) {
    // Also set when the transfer failed or timed out, but left untouched when it could not be
    // submitted.
    if (transferred) *transferred = t->actual_length;
    r = t->status == LIBUSB_TRANSFER_COMPLETED ? LIBUSB_SUCCESS : StatusToError(t->status);
  }
  libusb_free_transfer(t);
  return r;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
  return SyncBulk(dev_handle, endpoint, data, length, transferred, timeout,
                  LIBUSB_TRANSFER_TYPE_BULK);
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                          unsigned char* data, int length, int* transferred,
                                          unsigned int timeout) {
  return SyncBulk(dev_handle, endpoint, data, length, transferred, timeout,
                  LIBUSB_TRANSFER_TYPE_INTERRUPT);
}

// --- Event handling -------------------------------------------------------

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv,
                                                       int* completed) {
  return HandleEvents(ResolveContext(ctx), DeadlineAfter(tv), completed);
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) {
  // An upper bound: the call returns as soon as one pass has delivered something, so callers loop.
  struct timeval tv = {60, 0};
  return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed) {
  struct timeval tv = {60, 0};
  return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

int LIBUSB_CALL libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv) {
  ctx = ResolveContext(ctx);
  if (!ctx) return LIBUSB_ERROR_INVALID_PARAM;
  std::unique_lock lock(ctx->mu);
  // The caller must have taken the role with libusb_lock_events or libusb_try_lock_events, and
  // still has it afterwards.
  if (!ctx->handling || ctx->handler != std::this_thread::get_id())
    return LIBUSB_ERROR_INVALID_PARAM;
  libusb_context* const outer = t_handling;
  t_handling = ctx;
  HandleRound(ctx, lock, DeadlineAfter(tv), nullptr);
  t_handling = outer;
  return LIBUSB_SUCCESS;
}

// Returns 0 when the role was taken and 1 when it was not, including when this thread already has
// it.
int LIBUSB_CALL libusb_try_lock_events(libusb_context* ctx) {
  ctx = ResolveContext(ctx);
  if (!ctx) return 1;
  std::lock_guard lock(ctx->mu);
  if (ctx->handling) return 1;
  ctx->handling = true;
  ctx->handler = std::this_thread::get_id();
  return 0;
}

void LIBUSB_CALL libusb_lock_events(libusb_context* ctx) {
  ctx = ResolveContext(ctx);
  if (!ctx) return;
  std::unique_lock lock(ctx->mu);
  // Not recursive: a thread that already has the role would wait for itself.
  ctx->cv.wait(lock, [ctx] { return !ctx->handling; });
  ctx->handling = true;
  ctx->handler = std::this_thread::get_id();
}

void LIBUSB_CALL libusb_unlock_events(libusb_context* ctx) {
  ctx = ResolveContext(ctx);
  if (!ctx) return;
  std::lock_guard lock(ctx->mu);
  ctx->handling = false;
  ctx->handler = {};
  // Wakes threads waiting for the role as well as those in libusb_wait_for_event.
  ctx->cv.notify_all();
}

int LIBUSB_CALL libusb_event_handling_ok(libusb_context*) { return 1; }

int LIBUSB_CALL libusb_event_handler_active(libusb_context* ctx) {
  ctx = ResolveContext(ctx);
  if (!ctx) return 0;
  std::lock_guard lock(ctx->mu);
  return ctx->handling ? 1 : 0;
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx) {
  ctx = ResolveContext(ctx);
  if (!ctx) return;
  std::lock_guard lock(ctx->mu);
  // Set only while someone has the role, so that an interruption with no handler does not cut
  // short a later round.
  if (ctx->handling) ctx->interrupted = true;
  ctx->cv.notify_all();
}

// Event waiters share the context lock's condition; these only order them.
void LIBUSB_CALL libusb_lock_event_waiters(libusb_context*) {}
void LIBUSB_CALL libusb_unlock_event_waiters(libusb_context*) {}

int LIBUSB_CALL libusb_wait_for_event(libusb_context* ctx, struct timeval* tv) {
  ctx = ResolveContext(ctx);
  if (!ctx) return 1;
  std::unique_lock lock(ctx->mu);
  // Returns 0 for any wake-up, not just a completion, so the caller must check its own condition
  // again.
  return ctx->cv.wait_until(lock, DeadlineAfter(tv)) == std::cv_status::timeout ? 1 : 0;
}

// Callers need not track time-outs: event handling checks the deadlines itself.
int LIBUSB_CALL libusb_pollfds_handle_timeouts(libusb_context*) { return 1; }

int LIBUSB_CALL libusb_get_next_timeout(libusb_context*, struct timeval*) { return 0; }

// There are no file descriptors to poll: the list is empty.
const struct libusb_pollfd** LIBUSB_CALL libusb_get_pollfds(libusb_context*) {
  return static_cast<const libusb_pollfd**>(std::calloc(1, sizeof(libusb_pollfd*)));
}

// Counterpart of libusb_get_pollfds, whose list comes from calloc.
void LIBUSB_CALL libusb_free_pollfds(const struct libusb_pollfd** pollfds) {
  std::free(static_cast<void*>(pollfds));
}

void LIBUSB_CALL libusb_set_pollfd_notifiers(libusb_context*, libusb_pollfd_added_cb,
                                             libusb_pollfd_removed_cb, void*) {}

}  // extern "C"
