// Fuzz target: datagram sequences through the control dispatch of a
// network-camera record, with commands queued with and without waiters.
//
// The record's control socket is one end of a local datagram pair, so its
// requests and acknowledgements go nowhere; time is the input's own.  Input:
// a list of steps, each an opcode byte and its bytes:
//   0 n bytes[n]   a datagram of n bytes from the camera
//   1 code[4] w    a command with that code (w odd: with a waiter)
//   2 ms           time passes by ms, then the manager's send and
//                  retransmission pass

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/gige_command.h"
#include "device/gige_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zecam::gige;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, pair) != 0) return 0;
  GCamInfo info;
  info.name = info.ip = "fuzz";
  GCam cam(info, pair[0], -1);
  std::vector<std::shared_ptr<GCmd>> commands;
  uint32_t now = 1000;
  size_t pos = 0;
  uint8_t drain[2048];
  while (pos < size) {
    const uint8_t op = data[pos++] % 3;
    if (op == 0) {
      if (pos >= size) break;
      const size_t want = data[pos++];
      const size_t n = std::min<size_t>(want, size - pos);
      const uint8_t* msg = data + pos;
      pos += n;
      const bool had = cam.HasCurrent();
      const uint32_t seq = cam.seq();
      cam.OnDatagram(msg, n, now);
      // Only a reply of at least 28 bytes with the right sequence number,
      // or an open reply, completes the command.
      const bool reply = n >= kMinReply && HasMagic(msg, n) && msg[3] == kMsgReply &&
                         GetLe32(msg + kSeqOffset) == seq;
      const bool open = n > 3 && HasMagic(msg, n) && msg[3] == kMsgOpen;
      if (had && !cam.HasCurrent() && !reply && !open) std::abort();
    } else if (op == 1) {
      if (size - pos < 5) break;
      auto cmd = std::make_shared<GCmd>();
      cmd->code = GetLe32(data + pos);
      if (data[pos + 4] & 1) cmd->waiter = std::make_shared<GRes>();
      pos += 5;
      if (cam.Enqueue(cmd) == zecam::S_OK) commands.push_back(cmd);
    } else {
      if (pos >= size) break;
      now += data[pos++];
      cam.SendNext(now);
      cam.CheckRetransmission(now);
    }
    while (recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
  // A waiter's data, when completed, is the reply's bytes from 12.
  for (auto& cmd : commands)
    if (cmd->waiter) {
      zecam::MutexLock lock(cmd->waiter->mutex);
      if (!cmd->waiter->completed && !cmd->waiter->data.empty()) std::abort();
    }
  close(pair[1]);
  return 0;
}
