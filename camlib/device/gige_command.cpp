// The command channel: queueing and waiting on the caller's side, sending,
// retransmission and completion on the manager thread.

#include "device/gige_command.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "api/clock.h"
#include "api/log.h"
#include "device/gige_adapter.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"
#include "device/gige_stream.h"

namespace zecam::gige {
namespace {

bool IsCachedCode(uint32_t code) {
  return code == kCodeCmd34 || code == kCodeTemperature || code == kCodeCmd4132 ||
         code == kCodeCmd4133 || code == kCodeCmd4148;
}

// Codes the camera receives; the range above them is no command, and local
// codes never leave the library.
bool IsCommandCode(uint32_t code) { return code < kCodeNoCommandFirst; }

bool IsAddressedWrite(uint32_t code) { return code == kCodeEepromWrite || IsFlashWrite(code); }

std::shared_ptr<GCmd> MakeCmd(uint32_t code, const std::array<uint32_t, 4>& p, bool wait) {
  auto cmd = std::make_shared<GCmd>();
  cmd->code = code;
  cmd->p = p;
  cmd->timeout = kCommandTimeoutMs;
  if (wait) cmd->waiter = std::make_shared<GRes>();
  return cmd;
}

}  // namespace

namespace {
thread_local bool t_managerThread = false;
}  // namespace

bool OnManagerThread() { return t_managerThread; }
void MarkManagerThread() { t_managerThread = true; }

uint32_t GigeNowMs() { return static_cast<uint32_t>(clk::NowMs()); }

uint32_t PayloadSizeFor(int mtu, int hsize) {
  // 27 bytes beyond header and payload: IP and UDP headers and their margin.
  if (mtu > hsize + static_cast<int>(kPayloadJumbo) + 27) return kPayloadJumbo;
  if (mtu > hsize + static_cast<int>(kPayloadMedium) + 27) return kPayloadMedium;
  return kPayloadSmall;
}

GCam::GCam(GCamInfo info, int cmdSock, int wakeSock)
    : info_(std::move(info)), cmdSock_(cmdSock), wakeSock_(wakeSock) {
  lastRx_.store(GigeNowMs(), std::memory_order_relaxed);
}

GCam::~GCam() {
  StopStream();
  ZLOG_DEBUG("%s: ip = %s", "~GCam", info_.ip.c_str());
  if (cmdSock_ >= 0) close(cmdSock_);
}

std::shared_ptr<GCam> GCam::Connect(GCamInfo info, const std::string& local_ip, int wakeSock,
                                    int mtu) {
  int sock = -1;
  const sockaddr_storage camera = MakeSockAddr(info.ip, info.ctrlport);
  if (camera.ss_family != 0) {
    sock = socknew(MakeSockAddr(local_ip, 0));
    if (sock >= 0 && sockconn(sock, camera) != 0) {
      // An unconnected socket would send nowhere: refuse commands instead.
      close(sock);
      sock = -1;
    }
  }
  const int hsize = info.hsize;
  auto cam = std::make_shared<GCam>(std::move(info), sock, wakeSock);
  cam->localAddr_ = MakeSockAddr(local_ip, 0);
  cam->payloadSize_ = PayloadSizeFor(mtu, hsize);
  return cam;
}

void GCam::Place(const GAdapter* adapter, const VexocamModelV2* model, const std::string& display) {
  adapter_ = adapter;
  device_.model = model;
  snprintf(device_.displayname, sizeof device_.displayname, "%s", display.c_str());
  snprintf(device_.id, sizeof device_.id, "~%s", info_.name.c_str());
}

void GCam::SetFrameHook(FrameHook hook) {
  MutexLock lock(frameHookMutex_);
  frameHook_ = std::move(hook);
}

bool GCam::InstallHooks(FrameHook frame, EventHook event) {
  {
    MutexLock lock(frameHookMutex_);
    if (frameHook_) return false;
    frameHook_ = std::move(frame);
  }
  MutexLock lock(eventHookMutex_);
  eventHook_ = std::move(event);
  return true;
}

void GCam::ClearHooks() {
  {
    MutexLock lock(frameHookMutex_);
    frameHook_ = nullptr;
  }
  MutexLock lock(eventHookMutex_);
  eventHook_ = nullptr;
}

bool GCam::DeliverFrame(GPkt* const* packets, uint32_t count) {
  MutexLock lock(frameHookMutex_);
  if (!frameHook_) return false;
  frameHook_(packets, count);
  return true;
}

std::shared_ptr<GEng> GCam::engine() {
  MutexLock lock(mutex_);
  return engine_;
}

HRESULT GCam::StartStream(uint8_t resIndex, uint8_t wide, const int32_t region[4]) {
  MutexLock lock(mutex_);
  if (engine_) return S_FALSE;
  engine_ = std::make_shared<GEng>(*this, resIndex, wide, region);
  engine_->Start();
  return S_OK;
}

void GCam::EndStream() {
  MutexLock lock(mutex_);
  if (engine_) engine_->End();
}

HRESULT GCam::StopStream() {
  std::shared_ptr<GEng> engine;
  {
    MutexLock lock(mutex_);
    engine.swap(engine_);
  }
  if (!engine) return S_FALSE;
  engine->Stop();
  return S_OK;
}

void GCam::SetEventHook(EventHook hook) {
  MutexLock lock(eventHookMutex_);
  eventHook_ = std::move(hook);
}

size_t GCam::QueuedForTesting() {
  MutexLock lock(mutex_);
  return queue_.size();
}

void GCam::Wake() {
  if (wakeSock_ < 0) return;
  const char byte = 't';
  (void)send(wakeSock_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

HRESULT GCam::Enqueue(std::shared_ptr<GCmd> cmd) {
  if (cmdSock_ < 0) return E_DEVICE_IO;
  {
    MutexLock lock(mutex_);
    if (queue_.size() >= kMaxQueued) return E_BUSY;
    queue_.push_back(std::move(cmd));
  }
  Wake();
  return S_OK;
}

HRESULT GCam::Await(const GCmd& cmd, int64_t deadline) {
  GRes& res = *cmd.waiter;
  MutexLock lock(res.mutex);
  while (!res.completed) {
    const int64_t left = deadline - clk::NowMs();
    if (left <= 0) return E_TIMEOUT;
    // Short slices: library time may run at another pace than real time.
    res.cond.wait_for(res.mutex,
                      std::min<std::chrono::microseconds>(clk::RealDuration(left),
                                                          std::chrono::milliseconds(5)));
  }
  return S_OK;
}

HRESULT GCam::Queue(std::shared_ptr<GCmd> cmd, bool wait) {
  // Only the manager thread completes commands: waiting there would wait
  // for itself (an open inside the discovery callback), so nothing is sent.
  if (wait && OnManagerThread()) {
    ZLOG_ERROR("%s: cmd(%08x) waits on the manager thread", "Queue", cmd->code);
    return E_WRONG_THREAD;
  }
  // The caller's time runs from the call: taken after queueing, it could
  // start when the manager thread has already sent and retried the command,
  // and the caller would wait past the command's end.
  const int64_t deadline = clk::NowMs() + cmd->timeout;
  const HRESULT hr = Enqueue(cmd);
  if (Failed(hr) || !wait) return hr;
  return Await(*cmd, deadline);
}

HRESULT GCam::put(uint32_t code, uint32_t value) {
  if (code >= kLocalFirst) {
    // They switch the stream receiver, taken under the record's lock so
    // that a concurrent StopStream cannot free it meanwhile; without a
    // stream there is nothing to switch.
    if (code != kLocalWaitPercent && code != kLocalFlush && code != kLocalPause)
      return E_INVALIDARG;
    MutexLock lock(mutex_);
    if (!engine_) return S_OK;
    if (code == kLocalWaitPercent) engine_->SetWaitPercent(value);
    else if (code == kLocalFlush) engine_->RequestFlush();
    else engine_->SetPaused(value != 0);
    return S_OK;
  }
  if (!IsCommandCode(code)) return E_INVALIDARG;
  return Queue(MakeCmd(code, {value, 0, 0, 0}, false), false);
}

HRESULT GCam::PutParams(uint32_t code, const std::array<uint32_t, 4>& p, bool wait) {
  if (!IsCommandCode(code)) return E_INVALIDARG;
  return Queue(MakeCmd(code, p, wait), wait);
}

HRESULT GCam::QueryParams(uint32_t code, const std::array<uint32_t, 4>& p,
                          std::vector<uint8_t>* reply) {
  if (!IsCommandCode(code) || !reply) return E_INVALIDARG;
  std::shared_ptr<GCmd> cmd = MakeCmd(code, p, true);
  const HRESULT hr = Queue(cmd, true);
  if (Failed(hr)) return hr;
  MutexLock lock(cmd->waiter->mutex);
  *reply = cmd->waiter->data;
  return S_OK;
}

HRESULT GCam::GetU32(uint32_t code, uint32_t value, int32_t* out) {
  if (!out) return E_POINTER;
  std::vector<uint8_t> reply;
  const HRESULT hr = QueryParams(code, {value, 0, 0, 0}, &reply);
  if (Failed(hr)) return hr;
  // Replies are at least 28 bytes: the value is the payload's first word.
  if (reply.size() < 4) return E_INVALIDARG;
  *out = static_cast<int32_t>(GetLe32(reply.data()));
  return S_OK;
}

HRESULT GCam::GetCached(uint32_t code, int32_t* out) {
  if (!out) return E_POINTER;
  if (IsCachedCode(code)) {
    MutexLock lock(mutex_);
    const auto it = notifyCache_.find(code);
    if (it != notifyCache_.end()) {
      *out = it->second;
      return S_OK;
    }
  }
  return GetU32(code, 0, out);
}

HRESULT GCam::PutBytes(uint32_t code, const void* bytes, size_t length) {
  if (!bytes || !IsCommandCode(code)) return E_INVALIDARG;
  if (length == static_cast<size_t>(-1)) length = std::strlen(static_cast<const char*>(bytes));
  if (length == 0 || length > kMaxPayload) return E_INVALIDARG;
  std::shared_ptr<GCmd> cmd = MakeCmd(code, {}, false);
  const auto* p = static_cast<const uint8_t*>(bytes);
  cmd->data.assign(p, p + length);
  return Queue(std::move(cmd), false);
}

HRESULT GCam::PutData(uint32_t code, uint32_t p1, const void* bytes, size_t length, bool wait) {
  if (!bytes || length == 0 || length > kMaxWriteData || !IsCommandCode(code)) return E_INVALIDARG;
  // An addressed write names its length beside its address.
  std::shared_ptr<GCmd> cmd =
      MakeCmd(code, {p1, IsAddressedWrite(code) ? static_cast<uint32_t>(length) : 0, 0, 0}, wait);
  const auto* p = static_cast<const uint8_t*>(bytes);
  cmd->data.assign(p, p + length);
  return Queue(cmd, wait);
}

void GCam::SendNext(uint32_t now) {
  if (current_) return;
  {
    MutexLock lock(mutex_);
    if (queue_.empty()) return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
  }
  seq_ = nextSeq_++;
  retries_ = 0;
  sentAt_ = now;
  req();
}

void GCam::req() {
  const GCmd& cmd = *current_;
  std::vector<uint8_t> msg(kPlainRequestSize, 0);
  if (cmd.code == kCodeOpen) {
    ZLOG_DEBUG("%s: open req, ip = %s", "req", info_.ip.c_str());
    msg.resize(4);
  } else {
    const bool addressed = IsAddressedWrite(cmd.code) && !cmd.data.empty();
    if (addressed) {
      // Address, length and data in the fixed form the camera expects.
      msg.assign(cmd.code == kCodeEepromWrite ? kLongFormSize : kFlashFormSize, 0);
      std::copy(cmd.data.begin(), cmd.data.end(), msg.begin() + kWriteDataOffset);
    } else if (!cmd.data.empty()) {
      msg.assign(kPayloadOffset + cmd.data.size(), 0);
      std::copy(cmd.data.begin(), cmd.data.end(), msg.begin() + kPayloadOffset);
    } else if (cmd.code == kCodeSetName || cmd.code == kCodeLongForm ||
               cmd.code == kCodeEepromWrite) {
      msg.assign(kLongFormSize, 0);
    } else if (cmd.code == kCodeFlashForm || IsFlashWrite(cmd.code)) {
      msg.assign(kFlashFormSize, 0);
    }
    PutLe32(&msg[kSeqOffset], seq_);
    PutLe32(&msg[kCodeOffset], cmd.code);
    if (addressed) {
      PutLe32(&msg[kParamOffset], cmd.p[0]);
      PutLe32(&msg[kParamOffset + 4], cmd.p[1]);
    } else if (cmd.data.empty()) {
      // The 1044-byte form carries p1 only; the others p1 and p2 or all four.
      const size_t params = msg.size() == kFlashFormSize ? 1 : msg.size() == kLongFormSize ? 2 : 4;
      for (size_t i = 0; i < params; ++i) PutLe32(&msg[kParamOffset + 4 * i], cmd.p[i]);
    }
  }
  msg[0] = kMagic0;
  msg[1] = kMagic1;
  msg[2] = 0;
  msg[3] = cmd.code == kCodeOpen ? kMsgOpen : kMsgCommand;
  if (cmdSock_ < 0 || socksend(cmdSock_, msg.data(), msg.size()) < 0) {
    ZLOG_DEBUG("%s: fatal", "req");
    OnEvent(kEventControlSendFailed, 0);
  }
}

void GCam::CheckRetransmission(uint32_t now) {
  // A camera falling silent is reported once; its commands still run their
  // course, so a caller never waits on a frozen queue and no stale settings
  // burst out when it comes back.
  // Signed: the receive thread may note a frame after `now` was read, and
  // an unsigned difference would then wrap to a silence of 49 days.
  if (static_cast<int32_t>(now - lastRx()) > static_cast<int32_t>(kSilenceMs)) {
    if (!silent_) {
      silent_ = true;
      ZLOG_DEBUG("%s: ip = %s, disconnect", "timeout", info_.ip.c_str());
      OnEvent(kEventSilent, 0);
    }
  } else {
    silent_ = false;
  }
  if (!current_ || now - sentAt_ < current_->timeout / kMaxTransmissions) return;
  if (++retries_ >= kMaxTransmissions) {
    ZLOG_ERROR("%s: ip = %s, cmd(%08x) timeout", "timeout", info_.ip.c_str(), current_->code);
    // The waiter ends by its own deadline.
    current_.reset();
    SendNext(now);
    return;
  }
  ZLOG_DEBUG("%s: ip = %s, cmd(%08x) retry, %u", "timeout", info_.ip.c_str(), current_->code,
             retries_);
  sentAt_ = now;
  req();
}

void GCam::Complete(const uint8_t* reply, size_t length) {
  if (!current_) return;
  std::shared_ptr<GCmd> done = std::move(current_);
  if (done->waiter) {
    GRes& res = *done->waiter;
    MutexLock lock(res.mutex);
    if (reply && length > kPayloadOffset) res.data.assign(reply + kPayloadOffset, reply + length);
    res.completed = true;
    res.cond.notify_all();
  } else if (reply) {
    CacheNotify(reply, length);
  }
}

void GCam::CacheNotify(const uint8_t* msg, size_t length) {
  if (length < kParamOffset + 4) return;
  const uint32_t code = GetLe32(msg + kCodeOffset);
  if (!IsCachedCode(code)) return;
  MutexLock lock(mutex_);
  notifyCache_[code] = static_cast<int32_t>(GetLe32(msg + kParamOffset));
}

void GCam::OnEvent(int32_t event, int32_t value) {
  MutexLock lock(eventHookMutex_);
  if (eventHook_) eventHook_(event, value);
}

void GCam::Acknowledge(const uint8_t* msg) {
  const uint8_t ack[4] = {msg[0], msg[1], msg[2], kMsgAck};
  if (cmdSock_ >= 0) socksend(cmdSock_, ack, sizeof ack);
}

void GCam::OnDatagram(const uint8_t* msg, size_t length, uint32_t now) {
  if (length <= 3) return;
  SetLastRx(now);
  if (!HasMagic(msg, length)) return;
  if (msg[3] == kMsgOpen) {
    ZLOG_DEBUG("%s: open res, ip = %s", "onread", info_.ip.c_str());
    if (current_ && current_->code == kCodeOpen) Complete(nullptr, 0);
    SendNext(now);
    return;
  }
  if (length < kMinControl) return;
  switch (msg[3]) {
    case kMsgNotification:
      if (length < kMinReply) return;
      CacheNotify(msg, length);
      Acknowledge(msg);
      return;
    case kMsgReply:
      if (length < kMinReply) return;
      if (current_ && GetLe32(msg + kSeqOffset) == seq_) Complete(msg, length);
      SendNext(now);
      return;
    case kMsgEvent: {
      if (length < kMinEvent) return;
      const int32_t event = static_cast<int32_t>(GetLe32(msg + 8));
      ZLOG_DEBUG("%s: ip = %s, evt = 0x%08x", "onread", info_.ip.c_str(),
                 static_cast<unsigned>(event));
      OnEvent(event, static_cast<int32_t>(GetLe32(msg + 12)));
      Acknowledge(msg);
      return;
    }
    default:
      return;
  }
}

}  // namespace zecam::gige
