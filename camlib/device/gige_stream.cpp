// The stream receiver: slots, baskets, loss requests, delivery, and the
// receive thread on the stream socket.

#include "device/gige_stream.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "api/log.h"
#include "device/gige_command.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"

namespace zecam::gige {
namespace {

// Sorts incoming datagrams into frames and hands complete ones on. A datagram goes from TakeSlot
// through Process to OnStreamPacket or OnControl, and its slot ends up either held by one basket
// or back on the free list. A full basket passes check_frame and scan_frame to reach the frame
// hook or the camera, and lastFno_ then bars that frame and older ones. Baskets and lastFno_ have
// no lock, so the packet path must run on one thread; other threads steer it through atomics such
// as runState_ and flushRequest_.
constexpr int kWaitMs = 10;
constexpr int kReceiveBuffer = 16 * 1024 * 1024;
// Oversize datagrams end the stream once more than this share of more than
// kOversizeWindow datagrams were too long for their slot.
constexpr uint64_t kOversizeWindow = 100;
constexpr uint64_t kOversizePercent = 10;
constexpr size_t kStartSize = 30;

// Receive errors that report an ICMP answer to something sent earlier (a
// start message that reached a port not yet open): not the socket's end.
bool IsIcmpError(int error) {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
         error == EHOSTDOWN || error == ENETDOWN;
}

}  // namespace

// With cam_ left null, Start does nothing and datagrams come in through OnDatagram alone.
GEng::GEng(const GStreamShape& shape, GEngOutlets outlets) : outlets_(std::move(outlets)) {
  ackMsg_ = {kMagic0, kMagic1, 0, kMsgAck};
  Allocate(shape);
}

GEng::GEng(GCam& cam, uint8_t resIndex, uint8_t wide, const int32_t region[4])
    : cam_(&cam), resIndex_(resIndex), wide_(wide ? 1 : 0) {
  // A null region leaves region_ all zero, the full frame.
  if (region) std::copy(region, region + 4, region_.begin());
  ackMsg_ = {kMagic0, kMagic1, 0, kMsgAck};
  const GCamInfo& info = cam.info();
  ZLOG_DEBUG("%s: %s", "GEng", info.ip.c_str());
  GStreamShape shape;
  shape.hsize = static_cast<uint32_t>(cam.hsize());
  shape.payloadSize = cam.payloadSize();
  // The full resolution with the camera's trailer, also for a region.
  if (resIndex < info.res.size())
    shape.frameBytes =
        uint64_t{info.res[resIndex].width} * info.res[resIndex].height * (wide_ + 1) + info.aux3;
  Allocate(shape);
  if (slotMemory_) OpenSockets();
}

GEng::~GEng() {
  // The thread must be joined before the sockets close and the slots are freed, since it uses
  // both.
  Stop();
  ZLOG_ERROR("%s: %s, totalframe = %u, recv = %llu, lost = %llu, ack = %u, discard = %u", "~GEng",
             cam_ ? cam_->info().ip.c_str() : "", totalFrame_.load(),
             static_cast<unsigned long long>(recv_.load()),
             static_cast<unsigned long long>(lost_.load()), ack_.load(), discard_.load());
  if (streamSock_ >= 0) close(streamSock_);
  if (ackSock_ >= 0) close(ackSock_);
}

// Builds the pool, or leaves maxnum_ at 0 and the free list empty, in which case OnDatagram
// discards what it is given. For 2073600 frame bytes and a payload of 1408, the division gives
// 1473 packets, rounded up to 1504; a 16-byte header makes packets of 1424 bytes at a stride of
// 1472, so four baskets take 8855552 bytes.
void GEng::Allocate(const GStreamShape& shape) {
  hsize_ = shape.hsize;
  // The 16 header bytes that Process parses are the last ones before the payload.
  hdrOffset_ = hsize_ > 16 ? hsize_ - 16 : 0;
  payloadSize_ = shape.payloadSize;
  const uint64_t packetSize = uint64_t{hsize_} + payloadSize_;
  slotSize_ = static_cast<uint32_t>(packetSize + 64);
  // In 64 bits: 32-bit products of a large frame wrap to a small pool.
  uint64_t maxnum = shape.frameBytes == 0 || payloadSize_ == 0
                        ? 0
                        : (shape.frameBytes + kTrailerRoom + payloadSize_ - 1) / payloadSize_;
  maxnum = (maxnum + 31) / 32 * 32;
  const uint64_t stride = (packetSize + 63) / 64 * 64;
  const uint64_t memory = stride * kBaskets * maxnum;
  ZLOG_DEBUG("%s: gsize = %u, maxnum = %llu, mem = %llu", "GEng", slotSize_,
             static_cast<unsigned long long>(maxnum), static_cast<unsigned long long>(memory));
  // Headers under 16 bytes are refused because Process reads 16 bytes from hdr.
  if (maxnum == 0 || memory > kMaxSlotMemory || hsize_ < 16 || payloadSize_ == 0) {
    ZLOG_ERROR("%s: out of memory", "GEng");
    return;
  }
  const size_t count = static_cast<size_t>(kBaskets * maxnum);
  // With nothrow, a failed allocation becomes a receiver without slots instead of an exception
  // from the constructor.
  slotMemory_.reset(new (std::nothrow) uint8_t[memory]);
  slots_.reset(new (std::nothrow) GPkt[count]);
  if (!slotMemory_ || !slots_) {
    // Both go together, so testing slotMemory_ alone tells whether the pool exists.
    slotMemory_.reset();
    slots_.reset();
    ZLOG_ERROR("%s: out of memory", "GEng");
    return;
  }
  maxnum_ = static_cast<uint32_t>(maxnum);
  MutexLock lock(freeMutex_);
  // Runs downwards so that slot 0 ends up at the head of the list and slots are first handed out
  // in memory order.
  for (size_t i = count; i-- > 0;) {
    GPkt& slot = slots_[i];
    slot.datagram = slotMemory_.get() + i * stride;
    slot.hdr = slot.datagram + hdrOffset_;
    slot.payload = slot.datagram + hsize_;
    slot.next = freeList_;
    freeList_ = &slot;
  }
  freeCount_ = count;
  for (GBasket& basket : baskets_) basket.pkts.assign(maxnum_, nullptr);
}

// Without a stream socket loopsock raises Fatal(1). Without the second socket the stream still
// runs, but SendToCamera drops its messages.
void GEng::OpenSockets() {
  const GCamInfo& info = cam_->info();
  const sockaddr_storage data = MakeSockAddr(info.ip, info.dataport);
  if (data.ss_family == 0) return;
  streamSock_ = socknew(cam_->localAddr());
  if (streamSock_ < 0) return;
  socklen_t len = sizeof localAddr_;
  bool ok = getsockname(streamSock_, reinterpret_cast<sockaddr*>(&localAddr_), &len) == 0;
  if (!ok) ZLOG_ERROR("%s: getsockname", "GEng");
  ok = ok && socksetopt(streamSock_, SO_RCVBUF, kReceiveBuffer) == 0 &&
       sockconn(streamSock_, data) == 0;
  if (!ok) {
    close(streamSock_);
    streamSock_ = -1;
    return;
  }
  // Acknowledgements and resend requests go to this camera only, never to
  // the whole segment where any camera would take them for its own.
  ackSock_ = socknew(cam_->localAddr());
  if (ackSock_ >= 0 && sockconn(ackSock_, data) != 0) {
    close(ackSock_);
    ackSock_ = -1;
  }
}

void GEng::Start() {
  // Nothing sets runState_ back after it reaches 0, so a receiver is good for one run.
  if (cam_ && !thread_.joinable()) thread_ = std::thread([this] { loopsock(); });
}

void GEng::Stop() {
  runState_.store(0);
  // Must not be called from the receive thread, and so not from the frame or fatal hooks it runs:
  // a thread cannot join itself. End is for that case.
  if (thread_.joinable()) thread_.join();
}

GPkt* GEng::TakeSlot() {
  MutexLock lock(freeMutex_);
  GPkt* slot = freeList_;
  if (slot) {
    freeList_ = slot->next;
    --freeCount_;
  }
  return slot;
}

void GEng::PutSlot(GPkt* slot) {
  MutexLock lock(freeMutex_);
  slot->next = freeList_;
  freeList_ = slot;
  ++freeCount_;
}

size_t GEng::FreeSlots() {
  MutexLock lock(freeMutex_);
  return freeCount_;
}

// Between two datagrams, free and held slots add up to the pool, kBaskets * maxnum_. Baskets are
// read without a lock, so call it while no datagram is being processed.
size_t GEng::HeldSlots() const {
  size_t held = 0;
  for (const GBasket& basket : baskets_)
    held += static_cast<size_t>(std::count_if(basket.pkts.begin(), basket.pkts.end(),
                                              [](const GPkt* p) { return p != nullptr; }));
  return held;
}

void GEng::SendToCamera(const uint8_t* msg, size_t length) {
  if (outlets_.send) {
    // The send hook gets at least kMinMessage bytes, with zeros after a shorter message.
    uint8_t padded[kMinMessage] = {};
    std::memcpy(padded, msg, std::min(length, sizeof padded));
    outlets_.send(length < kMinMessage ? padded : msg, std::max(length, kMinMessage));
  } else if (ackSock_ >= 0) {
    socksend(ackSock_, msg, length);
  }
}

void GEng::SendAck(uint32_t fno) {
  // The number stays in ackMsg_, from where Process repeats the last acknowledgement.
  PutLe32(&ackMsg_[4], fno);
  SendToCamera(ackMsg_.data(), ackMsg_.size());
}

// Both ends are included: first 3 and last 5 ask for three packets.
void GEng::SendResend(uint32_t fno, uint32_t first, uint32_t last) {
  uint8_t msg[16] = {kMagic0, kMagic1, 0, kMsgResend};
  PutLe32(msg + 4, fno);
  PutLe32(msg + 8, first);
  PutLe32(msg + 12, last);
  SendToCamera(msg, sizeof msg);
}

void GEng::SendStart(uint8_t kind) {
  if (streamSock_ < 0) return;
  uint8_t msg[kStartSize] = {kMagic0, kMagic1, 0, kind};
  msg[4] = resIndex_;
  msg[5] = wide_;
  msg[6] = PayloadClass(payloadSize_);
  PutLe16(msg + 8, static_cast<uint16_t>(region_[0]));
  PutLe16(msg + 10, static_cast<uint16_t>(region_[1]));
  // The region's corners become a size: {100, 50, 740, 530} is sent as 100, 50, 640, 480.
  PutLe16(msg + 12, static_cast<uint16_t>(region_[2] - region_[0]));
  PutLe16(msg + 14, static_cast<uint16_t>(region_[3] - region_[1]));
  socksend(streamSock_, msg, sizeof msg);
}

void GEng::Fatal(int32_t code) {
  ZLOG_DEBUG("%s: %s", "fatal", cam_ ? cam_->info().ip.c_str() : "");
  runState_.store(0);
  // The event goes out once, however often the stream fails. The flag is a plain bool, so this
  // belongs on the packet path's thread.
  if (fatalRaised_) return;
  fatalRaised_ = true;
  // The top bit marks a stream failure: code 2 becomes 0x80000002.
  const int32_t event = static_cast<int32_t>(static_cast<uint32_t>(code) | 0x80000000u);
  if (outlets_.fatal) outlets_.fatal(event);
  if (cam_) cam_->OnEvent(event, 0);
}

void GEng::OnDatagram(const uint8_t* datagram, size_t length) {
  // As the receive loop does before each datagram.
  if (flushRequest_.exchange(false)) Flush();
  GPkt* slot = TakeSlot();
  if (!slot) {
    ++discard_;
    return;
  }
  // The copy is cut to the slot's room, but Process gets the full length and so counts an oversize
  // datagram just as it does one from the socket.
  if (length > 0)
    std::memcpy(slot->datagram, datagram, std::min<size_t>(length, hsize_ + payloadSize_));
  Process(slot, length);
}

// Takes over the slot: on return it is in a basket or back in the pool.
void GEng::Process(GPkt* slot, size_t length) {
  ++recv_;
  if (length > hsize_ + payloadSize_) {
    // Longer than any packet of this stream: the rest was cut off.
    ++discard_;
    PutSlot(slot);
    const uint64_t over = ++oversize_;
    if (over == 1)
      ZLOG_DEBUG("%s: oversize datagram, len = %zu, err = %llu, packet = %llu", "loopsock", length,
                 static_cast<unsigned long long>(over),
                 static_cast<unsigned long long>(recv_.load()));
    const uint64_t received = recv_.load();
    // With 200 received, 21 oversize datagrams end the stream (2100 > 2000) and 20 do not.
    if (received > kOversizeWindow && over * 100 > received * kOversizePercent) Fatal(2);
    return;
  }
  const uint8_t* hdr = slot->hdr;
  // Slot memory is neither cleared at allocation nor between uses, so the length is tested before
  // the header is read.
  if (length > hsize_ && hdr[0] == kMagic0 && hdr[1] == kMagic1) {
    const uint32_t fno = GetLe32(hdr + 4);
    const uint32_t pno = GetLe32(hdr + 8);
    const uint32_t tot = GetLe32(hdr + 12);
    // As lastFno_ is at least 0, fno 0 cannot pass and stays free to mark an empty basket. The
    // other two tests keep pno inside pkts. Late packets of a delivered frame fail here and are
    // handled as messages below.
    if (fno > lastFno_ && tot <= maxnum_ && pno < tot) {
      OnStreamPacket(slot, fno, pno, tot, length);
      return;
    }
  }
  // Any other datagram: a camera's message, or something foreign.
  if (length <= 7) {
    ++discard_;
    PutSlot(slot);
    return;
  }
  if (slot->datagram[0] != kMagic0 || slot->datagram[1] != kMagic1) {
    ++discard_;
  } else {
    ++ack_;
    OnControl(slot->datagram, length);
  }
  PutSlot(slot);
  SendAck(GetLe32(&ackMsg_[4]));
}

void GEng::OnStreamPacket(GPkt* slot, uint32_t fno, uint32_t pno, uint32_t tot, size_t length) {
  slot->len = static_cast<uint32_t>(length - hsize_);
  GBasket* basket = nullptr;
  for (GBasket& b : baskets_)
    if (b.fno == fno) basket = &b;
  if (basket) {
    // A packet claiming another length of its frame cannot be placed.
    if (tot != basket->tot) {
      ++discard_;
      PutSlot(slot);
      return;
    }
    // Duplicates are not counted, so num equals the filled entries, and num reaching tot proves
    // that every packet is there.
    if (basket->pkts[pno]) {
      ZLOG_VERBOSE("%s: duplicated packet, fno = %u, pno = %u", "loopsock", fno, pno);
      PutSlot(slot);
      return;
    }
    ++basket->num;
    basket->pkts[pno] = slot;
    if (basket->num >= basket->tot) {
      Complete(*basket);
      return;
    }
    // Looks back from pno to the nearest held packet. With 0 to 2 held and 6 arriving, first
    // becomes 3, packets 3 to 5 are asked for and lost_ grows by 3. A packet asked for twice is
    // counted twice.
    if (pno >= 2 && !basket->pkts[pno - 1]) {
      uint32_t first = 0;
      for (uint32_t i = pno - 1; i-- > 0;)
        if (basket->pkts[i]) {
          first = i + 1;
          break;
        }
      SendResend(fno, first, pno - 1);
      lost_ += pno - first;
      ZLOG_VERBOSE("%s: fno = %u, lost = [%u, %u]", "backward_lost", fno, first, pno - 1);
    }
    return;
  }
  // The search stops at a free basket, so oldest is used just when all four are taken, and is then
  // not null.
  GBasket* oldest = nullptr;
  for (GBasket& b : baskets_) {
    if (b.fno == 0) {
      basket = &b;
      break;
    }
    if (!oldest || b.fno < oldest->fno) oldest = &b;
  }
  bool evicted = false;
  if (!basket) {
    // Every basket holds a frame the camera will not complete (it lost the
    // packets for good or ignores resend requests): a newer frame takes
    // the oldest one's place, or nothing would ever be delivered again.
    if (fno < oldest->fno) {
      ++discard_;
      PutSlot(slot);
      return;
    }
    ++dropped_;
    discard_basket(*oldest);
    basket = oldest;
    evicted = true;
  }
  ZLOG_VERBOSE("%s: first packet, fno = %u, pno = %u", "loopsock", fno, pno);
  basket->fno = fno;
  basket->pkts[pno] = slot;
  basket->num = 1;
  basket->tot = tot;
  // The evicted frame may be the one a complete frame was waiting for, so ready frames are looked
  // for again.
  if (tot == 1) Complete(*basket);
  else if (evicted) DeliverReady();
}

void GEng::OnControl(const uint8_t* msg, size_t /*length*/) {
  const uint32_t v = GetLe32(msg + 4);
  if (msg[3] == kMsgAck) {
    // The camera sent every packet of frames up to v: ask for the gaps.
    for (GBasket& b : baskets_) {
      if (b.fno == 0 || b.fno > v || b.num >= b.tot) continue;
      // Each run of gaps makes one request: with tot 8 and packets 0, 1 and 4 held, 2 to 3 and 5
      // to 7 are asked for. Packets missing at a frame's end are found here alone, since
      // OnStreamPacket needs a later packet to notice a gap.
      for (uint32_t i = 0; i < b.tot;) {
        if (b.pkts[i]) {
          ++i;
          continue;
        }
        uint32_t j = i;
        while (j < b.tot && !b.pkts[j]) ++j;
        lost_ += j - i;
        SendResend(b.fno, i, j - 1);
        ZLOG_VERBOSE("%s: fno = %u, lost = [%u, %u]", "forward_lost", b.fno, i, j - 1);
        i = j;
      }
    }
  } else if (msg[3] == kMsgDropped) {
    bool dropped = false;
    for (GBasket& b : baskets_)
      if (b.fno != 0 && b.fno <= v) {
        discard_basket(b);
        dropped = true;
      }
    // Giving up older frames can end the wait of a newer complete one.
    if (dropped) DeliverReady();
  }
}

void GEng::Complete(GBasket& basket) {
  // A frame that has to wait keeps its basket until a later DeliverReady takes it.
  if (!check_frame(basket)) return;
  scan_frame(basket);
  for (GBasket& b : baskets_)
    if (b.fno != 0 && b.fno < lastFno_) discard_basket(b);
  DeliverReady();
}

bool GEng::check_frame(const GBasket& basket) const {
  if (basket.num < basket.tot) return false;
  ZLOG_VERBOSE("%s: full, fno = %u, num = %u, tot = %u", "check_frame", basket.fno, basket.num,
               basket.tot);
  const uint64_t wait = waitPercent_.load();
  if (wait == 0) return true;
  for (const GBasket& p : baskets_) {
    if (p.fno == 0 || p.fno >= basket.fno) continue;
    // The older frame misses at most `wait` percent of its packets.
    if (wait * p.tot / 100 + p.num >= p.tot) {
      ZLOG_VERBOSE("%s: wait frame, fno = %u, wait = %u", "check_frame", basket.fno, p.fno);
      return false;
    }
  }
  return true;
}

void GEng::scan_frame(GBasket& basket) {
  lastFno_ = basket.fno;
  const uint32_t total = ++totalFrame_;
  ZLOG_DEBUG("%s: fno = %u, num = %u, total = %u", "scan_frame", basket.fno, basket.num, total);
  if (outlets_.frame) {
    // The slots return to the pool right after this call, so the receiver must be done with the
    // packets, or have copied them, when it returns.
    outlets_.frame(basket.pkts.data(), basket.tot);
  } else if (cam_) {
    // A streaming camera is heard, also while its control plane is quiet.
    cam_->SetLastRx(GigeNowMs());
    cam_->DeliverFrame(basket.pkts.data(), basket.tot);
  }
  {
    MutexLock lock(freeMutex_);
    for (uint32_t i = 0; i < basket.tot; ++i) {
      basket.pkts[i]->next = freeList_;
      freeList_ = basket.pkts[i];
      ++freeCount_;
      basket.pkts[i] = nullptr;
    }
  }
  SendAck(basket.fno);
  basket.fno = basket.num = basket.tot = 0;
}

// Leaves lastFno_ alone and sends no acknowledgement, so later packets of a frame newer than
// lastFno_ can open a basket again.
void GEng::discard_basket(GBasket& basket) {
  ZLOG_DEBUG("%s: fno = %u, num = %u, tot = %u", "discard_basket", basket.fno, basket.num,
             basket.tot);
  {
    MutexLock lock(freeMutex_);
    for (GPkt*& p : basket.pkts)
      if (p) {
        p->next = freeList_;
        freeList_ = p;
        ++freeCount_;
        p = nullptr;
      }
  }
  basket.fno = basket.num = basket.tot = 0;
}

void GEng::DeliverReady() {
  for (;;) {
    // Each round delivers the lowest ready frame and frees its basket, so the loop ends. The
    // search restarts because a delivery can release a frame that waited for it.
    GBasket* next = nullptr;
    for (GBasket& b : baskets_)
      if (b.fno != 0 && (!next || b.fno < next->fno) && check_frame(b)) next = &b;
    if (!next) return;
    scan_frame(*next);
  }
}

void GEng::Flush() {
  for (GBasket& b : baskets_)
    if (b.fno != 0) discard_basket(b);
  // The camera numbers afresh after the acknowledgement of frame 0.
  lastFno_ = 0;
  SendAck(0);
}

void GEng::loopsock() {
  const std::string ip = cam_->info().ip;
  if (!slotMemory_ || streamSock_ < 0) {
    ZLOG_ERROR("%s: %s, no stream socket", "loopsock", ip.c_str());
    Fatal(1);
    return;
  }
  SendStart(kMsgStart);
  ZLOG_DEBUG("%s: %s <--", "loopsock", ip.c_str());
  for (;;) {
    if (runState_.load() == 0) break;
    // Flushing happens here, not in RequestFlush, because the baskets belong to this thread.
    if (flushRequest_.exchange(false)) Flush();
    if (paused_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
      continue;
    }
    GPkt* slot = TakeSlot();
    if (!slot) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // MSG_TRUNC: the datagram's real length, also when it did not fit.
    const ssize_t n =
        ::recv(streamSock_, slot->datagram, hsize_ + payloadSize_, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      // Saved first, since PutSlot's locking may change errno.
      const int error = errno;
      PutSlot(slot);
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        pollfd fd{streamSock_, POLLIN, 0};
        (void)poll(&fd, 1, kWaitMs);
        // Silence from the start: the start message again.
        if (recv_.load() == 0) SendStart(kMsgStart);
        continue;
      }
      if (IsIcmpError(error)) {
        ++icmpErrors_;
        continue;
      }
      ZLOG_ERROR("%s: errno = %u", "loopsock", static_cast<unsigned>(error));
      Fatal(1);
      break;
    }
    Process(slot, static_cast<size_t>(n));
  }
  ZLOG_DEBUG("%s: %s -->", "loopsock", ip.c_str());
  // Reached after a fatal error too, but not by the early return above, where no start message was
  // sent.
  SendStart(kMsgStop);
}

}  // namespace zecam::gige
