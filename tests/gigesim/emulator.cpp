// The emulator: one thread serving every camera's sockets and timers.
//
// The thread waits at most 1 ms on all sockets, then runs what is due:
// delayed replies, the temperature notification, frame starts and the
// paced packets of the frame being sent.  Everything a camera holds is
// guarded by the emulator's one mutex, which the thread releases while it
// waits, so the C++ interface can be called from any thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "device/gige_protocol.h"
#include "gigesim.h"

namespace zecam::gigesim {

using namespace gige;

namespace {

// Frames a camera keeps for resend requests.
constexpr size_t kHistoryFrames = 8;
// Journal entries kept in memory (the file gets every one).
constexpr size_t kJournalCap = 200000;
// Extra bytes of an oversized packet.
constexpr size_t kOversizeBytes = 64;

std::string PeerText(const sockaddr_in& addr) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Returns a non-blocking socket that the caller must close, or -1 with `error` set. `bound`
// receives the port in use, which matters when `port` is 0 and the kernel picks one.
int BindUdp(const std::string& ip, uint16_t port, bool reuse, uint16_t* bound, std::string* error) {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  if (reuse) setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // With rate 0 a whole frame falls due at once, so a large send buffer is requested. The kernel
  // may grant less, and the result is not checked.
  const int buffer = 8 << 20;
  setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    close(sock);
    *error = "not an IPv4 address: " + ip;
    return -1;
  }
  socklen_t len = sizeof addr;
  // The address is read back into the same structure, which replaces a requested port 0 by the
  // real one. On failure the message is built before close, which could overwrite errno.
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    *error = "bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(sock);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return sock;
}

// One packet waiting for its paced send time.
struct Outgoing {
  // On the clock of NowUs, in microseconds.
  int64_t due_us;
  std::vector<uint8_t> bytes;
  bool first_send;  // faults apply to first sends only
};

}  // namespace

// The state of one emulated camera, guarded by Impl's mutex. It has no destructor that closes the
// two sockets: CloseAll must do that, or AddCamera when it fails halfway.
struct Camera {
  CameraConfig config;
  int ctrl = -1, data = -1;
  uint16_t ctrlport = 0, dataport = 0;
  std::vector<uint8_t> block;
  // The last value stored per command code. A code that was not set reads as 0.
  std::map<uint32_t, int32_t> regs;
  std::map<std::pair<uint32_t, uint32_t>, int32_t> io;  // (code, line)
  std::vector<std::vector<uint8_t>> flash;
  std::vector<uint8_t> eeprom;
  std::deque<uint8_t> uart;
  // A silent camera keeps its sockets and still journals what arrives, but does not answer. A
  // vanished one has closed its sockets and does not come back.
  bool silent = false, vanished = false;
  // Until a first valid control message arrives there is no address to push notifications or
  // events to.
  bool have_ctrl_peer = false;
  sockaddr_in ctrl_peer{};
  // Incremented before use, so the first push carries 1, and after 255 it wraps to 0.
  uint8_t marker = 0;                         // byte 2 of pushed messages
  std::set<uint8_t> unacknowledged;           // markers awaiting "A"
  int64_t next_notify_ms = 0;
  // Served strictly from the front, so a reply with a later due time holds back those queued
  // behind it.
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> delayed;  // (due, reply)
  Counters counters;
  std::mt19937 rng;
  // Stream.
  bool streaming = false;
  // -1 until the first stream start. Later starts do not move it, so the silence and vanish faults
  // count from the first one.
  int64_t first_start_ms = -1;
  sockaddr_in data_peer{};
  std::vector<uint8_t> start_message;  // the stream's start, bytes 0 to 15
  uint32_t width = 0, height = 0, left = 0, top = 0, res_width = 0;
  uint32_t bytes_per_sample = 1, payload = kPayloadSmall;
  uint32_t fno = 0;
  int64_t next_frame_us = 0;
  std::deque<Outgoing> outgoing;
  std::optional<Outgoing> held;  // a reordered packet, sent after the next
  std::unique_ptr<scene::SceneFrames> scene;
  // Each entry is a frame number with its packets, headers included, as they were cut before any
  // fault. Oldest first, so that acknowledged frames can be popped from the front.
  std::deque<std::pair<uint32_t, std::vector<std::vector<uint8_t>>>> history;
};

// The methods below expect the caller to hold `mutex`, apart from Loop, which takes it itself.
// Handlers therefore call one another freely without locking again, which the plain mutex would
// not allow.
struct Emulator::Impl {
  EmulatorOptions options;
  std::vector<int> discovery;  // one socket per address served
  uint16_t discovery_port = 0;
  // Mutable because the const getters of Emulator lock it too.
  mutable std::mutex mutex;
  std::map<std::string, std::unique_ptr<Camera>> cameras;
  std::vector<JournalEntry> journal;
  std::ofstream journal_file;
  std::atomic<bool> running{false};
  std::thread thread;

  int64_t NowMs() const {
    // A clock given in the options replaces the steady clock here and in NowUs, so that the timers
    // and the packet pacing both follow it. In microseconds it then advances in steps of 1000.
    if (options.now_ms) return options.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t NowUs() const {
    if (options.now_ms) return options.now_ms() * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  Camera* Find(const std::string& name) const {
    const auto it = cameras.find(name);
    return it == cameras.end() ? nullptr : it->second.get();
  }

  void Record(Camera& cam, const char* socket, bool out, const sockaddr_in& peer,
              const uint8_t* msg, size_t n, bool keep_bytes);
  void Send(Camera& cam, int sock, const char* socket, const sockaddr_in& to,
            const std::vector<uint8_t>& bytes, bool journal = true);
  void Loop();
  void Serve(Camera& cam, int64_t now_ms);
  bool Quiet(Camera& cam, int64_t now_ms);
  void OnDiscovery(const uint8_t* msg, size_t n, const sockaddr_in& from);
  void OnControl(Camera& cam, const uint8_t* msg, size_t n, const sockaddr_in& from);
  std::optional<std::vector<uint8_t>> Answer(Camera& cam, const uint8_t* msg, size_t n);
  void OnData(Camera& cam, const uint8_t* msg, size_t n, const sockaddr_in& from);
  void StartStream(Camera& cam, const uint8_t* msg, const sockaddr_in& from);
  void QueueFrame(Camera& cam, int64_t now_us);
  void SendPacket(Camera& cam, Outgoing packet);
  void Push(Camera& cam, char kind, uint32_t code, uint32_t value, size_t length);
  void CloseAll(Camera& cam);
};

// --- Journal ----------------------------------------------------------------

std::string FormatJournalLine(const JournalEntry& e) {
  char head[512];
  std::snprintf(head, sizeof head,
                "{\"t_ms\": %lld, \"camera\": \"%s\", \"socket\": \"%s\", \"dir\": \"%s\", "
                "\"from\": \"%s\", \"to\": \"%s\", \"kind\": \"%c\", \"len\": %u",
                static_cast<long long>(e.t_ms), e.camera.c_str(), e.socket.c_str(),
                e.out ? "out" : "in", e.from.c_str(), e.to.c_str(), e.kind, e.len);
  std::string line = head;
  char fields[160] = "";
  // The kind letter decides which fields mean something, and so which ones are printed. Unlisted
  // kinds get just the common head.
  switch (e.kind) {
    case 'P':
    case 'R':
      std::snprintf(fields, sizeof fields,
                    ", \"seq\": %u, \"code\": %u, \"p\": [%u, %u, %u, %u]", e.seq, e.code, e.p[0],
                    e.p[1], e.p[2], e.p[3]);
      break;
    case 'N':
    case 'E':
      std::snprintf(fields, sizeof fields, ", \"code\": %u, \"value\": %u", e.code, e.p[0]);
      break;
    case 'L':
      std::snprintf(fields, sizeof fields, ", \"fno\": %u, \"first\": %u, \"last\": %u", e.fno,
                    e.pno, e.tot);
      break;
    case 'S':
      std::snprintf(fields, sizeof fields, ", \"res\": %u, \"wide\": %u, \"class\": %u", e.p[0],
                    e.p[1], e.p[2]);
      break;
    case 'X':
      std::snprintf(fields, sizeof fields, ", \"fno\": %u, \"pno\": %u, \"tot\": %u", e.fno, e.pno,
                    e.tot);
      break;
    case 'A':
    case 'D':
      std::snprintf(fields, sizeof fields, ", \"fno\": %u", e.fno);
      break;
    default:
      break;
  }
  return line + fields + "}";
}

void Emulator::Impl::Record(Camera& cam, const char* socket, bool out, const sockaddr_in& peer,
                            const uint8_t* msg, size_t n, bool keep_bytes) {
  JournalEntry e;
  e.t_ms = NowMs();
  e.camera = cam.config.name;
  e.socket = socket;
  e.out = out;
  // The camera's end: its control socket for control and discovery
  // replies, its data socket for the stream; requests to discovery arrive
  // at the shared discovery port.
  const std::string own = cam.config.ip + ":" +
                          std::to_string(std::string(socket) == "data" ? cam.dataport
                                         : !out && std::string(socket) == "discovery"
                                             ? discovery_port
                                             : cam.ctrlport);
  e.from = out ? own : PeerText(peer);
  e.to = out ? PeerText(peer) : own;
  e.len = static_cast<uint32_t>(n);
  // A stream packet is longer than its header and has the magic after the optional two-byte
  // prefix. The 8-byte "A" that closes a frame fails the size test and is journalled as a message
  // instead.
  const bool data_packet = std::string(socket) == "data" && out && n >= 16 &&
                           n > static_cast<size_t>(HeaderSize(cam.config.hdrkind)) &&
                           HasMagic(msg + (cam.config.hdrkind == 1 ? 2 : 0), 2);
  if (data_packet) {
    // Stream packets journal as kind 'X' with their numbers.
    const uint8_t* h = msg + (cam.config.hdrkind == 1 ? 2 : 0);
    e.kind = 'X';
    e.fno = GetLe32(h + 4);
    e.pno = GetLe32(h + 8);
    e.tot = GetLe32(h + 12);
  } else {
    e.kind = n >= 4 && HasMagic(msg, n) ? static_cast<char>(msg[3]) : '?';
    // The fields are first read in the layout of a command, as far as the length allows. The lines
    // below then overwrite them for kinds that put other things at the same offsets: 'L' has
    // packet numbers at 8 and 12, 'S' has single bytes from 4, and 'N' and 'E' have their value at
    // 12.
    if (n >= 8) e.fno = GetLe32(msg + 4);
    if (n >= 12) e.seq = GetLe32(msg + 4), e.code = GetLe32(msg + 8);
    for (size_t i = 0; i < 4 && 16 + 4 * i <= n; ++i) e.p[i] = GetLe32(msg + 12 + 4 * i);
    if (e.kind == 'L' && n >= 16) e.pno = GetLe32(msg + 8), e.tot = GetLe32(msg + 12);
    if (e.kind == 'S' && n >= 7) e.p = {msg[4], msg[5], msg[6], 0};
    if ((e.kind == 'N' || e.kind == 'E') && n >= 16) e.p = {GetLe32(msg + 12), 0, 0, 0};
  }
  if (keep_bytes) e.bytes.assign(msg, msg + n);
  // Flushed per line so that another process can read the journal while the emulator runs.
  if (journal_file.is_open()) journal_file << FormatJournalLine(e) << '\n' << std::flush;
  // The entry is moved away here, so the file line has to be written before. Once the cap is
  // reached, further entries go to the file alone until ClearJournal makes room.
  if (journal.size() < kJournalCap) journal.push_back(std::move(e));
}

// --- Sockets ----------------------------------------------------------------

void Emulator::Impl::Send(Camera& cam, int sock, const char* socket, const sockaddr_in& to,
                          const std::vector<uint8_t>& bytes, bool journal_it) {
  // Callers need not check whether the camera is still there: after CloseAll this does nothing and
  // journals nothing.
  if (sock < 0 || cam.vanished) return;
  sendto(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
  // The bytes of stream messages are not kept, as whole frames would fill the memory; their
  // numbers are still in the entry.
  if (journal_it) Record(cam, socket, true, to, bytes.data(), bytes.size(), std::string(socket) != "data");
}

void Emulator::Impl::CloseAll(Camera& cam) {
  // Calling this twice is harmless because the descriptors become -1. The camera stays in the map,
  // so its name remains taken and its counters and memories can still be read.
  if (cam.ctrl >= 0) close(cam.ctrl);
  if (cam.data >= 0) close(cam.data);
  cam.ctrl = cam.data = -1;
  cam.vanished = true;
  cam.streaming = false;
  cam.outgoing.clear();
}

// Silence and vanishing count from the first start message; true when the
// camera answers nothing.
bool Emulator::Impl::Quiet(Camera& cam, int64_t now_ms) {
  // Asking has side effects: this is where the timed faults take effect, closing the sockets or
  // setting `silent`. With a first start at 2000 ms and silent_after_ms of 500, the first call at
  // 2500 or later turns the camera silent.
  if (cam.vanished) return true;
  const Faults& f = cam.config.faults;
  if (cam.first_start_ms >= 0) {
    const int64_t since = now_ms - cam.first_start_ms;
    // The limit is optional, so 0 is a real value and means at once, while an unset one means not
    // at all. Vanishing is tested first and wins when both are due.
    if (f.vanish_after_ms && since >= *f.vanish_after_ms) {
      CloseAll(cam);
      return true;
    }
    if (f.silent_after_ms && since >= *f.silent_after_ms) cam.silent = true;
  }
  return cam.silent;
}

void Emulator::Impl::Serve(Camera& cam, int64_t now_ms) {
  // Also drives the timed faults for a camera that receives nothing, since this runs on every pass
  // of the loop.
  if (Quiet(cam, now_ms)) return;
  // Delayed replies go to the latest control peer, which need not be the one that sent the
  // command.
  while (!cam.delayed.empty() && cam.delayed.front().first <= now_ms) {
    Send(cam, cam.ctrl, "ctrl", cam.ctrl_peer, cam.delayed.front().second);
    cam.delayed.pop_front();
  }
  if (options.notify_period_ms > 0 && cam.have_ctrl_peer && now_ms >= cam.next_notify_ms) {
    // Counted from now and not from the missed due time, so a late pass sends one notification
    // instead of a burst.
    cam.next_notify_ms = now_ms + options.notify_period_ms;
    Push(cam, kMsgNotification, kNotifyTemperature, static_cast<uint32_t>(cam.regs[kCodeTemperature]),
         kMinReply);
    ++cam.counters.notifications;
  }
  if (!cam.streaming) return;
  const int64_t now_us = NowUs();
  // A new frame waits until the last one has left completely. At 30 fps a frame is due every 33333
  // us, but if its packets take 40000 us at the set rate, the next starts after those 40000, and
  // the queue does not pile up.
  if (cam.outgoing.empty() && now_us >= cam.next_frame_us) QueueFrame(cam, now_us);
  // The thread wakes about once a millisecond, so pacing comes in small bursts: 1250-byte packets
  // at 100 Mbit/s are 100 us apart, and one pass sends about ten.
  while (!cam.outgoing.empty() && cam.outgoing.front().due_us <= now_us) {
    Outgoing packet = std::move(cam.outgoing.front());
    cam.outgoing.pop_front();
    SendPacket(cam, std::move(packet));
  }
  // A held packet must not wait for the next frame once the queue is empty.
  if (cam.held && cam.outgoing.empty()) {
    Send(cam, cam.data, "data", cam.data_peer, cam.held->bytes);
    cam.held.reset();
  }
}

void Emulator::Impl::Push(Camera& cam, char kind, uint32_t code, uint32_t value, size_t length) {
  // Lays out a pushed message: marker in byte 2, kind in byte 3, code at 8, value at 12 and zeros
  // elsewhere. A length below the minimum is raised to it, so offset 12 is within the buffer.
  std::vector<uint8_t> msg(std::max(length, kMinMessage), 0);
  msg[0] = kMagic0;
  msg[1] = kMagic1;
  msg[2] = ++cam.marker;
  msg[3] = static_cast<uint8_t>(kind);
  PutLe32(&msg[8], code);
  PutLe32(&msg[12], value);
  // OnControl looks the marker up here when the acknowledgement arrives.
  cam.unacknowledged.insert(msg[2]);
  Send(cam, cam.ctrl, "ctrl", cam.ctrl_peer, msg);
}

void Emulator::Impl::OnDiscovery(const uint8_t* msg, size_t n, const sockaddr_in& from) {
  // Every camera answers every request, from its own address.
  for (auto& [name, cam] : cameras) {
    if (cam->vanished) continue;
    // Recorded before the silence and validity checks, so the journal also shows requests that get
    // no answer.
    Record(*cam, "discovery", false, from, msg, n, true);
    if (Quiet(*cam, NowMs())) continue;
    if (n != kDiscoveryRequestSize || !HasMagic(msg, n) || msg[3] != kMsgDiscovery) continue;
    // The reply is a four-byte head followed by the block as it stands, including one put there by
    // SetBlock.
    std::vector<uint8_t> reply = {kMagic0, kMagic1, 0, kMsgDiscovery};
    reply.insert(reply.end(), cam->block.begin(), cam->block.end());
    // Sent from the control socket, which is bound to the camera's address; the discovery socket
    // is shared and would give the wrong source.
    sendto(cam->ctrl, reply.data(), reply.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&from), sizeof from);
    Record(*cam, "discovery", true, from, reply.data(), reply.size(), true);
  }
}

// --- Control ----------------------------------------------------------------

namespace {

// The two UART codes are taken out of the range because they carry bytes, not a line and a value.
bool IsIoCode(uint32_t code) {
  return code >= 8280 && code <= 8308 && code != kCodeUartWrite && code != kCodeUartRead;
}
// A command with one of these codes returns the register and ignores its parameter. SetRegister
// can still change the value.
bool IsReadOnly(uint32_t code) {
  return code == kCodeCmd34 || code == kCodeTemperature || code == kCodeCmd4132 ||
         code == kCodeCmd4133 || code == kCodeCmd4148;
}

}  // namespace

// The reply to a command, or none for a command the camera ignores.
std::optional<std::vector<uint8_t>> Emulator::Impl::Answer(Camera& cam, const uint8_t* msg,
                                                           size_t n) {
  // The caller has checked that the message reaches kMinControl. Parameters beyond its end stay 0.
  const uint32_t code = GetLe32(msg + kCodeOffset);
  uint32_t p[4] = {};
  for (size_t i = 0; i < 4 && kParamOffset + 4 * i + 4 <= n; ++i)
    p[i] = GetLe32(msg + kParamOffset + 4 * i);
  std::vector<uint8_t> data;  // reply payload beyond the value word
  int32_t value = 0;
  // Flash commands carry the area number in the upper 16 bits of the code, so a 2 there addresses
  // cam.flash[2].
  const uint32_t area = code >> 16;
  switch (code & kFlashAreaMask) {
    case kCodeFlashRead:
    case kCodeFlashWrite:
    case kCodeFlashErase:
    case kCodeFlashBusy: {
      // An empty reply is not the same as none: OnControl pads it to the minimum size, and the
      // host gets an answer with value 0.
      if (area >= cam.flash.size()) return std::vector<uint8_t>{};
      std::vector<uint8_t>& mem = cam.flash[area];
      const uint32_t base = code & kFlashAreaMask;
      if (base == kCodeFlashWrite && n >= kWriteDataOffset) {
        // The declared length is limited by the protocol's maximum and by the bytes that really
        // arrived, so the copy does not run past the message.
        const size_t len = std::min<size_t>({p[1], kMaxWriteData, n - kWriteDataOffset});
        // Also stops at the end of the area. Writing 0x3C over 0xF0 leaves 0x30; getting the other
        // bits back takes an erase, which sets 0xFF.
        for (size_t i = 0; i < len && p[0] + i < mem.size(); ++i)
          mem[p[0] + i] &= msg[kWriteDataOffset + i];  // NOR: bits only clear
      } else if (base == kCodeFlashErase) {
        for (size_t i = 0; i < p[1] && p[0] + i < mem.size(); ++i) mem[p[0] + i] = 0xFF;
      } else if (base == kCodeFlashRead) {
        // A length of 0 asks for the maximum. A read that crosses the end of the area comes back
        // shorter, and one starting beyond it leaves `data` empty, which is answered as value 0.
        const size_t len = std::min<size_t>(p[1] ? p[1] : kMaxWriteData, kMaxWriteData);
        for (size_t i = 0; i < len && p[0] + i < mem.size(); ++i) data.push_back(mem[p[0] + i]);
      }
      // A busy query matches none of the branches above and answers 0.
      break;
    }
    default:
      if (code == kCodeEepromWrite && n >= kWriteDataOffset) {
        // Unlike flash, EEPROM bytes are simply replaced and need no erase first.
        const size_t len = std::min<size_t>({p[1], kMaxWriteData, n - kWriteDataOffset});
        for (size_t i = 0; i < len && p[0] + i < cam.eeprom.size(); ++i)
          cam.eeprom[p[0] + i] = msg[kWriteDataOffset + i];
      } else if (code == kCodeEepromRead) {
        // The parameters are swapped against the write: here p[0] is the length and p[1] the
        // offset.
        const size_t len = std::min<size_t>(p[0], kMaxWriteData);
        for (size_t i = 0; i < len && p[1] + i < cam.eeprom.size(); ++i)
          data.push_back(cam.eeprom[p[1] + i]);
      } else if (code == kCodeUartWrite) {
        cam.uart.insert(cam.uart.end(), msg + kPayloadOffset, msg + n);
      } else if (code == kCodeUartRead) {
        // The UART is a loopback: a read returns everything written since the last read and
        // empties the queue.
        data.assign(cam.uart.begin(), cam.uart.end());
        cam.uart.clear();
      } else if (IsIoCode(code)) {
        if (p[1] != 0) cam.io[{code, p[0]}] = static_cast<int32_t>(p[1]);
        value = cam.io[{code, p[0]}];
      } else {
        // Any other code acts as a register: the value is stored, even for a code nobody
        // configured, and echoed in the reply.
        if (!IsReadOnly(code)) cam.regs[code] = static_cast<int32_t>(p[0]);
        value = cam.regs[code];
      }
  }
  std::vector<uint8_t> reply(kMinReply, 0);
  // Data and value word share the same offset, so a reply holds one or the other. Short data is
  // padded with zeros to the minimum size.
  if (!data.empty()) {
    reply.assign(kPayloadOffset + data.size(), 0);
    std::copy(data.begin(), data.end(), reply.begin() + kPayloadOffset);
    if (reply.size() < kMinReply) reply.resize(kMinReply, 0);
  } else {
    PutLe32(&reply[kPayloadOffset], static_cast<uint32_t>(value));
  }
  return reply;
}

void Emulator::Impl::OnControl(Camera& cam, const uint8_t* msg, size_t n,
                               const sockaddr_in& from) {
  Record(cam, "ctrl", false, from, msg, n, true);
  if (Quiet(cam, NowMs()) || n < 4 || !HasMagic(msg, n)) return;
  // Updated on every valid message, so pushes follow the host when it returns from another port.
  cam.ctrl_peer = from;
  if (!cam.have_ctrl_peer) {
    cam.have_ctrl_peer = true;
    // The first notification comes one full period after first contact, not together with the
    // first reply.
    cam.next_notify_ms = NowMs() + options.notify_period_ms;
  }
  const Faults& f = cam.config.faults;
  switch (msg[3]) {
    case kMsgOpen: {
      std::vector<uint8_t> reply(kMinMessage, 0);
      reply[0] = kMagic0;
      reply[1] = kMagic1;
      reply[3] = kMsgOpen;
      Send(cam, cam.ctrl, "ctrl", from, reply);
      return;
    }
    // Checking erases the marker, so a second acknowledgement of the same push counts as bad.
    case kMsgAck:
      // An acknowledgement is 30 bytes and repeats bytes 0 to 2 of what it
      // acknowledges.
      if (n == kMinMessage && cam.unacknowledged.erase(msg[2]) == 1 &&
          std::all_of(msg + 4, msg + n, [](uint8_t b) { return b == 0; }))
        ++cam.counters.acks_good;
      else
        ++cam.counters.acks_bad;
      return;
    case kMsgCommand: {
      if (n < kMinControl) return;
      ++cam.counters.commands;
      const uint32_t code = GetLe32(msg + kCodeOffset);
      // Dropped before Answer runs, so the command also leaves no trace in the registers or
      // memories.
      if (f.drop_commands.count(code)) {
        ++cam.counters.dropped_commands;
        return;
      }
      std::optional<std::vector<uint8_t>> reply = Answer(cam, msg, n);
      if (!reply) return;
      reply->resize(std::max(reply->size(), kMinReply), 0);
      (*reply)[0] = kMagic0;
      (*reply)[1] = kMagic1;
      (*reply)[3] = kMsgReply;
      uint32_t seq = GetLe32(msg + kSeqOffset);
      // The command has been carried out by now; only the reply is spoilt. A command with sequence
      // 41 is answered with 42.
      if (f.wrong_seq.count(code)) {
        seq += 1;
        ++cam.counters.wrong_seq;
      }
      PutLe32(&(*reply)[kSeqOffset], seq);
      PutLe32(&(*reply)[kCodeOffset], code);
      ++cam.counters.replies;
      // Serve sends the queued reply once it is due. It is counted as a reply already here.
      if (f.reply_delay_ms > 0)
        cam.delayed.emplace_back(NowMs() + f.reply_delay_ms, std::move(*reply));
      else
        Send(cam, cam.ctrl, "ctrl", from, *reply);
      return;
    }
    default:
      return;
  }
}

// --- Stream -----------------------------------------------------------------

void Emulator::Impl::StartStream(Camera& cam, const uint8_t* msg, const sockaddr_in& from) {
  // A receiver repeats its start until the first packet arrives: the same
  // start again changes nothing.
  if (cam.streaming && cam.start_message == std::vector<uint8_t>(msg, msg + 16) &&
      cam.data_peer.sin_addr.s_addr == from.sin_addr.s_addr &&
      cam.data_peer.sin_port == from.sin_port)
    return;
  // Kept for the comparison above. The frame number is not reset by a new start, so it keeps
  // rising across streams.
  cam.start_message.assign(msg, msg + 16);
  const CameraConfig& c = cam.config;
  // An index past the list picks the last resolution: with three of them, 7 becomes 2. The list
  // must not be empty, or the subtraction would wrap.
  const uint32_t index = std::min<uint32_t>(msg[4], static_cast<uint32_t>(c.resolutions.size() - 1));
  const Resolution& full = c.resolutions[index];
  // An 8-bit camera ignores the request for two-byte samples.
  const bool wide = msg[5] != 0 && c.bits > 8;
  cam.payload = PayloadOfClass(msg[6]);
  cam.left = GetLe16(msg + 8);
  cam.top = GetLe16(msg + 10);
  cam.width = GetLe16(msg + 12);
  cam.height = GetLe16(msg + 14);
  // No region, or one that does not fit: the full resolution.
  if (cam.width == 0 || cam.height == 0 || cam.left + cam.width > full.width ||
      cam.top + cam.height > full.height) {
    // At a full width of 1920, left 1000 with width 1000 ends at 2000, so the whole frame is sent
    // instead.
    cam.left = cam.top = 0;
    cam.width = full.width;
    cam.height = full.height;
  }
  cam.res_width = full.width;
  cam.bytes_per_sample = wide ? 2 : 1;
  // The scene is made at full resolution even for a region, so a region shows the same pixels as
  // that part of a full frame.
  cam.scene = std::make_unique<scene::SceneFrames>(c.layout, wide ? c.bits : 8, full.width,
                                                   full.height);
  cam.data_peer = from;
  cam.streaming = true;
  // Due at once: the Serve call that ends this pass of the loop sends the first packets.
  cam.next_frame_us = NowUs();
  if (cam.first_start_ms < 0) cam.first_start_ms = NowMs();
}

// Cuts the next frame (its region of the scene and its trailer) into
// packets and schedules them at the camera's rate.
void Emulator::Impl::QueueFrame(Camera& cam, int64_t now_us) {
  const CameraConfig& c = cam.config;
  // Incremented before use, so the first frame is number 1.
  const uint32_t fno = ++cam.fno;
  const size_t row = size_t{cam.width} * cam.bytes_per_sample;
  std::vector<uint8_t> frame(row * cam.height + c.trailer, 0);
  // Each row is copied from its place in the full-resolution scene. With a resolution width of
  // 100, top 10, left 4 and one byte per sample, the first row starts at byte 1004.
  for (uint32_t y = 0; y < cam.height; ++y)
    cam.scene->Copy(fno, (uint64_t{cam.top + y} * cam.res_width + cam.left) * cam.bytes_per_sample,
                    &frame[y * row], row);
  uint8_t* trailer = frame.data() + row * cam.height;
  // A trailer shorter than 12 bytes stays zero, and one from 12 to 23 gets just the number and the
  // time. The offsets must agree with TrailerPairsOf, which announces them in the block.
  if (c.trailer >= 12) {
    PutLe32(trailer, fno);
    PutLe64(trailer + 4, static_cast<uint64_t>(now_us));
  }
  if (c.trailer >= 24) {
    const TrailerItems items = TrailerItemsOf(fno);
    PutLe32(trailer + 12, items.item2);
    PutLe32(trailer + 16, items.item5);
    PutLe16(trailer + 20, static_cast<uint16_t>(items.item3));
    PutLe16(trailer + 22, static_cast<uint16_t>(items.item4));
  }
  const size_t hsize = static_cast<size_t>(HeaderSize(c.hdrkind));
  const size_t offset = hsize - 16;  // the prefix of 18-byte headers
  // Rounds up: 3000 bytes at a payload of 1400 make three packets, the last with 200 bytes.
  const uint32_t tot = static_cast<uint32_t>((frame.size() + cam.payload - 1) / cam.payload);
  std::vector<std::vector<uint8_t>> packets(tot);
  // Kept as a fraction because packet times are short: 1442 bytes at 1000 Mbit/s take 11.536 us,
  // and cutting each step to 11 would send too fast.
  double due = static_cast<double>(now_us);
  for (uint32_t pno = 0; pno < tot; ++pno) {
    const size_t begin = size_t{pno} * cam.payload;
    const size_t len = std::min<size_t>(cam.payload, frame.size() - begin);
    std::vector<uint8_t>& pkt = packets[pno];
    pkt.assign(hsize + len, 0);
    pkt[offset] = kMagic0;
    pkt[offset + 1] = kMagic1;
    PutLe32(&pkt[offset + 4], fno);
    PutLe32(&pkt[offset + 8], pno);
    PutLe32(&pkt[offset + 12], tot);
    std::memcpy(&pkt[hsize], &frame[begin], len);
    // The queue gets a copy, since the faults may enlarge a packet on its way out while the
    // history must keep the original for resends.
    cam.outgoing.push_back({static_cast<int64_t>(due), pkt, true});
    // rate Mbit/s is bits per microsecond.
    if (c.rate > 0) due += static_cast<double>(pkt.size() * 8) / c.rate;
  }
  std::vector<uint8_t> sent = {kMagic0, kMagic1, 0, kMsgAck, 0, 0, 0, 0};
  PutLe32(&sent[4], fno);
  // Due after the last packet and marked as exempt from faults, so the end of a frame is announced
  // even when its packets are lost.
  cam.outgoing.push_back({static_cast<int64_t>(due), sent, false});
  // Stored when the frame is queued, so a resend request can be met even before the packet's first
  // turn.
  cam.history.emplace_back(fno, std::move(packets));
  if (cam.history.size() > kHistoryFrames) cam.history.pop_front();
  ++cam.counters.frames;
  // At 30 fps the next frame is due after 33333 us. With fps 0 it is due as soon as the queue is
  // empty, so the rate alone sets the pace.
  cam.next_frame_us = c.fps > 0 ? now_us + 1000000 / c.fps : now_us;
}

void Emulator::Impl::SendPacket(Camera& cam, Outgoing packet) {
  const Faults& f = cam.config.faults;
  if (!packet.first_send) {
    // The frame's closing "A": a packet held back goes first.
    if (cam.held) {
      Send(cam, cam.data, "data", cam.data_peer, cam.held->bytes);
      cam.held.reset();
    }
    Send(cam, cam.data, "data", cam.data_peer, packet.bytes);
    return;
  }
  ++cam.counters.packets;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // A random number is drawn just for faults that are switched on, so the same seed and fault
  // settings give the same choices. The lost packet is still in the history and can be requested
  // again.
  if (f.loss > 0 && chance(cam.rng) < f.loss) {
    ++cam.counters.lost;
    return;
  }
  if (f.oversize > 0 && chance(cam.rng) < f.oversize) {
    ++cam.counters.oversized;
    // The extra zeros are appended to this copy; a resend has the normal size.
    packet.bytes.resize(packet.bytes.size() + kOversizeBytes, 0);
  }
  // One packet is held at a time. If 5 is held, 6 goes out first and 5 follows; if 6 is lost, 5
  // waits for 7.
  if (f.reorder > 0 && !cam.held && chance(cam.rng) < f.reorder) {
    ++cam.counters.reordered;
    cam.held = std::move(packet);
    return;
  }
  Send(cam, cam.data, "data", cam.data_peer, packet.bytes);
  if (f.duplicate > 0 && chance(cam.rng) < f.duplicate) {
    ++cam.counters.duplicated;
    Send(cam, cam.data, "data", cam.data_peer, packet.bytes);
  }
  if (cam.held) {
    Send(cam, cam.data, "data", cam.data_peer, cam.held->bytes);
    cam.held.reset();
  }
}

void Emulator::Impl::OnData(Camera& cam, const uint8_t* msg, size_t n, const sockaddr_in& from) {
  Record(cam, "data", false, from, msg, n, true);
  if (Quiet(cam, NowMs()) || n < 8 || !HasMagic(msg, n)) return;
  switch (msg[3]) {
    case kMsgStart:
      if (n >= 16) StartStream(cam, msg, from);
      return;
    case kMsgStop:
      // Because the stream is marked as stopped, an identical start message afterwards begins it
      // anew instead of passing for a repeat. The history stays, so resends still work.
      cam.streaming = false;
      cam.outgoing.clear();
      return;
    case kMsgAck: {
      // Frames up to this number arrived: they need no resend any more.
      const uint32_t fno = GetLe32(msg + 4);
      while (!cam.history.empty() && cam.history.front().first <= fno) cam.history.pop_front();
      return;
    }
    case kMsgResend: {
      if (n < 16 || cam.config.faults.ignore_resend) return;
      const uint32_t fno = GetLe32(msg + 4), first = GetLe32(msg + 8), last = GetLe32(msg + 12);
      // A frame may be missing because it was acknowledged, pushed out by newer ones or not made
      // at all. The host gets the same "dropped" answer for each of these.
      const auto it = std::find_if(cam.history.begin(), cam.history.end(),
                                   [fno](const auto& h) { return h.first == fno; });
      if (it == cam.history.end()) {
        std::vector<uint8_t> dropped = {kMagic0, kMagic1, 0, kMsgDropped, 0, 0, 0, 0};
        PutLe32(&dropped[4], fno);
        Send(cam, cam.data, "data", cam.data_peer, dropped);
        return;
      }
      // `last` is included and the range is cut to the frame: 5 to 9 of an 8-packet frame sends 5,
      // 6 and 7. Resends bypass the queue, so neither pacing nor faults apply.
      for (uint32_t pno = first; pno <= last && pno < it->second.size(); ++pno) {
        ++cam.counters.resent;
        Send(cam, cam.data, "data", cam.data_peer, it->second[pno]);
      }
      return;
    }
    default:
      return;
  }
}

// --- The thread ---------------------------------------------------------------

void Emulator::Impl::Loop() {
  // Larger than any UDP datagram, so none is cut.
  std::vector<uint8_t> buffer(65536);
  std::vector<pollfd> fds;
  // Runs parallel to `fds`: the same index gives the socket's owner, and a null camera marks a
  // discovery socket.
  std::vector<std::pair<Camera*, bool>> owners;  // (camera, is control)
  while (running.load()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Rebuilt on each pass, as cameras may have been added or have vanished since the last one.
      fds.clear();
      owners.clear();
      for (const int sock : discovery) {
        fds.push_back({sock, POLLIN, 0});
        owners.emplace_back(nullptr, false);
      }
      for (auto& [name, cam] : cameras) {
        if (cam->vanished) continue;
        fds.push_back({cam->ctrl, POLLIN, 0});
        owners.emplace_back(cam.get(), true);
        fds.push_back({cam->data, POLLIN, 0});
        owners.emplace_back(cam.get(), false);
      }
    }
    // Done without the mutex so that other threads get their turn. The short timeout keeps the
    // timers running without traffic and lets Stop return quickly.
    poll(fds.data(), fds.size(), 1);
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Camera* cam = owners[i].first;
      // The camera may have vanished while the mutex was free. Its descriptor is closed then, and
      // the number may already belong to something else.
      if (cam && cam->vanished) continue;
      // Empties the socket before moving on, as several datagrams may wait behind one poll result.
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        const size_t size = static_cast<size_t>(n);
        if (!cam)
          OnDiscovery(buffer.data(), size, from);
        else if (owners[i].second)
          OnControl(*cam, buffer.data(), size, from);
        else
          OnData(*cam, buffer.data(), size, from);
        // A handler can close this very socket through Quiet, so it must not be read again.
        if (cam && cam->vanished) break;
      }
    }
    const int64_t now = NowMs();
    for (auto& [name, cam] : cameras) Serve(*cam, now);
  }
}

// --- The interface ------------------------------------------------------------

Emulator::Emulator(EmulatorOptions options) : impl_(std::make_unique<Impl>()) {
  // Binds the discovery sockets but does not start the thread; cameras can be added before Start.
  // When binding fails, discovery_port() stays 0, which is how a caller can tell.
  impl_->options = std::move(options);
  std::string error;
  if (!impl_->options.journal_path.empty())
    impl_->journal_file.open(impl_->options.journal_path, std::ios::trunc);
  // Loopback only: requests sent to 127.0.0.1, and broadcasts to the
  // loopback network's broadcast address, which a socket bound to a single
  // address never sees.  Inside netns-run's namespace every interface is
  // the test's own, and broadcasts come in on its wire.
  std::vector<std::string> addresses = {"127.0.0.1", "127.255.255.255"};
  if (impl_->options.namespace_wire) {
    std::string stranger;
    // Must pass before the wildcard address is used, since that would answer requests arriving on
    // any interface of the machine.
    if (!InNetnsRunNamespace(&stranger)) {
      std::fprintf(stderr, "gigesim: discovery: interface %s: not netns-run's namespace\n",
                   stranger.c_str());
      return;
    }
    addresses = {"0.0.0.0"};
  }
  // A port the caller names may be shared (emulators serving side by
  // side).  Any free port must be this emulator's alone: the kernel hands
  // the same free port to two sockets that both allow reuse, and a library
  // whose broadcast then reached another test's emulator would open that
  // emulator's camera of the same name.
  uint16_t port = impl_->options.discovery_port;
  // Decided before the loop because the first bind writes the chosen port back into `port`. The
  // second address then asks for that same number, so both listen on one port.
  const bool shared = port != 0;
  for (const std::string& address : addresses) {
    const int sock = BindUdp(address, port, shared, &port, &error);
    if (sock < 0) {
      std::fprintf(stderr, "gigesim: discovery: %s\n", error.c_str());
      for (const int bound : impl_->discovery) close(bound);
      impl_->discovery.clear();
      return;
    }
    impl_->discovery.push_back(sock);
  }
  impl_->discovery_port = port;
}

Emulator::~Emulator() {
  // The thread must have ended first: the lines below close sockets it polls, and they do so
  // without the mutex.
  Stop();
  for (auto& [name, cam] : impl_->cameras) impl_->CloseAll(*cam);
  for (const int sock : impl_->discovery) close(sock);
}

bool Emulator::AddCamera(const CameraConfig& config, std::string* error) {
  // Works before Start and while the thread runs; the loop picks the new camera up on its next
  // pass.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->cameras.count(config.name)) {
    *error = config.name + ": name: taken";
    return false;
  }
  const AddressPlace place = PlaceOf(config.ip);
  if (place == AddressPlace::kElsewhere) {
    *error = "ip: " + config.ip + kAddressRule;
    return false;
  }
  if (place == AddressPlace::kNamespaceWire && !impl_->options.namespace_wire) {
    *error = "ip: " + config.ip + " is on netns-run's wire, served only inside its namespace";
    return false;
  }
  auto cam = std::make_unique<Camera>();
  cam->config = config;
  // Bound without address reuse, so a port already taken is an error instead of being shared.
  cam->ctrl = BindUdp(config.ip, config.ctrlport, false, &cam->ctrlport, error);
  if (cam->ctrl < 0) return false;
  cam->data = BindUdp(config.ip, config.dataport, false, &cam->dataport, error);
  if (cam->data < 0) {
    // The camera is not in the map yet, so nobody else would close this socket.
    close(cam->ctrl);
    return false;
  }
  // Written after both binds because it announces the ports they returned.
  cam->block = WriteBlock(BlockOf(config, cam->ctrlport, cam->dataport));
  for (const auto& [code, range] : config.paras) cam->regs[code] = range.def;
  // Set after the configured defaults, so it also replaces one given for the temperature code.
  cam->regs[kCodeTemperature] = 250;  // 25.0 degrees
  // 0xFF is the erased state, from which the bit-clearing flash writes can store any value.
  for (uint32_t len : config.flash) cam->flash.emplace_back(len, 0xFF);
  cam->eeprom.assign(config.eeprom, 0xFF);
  cam->rng.seed(config.faults.seed);
  impl_->cameras.emplace(config.name, std::move(cam));
  return true;
}

void Emulator::Start() {
  // A second Start while running does nothing; without the exchange it would assign over a running
  // thread, which ends the program.
  if (impl_->running.exchange(true)) return;
  impl_->thread = std::thread([this] { impl_->Loop(); });
}

void Emulator::Stop() {
  // Takes no lock, because the thread needs the mutex to finish its pass and the join would wait
  // for ever. Calling Stop twice is fine, and Start works again afterwards.
  impl_->running.store(false);
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t Emulator::discovery_port() const { return impl_->discovery_port; }

uint16_t Emulator::ctrlport(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam ? cam->ctrlport : 0;
}

uint16_t Emulator::dataport(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam ? cam->dataport : 0;
}

void Emulator::SetBlock(const std::string& camera, std::vector<uint8_t> block) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The bytes are taken as they are, so a test can serve a malformed block. The sockets keep their
  // ports whatever the new block says.
  if (Camera* cam = impl_->Find(camera)) cam->block = std::move(block);
}

void Emulator::SendEvent(const std::string& camera, uint32_t event, uint32_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Camera* cam = impl_->Find(camera);
  // Nothing is sent or counted until a host has made contact, so a test must talk to the camera
  // before it expects an event.
  if (!cam || !cam->have_ctrl_peer || cam->silent) return;
  ++cam->counters.events;
  impl_->Push(*cam, kMsgEvent, event, value, kMinEvent);
}

void Emulator::SendNotification(const std::string& camera, uint32_t code, int32_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Camera* cam = impl_->Find(camera);
  if (!cam || !cam->have_ctrl_peer || cam->silent) return;
  ++cam->counters.notifications;
  impl_->Push(*cam, kMsgNotification, code, static_cast<uint32_t>(value), kMinReply);
}

void Emulator::SetSilent(const std::string& camera, bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Setting false does not outlast an expired silent_after_ms: the next Quiet call makes the
  // camera silent again.
  if (Camera* cam = impl_->Find(camera)) cam->silent = silent;
}

void Emulator::Vanish(const std::string& camera) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Camera* cam = impl_->Find(camera)) impl_->CloseAll(*cam);
}

void Emulator::SetFaults(const std::string& camera, const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Camera* cam = impl_->Find(camera)) {
    // Takes effect for packets already queued, because SendPacket reads the faults at send time.
    // Reseeding restarts the random choices, so a run can be repeated.
    cam->config.faults = faults;
    cam->rng.seed(faults.seed);
  }
}

bool Emulator::Silent(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam && cam->silent;
}

bool Emulator::Vanished(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam && cam->vanished;
}

std::vector<JournalEntry> Emulator::Journal(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<JournalEntry> out;
  // An empty name selects the entries of all cameras. The result is a copy, so it does not change
  // while the emulator runs on.
  for (const JournalEntry& e : impl_->journal)
    if (camera.empty() || e.camera == camera) out.push_back(e);
  return out;
}

void Emulator::ClearJournal() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Clears the entries in memory, not the journal file.
  impl_->journal.clear();
}

Counters Emulator::CountersOf(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam ? cam->counters : Counters{};
}

int32_t Emulator::Register(const std::string& camera, uint32_t code) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  if (!cam) return 0;
  const auto it = cam->regs.find(code);
  // 0 stands for an unset register as well as for one holding 0 or an unknown camera. The lookup
  // uses find so that asking does not create an entry.
  return it == cam->regs.end() ? 0 : it->second;
}

void Emulator::SetRegister(const std::string& camera, uint32_t code, int32_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (Camera* cam = impl_->Find(camera)) cam->regs[code] = value;
}

std::vector<uint8_t> Emulator::Eeprom(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  return cam ? cam->eeprom : std::vector<uint8_t>{};
}

std::vector<uint8_t> Emulator::Flash(const std::string& camera, uint32_t area) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Camera* cam = impl_->Find(camera);
  // An unknown camera or an area beyond the configured ones gives an empty vector.
  return cam && area < cam->flash.size() ? cam->flash[area] : std::vector<uint8_t>{};
}

}  // namespace zecam::gigesim
