// Opening and closing the USB transport: the device handle by camera id,
// the bulk transfer slots and their buffers, the authentication of the
// camera and the protocol's start and stop requests.
//
// Authentication proves that the device is a camera of this system and
// tells it the session word that scrambles the register requests: the host
// polls until the camera reports ready, then sends a random challenge and
// compares the camera's answer with its own mixing of the challenge.

#include <cstdlib>
#include <random>

#include "api/aligned_buffer.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/startup.h"
#include "device/usb.h"
#include "device/usb_error.h"
#include "device/usb_id.h"

namespace zecam {

using namespace usbproto;

namespace {

constexpr int64_t kReadyLimitMs = 2000;
// The time limit is tested only after a poll, so the wait can run past it by up to one pause plus
// the request time.
constexpr int64_t kReadyPollMs = 200;

uint32_t RandomWord() {
  std::random_device seed;
  std::mt19937 generator(seed());
  return generator();
}

}  // namespace

HRESULT usb_open(const char* id, UsbHandle* out) {
  UsbId wanted;
  // The id is checked before libusb is touched, and `out` is written only on success.
  if (id == nullptr || out == nullptr || !ParseUsbId(id, &wanted)) return E_INVALIDARG;

  libusb_context* ctx = nullptr;
  // Every call creates its own context. On success it passes to the caller with the handle, and
  // both must be released, the handle first.
  int ret = libusb_init(&ctx);
  if (ret < 0) {
    ZLOG_ERROR("%s: err, %d", "usb_open", ret);
    return UsbErrorToHr(ret);
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  // A negative count means that no list was made, so only the context needs releasing.
  if (count < 0) {
    ZLOG_ERROR("%s: err, %d", "usb_open", static_cast<int>(count));
    libusb_exit(ctx);
    return UsbErrorToHr(static_cast<int>(count));
  }
  libusb_device* device = nullptr;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) == wanted.bus &&
        libusb_get_device_address(list[i]) == wanted.address) {
      device = list[i];
      break;
    }
  }
  // This result stands when no device has the bus and address, and also when the device found
  // there has another vendor or product id.
  HRESULT hr = E_FAIL;
  libusb_device_descriptor desc{};
  libusb_device_handle* handle = nullptr;
  if (device != nullptr) {
    ret = libusb_get_device_descriptor(device, &desc);
    if (ret < 0) {
      ZLOG_ERROR("%s: err, %d", "usb_open", ret);
      hr = UsbErrorToHr(ret);
    } else if (desc.idVendor != wanted.vid || desc.idProduct != wanted.pid ||
               FindModelRow(desc.idVendor, desc.idProduct) == nullptr) {
      // Another device took the bus address since the id was made: nothing
      // may be claimed, sent or reset on it.
      ZLOG_ERROR("%s: %s is %04x:%04x, not the camera of the id", "usb_open", id, desc.idVendor,
                 desc.idProduct);
    } else if ((ret = libusb_open(device, &handle)) < 0) {
      ZLOG_ERROR("%s: err, %d", "usb_open", ret);
      hr = UsbErrorToHr(ret);
    } else {
      hr = S_OK;
    }
  }
  // The second argument drops the list's device references. An opened handle holds its own
  // reference, so the device stays valid after this.
  libusb_free_device_list(list, 1);
  if (Failed(hr)) {
    libusb_exit(ctx);
    return hr;
  }
  *out = UsbHandle{ctx, handle, desc.idVendor, desc.idProduct, desc.bcdDevice};
  return S_OK;
}

// Success is reported as S_FALSE, not S_OK, so callers should test for failure instead of
// comparing with S_OK.
HRESULT replug(const char* id) {
  if (id == nullptr || *id == '\0') return E_INVALIDARG;
  UsbHandle h;
  const HRESULT hr = usb_open(id, &h);
  if (Failed(hr)) {
    ZLOG_ERROR("%s: open failed, hr = 0x%08x", "replug", static_cast<unsigned>(hr));
    return hr;
  }
  // The result is kept until the handle and the context are released, so both are given back even
  // when the reset fails.
  const int ret = libusb_reset_device(h.handle);
  libusb_close(h.handle);
  ZLOG_DEBUG("%s: reset, ret = %d", "replug", ret);
  libusb_exit(h.ctx);
  return ret < 0 ? UsbErrorToHr(ret) : S_FALSE;
}

HRESULT CUsb::OpenInternalHandle() {
  ZLOG_DEBUG("%s", "OpenInternalHandle");
  UsbHandle h;
  const HRESULT hr = usb_open(id_, &h);
  if (Failed(hr)) {
    CloseInternalHandle();
    return hr;
  }
  ctx_ = h.ctx;
  handle_ = h.handle;
  vid_ = h.vid;
  pid_ = h.pid;
  // A claim that fails (another program holds the interface) shows up as
  // failing requests later; the open itself goes on.
  libusb_claim_interface(handle_, 0);
  ZLOG_DEBUG("%s", "PostOpenHandle");
  ZLOG_DEBUG("%s: %hu", "GetRevision", h.revision);
  revision_ = h.revision;
  return S_OK;
}

// Both pointers are cleared at the end, so calling this again releases nothing twice. The handle
// must be closed before its context is destroyed.
void CUsb::CloseInternalHandle() {
  ZLOG_DEBUG("%s: <--", "CloseInternalHandle");
  if (handle_ != nullptr) {
    // Device memory belongs to the handle: give it back first.
    FreeTransfers();
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }
  if (ctx_ != nullptr) libusb_exit(ctx_);
  handle_ = nullptr;
  ctx_ = nullptr;
  ZLOG_DEBUG("%s: -->", "CloseInternalHandle");
}

// Freeing first lets this run again on an open handle. An allocation failure returns with the
// slots partly filled; bOpenUSB then closes the handle, which frees them.
HRESULT CUsb::AllocateTransfers() {
  FreeTransfers();
  if (ModelFlags() & kModelEvent) {
    MutexLock lock(pipe_mutex_);
    pipe_xfer_ = libusb_alloc_transfer(0);
    if (pipe_xfer_ == nullptr) return E_OUTOFMEMORY;
  }
  for (uint32_t j = 0; j < kTransferCount; ++j) {
    xfer_[j] = libusb_alloc_transfer(0);
    if (xfer_[j] == nullptr) return E_OUTOFMEMORY;
  }
  // With no transfer size set, the slots get transfers but no buffers.
  if (xfer_size_ == 0) return S_OK;
  const bool zero_copy =
      Startup().zero_copy && cfg != nullptr && cfg->zero_copy == 1 && xfer_size_ % 512 == 0;
  for (uint32_t j = 0; j < kTransferCount; ++j) {
    // Device memory is optional: when libusb returns null, the slot falls back to ordinary aligned
    // memory. The null test below relies on FreeTransfers having cleared every buffer pointer.
    if (zero_copy) buf_[j] = libusb_dev_mem_alloc(handle_, xfer_size_);
    if (buf_[j] != nullptr) {
      dev_mem_[j] = true;
      ZLOG_DEBUG("%s: devmem[%d] = %p, size = %u", "bOpenDevice", static_cast<int>(j),
                 static_cast<void*>(buf_[j]), xfer_size_);
      continue;
    }
    buf_[j] = AllocAligned(xfer_size_);
    if (buf_[j] == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CUsb::FreeTransfers() {
  {
    // A pipe read on a caller's thread uses the transfer until it ends.
    MutexLock lock(pipe_mutex_);
    if (pipe_xfer_ != nullptr) libusb_free_transfer(pipe_xfer_);
    pipe_xfer_ = nullptr;
  }
  for (uint32_t j = 0; j < kTransferCount; ++j) {
    if (xfer_[j] != nullptr) libusb_free_transfer(xfer_[j]);
    xfer_[j] = nullptr;
    // Each buffer goes back the way it came, as recorded in dev_mem_. Device memory must be freed
    // with its allocation length, so xfer_size_ may not change while buffers exist.
    if (buf_[j] != nullptr) {
      if (dev_mem_[j])
        libusb_dev_mem_free(handle_, buf_[j], xfer_size_);
      else
        std::free(buf_[j]);
    }
    buf_[j] = nullptr;
    dev_mem_[j] = false;
  }
}

// A handle that is already open is reused. If the authentication or a start request fails, the
// error returns with handle and buffers still held, and releasing them is left to a later close.
HRESULT CUsb::bOpenUSB(bool legacy) {
  ZLOG_DEBUG("%s", "bOpenUSB");
  if (handle_ == nullptr) {
    const HRESULT hr = OpenInternalHandle();
    if (handle_ == nullptr) return Failed(hr) ? hr : E_FAIL;
  }
  // Every allocation error closes the handle as well, so the next open starts from the beginning.
  if (Failed(AllocateTransfers())) {
    CloseInternalHandle();
    return E_OUTOFMEMORY;
  }
  // With request tracing the session word stays 0, so every request of the
  // trace reads in clear.
  session_ = FlagSet(kFlagGod) ? 0 : static_cast<uint16_t>(RandomWord());

  // The poll carries the session word, so the word must be set before this call, and the challenge
  // follows only once the camera has reported ready.
  HRESULT hr = bCheckSelf();
  if (Failed(hr)) return hr;
  hr = bCheckCRC();
  if (Failed(hr)) return hr;

  if (NewProtocol()) {
    ZLOG_DEBUG("%s", "bNewOpen");
    hr = VenReq({0, kReqNewOpen, 0, 0}, nullptr, 0, nullptr);
    return Failed(hr) ? hr : S_OK;
  }
  if (!legacy) return S_OK;
  // The older protocol starts with the sequence 1, 0, 1, and any failing step ends the open.
  for (uint8_t value : {1, 0, 1}) {
    hr = bLegacyInit(value);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT CUsb::bCheckSelf() {
  const int64_t start = clk::NowMs();
  for (;;) {
    uint8_t answer[2] = {};
    uint32_t got = 0;
    // Only an answer without the ready byte is retried; a failing request ends the wait at once
    // with its own error.
    const HRESULT hr = VenReq({1, kReqAuthPoll, session_, 0}, answer, sizeof answer, &got);
    if (Failed(hr)) return hr;
    if (got > 0 && answer[0] == kAuthReadyByte) break;
    if (clk::NowMs() - start > kReadyLimitMs) {
      ZLOG_ERROR("%s: fail", "bCheckSelf");
      return E_ACCESSDENIED;
    }
    clk::SleepMs(kReadyPollMs);
  }
  clk::SleepMs(10);
  return S_OK;
}

HRESULT CUsb::SendCheck(const Challenge& challenge, Challenge* answer) {
  uint8_t challenge_code = kChallengeFirst;
  uint8_t answer_code = kAnswerFirst;
  // The verbose log makes the exchange reproducible.
  if (!FlagSet(kFlagLogVerbose)) {
    std::random_device seed;
    std::mt19937 generator(seed());
    // The remainder picks one of eight codes: 5 gives 0xC5. The answer code is drawn the same way
    // from 0xD0 to 0xD7 and drawn again when it hits 0xD3.
    challenge_code = static_cast<uint8_t>(kChallengeFirst +
                                          generator() % (kChallengeLast - kChallengeFirst + 1));
    do {
      answer_code =
          static_cast<uint8_t>(kAnswerFirst + generator() % (kAnswerLast - kAnswerFirst + 1));
    } while (answer_code == kAnswerSkipped);
  }
  // The request takes a writable buffer, so the constant challenge is copied first.
  Challenge out = challenge;
  HRESULT hr = VenReq({0, challenge_code, 0, 0}, out.data(), kChallengeBytes, nullptr);
  if (Failed(hr)) return hr;
  uint32_t got = 0;
  hr = VenReq({1, answer_code, 0, 0}, answer->data(), kChallengeBytes, &got);
  if (Failed(hr)) return hr;
  // A short answer counts as bad data even though the request itself succeeded.
  return got == kChallengeBytes ? S_OK : E_DATA;
}

HRESULT CUsb::bCheckCRC() {
  std::random_device seed;
  std::mt19937 generator(seed());
  Challenge challenge{};
  for (uint8_t& b : challenge) b = static_cast<uint8_t>(generator());
  Challenge answer{};
  HRESULT hr = SendCheck(challenge, &answer);
  // The comparison runs only after a complete exchange, so transport errors keep their own code,
  // while a wrong or short answer ends as E_DATA and is logged.
  if (Succeeded(hr) && answer != MixChallenge(challenge)) hr = E_DATA;
  if (hr == E_DATA) ZLOG_ERROR("%s: fail", "bCheckCRC");
  return hr;
}

HRESULT CUsb::bLegacyInit(uint8_t value) {
  ZLOG_DEBUG("%s: %hhu", "bLegacyInit", value);
  return VenReq({0, kReqLegacyInit, value, 15}, nullptr, 0, nullptr);
}

HRESULT CUsb::bLegacyFini() {
  ZLOG_DEBUG("%s: <--", "bLegacyFini");
  HRESULT hr;
  // Revisions above 4 take the request as a plain OUT; earlier ones answer with up to two bytes,
  // which are dropped.
  if (revision_ > 4) {
    hr = VenReq({0, kReqLegacyFini, 0, 0}, nullptr, 0, nullptr);
  } else {
    uint8_t answer[2] = {};
    hr = VenReq({1, kReqLegacyFini, 0, 0}, answer, sizeof answer, nullptr);
  }
  ZLOG_DEBUG("%s: -->", "bLegacyFini");
  return hr;
}

// Results are ignored so that a failing request does not keep the remaining shutdown steps from
// running.
void CUsb::StopCamera() {
  if (!NewProtocol()) {
    bLegacyInit(0);
    bLegacyFini();
    return;
  }
  const uint64_t flags = ModelFlags();
  // Cooling and fan are switched off before the close request, with a 50 ms pause only on models
  // whose cooling can be switched.
  if (flags & kModelTecOnOff) SetTEC(0);
  if (flags & kModelFan) SetFan(0);
  if (flags & kModelTecOnOff) clk::SleepMs(50);
  ZLOG_DEBUG("%s", "bNewClose");
  VenReq({0, kReqNewClose, 0, 0}, nullptr, 0, nullptr);
}

void CUsb::CloseUSB() {
  ZLOG_DEBUG("%s: <--", "CloseUSB");
  if (handle_ == nullptr) return;
  // HrOpen doubles as the mark that the stop requests were sent. It is set before StopCamera, so a
  // repeated close does not send them again unless HrOpen has changed in between.
  if (HrOpen != E_UNEXPECTED) {
    HrOpen = E_UNEXPECTED;
    StopCamera();
  }
  // Transfers and buffers go, but handle_ and ctx_ stay, so a later bOpenUSB can skip opening the
  // device. CloseInternalHandle is what gives them up.
  FreeTransfers();
  packets_ = 0;
  retries_ = 0;
  failed_packets_ = 0;
  for (auto& counter : frame_counters_) counter = 0;
  sequencer_expo_times.clear();
  sequencer_expo_gains.clear();
  ZLOG_DEBUG("%s: -->", "CloseUSB");
}

}  // namespace zecam
